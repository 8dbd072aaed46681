/*
 * Undoes one journal operation, the newest or one given by id, and tells the user how it went. Run
 * first finds the target, then has the journal undo it; the outcomes other than Done end in a box
 * with the list left as it is. After Done the list is refilled, then the panel refreshed, and only
 * then are the files left alone reported.
 */
#include "batch/batchundo.h"

#include "platform/journaltext.h"
#include "platform/prompts.h"
#include "tagstore.h"

QString TBatchUndo::NotUndoableText(const TOperationInfo& Op) {
    return QStringLiteral("Последнюю команду отменить нельзя: ") + JournalText::OperationName(Op) +
           QStringLiteral(" (") + JournalText::StateText(Op) + QStringLiteral(")");
}

void TBatchUndo::Run(qint64 Operation, const QString& SelectName,
                     const std::function<QString()>& SelectAfter) {
    IPrompts& Prompts = Env.Prompts;
    // Stays empty without a journal, with no newest operation or with an unknown id; all three end
    // in the same message.
    std::optional<TOperationInfo> Target;
    if (Journal) {
        if (Operation == 0) {
            Target = Journal->Newest();
        } else {
            for (const TOperationInfo& Op : Journal->History()) {
                if (Op.Id == Operation) {
                    // A copy, as the history's list is gone after the loop while the name is still
                    // needed for the closing warnings.
                    Target = Op;
                }
            }
        }
    }
    if (!Target) {
        Prompts.Information(NothingText());
        return;
    }
    // Tested for the newest operation only; one given by id goes on to Undo, and the switch tells
    // its outcome.
    if (Operation == 0 && !Target->Undoable) {
        // Never past it to an older command: the user means the last one.
        Prompts.Information(NotUndoableText(*Target));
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
    Env.Callbacks.Refill(SelectAfter ? SelectAfter() : SelectName);
    Env.Callbacks.ShowInfo();
    if (Report.Changed == 0) {
        QString Text = QStringLiteral("Не отменено: ") + JournalText::OperationName(*Target) +
                       QStringLiteral(". Ни один файл не изменён, команда остаётся в силе.");
        if (!Report.LeftAlone.isEmpty()) {
            Text += QStringLiteral("\rНе тронуты:") + JournalText::LeftAloneList(Report.LeftAlone);
        }
        Prompts.Warning(Text);
        return;
    }
    // Reached when some file was changed. With two files put back and one left alone, the warning
    // lists that one; with none left alone nothing is said.
    if (!Report.LeftAlone.isEmpty()) {
        Prompts.Warning(QStringLiteral("Отменено: ") + JournalText::OperationName(*Target) +
                        QStringLiteral(".\rНе тронуты:") +
                        JournalText::LeftAloneList(Report.LeftAlone));
    }
}
