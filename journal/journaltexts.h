#pragma once
// What the journal's problems and the files an undo or repair left alone are
// called: one table, with the window's Russian text and melvarin-cli's English
// text side by side, so the two front ends can never say different things.
#include "journal.h"

#include <QString>

namespace JournalTexts {

enum class TLanguage { Russian, English };

// Why the journal cannot be used ("диск заполнен" / "the disk is full"); the
// detail (SQLite's or the system's text) where the table's text takes it.
QString ProblemText(const TJournalProblem& Problem, TLanguage Language);
// Why a file was left alone ("изменён после команды" / "changed since; left as it is").
QString LeftAloneText(TLeftAlone::TReason Reason, TLanguage Language);

}  // namespace JournalTexts
