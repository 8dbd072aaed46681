#include "batch/batchid3v2.h"

#include "appsettings.h"
#include "platform/progress.h"
#include "platform/prompts.h"
#include "tagstore.h"

#include <atomic>
#include <memory>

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

QString TBatchId3v2::StuckText(const QString& Path) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" не удалось записать.") +
           StuckCauseLine() + QStringLiteral("\rОтменить (Abort), Продолжить (Ignore)?");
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

// Takes an int that the callers cast from TId3v2Field. There is no default case, so a compiler can
// warn when a field is added; a value outside the list gives an empty string.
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

// The size named in the question about cutting. The comment has 28 bytes because ID3v1.1 gives the
// last two of its 30 to a zero byte and the track number. Windows-1251 uses one byte per
// character, so a 35-character title would lose its last 5.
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

// A file's preparation, made on a thread of the pool: the write made ready
// (or why not), and the file's place in the list.
struct TBatchId3v2::TItem : TBatchPrepared {
    int At = 0;
    TId3v2SyncResult Result = TId3v2SyncResult::CannotOpen;
    TId3v2Field Field = TId3v2Field::Title;
    Fs::TError Why;
};

template <typename TPrepare, typename TTake>
void TBatchId3v2::RunEach(const TBatchSelection& Selection, const QString& Question,
                          const QString& Label, const QString& Command, TPrepare Prepare,
                          TTake Take) {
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
    TId3v2LeftAlone LeftAlone(Env.Tags);
    {
        // The whole run is one command of the journal, undone as one; the
        // queue is written before the command ends.
        IChangeJournal* Journal = Env.Tags.ChangeJournal();
        TJournalOperation Operation(Journal, Command, Selection.Count());
        TChangeQueue Queue(Journal);
        const TBatchFiles Files;
        int Pushed = 0;  // the jobs made so far: the place of the next in the list
        int Taken = 0;   // the files done, for the progress
        // Counts a file done and takes the progress's stop.
        const auto Done = [&](TRunStep Step, bool Redone) {
            if (Step == TRunStep::Again && Redone) {
                Step = TRunStep::Next;  // the run takes it so
            }
            if (Step == TRunStep::Next) {
                ++Taken;
                if (Progress && !Progress->Step(Taken)) {
                    Step = TRunStep::Stop;
                }
            }
            Stopped = Stopped || Step == TRunStep::Stop;
            return Step;
        };
        // Abort stops the run; Ignore, or the box closed, goes on, as it
        // always has in these two commands.
        const auto Ask = [&Prompts](const QString& Text) {
            return Prompts.Confirmation(Text, IPrompts::Abort | IPrompts::Ignore) == IPrompts::Abort
                       ? TRunStep::Stop
                       : TRunStep::Next;
        };
        ForEachSideBySide<TItem>(
            Env, Selection.Items,
            [&](const TFileItem& Item) -> std::function<TItem(const TTagStore&)> {
                // By value only: a job stuck on a drive may outlive the run.
                return [Prepare, Files, Path = Item.Path, At = Pushed++](const TTagStore& Reader) {
                    TItem Out;
                    Out.At = At;
                    TPreparedTag Prepared = Prepare(Reader, Path, Out);
                    static_cast<TBatchPrepared&>(Out) = Files.Note(std::move(Prepared), Path);
                    return Out;
                };
            },
            [&](const TFileItem& Item, TItem& Got, bool Redone) {
                if (Files.MetBefore(Queue, Got, Redone)) {
                    return Done(Queue.Stopped() ? TRunStep::Stop : TRunStep::Again, Redone);
                }
                if (!Got.Prepared.Id3v2Problem.isEmpty()) {
                    LeftAlone.Add(Item.Path);
                }
                if (Got.Prepared.State == TPreparedTag::Ready) {
                    Queue.AddWrite(std::move(Got.Prepared.File), std::move(Got.Prepared.Change),
                                   [&Ask, Path = Item.Path](bool Made, const Fs::TError& Why) {
                                       if (Made) {
                                           return TChangeQueue::TAfter::Next;
                                       }
                                       return Ask(WriteFailedText(Path, Why)) == TRunStep::Next
                                                  ? TChangeQueue::TAfter::Next
                                                  : TChangeQueue::TAfter::Stop;
                                   });
                    return Done(Queue.Stopped() ? TRunStep::Stop : TRunStep::Next, Redone);
                }
                Got.Prepared.File.Close();  // nothing to write through it
                return Done(Take(Item, Got, Redone, Queue, Ask), Redone);
            },
            TOrderedIo<TItem>::kPreparedWindow,
            [&](const TFileItem& Item) {
                // A file the user skipped at the note that it does not answer:
                // no Retry, which would wait for it again.
                if (!Queue.Flush()) {
                    return Done(TRunStep::Stop, false);
                }
                return Done(Ask(StuckText(Item.Path)), false);
            });
        if (!Queue.Flush()) {
            Stopped = true;  // Abort at a write of the queue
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
    RunEach(
        Selection, kWriteQuestion, kWriteCaption, QStringLiteral("sync-v2"),
        [Version](const TTagStore& Reader, const QString& Path, TItem& Out) {
            return Reader.PrepareSyncId3v2(Path, true, Version, Out.Result, &Out.Why);
        },
        [&](const TFileItem& Item, TItem& Got, bool, TChangeQueue& Queue, const auto& Ask) {
            // Nothing to write (no ID3v1 tag, in agreement already, an ID3v2
            // tag that cannot be read, told at the end), or no MP3 file.
            if (Got.Prepared.State == TPreparedTag::NoChange ||
                Got.Result == TId3v2SyncResult::NotMp3) {
                return TRunStep::Next;
            }
            // Not opened ahead: the single-file way, which takes the file
            // over from the player and tells why it cannot be written.
            if (!Queue.Flush()) {
                return TRunStep::Stop;
            }
            Fs::TError Why;
            switch (Env.Tags.SyncId3v2(Item.Path, true, Version, &Why)) {
                case TId3v2SyncResult::CannotOpen:
                case TId3v2SyncResult::WriteFailed:
                    return Ask(WriteFailedText(Item.Path, Why));
                default:
                    return TRunStep::Next;
            }
        });
}

void TBatchId3v2::FillId3v1(const TBatchSelection& Selection) {
    // The answers to the too-long questions, read by the preparations: every
    // file is cut after Yes to all, the file at One after Yes.
    struct TCut {
        std::atomic<bool> All{false};
        std::atomic<int> One{-1};
    };
    const auto Cut = std::make_shared<TCut>();
    RunEach(
        Selection, kFillQuestion, kFillCaption, QStringLiteral("v1-from-v2"),
        [Cut](const TTagStore& Reader, const QString& Path, TItem& Out) {
            const bool CutIt = Cut->All || Cut->One == Out.At;
            return Reader.PrepareSlotFromId3v2(Path, CutIt, &Out.Field, Out.Result, &Out.Why);
        },
        [&](const TFileItem& Item, TItem& Got, bool Redone, TChangeQueue& Queue, const auto& Ask) {
            const QString& Path = Item.Path;
            // Asks whether to cut; true for Yes and Yes to all.
            const auto CutIt = [&](TId3v2Field Field) {
                const IPrompts::TButton Answer = Env.Prompts.Confirmation(
                    TooLongText(Path, FieldCaption(int(Field)), FieldBytes(Field)),
                    IPrompts::Yes | IPrompts::No | IPrompts::YesToAll);
                if (Answer == IPrompts::YesToAll) {
                    Cut->All = true;
                }
                return Answer == IPrompts::Yes || Answer == IPrompts::YesToAll;
            };
            if (Got.Prepared.State == TPreparedTag::NoChange) {
                switch (Got.Result) {
                    case TId3v2SyncResult::TooLong:
                        if (Redone) {
                            return TRunStep::Next;  // a cut text is never too long
                        }
                        if (!Cut->All) {
                            if (!Queue.Flush()) {
                                return TRunStep::Stop;
                            }
                            if (!CutIt(Got.Field)) {
                                return TRunStep::Next;  // No: passed over
                            }
                            Cut->One = Got.At;
                        }
                        // Prepared again, cut; so are the files after it.
                        return TRunStep::Again;
                    case TId3v2SyncResult::Unencodable:
                        if (!Queue.Flush()) {
                            return TRunStep::Stop;
                        }
                        return Ask(UnencodableText(Path, FieldCaption(int(Got.Field))));
                    default:
                        return TRunStep::Next;  // no ID3v2 tag, or nothing to change
                }
            }
            if (Got.Result == TId3v2SyncResult::NotMp3) {
                return TRunStep::Next;
            }
            // Not opened ahead: the single-file way.
            if (!Queue.Flush()) {
                return TRunStep::Stop;
            }
            TId3v2Field Field = TId3v2Field::Title;
            Fs::TError Why;
            TId3v2SyncResult Result = Env.Tags.WriteSlotFromId3v2(Path, Cut->All, &Field, &Why);
            if (Result == TId3v2SyncResult::TooLong) {
                if (!CutIt(Field)) {
                    return TRunStep::Next;
                }
                Result = Env.Tags.WriteSlotFromId3v2(Path, true, &Field, &Why);
            }
            switch (Result) {
                case TId3v2SyncResult::Unencodable:
                    return Ask(UnencodableText(Path, FieldCaption(int(Field))));
                case TId3v2SyncResult::CannotOpen:
                case TId3v2SyncResult::WriteFailed:
                    return Ask(WriteFailedText(Path, Why));
                default:
                    return TRunStep::Next;
            }
        });
}
