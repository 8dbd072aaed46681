#pragma once
// The journal of changes in the window's words: the names of the operations,
// the undo item's caption, why a file was left alone, the warning of a
// command that cannot be undone and the report of the repair at start.
//
// Texts:
//   operations   "Изменение тега", "Удаление тега", "Заполнение", "Бритьё",
//                "Переименование", "Удаление файлов", "Запись тегов" (melvarin-cli
//                set), "Отмена: <операция>"
//   undo item    "Отменить: <операция>", "Отменить" (disabled) when there is
//                nothing to undo
//   warning      "Журнал изменений недоступен (<причина>). Эту команду нельзя будет
//                отменить."
//   repair       "Прошлый запуск прервался посреди команды.", then a line for each
//                command: "Заполнение: 512 из 2000 файлов изменены, остальные не
//                тронуты." ("512 файлов изменены, ..." where the number of files
//                given is not known)

#include "journal.h"

#include <QList>
#include <QString>

#include <optional>

class IPrompts;

namespace JournalText {

// "1 файл", "3 файла", "12 файлов".
QString Files(int Count);
// The name of an operation: "Заполнение", "Отмена: Переименование".
QString OperationName(const TOperationInfo& Op);
// The caption of the undo item, without its shortcut.
QString UndoCaption(const std::optional<TOperationInfo>& Last);
// Its state for the history: "можно отменить", "отменена", ...
QString StateText(const TOperationInfo& Op);
// Why a file was left alone: "изменён после команды", ...
QString LeftAloneText(TLeftAlone::TReason Reason);
// Why the journal cannot be used: "диск заполнен", ...
QString ProblemText(const TJournalProblem& Problem);
// The warning of a command that goes on without the journal.
QString Warning(const TJournalProblem& Problem);
// "path — reason" lines, at most Max of them (then how many more).
QString LeftAloneList(const QList<TLeftAlone>& Files, int Max = 20);
// The report of the repair at start; empty when there is nothing to say.
QString RepairReport(const TRepairReport& Report);

// Hands the journal its warning: the first command of the session that cannot
// be journaled brings the warning (through Prompts, before the command goes
// on without the journal); later ones say nothing, so a read-only home does
// not bring a box with every tag written.
void WarnOncePerSession(TJournal& Journal, IPrompts& Prompts);

}  // namespace JournalText
