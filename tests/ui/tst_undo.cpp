// The undo of the window's commands over a real journal in a temporary
// folder: each command (batch rename, fill, trim, the tag panel's removal
// and update) undone exactly, files changed since left alone and listed, a
// delete never undone, the player's file handed over around the undo, a
// journal that cannot be opened warning once and stopping nothing; and the
// history dialog's rows and its undo button.
#include "batch/batchdelete.h"
#include "batch/batchfill.h"
#include "batch/batchrename.h"
#include "batch/batchtrim.h"
#include "batch/batchundo.h"
#include "batchfillform.h"
#include "batchtest.h"
#include "dialogs/historyform.h"
#include "id3v2corpus.h"
#include "platform/journaltext.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include <map>

using namespace BatchTest;
using B = IPrompts;

namespace {

// The fixture with a journal beside the music folder.
struct TWorld {
    TFixture F;
    TJournal J{F.Path(QStringLiteral("journal.sqlite")), QStringLiteral("melvarin")};
    TWorld() { F.Ctx.SetJournal(&J); }

    QString Music(const QString& Name = {}) const {
        return F.Path(QStringLiteral("music/") + Name);
    }
    // Every file of the music folder: name -> bytes.
    std::map<QString, QByteArray> Files() const {
        std::map<QString, QByteArray> All;
        for (const QString& Name : QDir(Music()).entryList(QDir::Files)) {
            All[Name] = TestUtil::ReadAll(Music(Name));
        }
        return All;
    }
    QStringList MakeThree() {
        return {F.MakeFile("music/a.mp3", Song("  one  ", "x", 1)),
                F.MakeFile("music/b.mp3", Song(" two", "y", 2)),
                F.MakeFile("music/c.mp3", Song("three ", "z", 3))};
    }
    void Undo(qint64 Operation = 0) {
        TBatchUndo(F.Env(), &J).Run(Operation, QStringLiteral("a.mp3"));
    }
};

enum class TCommand { Rename, Fill, Trim, Remove, Update };

// Runs a command of the window over the files as the window runs it.
void Run(TWorld& W, TCommand Command, const QStringList& Paths) {
    TSongInfo Work;
    switch (Command) {
        case TCommand::Rename:
            W.F.Ctx.Settings.IsNeedConfirmRename = false;
            W.F.Ctx.Settings.IsCanEditName = false;
            W.F.Ctx.Settings.RenameFileFormat = QStringLiteral("%2 - %1");
            TBatchRename(W.F.Env()).Run(TFixture::Select(Paths), Work);
            break;
        case TCommand::Fill: {
            TScriptedFillForm Form(W.F.Ctx);
            Form.Script = [](TFillForm& D) {
                D.SetAllFlags(false);
                D.CommentCheck->setCheckState(Qt::Checked);
                D.RemEdt->setText(QStringLiteral("новый"));
                return int(TFillForm::kOk);
            };
            TBatchFill(W.F.Env(), Form).Run(TFixture::Select(Paths), TSongInfo());
            break;
        }
        case TCommand::Trim:
            TBatchTrim(W.F.Env()).Run(TFixture::Select(Paths), Work);
            break;
        case TCommand::Remove: {
            // The tag panel's removal: the whole selection, one command.
            TJournalOperation Operation(&W.J, QStringLiteral("remove"), int(Paths.size()));
            for (const QString& P : Paths) {
                (void)W.F.Ctx.Tags.RemoveTag(P);  // the undo below checks the bytes
            }
            break;
        }
        case TCommand::Update: {
            TSongInfo S = W.F.Read(Paths[1]);
            S.Title.setText("updated");
            QVERIFY(W.F.Ctx.Tags.WriteSongInfo(Paths[1], S));
            break;
        }
    }
}

}  // namespace

Q_DECLARE_METATYPE(TCommand)

class TUndoTest : public QObject {
    Q_OBJECT
  private slots:
    void undoEachCommand_data();
    void undoEachCommand();
    void filesChangedSinceAreLeftAlone_data();
    void filesChangedSinceAreLeftAlone();
    void renamedFileReplacedDuringQuestion();
    void deleteIsNotUndone();
    void deleteToTheTrashIsUndone();
    void playerFileHandedOver();
    void journalThatCannotBeOpened();
    void historyRows();
    void repairReportNamesTheCommands();
    void repairReportCountsOutOfTheSelection_data();
    void repairReportCountsOutOfTheSelection();
    void fileCounts_data();
    void fileCounts();
    void everyCommandOnEveryTagShape_data();
    void everyCommandOnEveryTagShape();
};

void TUndoTest::undoEachCommand_data() {
    QTest::addColumn<TCommand>("Command");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<int>("Given");  // the files the journal records the command was given
    QTest::newRow("rename") << TCommand::Rename << "Отменить: Переименование" << 3;
    QTest::newRow("fill") << TCommand::Fill << "Отменить: Заполнение" << 3;
    QTest::newRow("trim") << TCommand::Trim << "Отменить: Бритьё" << 3;
    QTest::newRow("tag removal") << TCommand::Remove << "Отменить: Удаление тега" << 3;
    QTest::newRow("update") << TCommand::Update << "Отменить: Изменение тега" << 1;
}

void TUndoTest::undoEachCommand() {
    QFETCH(TCommand, Command);
    QFETCH(QString, Caption);
    QFETCH(int, Given);
    TWorld W;
    QCOMPARE(JournalText::UndoCaption(W.J.LastUndoable()), QStringLiteral("Отменить"));
    const QStringList Paths = W.MakeThree();
    const auto Before = W.Files();
    Run(W, Command, Paths);
    const auto After = W.Files();
    QVERIFY(After != Before);
    const std::optional<TOperationInfo> Last = W.J.Newest();
    QVERIFY(Last);
    QCOMPARE(JournalText::UndoCaption(Last), Caption);
    QCOMPARE(Last->Selected, Given);

    W.F.Fake().Asked.clear();
    W.F.Log.clear();
    W.Undo();
    QCOMPARE(W.Files(), Before);          // byte for byte, under the old names
    QVERIFY(W.F.Fake().Asked.isEmpty());  // a full success says nothing
    QCOMPARE(W.F.Callbacks(), QStringList({W.F.FillEntry("a.mp3"), "show"}));
    // The undo is recorded and is now the newest command: Ctrl+Z undoes the
    // undo, which puts the command back into effect, and no older command.
    QCOMPARE(W.J.History().first().Command, QStringLiteral("undo"));
    QCOMPARE(W.J.History().first().Selected, Last->Files);  // an undo is given what it undoes
    QCOMPARE(
        JournalText::UndoCaption(W.J.Newest()),
        QStringLiteral("Отменить: Отмена: ") + Caption.mid(QStringLiteral("Отменить: ").size()));
    W.Undo();
    QCOMPARE(W.Files(), After);
    QVERIFY(W.F.Fake().Asked.isEmpty());
}

void TUndoTest::filesChangedSinceAreLeftAlone_data() {
    QTest::addColumn<TCommand>("Command");
    QTest::addColumn<QString>("Reason");
    QTest::newRow("fill, tag written since") << TCommand::Fill << "изменён после команды";
    QTest::newRow("rename, old name taken")
        << TCommand::Rename << "прежнее имя занято другим файлом";
}

void TUndoTest::filesChangedSinceAreLeftAlone() {
    QFETCH(TCommand, Command);
    QFETCH(QString, Reason);
    TWorld W;
    const QStringList Paths = W.MakeThree();
    const auto Before = W.Files();
    Run(W, Command, Paths);
    // Someone else touches b.mp3 after the command: a rename's old name is
    // taken by another file, a filled file gets another title.
    if (Command == TCommand::Rename) {
        QVERIFY(TestUtil::WriteAll(Paths[1], "another file"));
    } else {
        QFile File(Paths[1]);
        QVERIFY(File.open(QIODevice::ReadWrite));
        QVERIFY(File.seek(File.size() - 125));
        QCOMPARE(File.write("mine"), qint64(4));
    }
    const auto Spoilt = W.Files();
    W.F.Fake().Asked.clear();
    W.Undo();

    QCOMPARE(W.F.Fake().Asked.size(), 1);
    QCOMPARE(W.F.Fake().Asked[0].Kind, TFakePrompts::kWarning);
    QCOMPARE(W.F.Fake().Asked[0].Text,
             QStringLiteral("Отменено: %1.\rНе тронуты:\r%2 — %3")
                 .arg(Command == TCommand::Rename ? QStringLiteral("Переименование")
                                                  : QStringLiteral("Заполнение"),
                      Paths[1], Reason));
    // a.mp3 and c.mp3 are back; b.mp3 (and, for the rename, the file that
    // bears its new name) stay as they were found.
    auto Expected = Before;
    for (const auto& [Name, Bytes] : Spoilt) {
        if (Name != QLatin1String("a.mp3") && Name != QLatin1String("c.mp3") &&
            !Name.startsWith(QLatin1Char('x'), Qt::CaseInsensitive) &&
            !Name.startsWith(QLatin1Char('z'), Qt::CaseInsensitive)) {
            Expected[Name] = Bytes;
        }
    }
    QCOMPARE(W.Files(), Expected);
}

// The rename records the file it renames. Without a question that is the file
// its read has just seen; while a question is open another program may put a
// new file in its place, and the record is then taken anew, so the undo still
// knows the file it renamed.
void TUndoTest::renamedFileReplacedDuringQuestion() {
    TWorld W;
    const QString Path = W.F.MakeFile("music/a.mp3", Song("one", "x", 1));
    const QString Other = W.F.MakeFile("other.mp3", Song("one", "x", 1));
    W.F.Ctx.Settings.IsNeedConfirmRename = true;
    W.F.Ctx.Settings.IsCanEditName = false;
    W.F.Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
    W.F.Fake().Answer(B::Yes);
    const QByteArray Replacement = TestUtil::ReadAll(Other) + "new";
    QVERIFY(TestUtil::WriteAll(Other, Replacement));
    W.F.Prompts.OnAsk = [&](int, const TFakePrompts::TAsked&) {
        // Another file (another inode) takes the name a.mp3.
        QVERIFY(::rename(QFile::encodeName(Other).constData(),
                         QFile::encodeName(Path).constData()) == 0);
    };
    TSongInfo Work;
    TBatchRename(W.F.Env()).Run(TFixture::Select({Path}), Work);
    W.F.Prompts.OnAsk = nullptr;
    QCOMPARE(W.F.Fake().Asked.size(), 1);  // the confirmation only
    const auto Renamed = W.Files();
    QCOMPARE(Renamed.size(), size_t(1));
    QVERIFY(Renamed.begin()->first != QLatin1String("a.mp3"));
    QCOMPARE(Renamed.begin()->second, Replacement);

    W.F.Fake().Asked.clear();
    W.Undo();
    QVERIFY(W.F.Fake().Asked.isEmpty());  // nothing left alone
    QCOMPARE(W.Files(), (std::map<QString, QByteArray>{{QStringLiteral("a.mp3"), Replacement}}));
}

// A delete for good cannot be undone, and Ctrl+Z right after it says so: it
// never reaches past it to the older trim of the other files.
void TUndoTest::deleteIsNotUndone() {
    TWorld W;
    W.F.Ctx.Settings.DeleteToTrash = false;
    const QStringList Paths = W.MakeThree();
    Run(W, TCommand::Trim, {Paths[1], Paths[2]});
    W.F.Fake().Answer(B::Yes);
    TSongInfo Work;
    TBatchDelete(W.F.Env()).Run(TFixture::Select({Paths[0]}), Work);
    QVERIFY(!QFile::exists(Paths[0]));
    const auto Trimmed = W.Files();

    const TOperationInfo Op = W.J.History().first();
    QCOMPARE(Op.Command, QStringLiteral("delete"));
    QCOMPARE(Op.Files, 1);
    QVERIFY(!Op.Undoable);
    QCOMPARE(JournalText::StateText(Op), QStringLiteral("не отменяется: файлы удалены"));
    W.Undo();
    QCOMPARE(
        W.F.Fake().LastText(),
        QStringLiteral(
            "Последнюю команду отменить нельзя: Удаление файлов (не отменяется: файлы удалены)"));
    QCOMPARE(W.Files(), Trimmed);
    W.Undo(Op.Id);
    QCOMPARE(W.F.Fake().LastText(), QStringLiteral("Эту команду отменить нельзя"));
    QVERIFY(!QFile::exists(Paths[0]));
    QCOMPARE(W.Files(), Trimmed);
}

// Deleted into the trash: the undo brings each file back byte for byte and
// takes its record out of the trash; a file emptied from the trash since is
// named and left, and the others come back all the same.
void TUndoTest::deleteToTheTrashIsUndone() {
    TWorld W;
    const QStringList Paths = W.MakeThree();
    const auto Before = W.Files();
    const QString Trash = W.F.Path(QStringLiteral("data/Trash"));
    // A file of the same name deleted earlier keeps its place in the trash.
    QVERIFY(QDir().mkpath(Trash + QStringLiteral("/files")));
    QVERIFY(TestUtil::WriteAll(Trash + QStringLiteral("/files/a.mp3"), "older"));
    W.F.Fake().Answer(B::YesToAll);
    TSongInfo Work;
    TBatchDelete(W.F.Env()).Run(TFixture::Select(Paths), Work);
    QVERIFY(W.Files().empty());
    QCOMPARE(W.F.Fake().Asked[0].Text, QStringLiteral("Удалить файл \r") + Paths[0] + "?");
    QCOMPARE(TestUtil::ReadAll(Trash + QStringLiteral("/files/a.2.mp3")), Before.at("a.mp3"));
    const QByteArray Info = TestUtil::ReadAll(Trash + QStringLiteral("/info/a.2.mp3.trashinfo"));
    QVERIFY2(
        Info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(Paths[0]) + "\nDeletionDate="),
        Info.constData());

    const TOperationInfo Op = W.J.History().first();
    QCOMPARE(Op.Command, QStringLiteral("trash"));
    QCOMPARE(Op.Selected, 3);
    QVERIFY(Op.Undoable);
    QCOMPARE(JournalText::UndoCaption(W.J.Newest()),
             QStringLiteral("Отменить: Удаление в корзину"));

    // The user empties c.mp3 from the trash.
    QVERIFY(QFile::remove(Trash + QStringLiteral("/files/c.mp3")));
    QVERIFY(QFile::remove(Trash + QStringLiteral("/info/c.mp3.trashinfo")));
    W.F.Fake().Asked.clear();
    W.Undo();
    auto Expected = Before;
    Expected.erase(QStringLiteral("c.mp3"));
    QCOMPARE(W.Files(), Expected);
    QCOMPARE(W.F.Fake().Asked.size(), 1);
    QCOMPARE(W.F.Fake().Asked[0].Text,
             QStringLiteral("Отменено: Удаление в корзину.\rНе тронуты:\r%1 — удалён из корзины")
                 .arg(Paths[2]));
    // The records of the files put back are gone; the older file stays.
    QCOMPARE(QDir(Trash + QStringLiteral("/info")).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(Trash + QStringLiteral("/files")).entryList(QDir::Files), QStringList({"a.mp3"}));
}

void TUndoTest::playerFileHandedOver() {
    TWorld W;
    const QStringList Paths = W.MakeThree();
    const auto Before = W.Files();
    Run(W, TCommand::Fill, Paths);
    W.F.Player.Hold(Paths[1], W.F.Read(Paths[1]));
    W.F.Player.Calls.clear();
    W.Undo();
    QCOMPARE(W.Files(), Before);
    QCOMPARE(W.F.Player.Calls, QStringList({"release", "play 4321 " + Paths[1]}));
    QVERIFY(W.F.Player.Playing);
}

void TUndoTest::journalThatCannotBeOpened() {
    TFixture F;
    // A journal whose folder cannot be made: a plain file stands in its way.
    QVERIFY(TestUtil::WriteAll(F.Path(QStringLiteral("blocker")), "x"));
    TJournal J(F.Path(QStringLiteral("blocker/journal.sqlite")), QStringLiteral("melvarin"));
    F.Ctx.SetJournal(&J);
    JournalText::WarnOncePerSession(J, F.Prompts);
    const QString P = F.MakeFile(QStringLiteral("a.mp3"), Song("  a  "));
    for (int i = 0; i < 2; ++i) {
        TSongInfo S = F.Read(P);
        S.Track = quint16(i + 5);
        QVERIFY(F.Ctx.Tags.WriteSongInfo(P, S));  // the command goes on
        QCOMPARE(int(F.Read(P).Track), i + 5);
    }
    TSongInfo Work;
    TBatchTrim(F.Env()).Run(TFixture::Select({P}), Work);
    QCOMPARE(Text(F.Read(P).Title.text()), QStringLiteral("a"));

    QCOMPARE(F.Fake().Asked[0].Kind, TFakePrompts::kWarning);
    QVERIFY2(F.Fake().Asked[0].Text.startsWith(QStringLiteral("Журнал изменений недоступен (")),
             qPrintable(F.Fake().Asked[0].Text));
    QVERIFY(
        F.Fake().Asked[0].Text.endsWith(QStringLiteral(". Эту команду нельзя будет отменить.")));
    QCOMPARE(F.Fake().Asked.size(), 2);  // the warning once, then the trim's "Выполнено"
    F.Fake().Asked.clear();
    TBatchUndo(F.Env(), &J).Run(0, {});
    QCOMPARE(F.Fake().LastText(), TBatchUndo::NothingText());
}

// The report at start names each interrupted command and how far it got.
void TUndoTest::repairReportNamesTheCommands() {
    TRepairReport Report;
    Report.Operations = 2;
    // The fill's journal knows how many files it was given; the undo's is
    // of an earlier version and does not.
    Report.Commands = {{QStringLiteral("fill"), {}, 512, 2000},
                       {QStringLiteral("undo"), "rename", 1}};
    Report.LeftAlone = {{QStringLiteral("/m/a.mp3"), TLeftAlone::ChangedSince}};
    QCOMPARE(JournalText::RepairReport(Report),
             QStringLiteral("Прошлый запуск прервался посреди команды.\r"
                            "Заполнение: 512 из 2000 файлов изменены, остальные не тронуты.\r"
                            "Отмена: Переименование: 1 файл изменён, остальные не тронуты.\r"
                            "Оставлены как есть:\r/m/a.mp3 — изменён после команды"));
}

// How far a command got, in each grammatical number: the word after "из"
// agrees with the files given, the verb with the files changed.
void TUndoTest::repairReportCountsOutOfTheSelection_data() {
    QTest::addColumn<int>("Changed");
    QTest::addColumn<int>("Selected");
    QTest::addColumn<QString>("Line");
    QTest::newRow("part") << 512 << 2000
                          << "Заполнение: 512 из 2000 файлов изменены, остальные не тронуты.";
    QTest::newRow("one of twenty-one")
        << 1 << 21 << "Заполнение: 1 из 21 файла изменён, остальные не тронуты.";
    QTest::newRow("twenty-one of a hundred and eleven")
        << 21 << 111 << "Заполнение: 21 из 111 файлов изменён, остальные не тронуты.";
    QTest::newRow("two of three") << 2 << 3
                                  << "Заполнение: 2 из 3 файлов изменены, остальные не тронуты.";
    QTest::newRow("eleven of eleven: all") << 11 << 11 << "Заполнение: 11 из 11 файлов изменены.";
    QTest::newRow("none of one") << 0 << 1 << "Заполнение: ни один из 1 файла не изменён.";
    QTest::newRow("none of three") << 0 << 3 << "Заполнение: ни один из 3 файлов не изменён.";
    QTest::newRow("count unknown")
        << 3 << 0 << "Заполнение: 3 файла изменены, остальные не тронуты.";
    QTest::newRow("more changed than given: the count is not trusted")
        << 5 << 4 << "Заполнение: 5 файлов изменены, остальные не тронуты.";
}

void TUndoTest::repairReportCountsOutOfTheSelection() {
    QFETCH(int, Changed);
    QFETCH(int, Selected);
    QFETCH(QString, Line);
    TRepairReport Report;
    Report.Operations = 1;
    Report.Commands = {{QStringLiteral("fill"), {}, Changed, Selected}};
    QCOMPARE(JournalText::RepairReport(Report),
             QStringLiteral("Прошлый запуск прервался посреди команды.\r") + Line);
}

void TUndoTest::historyRows() {
    const qint64 At = QDateTime(QDate(2026, 3, 8), QTime(14, 5, 9)).toMSecsSinceEpoch();
    QList<TOperationInfo> Ops(4);
    Ops[0] = {4, "undo", "melvarin", At, 2, TOperationState::Done, 3, "fill", 0, true};
    Ops[1] = {3, "fill", "melvarin", At, 2, TOperationState::Done, 0, {}, 4, false};
    Ops[2] = {2, "set", "melvarin-cli", At, 21, TOperationState::Interrupted, 0, {}, 0, true};
    Ops[3] = {1, "delete", "melvarin", At, 1, TOperationState::Done, 0, {}, 0, false};
    THistoryForm Form(Ops);
    QCOMPARE(Form.List->topLevelItemCount(), 4);
    const auto Row = [&](int i) {
        QStringList Cells;
        for (int c = 0; c < 4; ++c) {
            Cells << Form.List->topLevelItem(i)->text(c);
        }
        return Cells;
    };
    const QString Time = QStringLiteral("08.03.2026 14:05:09");
    QCOMPARE(Row(0), QStringList({Time, "Отмена: Заполнение", "2", "можно отменить"}));
    QCOMPARE(Row(1), QStringList({Time, "Заполнение", "2", "отменена"}));
    QCOMPARE(Row(2),
             QStringList({Time, "Запись тегов (melvarin-cli)", "21", "прервана; можно отменить"}));
    QCOMPARE(Row(3), QStringList({Time, "Удаление файлов", "1", "не отменяется: файлы удалены"}));

    // The undo button follows the row: an undo may be undone in turn, an
    // operation undone already or a delete may not.
    const QList<bool> Enabled{true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        Form.List->setCurrentItem(Form.List->topLevelItem(i));
        QCOMPARE(Form.UndoBtn->isEnabled(), Enabled[i]);
    }
    Form.List->setCurrentItem(Form.List->topLevelItem(2));
    Form.UndoBtn->click();
    QCOMPARE(Form.result(), int(QDialog::Accepted));
    QCOMPARE(Form.Chosen(), qint64(2));
}

void TUndoTest::fileCounts_data() {
    QTest::addColumn<int>("Count");
    QTest::addColumn<QString>("Text");
    QTest::newRow("1") << 1 << "1 файл";
    QTest::newRow("3") << 3 << "3 файла";
    QTest::newRow("5") << 5 << "5 файлов";
    QTest::newRow("11") << 11 << "11 файлов";
    QTest::newRow("14") << 14 << "14 файлов";
    QTest::newRow("21") << 21 << "21 файл";
    QTest::newRow("112") << 112 << "112 файлов";
    QTest::newRow("1002") << 1002 << "1002 файла";
}

void TUndoTest::fileCounts() {
    QFETCH(int, Count);
    QFETCH(QString, Text);
    QCOMPARE(JournalText::Files(Count), Text);
}

namespace {

// The length of the ID3v2 tag at the start of Data (0: none).
qsizetype Id3v2Length(const QByteArray& Data) {
    if (!Data.startsWith("ID3") || Data.size() < 10) {
        return 0;
    }
    const auto U = [&Data](int i) { return qsizetype(static_cast<unsigned char>(Data[i])); };
    const bool Footer = Data[3] == 4 && (U(5) & 0x10);
    return 10 + ((U(6) << 21) | (U(7) << 14) | (U(8) << 7) | U(9)) + (Footer ? 10 : 0);
}

// The frames a command may change: the fill's comment, the update's title,
// the trim's seven fields; the rename and the removal none.
QSet<QByteArray> MayChange(TCommand Command) {
    switch (Command) {
        case TCommand::Fill:
            return {"COMM", "COM"};
        case TCommand::Update:
            return {"TIT2", "TT2"};
        case TCommand::Trim:
            return {"TIT2", "TPE1", "TALB", "TYER", "TDRC", "TRCK", "TCON", "COMM",
                    "TT2",  "TP1",  "TAL",  "TYE",  "TRK",  "TCO",  "COM"};
        case TCommand::Rename:
        case TCommand::Remove:
            break;
    }
    return {};
}

}  // namespace

// The window's five commands over the tags other tools leave behind (the
// corpus of tests/common/id3v2corpus.h): every frame a command did not mean
// to change keeps its bytes and its order, a tag that cannot be read whole is
// left exactly as it is, the audio (and an APEv2 or Lyrics3 tag after it)
// never moves or changes, and the undo gives every byte back.
void TUndoTest::everyCommandOnEveryTagShape_data() {
    QTest::addColumn<int>("Shape");
    QTest::addColumn<TCommand>("Command");
    const QList<Id3v2Corpus::TShape> All = Id3v2Corpus::Shapes(TestUtil::FixtureBytes("notag.mp3"));
    const std::pair<const char*, TCommand> Commands[] = {{"rename", TCommand::Rename},
                                                         {"fill", TCommand::Fill},
                                                         {"trim", TCommand::Trim},
                                                         {"remove", TCommand::Remove},
                                                         {"update", TCommand::Update}};
    for (int s = 0; s < All.size(); ++s) {
        for (const auto& [Name, Command] : Commands) {
            QTest::addRow("%s: %s", qPrintable(All[s].Name), Name) << s << Command;
        }
    }
}

void TUndoTest::everyCommandOnEveryTagShape() {
    QFETCH(int, Shape);
    QFETCH(TCommand, Command);
    const Id3v2Corpus::TShape S = Id3v2Corpus::Shapes(TestUtil::FixtureBytes("notag.mp3"))[Shape];
    TWorld W;
    QVERIFY(QDir().mkpath(W.Music()));
    const QString Path = W.Music(QStringLiteral("a.mp3"));
    QVERIFY(TestUtil::WriteAll(Path, S.File()));
    const std::map<QString, QByteArray> Before = W.Files();

    Run(W, Command, Command == TCommand::Update ? QStringList{Path, Path} : QStringList{Path});
    const std::map<QString, QByteArray> After = W.Files();
    QCOMPARE(After.size(), size_t(1));
    const QByteArray Now = After.begin()->second;

    const qsizetype Tag = S.Walks ? Id3v2Length(Now) : S.Tag.size();
    QCOMPARE(Now.mid(Tag, S.Audio.size() + S.BeforeSlot.size()), S.Audio + S.BeforeSlot);
    if (!S.Walks) {
        QCOMPARE(Now.left(Tag), S.Tag);
    } else {
        const QByteArray NewTag = Now.left(Tag);
        const QSet<QByteArray> Changing = MayChange(Command);
        qsizetype From = 10;
        for (const Id3v2Corpus::TFrameBytes& F : S.Frames) {
            if (Changing.contains(F.Id)) {
                continue;
            }
            const qsizetype At = NewTag.indexOf(F.Bytes, From);
            QVERIFY2(At >= 0, F.Id.constData());
            From = At + F.Bytes.size();
        }
        if (Changing.isEmpty()) {
            QCOMPARE(NewTag, S.Tag);
        }
    }

    if (After != Before) {
        W.Undo();
        QCOMPARE(W.Files(), Before);
    }
}

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TUndoTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_undo.moc"
