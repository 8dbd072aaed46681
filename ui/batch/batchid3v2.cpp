#include "batch/batchid3v2.h"

#include "appsettings.h"
#include "platform/progress.h"
#include "platform/prompts.h"
#include "tagstore.h"

const QString TBatchId3v2::kWriteCaption = QStringLiteral("Записать ID3v2 из ID3v1");
const QString TBatchId3v2::kFillCaption = QStringLiteral("Заполнить ID3v1 из ID3v2");
const QString TBatchId3v2::kWriteQuestion =
    QStringLiteral("Записать тег ID3v2 из тега ID3v1 в выделенных файлах?");
const QString TBatchId3v2::kFillQuestion =
    QStringLiteral("Заполнить тег ID3v1 из тега ID3v2 в выделенных файлах?");

QString TBatchId3v2::WriteFailedText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" не удалось записать.") +
           CauseLine(Why) + QStringLiteral("\rОтменить (Abort), Продолжить (Ignore)?");
}

QString TBatchId3v2::UnencodableText(const QString& Path, const QString& Field) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(": поле \"") + Field +
           QStringLiteral(
               "\" тега ID3v2 содержит символы, которых нет в кодировке "
               "Windows-1251.\rТег ID3v1 не изменён.\r") +
           QStringLiteral("Отменить (Abort), Продолжить (Ignore)?");
}

QString TBatchId3v2::TooLongText(const QString& Path, const QString& Field, int Bytes) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(": поле \"") + Field +
           QStringLiteral("\" тега ID3v2 длиннее поля тега ID3v1.\rОбрезать до %1 байт?")
               .arg(Bytes);
}

QString TBatchId3v2::FieldCaption(int Field) {
    switch (TId3v2Field(Field)) {
        case TId3v2Field::Title:
            return QStringLiteral("Название");
        case TId3v2Field::Artist:
            return QStringLiteral("Исполнитель");
        case TId3v2Field::Album:
            return QStringLiteral("Альбом");
        case TId3v2Field::Year:
            return QStringLiteral("Год");
        case TId3v2Field::Comment:
            return QStringLiteral("Комментарий");
        case TId3v2Field::Track:
            return QStringLiteral("Трек №");
        case TId3v2Field::Genre:
            return QStringLiteral("Жанр");
    }
    return {};
}

namespace {

int FieldBytes(TId3v2Field Field) {
    switch (Field) {
        case TId3v2Field::Year:
            return 4;
        case TId3v2Field::Comment:
            return 28;
        default:
            return 30;
    }
}

}  // namespace

template <typename TWork>
void TBatchId3v2::RunEach(const TBatchSelection& Selection, const QString& Question,
                          const QString& Label, const QString& Command, TWork Work) {
    IPrompts& Prompts = Env.Prompts;
    if (Selection.IsEmpty()) {
        Prompts.Information(QStringLiteral("Нет выбранных файлов"));
        return;
    }
    if (Prompts.Confirmation(Question, IPrompts::Ok | IPrompts::Cancel) != IPrompts::Ok) {
        return;
    }
    if (Progress) {
        Progress->Start(Label, Selection.Count());
    }
    bool Stopped = false;
    const TId3v2LeftAlone LeftAlone(Env.Tags);
    {
        // The whole run is one command of the journal, undone as one.
        TJournalOperation Operation(Env.Tags.ChangeJournal(), Command, Selection.Count());
        for (int i = 0; i < Selection.Count() && !Stopped; ++i) {
            Stopped = Work(Selection.Items[i].Path) == IPrompts::Abort ||
                      (Progress && !Progress->Step(i + 1));
        }
    }
    if (Progress) {
        Progress->Finish();
    }
    Env.Callbacks.ShowInfo();
    LeftAlone.Tell(Prompts);
    Prompts.Information(Stopped ? QStringLiteral("Операция отменена")
                                : QStringLiteral("Выполнено"));
}

void TBatchId3v2::WriteId3v2(const TBatchSelection& Selection) {
    const quint8 Version = Env.Settings.Id3v2Version;
    RunEach(Selection, kWriteQuestion, kWriteCaption, QStringLiteral("sync-v2"),
            [&](const QString& Path) {
                Fs::TError Why;
                switch (Env.Tags.SyncId3v2(Path, true, Version, &Why)) {
                    case TId3v2SyncResult::CannotOpen:
                    case TId3v2SyncResult::WriteFailed:
                        return Env.Prompts.Confirmation(WriteFailedText(Path, Why),
                                                        IPrompts::Abort | IPrompts::Ignore);
                    default:
                        return IPrompts::None;
                }
            });
}

void TBatchId3v2::FillId3v1(const TBatchSelection& Selection) {
    bool CutAll = false;
    RunEach(Selection, kFillQuestion, kFillCaption, QStringLiteral("v1-from-v2"),
            [&](const QString& Path) {
                TId3v2Field Field = TId3v2Field::Title;
                Fs::TError Why;
                TId3v2SyncResult Result = Env.Tags.WriteSlotFromId3v2(Path, CutAll, &Field, &Why);
                if (Result == TId3v2SyncResult::TooLong) {
                    const IPrompts::TButton Answer = Env.Prompts.Confirmation(
                        TooLongText(Path, FieldCaption(int(Field)), FieldBytes(Field)),
                        IPrompts::Yes | IPrompts::No | IPrompts::YesToAll);
                    if (Answer != IPrompts::Yes && Answer != IPrompts::YesToAll) {
                        return IPrompts::None;
                    }
                    CutAll = Answer == IPrompts::YesToAll;
                    Result = Env.Tags.WriteSlotFromId3v2(Path, true, &Field, &Why);
                }
                switch (Result) {
                    case TId3v2SyncResult::Unencodable:
                        return Env.Prompts.Confirmation(
                            UnencodableText(Path, FieldCaption(int(Field))),
                            IPrompts::Abort | IPrompts::Ignore);
                    case TId3v2SyncResult::CannotOpen:
                    case TId3v2SyncResult::WriteFailed:
                        return Env.Prompts.Confirmation(WriteFailedText(Path, Why),
                                                        IPrompts::Abort | IPrompts::Ignore);
                    default:
                        return IPrompts::None;
                }
            });
}
