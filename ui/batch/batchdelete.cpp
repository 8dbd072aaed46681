#include "batch/batchdelete.h"

#include "appsettings.h"
#include "changejournal.h"
#include "filesystem.h"
#include "fstrash.h"
#include "platform/prompts.h"
#include "tagstore.h"

#include <optional>

namespace {

QString AskText(const QString& Path, bool ForGood) {
    return QStringLiteral("Удалить файл \r") + Path + QStringLiteral("?") +
           (ForGood ? QStringLiteral("\rКорзины здесь нет: файл будет удалён безвозвратно.")
                    : QString());
}

QString FailedText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral(
               "Файл недоступен. Варианты:\r1. Файл открыт какой-либо программой\r2. Файла (") +
           Path + QStringLiteral(") не существует") + CauseLine(Why) + QStringLiteral("\r") +
           QStringLiteral("Попытаться еще раз (Retry), Пропустить (No), Отменить (Cancel)?");
}

}  // namespace

void TBatchDelete::Run(const TBatchSelection& Selection, TSongInfo& Work) {
    IPrompts& Prompts = Env.Prompts;
    if (Selection.IsEmpty()) {
        Prompts.Information(QStringLiteral("Нет выбранных файлов"));
        return;
    }
    const QString Noted = Selection.Items.first().Caption();
    const bool Many = Selection.Count() > 1;
    bool YesToAll = false;
    IPlayerFileHolder& Player = Env.Tags.Player();
    const bool UseTrash = Env.Settings.DeleteToTrash;
    TJournalOperation Operation(Env.Tags.ChangeJournal(),
                                UseTrash ? QStringLiteral("trash") : QStringLiteral("delete"),
                                Selection.Count());

    for (const TFileItem& Item : Selection.Items) {
        const QString& Path = Item.Path;
        Env.Tags.ReadSongInfo(Path, Work);
        // Checked for each file just before its question: the player may have
        // gone on to another file while an earlier question waited.
        std::optional<qint32> ResumeAt;
        if (Work.Status == ssHeldByPlayer) {
            ResumeAt = Player.ReleasePlayerFile();
        }
        auto Resume = [&] {
            if (ResumeAt) {
                Player.PlayFile(*ResumeAt, Path);
            }
        };

        // Where no trash takes the file, it can only go for good, and the
        // question says so (Yes to All covers that too, as the user saw it).
        const bool ToTrash = UseTrash && !Fs::TrashFolderFor(Path).isEmpty();
        IPrompts::TButton Answer = IPrompts::Yes;
        if (!YesToAll) {
            // Enter answers No: a slip of the key deletes nothing.
            const IPrompts::TButtons Buttons =
                (Many ? IPrompts::Yes | IPrompts::No | IPrompts::Cancel | IPrompts::YesToAll
                      : IPrompts::Yes | IPrompts::No) |
                IPrompts::SafeDefault;
            Answer = Prompts.Confirmation(AskText(Path, UseTrash && !ToTrash), Buttons);
        }
        if (Answer == IPrompts::No) {
            Resume();
            continue;
        }
        if (Answer != IPrompts::Yes && Answer != IPrompts::YesToAll) {  // Cancel, or closed
            Resume();
            break;
        }
        if (Answer == IPrompts::YesToAll) {
            YesToAll = true;
        }
        if (Delete(Path, ToTrash) == TNext::Stop) {
            break;
        }
    }

    Env.Callbacks.Refill(Noted);
    Env.Callbacks.ShowInfo();
}

TBatchDelete::TNext TBatchDelete::Delete(const QString& Path, bool ToTrash) {
    IChangeJournal* Journal = Env.Tags.ChangeJournal();
    for (;;) {
        Fs::TError Why;
        bool Made = false;
        if (ToTrash) {
            // The place in the trash is reserved (its record written) before
            // the plan, so the journal knows where the file goes.
            if (const std::optional<QString> Place = Fs::ReserveTrashPlace(Path, &Why)) {
                const auto Move = [&] { return Fs::MoveIntoTrash(Path, *Place, &Why); };
                const std::optional<TChange> Change = TrashChange(Path, *Place);
                Made = Change ? MakeJournaled(Journal, *Change, Move) : Move();
            }
        } else {
            // A name with no file behind it (a dangling link) has nothing to
            // plan; it goes all the same.
            const auto Delete = [&Path, &Why] { return Fs::DeleteFile(Path, &Why); };
            const std::optional<TChange> Change = DeleteChange(Path);
            Made = Change ? MakeJournaled(Journal, *Change, Delete) : Delete();
        }
        if (Made) {
            return TNext::NextItem;
        }
        const IPrompts::TButton Answer = Env.Prompts.Confirmation(
            FailedText(Path, Why), IPrompts::No | IPrompts::Cancel | IPrompts::Retry);
        if (Answer == IPrompts::Retry) {
            continue;
        }
        return Answer == IPrompts::No ? TNext::NextItem : TNext::Stop;
    }
}
