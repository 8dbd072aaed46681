/*
 * Turns the journal's records into the Russian sentences shown to the user. Small helpers choose
 * the noun and verb forms for a count and the name of a command, and the public functions build
 * captions, states, warnings and the repair report from them. Reasons and journal problems are
 * worded by JournalTexts, asked here for Russian. Lines within a text are separated by "\r". Apart
 * from WarnOncePerSession, which installs a callback in the journal, the functions only build
 * strings and keep no state between calls.
 */
#include "platform/journaltext.h"

#include "journaltexts.h"
#include "platform/prompts.h"

#include <memory>

namespace JournalText {

QString Files(int Count) {
    const int Tens = Count % 100;
    const int Ones = Count % 10;
    const char* Word = "файлов";
    // The last two digits decide first, since 11 to 14 take "файлов" whatever their last digit: 12
    // and 112 give "файлов", while 22 passes this test and gives "файла".
    if (Tens < 11 || Tens > 14) {
        if (Ones == 1) {
            Word = "файл";
        } else if (Ones >= 2 && Ones <= 4) {
            Word = "файла";
        }
    }
    return QStringLiteral("%1 %2").arg(Count).arg(QString::fromUtf8(Word));
}

namespace {

QString CommandName(const QString& Command) {
    static const std::pair<const char*, const char*> Names[] = {
        {"update", "Изменение тега"},
        {"remove", "Удаление тега"},
        {"fill", "Заполнение"},
        {"trim", "Бритьё"},
        {"rename", "Переименование"},
        {"delete", "Удаление файлов"},
        {"trash", "Удаление в корзину"},
        {"set", "Запись тегов"},
        {"undo", "Отмена"},
        {"sync-v2", "Запись ID3v2 из ID3v1"},
        {"fix-text", "Исправление кодировки"},
        {"v1-from-v2", "Заполнение ID3v1 из ID3v2"}};
    for (const auto& [Key, Name] : Names) {
        if (Command == QLatin1String(Key)) {
            return QString::fromUtf8(Name);
        }
    }
    // A command without an entry in the table is shown by its raw key, so the caption is not left
    // blank.
    return Command;
}

// "из 2000 файлов", "из 21 файла": after "из" the word stands in the
// genitive, singular after a count ending in 1 (not 11).
QString OutOf(int Count) {
    const bool One = Count % 10 == 1 && Count % 100 != 11;
    return QStringLiteral("из %1 %2")
        .arg(Count)
        .arg(One ? QStringLiteral("файла") : QStringLiteral("файлов"));
}

// How far an interrupted command got: "512 из 2000 файлов изменены,
// остальные не тронуты." where the journal knows how many files the command
// was given, "512 файлов изменены, ..." where it does not (a journal of an
// earlier version, names read as the command went). The verb agrees with
// the files changed.
QString HowFar(int Changed, int Selected) {
    // A Selected of zero, or one smaller than Changed, cannot serve as a total, so the text then
    // gives the changed count alone.
    const bool Known = Selected > 0 && Changed <= Selected;
    if (Known && Changed == 0) {
        return QStringLiteral("ни один ") + OutOf(Selected) + QStringLiteral(" не изменён.");
    }
    const bool One = Changed % 10 == 1 && Changed % 100 != 11;
    const QString Verb = One ? QStringLiteral(" изменён") : QStringLiteral(" изменены");
    if (!Known) {
        return Files(Changed) + Verb + QStringLiteral(", остальные не тронуты.");
    }
    return QString::number(Changed) + QLatin1Char(' ') + OutOf(Selected) + Verb +
           (Changed == Selected ? QStringLiteral(".") : QStringLiteral(", остальные не тронуты."));
}

}  // namespace

// UndoOf is zero for an ordinary command. For an undo it holds the number of the operation undone,
// which is shown as "№ 7" only when that operation's command is not recorded.
QString OperationName(const TOperationInfo& Op) {
    if (Op.UndoOf == 0) {
        return CommandName(Op.Command);
    }
    return QStringLiteral("Отмена: ") + (Op.UndoOfCommand.isEmpty()
                                             ? QStringLiteral("№ %1").arg(Op.UndoOf)
                                             : CommandName(Op.UndoOfCommand));
}

QString UndoCaption(const std::optional<TOperationInfo>& Last) {
    if (!Last) {
        return QStringLiteral("Отменить");
    }
    return QStringLiteral("Отменить: ") + OperationName(*Last);
}

// The order of the tests matters, as the first match wins: an undone operation reads "отменена"
// even if it was interrupted, and a "delete" names the deleted files as the reason even when its
// journal is incomplete.
QString StateText(const TOperationInfo& Op) {
    if (Op.State == TOperationState::Running) {
        return QStringLiteral("выполняется");
    }
    if (Op.UndoneBy != 0) {
        return QStringLiteral("отменена");
    }
    if (Op.Command == QLatin1String("delete")) {
        return QStringLiteral("не отменяется: файлы удалены");
    }
    if (Op.State == TOperationState::Incomplete) {
        return QStringLiteral("не отменяется: журнал неполон");
    }
    const QString Can =
        Op.Undoable ? QStringLiteral("можно отменить") : QStringLiteral("не отменяется");
    return Op.State == TOperationState::Interrupted ? QStringLiteral("прервана; ") + Can : Can;
}

QString LeftAloneText(TLeftAlone::TReason Reason) {
    return JournalTexts::LeftAloneText(Reason, JournalTexts::TLanguage::Russian);
}

QString ProblemText(const TJournalProblem& Problem) {
    return JournalTexts::ProblemText(Problem, JournalTexts::TLanguage::Russian);
}

QString Warning(const TJournalProblem& Problem) {
    return QStringLiteral("Журнал изменений недоступен (%1). Эту команду нельзя будет отменить.")
        .arg(ProblemText(Problem));
}

// Each entry starts with "\r", so the result can be appended directly to a heading, and an empty
// list adds nothing. With 23 files and Max 20, twenty lines are followed by "и ещё 3 файла".
QString LeftAloneList(const QList<TLeftAlone>& Files, int Max) {
    QString Text;
    for (int i = 0; i < Files.size() && i < Max; ++i) {
        Text += QStringLiteral("\r") + Files[i].Path + QStringLiteral(" — ") +
                LeftAloneText(Files[i].Reason);
    }
    if (Files.size() > Max) {
        // The qualification is needed because the parameter Files hides the function of that name.
        Text += QStringLiteral("\rи ещё ") + JournalText::Files(int(Files.size()) - Max);
    }
    return Text;
}

QString RepairReport(const TRepairReport& Report) {
    QString Text;
    if (Report.Problem) {
        Text = QStringLiteral("Журнал изменений не читается (%1): прерванная команда не проверена.")
                   .arg(ProblemText(Report.Problem));
    }
    if (Report.Operations > 0) {
        if (!Text.isEmpty()) {
            Text += QStringLiteral("\r");
        }
        Text += QStringLiteral("Прошлый запуск прервался посреди команды.");
        // Each command by name, with how far it got: the files that carry
        // its change; the rest are as they were before it.
        for (const TRepairedCommand& C : Report.Commands) {
            TOperationInfo Op;
            Op.Command = C.Command;
            // The 1 only marks an undo. It is never printed, because UndoOfCommand is not empty in
            // that case.
            Op.UndoOf = C.UndoOfCommand.isEmpty() ? 0 : 1;  // names "Отмена: <команда>"
            Op.UndoOfCommand = C.UndoOfCommand;
            Text += QStringLiteral("\r") + OperationName(Op) + QStringLiteral(": ") +
                    HowFar(C.Changed, C.Selected);
        }
    }
    if (!Report.LeftAlone.isEmpty()) {
        Text += QStringLiteral("\rОставлены как есть:") + LeftAloneList(Report.LeftAlone);
    }
    return Text;
}

// The callback keeps a reference to Prompts, so Prompts must live as long as the journal may call
// it. The flag is shared by all copies of the callback, and each call of this function starts a
// new one.
void WarnOncePerSession(TJournal& Journal, IPrompts& Prompts) {
    auto Warned = std::make_shared<bool>(false);
    Journal.SetWarning([&Prompts, Warned](const TJournalProblem& Problem) {
        // The flag is set before the box opens, so a further problem reported while the box is up
        // does not open a second one.
        if (!*Warned) {
            *Warned = true;
            Prompts.Warning(Warning(Problem));
        }
    });
}

}  // namespace JournalText
