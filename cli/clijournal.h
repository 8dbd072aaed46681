#pragma once
// melvarin-cli and the journal of changes: the texts of its problems and of
// the files it leaves alone, the report of the repair at start, and the
// commands undo and history (TCliRun::Undo, TCliRun::History).
//
//   melvarin-cli history [--json] [--limit N]
//       the newest operations first: number, time, command, files, state
//   melvarin-cli undo [ID]
//       undoes the operation ID, or without it the newest one that can be
//       undone and is not itself an undo; each file left alone goes to stderr
//       as "path: reason", and makes the status 1.

#include "journal.h"

#include <QString>
#include <QTextStream>

namespace CliJournal {

// "the disk is full", ...
QString ProblemText(const TJournalProblem& Problem);
// Why a file was left alone: "changed since the command", ...
QString LeftAloneText(TLeftAlone::TReason Reason);
// The warning of a command that cannot be undone, for stderr (one line).
QString WarningLine(const TJournalProblem& Problem);
// What the repair at start did, for stderr (nothing when it did nothing).
void PrintRepair(const TRepairReport& Report, QTextStream& Err);

}  // namespace CliJournal
