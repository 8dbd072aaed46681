/*
 * Looks up one operation in the journal, has the journal undo it, then brings the window in line
 * with the files. Each early return shows one information box and leaves the list and the tag
 * panel as they were, so only a Done outcome reaches the refill.
 */
#include "batch/batchundo.h"

#include "platform/journaltext.h"
#include "platform/prompts.h"
#include "tagstore.h"

void TBatchUndo::Run(qint64 Operation, const QString& SelectName) {
    IPrompts& Prompts = Env.Prompts;
    std::optional<TOperationInfo> Target;
    if (Journal) {
        if (Operation == 0) {
            Target = Journal->LastUndoable();
        } else {
            // An Id that the history does not hold leaves Target empty, which ends in the same box
            // as having no journal.
            for (const TOperationInfo& Op : Journal->History()) {
                if (Op.Id == Operation) {
                    Target = Op;
                }
            }
        }
    }
    if (!Target) {
        Prompts.Information(NothingText());
        return;
    }
    const TUndoReport Report = Journal->Undo(Target->Id, Env.Tags.Player());
    switch (Report.Outcome) {
        case TUndoReport::Done:
            break;
        case TUndoReport::NotFound:
            Prompts.Information(NothingText());
            return;
        case TUndoReport::NotUndoable:
            Prompts.Information(QStringLiteral("Эту команду отменить нельзя"));
            return;
        case TUndoReport::AlreadyUndone:
            Prompts.Information(QStringLiteral("Эта команда уже отменена"));
            return;
        case TUndoReport::Running:
            Prompts.Information(QStringLiteral("Эта команда ещё выполняется"));
            return;
        case TUndoReport::JournalFailed:
            Prompts.Information(QStringLiteral("Журнал изменений не читается (%1)")
                                    .arg(JournalText::ProblemText(Report.Problem)));
            return;
    }
    // Both calls also run when some files were left alone, since the others may have been changed
    // back.
    Env.Callbacks.Refill(SelectName);
    Env.Callbacks.ShowInfo();
    if (!Report.LeftAlone.isEmpty()) {
        Prompts.Warning(QStringLiteral("Отменено: ") + JournalText::OperationName(*Target) +
                        QStringLiteral(".\rНе тронуты:") +
                        JournalText::LeftAloneList(Report.LeftAlone));
    }
}
