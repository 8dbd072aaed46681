#include "batch/batchfill.h"

#include "appsettings.h"
#include "dialogs/fillform.h"
#include "fill.h"
#include "platform/prompts.h"

#include <QLabel>
#include <QLineEdit>

QString TBatchFill::NotAvailableText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" недоступен") + CauseLine(Why);
}

bool TBatchFill::WriteSongFields(const QString& Path, const TSongInfo& Song,
                                 const TFieldMask& Fields, Fs::TError* Why) {
    const TWriteResult Result = Env.Tags.WriteSongFields(Path, Song, Fields, Why);
    if (Result == TWriteResult::NotMp3) {
        Env.Prompts.Information(QStringLiteral("Файл не MP3"));
    }
    return Result == TWriteResult::Written;
}

TChangeQueue::TAfter TBatchFill::AfterFailure(const QString& Path, const Fs::TError& Why) {
    switch (Env.Prompts.Confirmation(NotAvailableText(Path, Why),
                                     IPrompts::Abort | IPrompts::Retry | IPrompts::Ignore)) {
        case IPrompts::Retry:
            return TChangeQueue::TAfter::Retry;
        case IPrompts::Ignore:
            return TChangeQueue::TAfter::Next;
        default:
            return TChangeQueue::TAfter::Stop;  // Abort, or the box closed
    }
}

void TBatchFill::Run(const TBatchSelection& Selection, const TSongInfo& CurrentSong) {
    if (Selection.IsEmpty()) {
        Env.Prompts.Information(QStringLiteral("Нет выбранных файлов"));
        return;
    }
    Form.TemplateEdit->setText(Env.Settings.FileToTagFormat);
    Form.FileExLabel->setText(Selection.Items.first().Caption());
    Form.ShowSong(CurrentSong);

    if (Form.Execute() != TFillForm::kOk) {
        Env.Callbacks.ShowInfo();
        return;
    }

    // The form's choices, values and template are read once here, not from
    // its widgets again for each file: only the name's parsing is per file,
    // and it is made in the file's job on the pool's threads, beside the
    // others, not on this thread. Shared with the jobs: one stuck on a drive
    // may outlive the run.
    struct TFillRule {
        TFillChoices Choices;
        TFieldMask Fields;
        TFillValues Values;
        bool AutoNumber = false;
        QString Template;
    };
    Env.Settings.FileToTagFormat = Form.TemplateEdit->text();
    const auto Rule = std::make_shared<const TFillRule>(
        TFillRule{Form.Choices(), Form.Choices().Mask(), Form.Values(), Form.ANum->isChecked(),
                  Env.Settings.FileToTagFormat});
    const TFieldMask Fields = Rule->Fields;

    // One operation of the journal. A file that can be opened for writing is
    // prepared and queued, and the queue written a batch at a time (one commit
    // of the journal for all); any other goes the single-file way at once,
    // after the queue, so the questions keep the order of the files.
    IChangeJournal* Journal = Env.Tags.ChangeJournal();
    TJournalOperation Operation(Journal, QStringLiteral("fill"), Selection.Count());
    TChangeQueue Queue(Journal);
    Queue.SetThreadsFor(Env.Settings.IoThreads);
    TId3v2LeftAlone LeftAlone(Env.Tags);
    int Count = 0;  // the jobs made so far: the place of the next in the list
    bool Stopped = false;
    // The files are prepared side by side, ahead of the writes, and taken
    // here in list order (batchcommon.h).
    struct TFillItem : TBatchPrepared {
        TSongInfo Song;
    };
    const TBatchFiles Files;
    ForEachSideBySide<TFillItem>(
        Env, Selection.Items,
        [&](const TFileItem& Item) -> std::function<TFillItem(const TTagStore&)> {
            return [Rule, Path = Item.Path, At = Count++, Files](const TTagStore& Reader) {
                // Each file's record starts empty (no text, track 0, no
                // genre): only the chosen fields are written.
                TFillItem Fill;
                ApplyFillFields(NamePart(Path), Rule->Template, Rule->Choices, Rule->Values,
                                Fill.Song);
                ApplyAutoNumber(Fill.Song, Rule->Choices, Rule->Values, Rule->AutoNumber, At);
                static_cast<TBatchPrepared&>(Fill) =
                    Files.Note(Reader.PrepareFields(Path, Fill.Song, Rule->Fields), Path);
                return Fill;
            };
        },
        [&](const TFileItem& Item, TFillItem& Fill, bool Redone) {
            if (Files.MetBefore(Queue, Fill, Redone)) {
                Stopped = Queue.Stopped();
                return Stopped ? TRunStep::Stop : TRunStep::Again;
            }
            if (!Fill.Prepared.Id3v2Problem.isEmpty()) {
                LeftAlone.Add(Item.Path);
            }
            if (Fill.Prepared.State == TPreparedTag::Ready) {
                Queue.AddWrite(std::move(Fill.Prepared.File), std::move(Fill.Prepared.Change),
                               [this, Path = Item.Path](bool Made, const Fs::TError& Why) {
                                   return Made ? TChangeQueue::TAfter::Next
                                               : AfterFailure(Path, Why);
                               });
                Stopped = Queue.Stopped();  // Abort: the tag panel is not refreshed
                return Stopped ? TRunStep::Stop : TRunStep::Next;
            }
            if (!Queue.Flush()) {
                Stopped = true;
                return TRunStep::Stop;
            }
            for (;;) {
                // No read first: the writer itself takes the file over from the
                // player when the player's lock is what stands in the way.
                Fs::TError Why;
                if (WriteSongFields(Item.Path, Fill.Song, Fields, &Why)) {
                    return TRunStep::Next;
                }
                const TChangeQueue::TAfter After = AfterFailure(Item.Path, Why);
                if (After == TChangeQueue::TAfter::Retry) {
                    continue;
                }
                if (After == TChangeQueue::TAfter::Next) {
                    return TRunStep::Next;
                }
                Stopped = true;  // Abort, or the box closed: the tag panel is not refreshed
                return TRunStep::Stop;
            }
        },
        TOrderedIo<TFillItem>::kPreparedWindow,
        [&](const TFileItem& Item) {
            // A file the user skipped at the note that it does not answer: no
            // Retry, which would wait for it here with the window frozen.
            if (!Queue.Flush()) {
                Stopped = true;
                return TRunStep::Stop;
            }
            const QString Text = QStringLiteral("Файл ") + Item.Path +
                                 QStringLiteral(" недоступен") + StuckCauseLine();
            if (Env.Prompts.Confirmation(Text, IPrompts::Abort | IPrompts::Ignore) ==
                IPrompts::Ignore) {
                return TRunStep::Next;
            }
            Stopped = true;  // Abort, or the box closed
            return TRunStep::Stop;
        });
    if (Stopped) {
        return;
    }
    if (!Queue.Flush()) {
        return;
    }
    Env.Callbacks.ShowInfo();
    LeftAlone.Tell(Env.Prompts);
}
