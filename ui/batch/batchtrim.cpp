/*
 * Trims the tags of the selected files, preparing them side by side but handling the results in
 * list order. A tag that is ready goes to a write queue, whose failures come back through a
 * callback; one with nothing to change is passed over, and any other result is handed to
 * TrimTagFile once the queue is flushed. Questions go through Ask, which leaves the answer in
 * LastAnswer for the closing message.
 */
#include "batch/batchtrim.h"

#include "appsettings.h"
#include "platform/prompts.h"
#include "tagstore.h"
#include "trimtag.h"

QString TBatchTrim::UnavailableText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" недоступен.") + CauseLine(Why) +
           QStringLiteral("\rОтменить (Abort), Продолжить (Ignore)?");
}

QString TBatchTrim::WriteFailedText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" не удалось записать.") +
           CauseLine(Why) + QStringLiteral("\rОтменить (Abort), Продолжить (Ignore)?");
}

void TBatchTrim::Run(const TBatchSelection& Selection, TSongInfo& Work) {
    IPrompts& Prompts = Env.Prompts;
    if (Selection.IsEmpty()) {
        Prompts.Information(QStringLiteral("Нет выбранных файлов"));
        return;
    }
    IPrompts::TButton LastAnswer = IPrompts::None;
    // One operation of the journal; the files a queue at a time, as the fill
    // writes them (batchfill.h).
    IChangeJournal* Journal = Env.Tags.ChangeJournal();
    // Declared before Queue, so it is destroyed after it: the operation outlasts the queue that
    // writes under it.
    TJournalOperation Operation(Journal, QStringLiteral("trim"), Selection.Count());
    TChangeQueue Queue(Journal);
    Queue.SetThreadsFor(Env.Settings.IoThreads);
    TId3v2LeftAlone LeftAlone(Env.Tags);
    // Any answer but Abort means go on to the next file. The queue's callbacks call this too, so
    // LastAnswer may change whenever the queue reports a write.
    const auto Ask = [&](const QString& Question) {
        LastAnswer = Prompts.Confirmation(Question, IPrompts::Abort | IPrompts::Ignore);
        return LastAnswer == IPrompts::Abort ? TChangeQueue::TAfter::Stop
                                             : TChangeQueue::TAfter::Next;
    };
    // The files are prepared side by side, ahead of the writes, and taken
    // here in list order (batchcommon.h).
    struct TTrimItem : TBatchPrepared {
        TSongInfo Song;
    };
    const TBatchFiles Files;
    ForEachSideBySide<TTrimItem>(
        Env, Selection.Items,
        [&Files](const TFileItem& Item) -> std::function<TTrimItem(const TTagStore&)> {
            // Holds copies of the path and of Files, so the work needs neither Item nor this frame
            // while it runs beside the loop.
            return [Path = Item.Path, Files](const TTagStore& Reader) {
                TTrimItem Trim;
                TPreparedTag Prepared = Reader.PrepareTrim(Path, Trim.Song);
                // Only the base part is assigned; Trim.Song, filled by PrepareTrim just above,
                // stays as it is.
                static_cast<TBatchPrepared&>(Trim) = Files.Note(std::move(Prepared), Path);
                return Trim;
            };
        },
        [&](const TFileItem& Item, TTrimItem& Trim, bool Redone) {
            if (Files.MetBefore(Queue, Trim, Redone)) {
                return Queue.Stopped() ? TRunStep::Stop : TRunStep::Again;
            }
            if (!Trim.Prepared.Id3v2Problem.isEmpty()) {
                LeftAlone.Add(Item.Path);
            }
            if (Trim.Prepared.State == TPreparedTag::Ready) {
                Work = Trim.Song;
                // The write's result may come after this item is left, so the callback keeps its
                // own copy of the path. Ask is held by reference and must still exist at the last
                // flush.
                Queue.AddWrite(std::move(Trim.Prepared.File), std::move(Trim.Prepared.Change),
                               [&Ask, Path = Item.Path](bool Made, const Fs::TError& Why) {
                                   return Made ? TChangeQueue::TAfter::Next
                                               : Ask(WriteFailedText(Path, Why));
                               });
                return Queue.Stopped() ? TRunStep::Stop : TRunStep::Next;
            }
            if (Trim.Prepared.State == TPreparedTag::NoChange) {
                Work = Trim.Song;
                return TRunStep::Next;  // no tag: nothing to trim
            }
            // TrimTagFile works outside the queue, so the waiting writes go first; that keeps the
            // files and their questions in list order, and an Abort there leaves this file
            // untouched.
            if (!Queue.Flush()) {
                return TRunStep::Stop;  // Abort at a file of the queue
            }
            QString Question;
            Fs::TError Why;
            switch (TrimTagFile(Env.Tags, Item.Path, Work, &Why)) {
                case TTrimOutcome::Rewritten:
                case TTrimOutcome::NotMp3:
                case TTrimOutcome::NoTag:
                    return TRunStep::Next;
                case TTrimOutcome::Unavailable:
                    Question = UnavailableText(Item.Path, Why);
                    break;
                case TTrimOutcome::WriteFailed:
                    Question = WriteFailedText(Item.Path, Why);
                    break;
            }
            return Ask(Question) == TChangeQueue::TAfter::Stop ? TRunStep::Stop : TRunStep::Next;
        },
        TOrderedIo<TTrimItem>::kPreparedWindow,
        [&](const TFileItem& Item) {
            // A file the user skipped at the note that it does not answer.
            if (!Queue.Flush()) {
                return TRunStep::Stop;
            }
            // Built here rather than by UnavailableText, as the cause comes from StuckCauseLine
            // and not from an Fs::TError.
            const QString Question = QStringLiteral("Файл ") + Item.Path +
                                     QStringLiteral(" недоступен.") + StuckCauseLine() +
                                     QStringLiteral("\rОтменить (Abort), Продолжить (Ignore)?");
            return Ask(Question) == TChangeQueue::TAfter::Stop ? TRunStep::Stop : TRunStep::Next;
        });
    // Must come before LastAnswer is read below: a failed write among the last queued files asks
    // its question here.
    Queue.Flush();
    Env.Callbacks.ShowInfo();
    LeftAlone.Tell(Prompts);
    Prompts.Information(LastAnswer == IPrompts::Abort ? QStringLiteral("Операция отменена")
                                                      : QStringLiteral("Выполнено"));
}
