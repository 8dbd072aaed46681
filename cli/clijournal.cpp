/*
 * Prints the journal's operations, undoes one of them, and words the journal's problems and
 * repairs for the terminal. History and Undo check their arguments before they touch the journal,
 * so a bad argument is a usage error even when there is no journal. Trouble with the journal as a
 * whole ends the command with a fatal error, while a file that an undo leaves alone is reported
 * through Fail and the rest of the report goes on. The small text helpers are shared, so that
 * counts and reasons read the same in each place.
 */
#include "clijournal.h"

#include "clicommands.h"
#include "clitext.h"
#include "journaltexts.h"

#include <QDateTime>

namespace {

// The words go unchanged into the JSON output, so scripts may depend on them.
QString StateText(const TOperationInfo& Op) {
    switch (Op.State) {
        case TOperationState::Running:
            return QStringLiteral("running");
        case TOperationState::Interrupted:
            return QStringLiteral("interrupted");
        case TOperationState::Incomplete:
            return QStringLiteral("incomplete");
        case TOperationState::Done:
            break;
    }
    // History compares its plain text with this very word, so the two must be changed together.
    return QStringLiteral("done");
}

// Ms counts from the Unix epoch. The result is in local time, and the ISO formats then carry no
// offset from UTC.
QString Time(qint64 Ms, Qt::DateFormat Format) {
    return QDateTime::fromMSecsSinceEpoch(Ms).toString(Format);
}

// "set", or "undo of 12 (set)".
QString CommandText(const TOperationInfo& Op) {
    // An id of 0 stands for none, here and in UndoneBy.
    if (Op.UndoOf == 0) {
        return Op.Command;
    }
    return Op.UndoOfCommand.isEmpty()
               ? QStringLiteral("undo of %1").arg(Op.UndoOf)
               : QStringLiteral("undo of %1 (%2)").arg(Op.UndoOf).arg(Op.UndoOfCommand);
}

// The order matters: an operation already undone names the one that undid it, whatever its
// Undoable says, and the reason for delete is reached only when it is not undoable.
QString Remark(const TOperationInfo& Op) {
    if (Op.UndoneBy != 0) {
        return QStringLiteral("undone by %1").arg(Op.UndoneBy);
    }
    if (Op.Undoable) {
        return QStringLiteral("undoable");
    }
    if (Op.Command == QLatin1String("delete")) {
        return QStringLiteral("not undoable: files deleted for good");
    }
    return QStringLiteral("not undoable");
}

QString Files(int Count) {
    return Count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(Count);
}

// How far an interrupted command got: "512 of 2000 files changed, the
// others untouched" ("512 files changed, ..." where the journal does not know
// how many files it was given).
QString HowFar(const TRepairedCommand& C) {
    // Selected is 0 when the names came from --files0-from. More changes than files given makes
    // the total useless as well: 5 changed of 3 is told as "5 files changed, the others
    // untouched".
    const bool Known = C.Selected > 0 && C.Changed <= C.Selected;
    if (!Known) {
        return Files(C.Changed) + QStringLiteral(" changed, the others untouched");
    }
    // With nothing left over, the words about the others are dropped: 3 of 3 gives "all 3 files
    // changed", while 0 of 3 goes on to the last form.
    if (C.Changed == C.Selected) {
        return QStringLiteral("all %1 changed").arg(Files(C.Selected));
    }
    return QStringLiteral("%1 of %2 changed, the others untouched")
        .arg(C.Changed)
        .arg(Files(C.Selected));
}

}  // namespace

namespace CliJournal {

QString ProblemText(const TJournalProblem& Problem) {
    return JournalTexts::ProblemText(Problem, JournalTexts::TLanguage::English);
}

QString LeftAloneText(TLeftAlone::TReason Reason) {
    return JournalTexts::LeftAloneText(Reason, JournalTexts::TLanguage::English);
}

// The line is returned without a line end, unlike those PrintRepair writes.
QString WarningLine(const TJournalProblem& Problem) {
    return QStringLiteral(
               "melvarin-cli: warning: the journal of changes cannot be written (%1); this "
               "command cannot be undone")
        .arg(ProblemText(Problem));
}

// The parts are independent, so a report may print several of them or nothing. It writes straight
// to Err and not through Fail, so the run's count of failures stays as it is.
void PrintRepair(const TRepairReport& Report, QTextStream& Err) {
    if (Report.Problem) {
        Err << "melvarin-cli: warning: the journal of changes cannot be read ("
            << ProblemText(Report.Problem) << "); an interrupted command may not be repaired\n";
    }
    if (Report.Operations > 0) {
        Err << "melvarin-cli: note: an interrupted command was repaired (" << Files(Report.Repaired)
            << " made whole)\n";
    }
    for (const TRepairedCommand& C : Report.Commands) {
        // An interrupted undo is named by the command it was undoing, such as "undo of set".
        const QString Name =
            C.UndoOfCommand.isEmpty() ? C.Command : QStringLiteral("undo of ") + C.UndoOfCommand;
        Err << "melvarin-cli: note: the interrupted " << Name << ": " << HowFar(C) << '\n';
    }
    for (const TLeftAlone& L : Report.LeftAlone) {
        Err << CliText::QuotedName(L.Path)
            << ": left alone by the repair: " << LeftAloneText(L.Reason) << '\n';
    }
}

}  // namespace CliJournal

int TCliRun::History(const QCommandLineParser& P) {
    int Limit = 100;
    if (P.isSet(QStringLiteral("limit"))) {
        // Ok is false for text that is no number and for one too large for an int; 0 and below are
        // refused by the second test.
        bool Ok = false;
        Limit = P.value(QStringLiteral("limit")).toInt(&Ok);
        if (!Ok || Limit < 1) {
            throw TCliUsageError{QStringLiteral("--limit: \"%1\" is not a whole number above 0")
                                     .arg(P.value(QStringLiteral("limit")))};
        }
    }
    // No journal means an empty history, not an error, whereas Undo fails in the same case.
    if (!Journal) {
        return Result();
    }
    const bool Json = P.isSet(QStringLiteral("json"));
    for (const TOperationInfo& Op : Journal->History(Limit)) {
        if (Json) {
            // One object is written per line, with no array around them, so the output can be read
            // line by line. An id of 0 becomes null.
            Out << "{\"id\":" << Op.Id
                << ",\"time\":" << CliText::JsonString(Time(Op.Started, Qt::ISODateWithMs))
                << ",\"command\":" << CliText::JsonString(Op.Command)
                << ",\"source\":" << CliText::JsonString(Op.Source) << ",\"files\":" << Op.Files
                << ",\"state\":" << CliText::JsonString(StateText(Op)) << ",\"undo_of\":"
                << (Op.UndoOf ? QString::number(Op.UndoOf) : QStringLiteral("null"))
                << ",\"undone_by\":"
                << (Op.UndoneBy ? QString::number(Op.UndoneBy) : QStringLiteral("null"))
                << ",\"undoable\":" << (Op.Undoable ? "true" : "false") << "}\n";
        } else {
            QString State = StateText(Op);
            // "done" is left out as the usual case: a finished operation shows just "undoable", an
            // interrupted one "interrupted, undoable".
            State = State == QLatin1String("done") ? Remark(Op) : State + ", " + Remark(Op);
            // The widths line up the columns: the id and the file count to the right, the command
            // to the left. A longer value is not cut but pushes the rest along.
            Out << QStringLiteral("%1  %2  %3  %4  %5  (%6)\n")
                       .arg(Op.Id, 4)
                       .arg(Time(Op.Started, Qt::ISODate)
                                .replace(QLatin1Char('T'), QLatin1Char(' ')))
                       .arg(CommandText(Op), -20)
                       .arg(Files(Op.Files), 11)
                       .arg(State)
                       .arg(Op.Source);
        }
    }
    // Asked after the loop, because the list itself cannot say that reading failed; a short or
    // empty history would otherwise pass for the full one. Lines already printed stay.
    if (Journal->Problem()) {
        throw TCliFatalError{QStringLiteral("the journal of changes cannot be read (%1)")
                                 .arg(CliJournal::ProblemText(Journal->Problem()))};
    }
    return Result();
}

int TCliRun::Undo(const QCommandLineParser& P) {
    const QStringList Args = P.positionalArguments();
    if (Args.size() > 1) {
        throw TCliUsageError{QStringLiteral("undo: one operation at a time")};
    }
    // 0 means that no number was given. A typed 0 is refused below, so it cannot be mistaken for a
    // request to undo the last operation.
    qint64 Id = 0;
    if (!Args.isEmpty()) {
        bool Ok = false;
        Id = Args[0].toLongLong(&Ok);
        if (!Ok || Id < 1) {
            throw TCliUsageError{
                QStringLiteral("undo: \"%1\" is not the number of an operation (see history)")
                    .arg(Args[0])};
        }
    }
    if (!Journal) {
        throw TCliFatalError{QStringLiteral("nothing to undo")};
    }
    if (Id == 0) {
        const std::optional<TOperationInfo> Last = Journal->LastUndoable();
        if (!Last) {
            throw TCliFatalError{QStringLiteral("nothing to undo")};
        }
        Id = Last->Id;
    }
    const TUndoReport Report = Journal->Undo(Id, NoPlayer);
    // Each outcome except Done throws, so the lines after the switch run only for an undo that was
    // carried out.
    switch (Report.Outcome) {
        case TUndoReport::Done:
            break;
        case TUndoReport::NotFound:
            throw TCliFatalError{QStringLiteral("no operation %1 in the journal").arg(Id)};
        case TUndoReport::NotUndoable:
            throw TCliFatalError{QStringLiteral("operation %1 cannot be undone").arg(Id)};
        case TUndoReport::AlreadyUndone:
            throw TCliFatalError{QStringLiteral("operation %1 was undone already").arg(Id)};
        case TUndoReport::Running:
            throw TCliFatalError{QStringLiteral("operation %1 is still running").arg(Id)};
        case TUndoReport::JournalFailed:
            throw TCliFatalError{QStringLiteral("the journal of changes cannot be read (%1)")
                                     .arg(CliJournal::ProblemText(Report.Problem))};
    }
    Out << "undone: operation " << Id << " (" << Files(Report.Undone) << " put back)\n";
    // Each file left alone counts as a failure, so an undo that is done can still end with status
    // 1.
    for (const TLeftAlone& L : Report.LeftAlone) {
        Fail(L.Path, CliJournal::LeftAloneText(L.Reason));
    }
    return Result();
}
