/*
 * Finds tag text in the wrong encoding, lets the user tick the changes and writes the ticked ones.
 * Propose turns the selection into files with their proposals; Run flattens these into preview
 * rows, then folds the checks back by position, so the order of Files and of their fixes must not
 * change in between. What is left is written file by file within one journal operation.
 */
#include "batch/batchtextfix.h"

#include "appsettings.h"
#include "batch/batchid3v2.h"
#include "platform/progress.h"
#include "platform/prompts.h"
#include "tagstore.h"
#include "textfixfields.h"

const QString TBatchTextFix::kCaption = QStringLiteral("Исправить кодировку…");
const QString TBatchTextFix::kNothingText =
    QStringLiteral("В тегах выбранных файлов не найдено текста в неверной кодировке");

QString TBatchTextFix::WriteFailedText(const QString& Path) {
    return TBatchId3v2::WriteFailedText(Path);
}

QString TBatchTextFix::StaleText(const QString& Path) {
    return QStringLiteral("Тег файла ") + Path +
           QStringLiteral(" изменился после проверки; файл не записан.\r") +
           QStringLiteral("Отменить (Abort), Продолжить (Ignore)?");
}

namespace {

struct TFileFixes {
    QString Path;
    QList<TextFix::TProposal> Fixes;
};

// The proposals for the selection, the files of one folder judged together.
QList<TFileFixes> Propose(const TBatchSelection& Selection, const TTagStore& Tags) {
    QList<TFileFixes> Out;
    qsizetype From = 0;
    // Takes a run of neighbours with the same folder, [From, To); item From matches itself, so
    // each pass moves on. Folders A, A, B, A give the runs 0-1, 2 and 3: the last A is judged
    // apart from the first two.
    while (From < Selection.Items.size()) {
        const QString Folder = Selection.Items[From].Folder();
        qsizetype To = From;
        QList<TextFix::TFileTexts> Texts;
        for (; To < Selection.Items.size() && Selection.Items[To].Folder() == Folder; ++To) {
            TSongInfo Song;
            TId3v2Info Id3v2;
            Tags.ReadSongInfo(Selection.Items[To].Path, Song, Id3v2);
            Texts.append(TextFix::FieldsOf(Song, Id3v2));
        }
        const auto Proposals = TextFix::JudgeFolder(Texts);
        // Entry i belongs to item From + i, so each file of the run must have added one entry to
        // Texts, in list order.
        for (qsizetype i = 0; i < Proposals.size(); ++i) {
            if (!Proposals[i].isEmpty()) {
                Out.append({Selection.Items[From + i].Path, Proposals[i]});
            }
        }
        From = To;
    }
    return Out;
}

}  // namespace

void TBatchTextFix::Run(const TBatchSelection& Selection) {
    IPrompts& Prompts = Env.Prompts;
    if (Selection.IsEmpty()) {
        Prompts.Information(QStringLiteral("Нет выбранных файлов"));
        return;
    }
    QList<TFileFixes> Files = Propose(Selection, Env.Tags);
    QList<IPrompts::TChangeRow> Rows;
    for (const TFileFixes& F : Files) {
        for (const TextFix::TProposal& P : F.Fixes) {
            Rows.append({TFileItem::FromPath(F.Path).Caption(),
                         P.Side == TextFix::TSide::Id3v1 ? QStringLiteral("ID3v1")
                                                         : QStringLiteral("ID3v2"),
                         TBatchId3v2::FieldCaption(P.Field), P.Old, P.New,
                         TextFix::KindCaption(P.Kind)});
        }
    }
    if (Rows.isEmpty()) {
        Prompts.Information(kNothingText);
        return;
    }
    QList<bool> Checked;
    if (!Prompts.ChooseChanges(kCaption, Rows, Checked) || !Checked.contains(true)) {
        return;
    }
    // The checked changes, file by file.
    qsizetype Row = 0;
    // Row follows the nested order that built Rows and moves on for unticked proposals too. With
    // two proposals in the first file and one in the second, the checks true, false, true keep the
    // first of the one and the only one of the other.
    for (TFileFixes& F : Files) {
        QList<TextFix::TProposal> Kept;
        for (const TextFix::TProposal& P : F.Fixes) {
            if (Checked.value(Row++)) {
                Kept.append(P);
            }
        }
        F.Fixes = Kept;
    }
    // Done before the counts are taken: the progress and the journal operation get the number of
    // files to write.
    Files.removeIf([](const TFileFixes& F) { return F.Fixes.isEmpty(); });

    if (Progress) {
        Progress->Start(kCaption, int(Files.size()));
    }
    bool Stopped = false;
    {
        TJournalOperation Operation(Env.Tags.ChangeJournal(), QStringLiteral("fix-text"),
                                    int(Files.size()));
        for (qsizetype i = 0; i < Files.size() && !Stopped; ++i) {
            const QString& Path = Files[i].Path;
            IPrompts::TButton Answer = IPrompts::None;
            switch (Env.Tags.WriteTextFixes(Path, Files[i].Fixes, Env.Settings.Id3v2Version)) {
                case TTextFixResult::Written:
                case TTextFixResult::Unchanged:
                    break;
                case TTextFixResult::Stale:
                    Answer =
                        Prompts.Confirmation(StaleText(Path), IPrompts::Abort | IPrompts::Ignore);
                    break;
                default:
                    Answer = Prompts.Confirmation(WriteFailedText(Path),
                                                  IPrompts::Abort | IPrompts::Ignore);
                    break;
            }
            // After Abort no step is reported, as || ends at the first true part. Files written
            // before a stop stay written; nothing here takes them back.
            Stopped = Answer == IPrompts::Abort || (Progress && !Progress->Step(int(i) + 1));
        }
    }
    if (Progress) {
        Progress->Finish();
    }
    Env.Callbacks.ShowInfo();
    Prompts.Information(Stopped ? QStringLiteral("Операция отменена")
                                : QStringLiteral("Выполнено"));
}
