// The repair at start: an operation whose process died at each kind of moment
// (a torn slot, a half appended tag, a second name, a lifted mode, a start
// region written in place or through a replacement), a live operation left
// alone (also when its owner is looked at while it ends or begins), how far
// an interrupted command got out of the files it was given,
// and journals of earlier versions brought up to date.

#include "changejournal.h"
#include "journal.h"
#include "journalworld.h"
#include "oldjournal.h"
#include "renaming.h"
#include "tagstore.h"

#include <QTest>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace JournalWorld;

namespace {

// Runs Body in a child process that plans inside an operation and then dies
// without ending it, as a killed process would: the operation stays begun,
// its owner's lock is gone.
void RunAndDie(const QString& JournalPath, const QString& Command,
               const std::function<void(TJournal&)>& Body, int Selected = 0) {
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        TJournal J(JournalPath, QStringLiteral("child"));
        J.BeginOperation(Command, Selected);
        Body(J);
        J.Commit();
        ::_exit(0);
    }
    int Status = 0;
    QCOMPARE(::waitpid(Pid, &Status, 0), Pid);
    QVERIFY(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
}

// A fill of Count files killed after it planned them all and wrote the
// first Made: the plans committed, the rest of the files untouched.
QStringList KilledFill(TWorld& W, int Count, int Made) {
    QStringList Paths;
    QList<TChange> Changes;
    for (int i = 0; i < Count; ++i) {
        const QByteArray Old = Audio(700 + i, char(i)) + Tag("Old");
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Old);
        Changes << WriteChange(Paths.last(), Old.size() - 128, Old.right(128), Tag("New"),
                               Old.size());
    }
    RunAndDie(
        W.JournalPath(), QStringLiteral("fill"),
        [&](TJournal& J) {
            for (const TChange& C : Changes) {
                J.Plan(C);
            }
            J.Commit();
            for (int i = 0; i < Made; ++i) {
                QByteArray Bytes = ReadAll(Paths[i]);
                Bytes.replace(int(Changes[i].At), 128, Changes[i].New);
                WriteAll(Paths[i], Bytes);
            }
        },
        Count);
    return Paths;
}

// The operations table as a journal of version 2 had it: without the number
// of files given.
void MakeSecondVersion(const QString& JournalPath) {
    QVERIFY(OldJournal::RewriteAsVersion4(JournalPath));
    sqlite3* Db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(JournalPath).constData(), &Db), SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(Db, "ALTER TABLE operations DROP COLUMN selected", nullptr, nullptr, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_exec(Db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(Db);
}

}  // namespace

class TestRepair : public QObject {
    Q_OBJECT
  private slots:
    void repair_data();
    void repair();
    void liveOperationIsNotRepaired();
    void ownerMetAtABadMoment_data();
    void ownerMetAtABadMoment();
    void startRegion_data();
    void startRegion();
    void journalOfTheFirstVersion();
    void reportCountsOutOfTheSelection();
    void caseRenameCutShort_data();
    void caseRenameCutShort();
    void journalWithoutTheSelection();
};

// The moment a process died in, set up by hand after the plan was committed
// (the repair looks at nothing but the journal and the files).
void TestRepair::repair_data() {
    QTest::addColumn<QString>("Moment");
    QTest::addColumn<QString>("Expected");  // "old", "new", or "left: <reason>"
    QTest::newRow("not begun") << "untouched"
                               << "old";
    QTest::newRow("done") << "done"
                          << "new";
    QTest::newRow("slot torn at a page boundary") << "torn"
                                                  << "new";
    QTest::newRow("half a tag appended") << "half-append"
                                         << "new";
    QTest::newRow("changed by someone else since") << "foreign"
                                                   << "left";
    QTest::newRow("another file under the name") << "replaced"
                                                 << "left";
    QTest::newRow("file gone") << "gone"
                               << "left";
    QTest::newRow("rename: link made, old name not removed") << "two-names"
                                                             << "renamed";
    QTest::newRow("rename: made") << "renamed"
                                  << "renamed";
    QTest::newRow("rename: not begun") << "not-renamed"
                                       << "old";
    QTest::newRow("read-only lifted, write torn") << "lifted-torn"
                                                  << "new";
    QTest::newRow("read-only lifted, write done") << "lifted-done"
                                                  << "new";
}

void TestRepair::repair() {
    QFETCH(QString, Moment);
    QFETCH(QString, Expected);
    TWorld W;
    const bool IsRename =
        Moment.contains(QLatin1String("rename")) || Moment == QLatin1String("two-names");
    const bool Appends = Moment == QLatin1String("half-append");
    const bool Lifted = Moment.startsWith(QLatin1String("lifted"));
    // A slot that crosses a 4 KiB page: the file ends 60 bytes into its second page.
    const QByteArray OldBytes = Appends ? Audio(4000, 1) : Audio(4156 - 128, 1) + Tag("Old title");
    const QString Path = W.Make(QStringLiteral("song.mp3"), OldBytes);
    const QString NewName = W.File(QStringLiteral("renamed.mp3"));
    if (Lifted) {
        ::chmod(QFile::encodeName(Path).constData(), 0444);
    }
    const qint64 At = Appends ? OldBytes.size() : OldBytes.size() - 128;
    const QByteArray OldSlot = Appends ? QByteArray() : OldBytes.right(128);
    const QByteArray NewSlot = Tag("New title", "New artist");
    const QByteArray NewBytes = OldBytes.left(At) + NewSlot;
    RunAndDie(W.JournalPath(), IsRename ? QStringLiteral("rename") : QStringLiteral("set"),
              [&](TJournal& J) {
                  if (Lifted) {
                      TChange M;
                      M.Kind = TChangeKind::Mode;
                      M.Path = Fs::EncodeName(Path);
                      M.File = *Fs::StatOf(Path);
                      J.Plan(M);
                  }
                  if (IsRename) {
                      TChange C;
                      C.Kind = TChangeKind::Rename;
                      C.Path = Fs::EncodeName(Path);
                      C.File = *Fs::StatOf(Path);
                      C.NewPath = Fs::EncodeName(NewName);
                      J.Plan(C);
                  } else {
                      J.Plan(WriteChange(Path, At, OldSlot, NewSlot, At + 128));
                  }
              });
    if (Lifted) {
        ::chmod(QFile::encodeName(Path).constData(), 0644);
    }
    QByteArray Foreign;
    if (Moment == QLatin1String("done") || Moment == QLatin1String("lifted-done")) {
        WriteAll(Path, NewBytes);
    } else if (Moment == QLatin1String("torn") || Moment == QLatin1String("lifted-torn")) {
        // The part of the new slot before the page boundary is written, the rest not.
        const int Cut = int(4096 - At);
        WriteAll(Path, OldBytes.left(At) + NewSlot.left(Cut) + OldSlot.mid(Cut));
    } else if (Appends) {
        WriteAll(Path, OldBytes + NewSlot.left(64));
    } else if (Moment == QLatin1String("foreign")) {
        Foreign = OldBytes.left(At) + Tag("Someone else's");
        WriteAll(Path, Foreign);
    } else if (Moment == QLatin1String("replaced")) {
        QFile::remove(Path);
        Foreign = "another file";
        WriteAll(Path, Foreign);
    } else if (Moment == QLatin1String("gone")) {
        QFile::remove(Path);
    } else if (Moment == QLatin1String("two-names")) {
        QVERIFY(::link(QFile::encodeName(Path).constData(),
                       QFile::encodeName(NewName).constData()) == 0);
    } else if (Moment == QLatin1String("renamed")) {
        QVERIFY(QFile::rename(Path, NewName));
    }

    W.Restart();
    const TRepairReport Report = W.Journal->Repair();
    QCOMPARE(Report.Operations, 1);
    // How far the command got: its one file carries the change, or not.
    QCOMPARE(Report.Commands.size(), 1);
    QCOMPARE(Report.Commands[0].Changed,
             Expected == QLatin1String("new") || Expected == QLatin1String("renamed") ? 1 : 0);
    if (Expected == QLatin1String("old")) {
        QCOMPARE(ReadAll(Path), OldBytes);
    } else if (Expected == QLatin1String("new")) {
        QCOMPARE(ReadAll(Path), NewBytes);
    } else if (Expected == QLatin1String("renamed")) {
        QVERIFY(!QFile::exists(Path));
        QCOMPARE(ReadAll(NewName), OldBytes);
        QCOMPARE(QFileInfo(NewName).isFile(), true);
        QCOMPARE(Fs::StatOf(NewName)->Links, 1u);
    } else {
        QCOMPARE(Report.LeftAlone.size(), 1);
        if (!Foreign.isEmpty()) {
            QCOMPARE(ReadAll(Path), Foreign);  // never overwritten
        }
    }
    if (Expected != QLatin1String("left")) {
        QVERIFY(Report.LeftAlone.isEmpty());
    }
    if (Lifted) {
        QCOMPARE(ModeOf(Path), 0444u);
    }
    // Ended: a second start finds nothing to repair, and the operation can be undone.
    W.Restart();
    QVERIFY(W.Journal->Repair().IsEmpty());
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 1);
    QCOMPARE(History[0].State, TOperationState::Interrupted);
    if (Expected == QLatin1String("new") || Expected == QLatin1String("renamed")) {
        TNoPlayer Player;
        const TUndoReport Undo = W.Journal->Undo(History[0].Id, Player);
        QCOMPARE(Undo.Undone, 1);
        QCOMPARE(ReadAll(Path), OldBytes);
        QVERIFY(!QFile::exists(NewName));
    }
}

void TestRepair::liveOperationIsNotRepaired() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(400, 1) + Tag("a"));
    const QByteArray Slot = ReadAll(P).right(128);
    const QByteArray New = Tag("half");
    W.Journal->BeginOperation(QStringLiteral("set"));
    W.Journal->Plan(WriteChange(P, 400, Slot, New, 528));
    W.Journal->Commit();
    // Torn while the writer still runs: another process's repair must not touch it.
    QByteArray Torn = ReadAll(P);
    Torn.replace(400, 64, New.left(64));
    WriteAll(P, Torn);
    TJournal Other(W.JournalPath(), QStringLiteral("other"));
    QVERIFY(Other.Repair().IsEmpty());
    QCOMPARE(ReadAll(P), Torn);
    W.Journal->EndOperation();
}

// Another process's repair lists the running operations, then looks at
// their owners. In between, the owner may end its operation (its owner file
// goes) and begin the next one under the same owner file, while a third
// process's repair holds that file's lock for the moment it takes to look.
// Neither operation is taken for one whose process died: the first ended as
// Done, the second is left to its owner.
void TestRepair::ownerMetAtABadMoment_data() {
    QTest::addColumn<bool>("NextBegins");
    QTest::newRow("ended meanwhile") << false;
    QTest::newRow("ended, the next begun while its owner file is looked at") << true;
}

void TestRepair::ownerMetAtABadMoment() {
    QFETCH(bool, NextBegins);
    TWorld W;
    const QString A = W.Make(QStringLiteral("a.mp3"), Audio(400, 1) + Tag("a"));
    const QString B = W.Make(QStringLiteral("b.mp3"), Audio(400, 2) + Tag("b"));
    W.Journal->BeginOperation(QStringLiteral("set"));
    W.Journal->Plan(WriteChange(A, 400, ReadAll(A).right(128), Tag("A"), 528));
    W.Journal->Commit();
    const QDir Folder = QFileInfo(W.JournalPath()).dir();
    const QStringList Owners = Folder.entryList({QStringLiteral("journal-*.lock")}, QDir::Files);
    QCOMPARE(Owners.size(), 1);
    const QByteArray OwnerFile = QFile::encodeName(Folder.filePath(Owners.first()));

    TJournal Other(W.JournalPath(), QStringLiteral("other"));
    Other.SetRepairListed([&] {
        W.Journal->EndOperation();
        if (!NextBegins) {
            return;
        }
        // A third process looks at the owner file just as it is made again.
        const int Fd = ::open(OwnerFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(Fd >= 0);
        QCOMPARE(::flock(Fd, LOCK_EX | LOCK_NB), 0);
        std::thread Looker([Fd] {
            ::usleep(20000);
            ::close(Fd);  // done looking
        });
        W.Journal->BeginOperation(QStringLiteral("set"));
        W.Journal->Plan(WriteChange(B, 400, ReadAll(B).right(128), Tag("B"), 528));
        W.Journal->Commit();
        Looker.join();
    });
    QVERIFY(Other.Repair().IsEmpty());
    const std::optional<TOperationInfo> Newest = Other.Newest();
    QVERIFY(Newest);
    QCOMPARE(Newest->State, NextBegins ? TOperationState::Running : TOperationState::Done);
    // And a later repair still leaves the running one to its owner.
    TJournal Third(W.JournalPath(), QStringLiteral("third"));
    QVERIFY(Third.Repair().IsEmpty());
    const QList<TOperationInfo> History = Third.History();
    QVERIFY(!History.isEmpty());
    QCOMPARE(History.last().State, TOperationState::Done);
    if (NextBegins) {
        W.Journal->EndOperation();
    }
}

// A change of the start of the file (an ID3v2 tag) beside the slot: in place
// when it keeps its length, else a replacement through a temporary file. The
// process dies at each moment; the repair leaves the file old or new (a
// leftover temporary file removed), and the undo puts back every byte.
void TestRepair::startRegion_data() {
    QTest::addColumn<QString>("Moment");
    QTest::addColumn<QString>("Expected");  // "old" or "new"
    QTest::newRow("in place: start torn") << "write-torn"
                                          << "new";
    QTest::newRow("in place: done") << "write-done"
                                    << "new";
    QTest::newRow("replace: temporary file not yet known") << "temp-unknown"
                                                           << "old";
    QTest::newRow("replace: temporary file known, half filled") << "temp-known"
                                                                << "old";
    QTest::newRow("replace: renamed") << "replaced"
                                      << "new";
}

void TestRepair::startRegion() {
    QFETCH(QString, Moment);
    QFETCH(QString, Expected);
    TWorld W;
    const bool InPlace = Moment.startsWith(QLatin1String("write"));
    const QByteArray OldStart = "ID3" + QByteArray(197, 'o');
    const QByteArray NewStart =
        InPlace ? "ID3" + QByteArray(197, 'n') : "ID3" + QByteArray(497, 'n');
    const QByteArray Middle = Audio(5000, 4);
    const QByteArray OldSlot = Tag("Old");
    const QByteArray NewSlot = Tag("New");
    const QByteArray OldBytes = OldStart + Middle + OldSlot;
    const QByteArray NewBytes = NewStart + Middle + NewSlot;
    const QString Path = W.Make(QStringLiteral("song.mp3"), OldBytes);
    const QByteArray Known = NewStart.left(10);

    TChange C = WriteChange(Path, OldBytes.size() - 128, OldSlot, NewSlot, NewBytes.size());
    C.StartOld = OldStart;
    C.StartNew = NewStart;
    if (!InPlace) {
        C.Kind = TChangeKind::Replace;
        NameReplacement(C);
    }
    const QString Temporary = Fs::DecodeName(C.NewPath);
    RunAndDie(W.JournalPath(), QStringLiteral("sync-v2"), [&](TJournal& J) {
        const qint64 Entry = J.Plan(C);
        J.Commit();
        if (Moment == QLatin1String("temp-known")) {
            Fs::TExclusiveFile Temp = Fs::TExclusiveFile::Create(Temporary);
            J.Replaced(Entry, Temp.StatAtOpen());
            J.Commit();
            (void)Temp.WriteAt(0, NewStart.constData(), NewStart.size());  // killed: judged after
        } else if (Moment != QLatin1String("temp-unknown")) {
            Fs::TExclusiveFile File = Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite);
            (void)MakeChange(File, C, &J, Entry);  // killed on the way: judged after
        }
    });
    if (Moment == QLatin1String("temp-unknown")) {
        WriteAll(Temporary, Known);  // created, the journal not yet told
    } else if (Moment == QLatin1String("write-torn")) {
        WriteAll(Path, NewStart.left(100) + OldStart.mid(100) + Middle + OldSlot);
    }

    W.Restart();
    const TRepairReport Report = W.Journal->Repair();
    QCOMPARE(Report.Operations, 1);
    QVERIFY(Report.LeftAlone.isEmpty());
    QCOMPARE(ReadAll(Path), Expected == QLatin1String("old") ? OldBytes : NewBytes);
    if (!InPlace) {
        QVERIFY(!QFile::exists(Temporary));
    }
    if (Expected == QLatin1String("new")) {
        const TOperationInfo Op = W.Journal->History().at(0);
        TNoPlayer Player;
        const TUndoReport Undo = W.Journal->Undo(Op.Id, Player);
        QCOMPARE(Undo.Undone, 1);
        QVERIFY(Undo.LeftAlone.isEmpty());
        QCOMPARE(ReadAll(Path), OldBytes);
        // Only the file itself is left in the folder.
        QCOMPARE(QDir(W.Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// A journal written before entries had a start region: opened, brought up to
// date, its operations still undone.
void TestRepair::journalOfTheFirstVersion() {
    TWorld W;
    const QByteArray Before = Audio(600, 5) + Tag("Before");
    const QString P = W.Make(QStringLiteral("a.mp3"), Before);
    QVERIFY(W.Store.WriteSongInfo(P, Song("After")));
    W.Store.SetJournal(nullptr);
    W.Journal.reset();
    MakeSecondVersion(W.JournalPath());
    sqlite3* Db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(W.JournalPath()).constData(), &Db), SQLITE_OK);
    for (const char* Column : {"start_old", "start_new", "new_dev", "new_ino"}) {
        const QByteArray Sql = QByteArray("ALTER TABLE entries DROP COLUMN ") + Column;
        QCOMPARE(sqlite3_exec(Db, Sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    QCOMPARE(sqlite3_exec(Db, "PRAGMA user_version=1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(Db);

    W.Restart();
    const std::optional<TOperationInfo> Last = W.Journal->LastUndoable();
    QVERIFY(Last);
    TNoPlayer Player;
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Undone, 1);
    QCOMPARE(ReadAll(P), Before);
    QVERIFY(W.Warnings.isEmpty());
}

// A change of letter case goes through a temporary name the plan holds, and
// where the file system has no RENAME_NOREPLACE each move is a link and an
// unlink: killed between them, the file bears its temporary name beside its
// own. The repair leaves it under one visible name and no hidden one.
void TestRepair::caseRenameCutShort_data() {
    QTest::addColumn<QString>("Names");  // the names the file bears at the kill
    QTest::addColumn<QString>("Kept");   // the one it bears after the repair
    QTest::newRow("old and temporary name") << "old temporary"
                                            << "song.mp3";
    QTest::newRow("new and temporary name") << "new temporary"
                                            << "Song.mp3";
    QTest::newRow("temporary name only") << "temporary"
                                         << "Song.mp3";
}

void TestRepair::caseRenameCutShort() {
    QFETCH(QString, Names);
    QFETCH(QString, Kept);
    TWorld W;
    const QByteArray Bytes = Audio(900, 6) + Tag("Song");
    const QString Path = W.Make(QStringLiteral("song.mp3"), Bytes);
    const QString NewPath = W.File(QStringLiteral("Song.mp3"));
    const std::optional<TChange> C = RenameChange(Path, NewPath);
    QVERIFY(C && !C->New.isEmpty());
    RunAndDie(
        W.JournalPath(), QStringLiteral("rename"), [&](TJournal& J) { J.Plan(*C); }, 1);
    const QByteArray Temporary = C->New;
    QCOMPARE(::link(QFile::encodeName(Path).constData(), Temporary.constData()), 0);
    if (Names.contains(QLatin1String("new"))) {
        QVERIFY(QFile::rename(Path, NewPath));
    } else if (!Names.contains(QLatin1String("old"))) {
        QVERIFY(QFile::remove(Path));
    }

    W.Restart();
    const TRepairReport Report = W.Journal->Repair();
    QVERIFY(Report.LeftAlone.isEmpty());
    QCOMPARE(Report.Commands.size(), 1);
    QCOMPARE(Report.Commands[0].Changed, Kept == QLatin1String("Song.mp3") ? 1 : 0);
    const QStringList Left = QDir(W.Dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(Left, QStringList{Kept});
    QCOMPARE(ReadAll(W.File(Kept)), Bytes);
    QCOMPARE(Fs::StatOf(W.File(Kept))->Links, 1u);
    if (Report.Commands[0].Changed == 1) {
        TNoPlayer Player;
        QCOMPARE(W.Journal->Undo(W.Journal->History().at(0).Id, Player).Undone, 1);
        QCOMPARE(QDir(W.Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});
    }
}

// A fill of 7 files killed after 3: the repair says 3 of the 7 carry the
// change, and the history keeps the 7 for the interrupted command.
void TestRepair::reportCountsOutOfTheSelection() {
    TWorld W;
    const QStringList Paths = KilledFill(W, 7, 3);
    W.Restart();
    const TRepairReport Report = W.Journal->Repair();
    QCOMPARE(Report.Commands.size(), 1);
    QCOMPARE(Report.Commands[0].Command, QStringLiteral("fill"));
    QCOMPARE(Report.Commands[0].Changed, 3);
    QCOMPARE(Report.Commands[0].Selected, 7);
    QVERIFY(Report.LeftAlone.isEmpty());
    const TOperationInfo Op = W.Journal->History().at(0);
    QCOMPARE(Op.Files, 3);
    QCOMPARE(Op.Selected, 7);
    // Its undo is given the 3 files the command changed.
    TNoPlayer Player;
    QCOMPARE(W.Journal->Undo(Op.Id, Player).Undone, 3);
    QCOMPARE(W.Journal->History().at(0).Selected, 3);
}

// A journal of version 2 with a command interrupted in it: opened and
// brought up to date, the repair reports the files changed without a count
// given, and the next command records its count.
void TestRepair::journalWithoutTheSelection() {
    TWorld W;
    const QStringList Paths = KilledFill(W, 5, 2);
    W.Journal.reset();
    W.Store.SetJournal(nullptr);
    MakeSecondVersion(W.JournalPath());

    W.Restart();
    const TRepairReport Report = W.Journal->Repair();
    QVERIFY(!Report.Problem);
    QCOMPARE(Report.Commands.size(), 1);
    QCOMPARE(Report.Commands[0].Changed, 2);
    QCOMPARE(Report.Commands[0].Selected, 0);
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("update"), 2);
        QVERIFY(W.Store.WriteSongInfo(Paths[3], Song("Later")));
        QVERIFY(W.Store.WriteSongInfo(Paths[4], Song("Later")));
    }
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 2);
    QCOMPARE(History[0].Selected, 2);
    QCOMPARE(History[0].Files, 2);
    QCOMPARE(History[1].Selected, 0);
    QCOMPARE(History[1].State, TOperationState::Interrupted);
    QVERIFY(W.Warnings.isEmpty());
}

QTEST_GUILESS_MAIN(TestRepair)
#include "tst_repair.moc"
