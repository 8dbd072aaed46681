// The journal of changes: what the writers record, the undo of every kind of
// command (byte for byte, names back), undo refused where a file changed,
// undo after a restart and of an undo, the limits, and a journal that cannot
// be written.

#include "changejournal.h"
#include "id3v2util.h"
#include "journal.h"
#include "journalworld.h"
#include "renaming.h"
#include "tagstore.h"

#include <QTest>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace JournalWorld;

namespace {

// A player that holds its file as the real one does: an exclusive lock.
class TFakePlayer : public IPlayerFileHolder {
  public:
    // Drop leaves this name as it is, so PlayerFileName still answers after the lock is gone.
    QString File;
    // Calls in the order they came; undoReadOnlyAndPlayerFile compares the whole list, so an extra
    // or missing call fails it.
    QStringList Log;
    // -1 while nothing is held. The lock lives exactly as long as this descriptor stays open.
    int Fd = -1;

    ~TFakePlayer() override { Drop(); }
    // Call it with nothing held: Fd is overwritten, not closed first. A failed check marks the
    // test as failed but returns from here only, so the caller runs on.
    void Hold(const QString& Path) {
        File = Path;
        Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
        // LOCK_NB makes a conflicting lock fail at once instead of hanging the test. flock
        // conflicts between two separate opens of a file even inside one process, which is what
        // lets this class stand in for another program.
        QVERIFY(Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0);
    }
    // Closing the descriptor gives up the flock. Setting Fd back to -1 makes a second call
    // harmless, which the destructor relies on after an explicit Drop.
    void Drop() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    QString PlayerFileName() const override { return File; }
    TSongInfo PlayingSong() const override { return {}; }
    // The number returned here is what the undo has to hand back to PlayFile as At; the expected
    // log entry "play 1234 held.mp3" proves that it made the round trip.
    qint32 ReleasePlayerFile() override {
        Log.append(QStringLiteral("release"));
        Drop();
        return 1234;
    }
    // Logs the bare file name, since the temporary folder differs from run to run. Taking the lock
    // again also checks the order: if an flock on the file were still held through another
    // descriptor, Hold would fail.
    void PlayFile(qint32 At, const QString& FileName) override {
        Log.append(QStringLiteral("play %1 %2").arg(At).arg(QFileInfo(FileName).fileName()));
        Hold(FileName);
    }
};

}  // namespace

class TestJournal : public QObject {
    Q_OBJECT
  private slots:
    void recordsOperations();
    void filesOfAnOperation();
    void undoEveryCommand_data();
    void undoEveryCommand();
    void undoLeavesChangedFilesAlone();
    void undoRenameOnlyToAFreeName();
    void undoAfterRestartAndUndoOfUndo();
    void undoReadOnlyAndPlayerFile();
    void pruning();
    void pruningReusesSpaceAndGivesBackMuch();
    void journalThatCannotBeOpened();
    void journalOnFullOrReadOnlyFileSystem_data();
    void journalOnFullOrReadOnlyFileSystem();
};

// Two writes inside one operation must show up as a single history entry, while a trim without
// effect must leave no entry.
void TestJournal::recordsOperations() {
    TWorld W;
    const QByteArray A = Audio(1000, 1) + Tag("One");
    const QByteArray B = Audio(900, 2);  // no tag: one is appended
    const QByteArray C = Audio(800, 3) + Tag("Three");
    const QString Pa = W.Make(QStringLiteral("a.mp3"), A);
    const QString Pb = W.Make(QStringLiteral("b.mp3"), B);
    const QString Pc = W.Make(QStringLiteral("c.mp3"), C);
    {
        // The scope matters: both writes belong to this operation, and it has ended by the time
        // the history is read, which the state Done below requires.
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (const QString& P : {Pa, Pb}) {
            QCOMPARE(W.Store.WriteSongFields(P, Song("x", "New"), ArtistOnly()),
                     TWriteResult::Written);
        }
    }
    // A trim that changes nothing is made but not recorded: no operation at all.
    TSongInfo Read;
    QCOMPARE(W.Store.RewriteTrimmed(Pc, Read), TRewriteResult::Written);

    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 1);
    QCOMPARE(History[0].Command, QStringLiteral("fill"));
    // Two files were written under one command: one history entry, with a file count of 2. The
    // trimmed third file is not in it.
    QCOMPARE(History[0].Files, 2);
    QCOMPARE(History[0].State, TOperationState::Done);
    QVERIFY(History[0].Undoable);
    QCOMPARE(W.Journal->LastUndoable()->Id, History[0].Id);
    QVERIFY(W.Warnings.isEmpty());
    // No owner file stays behind once the operation has ended.
    QCOMPARE(QDir(QFileInfo(W.JournalPath()).path())
                 .entryList({QStringLiteral("journal-*.lock")}, QDir::Files)
                 .size(),
             0);
}

// What the history shows of one operation: the folder that holds all its
// files, their number and the first of them, each file once.
void TestJournal::filesOfAnOperation() {
    TWorld W;
    QVERIFY(QDir(W.Dir.path()).mkpath(QStringLiteral("music/Альбом")));
    QVERIFY(QDir(W.Dir.path()).mkpath(QStringLiteral("music/Albums")));
    // "Album" shares its first letters with "Albums": the common folder is cut
    // at a slash, never inside a name.
    QVERIFY(QDir(W.Dir.path()).mkpath(QStringLiteral("music/Album")));
    const QString A = W.Make(QStringLiteral("music/Альбом/1 Песня.mp3"), Audio(400, 1) + Tag("a"));
    const QString B = W.Make(QStringLiteral("music/Albums/b.mp3"), Audio(400, 2) + Tag("b"));
    const QString C = W.Make(QStringLiteral("music/Album/c.mp3"), Audio(400, 3) + Tag("c"));
    // A read-only file: its lifted mode is an entry of its own, not a file.
    QVERIFY(::chmod(QFile::encodeName(B).constData(), 0444) == 0);
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (const QString& P : {A, B, C}) {
            QCOMPARE(W.Store.WriteSongFields(P, Song("t", "Filled"), ArtistOnly()),
                     TWriteResult::Written);
        }
        // The same file written twice in one command.
        QCOMPARE(W.Store.WriteSongFields(A, Song("t", "Again"), ArtistOnly()),
                 TWriteResult::Written);
    }
    const QString Renamed = W.File(QStringLiteral("music/Album/d.mp3"));
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("rename"));
        TChange Change;
        Change.Kind = TChangeKind::Rename;
        Change.Path = Fs::EncodeName(C);
        Change.File = *Fs::StatOf(C);
        Change.NewPath = Fs::EncodeName(Renamed);
        TChangeQueue Queue(W.Journal.get());
        Queue.Add(std::move(Change), [&] { return Fs::RenameNoReplace(C, Renamed); }, {});
    }
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 2);

    const TOperationFiles Fill = W.Journal->Files(History[1].Id);
    QVERIFY(Fill.Found);
    QCOMPARE(Fill.Folder, W.File(QStringLiteral("music")));
    QCOMPARE(Fill.Files, 3);
    QCOMPARE(Fill.First.size(), 3);
    QCOMPARE(Fill.First[0].Path, A);
    QCOMPARE(Fill.First[1].Path, B);
    QCOMPARE(Fill.First[2].Path, C);
    QVERIFY(Fill.First[0].NewPath.isEmpty());
    // A limit lists fewer files but still counts them all.
    const TOperationFiles Two = W.Journal->Files(History[1].Id, 2);
    QCOMPARE(Two.Files, 3);
    QCOMPARE(Two.First.size(), 2);

    const TOperationFiles Rename = W.Journal->Files(History[0].Id);
    QCOMPARE(Rename.Folder, W.File(QStringLiteral("music/Album")));
    QCOMPARE(Rename.Files, 1);
    QCOMPARE(Rename.First[0].Path, C);
    QCOMPARE(Rename.First[0].NewPath, Renamed);

    QVERIFY(!W.Journal->Files(History[0].Id + 100).Found);
    // Reading changed nothing.
    QCOMPARE(W.Journal->History().size(), 2);
}

// Each kind of command, undone: every file byte for byte as before, under its old name.
void TestJournal::undoEveryCommand_data() {
    // The string does double duty: it selects the branch that makes the change, and it is the name
    // given to the operation, which the undo must report back as UndoOfCommand.
    QTest::addColumn<QString>("Command");
    QTest::newRow("fill in place") << "fill";
    QTest::newRow("set appends a tag") << "set-append";
    QTest::newRow("trim") << "trim";
    QTest::newRow("tag removal") << "remove";
    QTest::newRow("update") << "update";
    QTest::newRow("rename") << "rename";
    QTest::newRow("rename by link and unlink") << "rename-link";
    QTest::newRow("ID3v2 synced in its padding") << "sync-v2";
    QTest::newRow("ID3v2 created: files written anew") << "sync-v2-create";
    QTest::newRow("update, ID3v2 without room: files written anew") << "update-v2";
}

// Makes one change to each of five files under one operation, undoes that operation, then compares
// bytes, names and the folder's contents with the start. One body serves all rows, so a new kind
// of command needs a row, a branch in the loop and, if need be, its own starting bytes.
void TestJournal::undoEveryCommand() {
    QFETCH(QString, Command);
    TWorld W;
    QStringList Paths;
    QList<QByteArray> Before;
    // An ID3v2 tag at the start: Windows-1251 marked Latin-1, with room to
    // spare or none.
    const auto Id3v2 = [&Command](int Padding) -> QByteArray {
        // Of the rows, just "sync-v2" and "update-v2" end in "v2" and get a tag at the start.
        // "sync-v2-create" must begin without one, since creating it is what that row tests.
        if (Command == QLatin1String("sync-v2-create") || !Command.endsWith(QLatin1String("v2"))) {
            return {};
        }
        return Id3v2Util::RawTag(3, {{"TIT2", Id3v2Util::Latin1Text("\xcf\xe5\xf1\xed\xff")}},
                                 Padding);
    };
    // Length and seed both vary with i (700 to 704 bytes), so bytes restored to the wrong file
    // would not compare equal.
    for (int i = 0; i < 5; ++i) {
        // "set-append" starts without a tag so that one has to be added at the end. The other rows
        // get a title with blanks around it, which gives the trim something to change.
        const QByteArray Bytes = Command == QLatin1String("set-append")
                                     ? Audio(700 + i, char(i))
                                     : Id3v2(Command == QLatin1String("sync-v2") ? 256 : 0) +
                                           Audio(700 + i, char(i)) +
                                           Tag("  Title " + QByteArray::number(i) + "  ");
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Bytes);
        Before << Bytes;
    }
    // Starts as a copy; the rename branch alone changes entries. Later on, NewPaths[i] != Paths[i]
    // therefore means that the file was renamed.
    QStringList NewPaths = Paths;
    {
        // Spans the whole loop, so the five changes count as one command and one undo takes them
        // all back.
        TJournalOperation Op(W.Journal.get(), Command);
        // A file system that refuses RENAME_NOREPLACE: renames by a link and an unlink.
        Fs::Testing::TSysCalls NoRenameFlags;
        // EINVAL is what renameat2 reports where the flag is not supported. errno has to be set
        // along with the -1, as the real call would do.
        NoRenameFlags.RenameAt2 = [](int, const char*, int, const char*, unsigned) {
            errno = EINVAL;
            return -1;
        };
        if (Command == QLatin1String("rename-link")) {
            Fs::Testing::SetSysCalls(&NoRenameFlags);
        }
        for (int i = 0; i < Paths.size(); ++i) {
            const QString& P = Paths[i];
            TSongInfo Read;
            if (Command == QLatin1String("fill") || Command == QLatin1String("set-append")) {
                QCOMPARE(W.Store.WriteSongFields(P, Song("t", "Someone"), ArtistOnly()),
                         TWriteResult::Written);
            } else if (Command == QLatin1String("trim")) {
                QCOMPARE(W.Store.RewriteTrimmed(P, Read), TRewriteResult::Written);
            } else if (Command == QLatin1String("remove")) {
                QVERIFY(W.Store.RemoveTag(P));
            } else if (Command == QLatin1String("update") ||
                       Command == QLatin1String("update-v2")) {
                QVERIFY(W.Store.WriteSongInfo(P, Song("Updated")));
            } else if (Command.startsWith(QLatin1String("sync-v2"))) {
                QCOMPARE(W.Store.SyncId3v2(P, true, 3), TId3v2SyncResult::Written);
            } else {
                // A rename as the commands make it: planned, then made.
                TChange C;
                C.Kind = TChangeKind::Rename;
                C.Path = Fs::EncodeName(P);
                // Taken before the rename, while the file still has its old name. The result is
                // dereferenced unchecked, so the file must exist here.
                C.File = *Fs::StatOf(P);
                NewPaths[i] = W.File(QStringLiteral("renamed %1.mp3").arg(i));
                C.NewPath = Fs::EncodeName(NewPaths[i]);
                TChangeQueue Queue(W.Journal.get());
                // The lambda holds references to P, NewPaths and i. That works because the queue
                // is destroyed at the end of this branch, before any of them goes away or moves
                // on.
                Queue.Add(std::move(C), [&] { return Fs::RenameNoReplace(P, NewPaths[i]); }, {});
            }
        }
        // The hook was given the address of a local, so it is taken out before that local goes out
        // of scope. The undo below then runs with the real system calls.
        Fs::Testing::SetSysCalls(nullptr);
    }
    for (int i = 0; i < Paths.size(); ++i) {
        // Guards against an empty test: if a command had changed neither bytes nor name, the
        // comparison after the undo would pass without proving anything. A renamed file keeps its
        // bytes and passes by its name.
        QVERIFY(ReadAll(NewPaths[i]) != Before[i] || NewPaths[i] != Paths[i]);
    }
    const std::optional<TOperationInfo> Last = W.Journal->LastUndoable();
    QVERIFY(Last);
    QCOMPARE(Last->Files, 5);
    TNoPlayer Player;
    const TUndoReport Report = W.Journal->Undo(Last->Id, Player);
    QCOMPARE(Report.Outcome, TUndoReport::Done);
    QCOMPARE(Report.Undone, 5);
    QVERIFY(Report.LeftAlone.isEmpty());
    for (int i = 0; i < Paths.size(); ++i) {
        QCOMPARE(ReadAll(Paths[i]), Before[i]);
        if (NewPaths[i] != Paths[i]) {
            // Putting the old name back is not enough; the new one must be gone too, or a link
            // left behind would go unnoticed.
            QVERIFY(!QFile::exists(NewPaths[i]));
        }
    }
    // No temporary file of a file written anew is left.
    QCOMPARE(QDir(W.Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), Paths.size());
    // Undone once: it is no longer the operation to undo, and the undo is recorded.
    QVERIFY(!W.Journal->LastUndoable());
    // A repeated undo is refused with its own outcome, and the history read next still has the
    // first undo as its newest entry.
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Outcome, TUndoReport::AlreadyUndone);
    const QList<TOperationInfo> History = W.Journal->History();
    // The history lists the newest operation first, so index 0 is the undo just made.
    QCOMPARE(History[0].Command, QStringLiteral("undo"));
    QCOMPARE(History[0].UndoOf, Last->Id);
    QCOMPARE(History[0].UndoOfCommand, Command);
}

// One operation over five files, four of which are then disturbed in different ways. The undo
// decides file by file: it restores the untouched one and reports a reason for each of the others,
// without changing what it finds there.
void TestJournal::undoLeavesChangedFilesAlone() {
    TWorld W;
    const QString Kept = W.Make(QStringLiteral("kept.mp3"), Audio(500, 1) + Tag("Kept"));
    const QString Edited = W.Make(QStringLiteral("edited.mp3"), Audio(500, 2) + Tag("Edited"));
    const QString Grown = W.Make(QStringLiteral("grown.mp3"), Audio(500, 3) + Tag("Grown"));
    const QString Gone = W.Make(QStringLiteral("gone.mp3"), Audio(500, 4) + Tag("Gone"));
    const QString Swapped = W.Make(QStringLiteral("swapped.mp3"), Audio(500, 5) + Tag("Swapped"));
    const QByteArray KeptBefore = ReadAll(Kept);
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (const QString& P : {Kept, Edited, Grown, Gone, Swapped}) {
            QCOMPARE(W.Store.WriteSongFields(P, Song("t", "Filled"), ArtistOnly()),
                     TWriteResult::Written);
        }
    }
    // Someone else changes four of them afterwards.
    W.Store.SetJournal(nullptr);
    // Done with the journal detached, so that it passes for another program's edit. Recorded, it
    // would be an operation of its own and the newest one, and LastUndoable below would return it
    // instead of the fill.
    QVERIFY(W.Store.WriteSongInfo(Edited, Song("Someone else")));
    W.Store.SetJournal(W.Journal.get());
    // The file grows from 628 to 632 bytes, so the slot that was written is intact but no longer
    // at the end.
    WriteAll(Grown, ReadAll(Grown) + "more");
    QFile::remove(Gone);
    // The same bytes, but another file: made beside the old one before that is removed, so
    // the file system cannot hand the freed inode number straight back to it.
    const QByteArray SwappedNow = ReadAll(Swapped);
    WriteAll(Swapped + QStringLiteral(".new"), SwappedNow);
    QFile::remove(Swapped);
    QVERIFY(QFile::rename(Swapped + QStringLiteral(".new"), Swapped));
    // Read after the outside changes: these bytes, not those from before the fill, are what the
    // undo has to leave in place.
    const QByteArray EditedNow = ReadAll(Edited);
    const QByteArray GrownNow = ReadAll(Grown);

    TNoPlayer Player;
    const TUndoReport Report = W.Journal->Undo(W.Journal->LastUndoable()->Id, Player);
    QCOMPARE(Report.Undone, 1);
    QCOMPARE(ReadAll(Kept), KeptBefore);
    QCOMPARE(ReadAll(Edited), EditedNow);
    QCOMPARE(ReadAll(Grown), GrownNow);
    QCOMPARE(ReadAll(Swapped), SwappedNow);
    // Keyed by file name, so the check does not depend on the order in which the undo reports the
    // files.
    QMap<QString, TLeftAlone::TReason> Left;
    for (const TLeftAlone& L : Report.LeftAlone) {
        Left.insert(QFileInfo(L.Path).fileName(), L.Reason);
    }
    const QMap<QString, TLeftAlone::TReason> Expected{
        {QStringLiteral("edited.mp3"), TLeftAlone::ChangedSince},
        {QStringLiteral("grown.mp3"), TLeftAlone::ChangedSince},
        {QStringLiteral("gone.mp3"), TLeftAlone::Missing},
        {QStringLiteral("swapped.mp3"), TLeftAlone::OtherFile}};
    QCOMPARE(Left, Expected);
}

void TestJournal::undoRenameOnlyToAFreeName() {
    TWorld W;
    const QString Old = W.Make(QStringLiteral("old.mp3"), Audio(300, 1) + Tag("x"));
    const QString New = W.File(QStringLiteral("new.mp3"));
    const QByteArray Bytes = ReadAll(Old);
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("rename"));
        TChange C;
        C.Kind = TChangeKind::Rename;
        C.Path = Fs::EncodeName(Old);
        C.File = *Fs::StatOf(Old);
        C.NewPath = Fs::EncodeName(New);
        TChangeQueue Queue(W.Journal.get());
        Queue.Add(std::move(C), [&] { return Fs::RenameNoReplace(Old, New); }, {});
    }
    W.Make(QStringLiteral("old.mp3"), "another file took the name");
    TNoPlayer Player;
    const TUndoReport Report = W.Journal->Undo(W.Journal->LastUndoable()->Id, Player);
    QCOMPARE(Report.Undone, 0);
    QCOMPARE(Report.LeftAlone.size(), 1);
    QCOMPARE(Report.LeftAlone[0].Reason, TLeftAlone::NameTaken);
    QCOMPARE(ReadAll(New), Bytes);
    QCOMPARE(ReadAll(Old), QByteArray("another file took the name"));

    // The undo changed nothing: the rename stays in effect and can be tried
    // again, and no undo of it is recorded.
    QCOMPARE(Report.Changed, 0);
    QCOMPARE(Report.Operation, 0);
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 1);
    QCOMPARE(W.Journal->Newest()->Id, History[0].Id);
    QVERIFY(W.Journal->Newest()->Undoable);
    QVERIFY(QFile::remove(Old));
    const TUndoReport Again = W.Journal->Undo(History[0].Id, Player);
    QCOMPARE(Again.Undone, 1);
    QCOMPARE(Again.Changed, 1);
    QCOMPARE(ReadAll(Old), Bytes);
    QCOMPARE(W.Journal->Newest()->Command, QStringLiteral("undo"));
    QVERIFY(!W.Journal->LastUndoable());
}

// Undoes two separate commands from newest to oldest through a new journal object, then undoes one
// of the undos. What is needed for this has to come from the journal file, as the object that
// recorded the changes is gone.
void TestJournal::undoAfterRestartAndUndoOfUndo() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(400, 1) + Tag("a"));
    const QByteArray Before = ReadAll(P);
    QVERIFY(W.Store.WriteSongInfo(P, Song("After")));  // an operation of its own
    const QByteArray After = ReadAll(P);
    const QString Q = W.Make(QStringLiteral("b.mp3"), Audio(400, 2) + Tag("b"));
    // No operation is open around this call or the update above, so each is recorded by itself,
    // under the names "remove" and "update" checked below.
    QVERIFY(W.Store.RemoveTag(Q));

    W.Restart();
    TNoPlayer Player;
    // Ctrl+Z goes back command by command: the removal, then the update.
    std::optional<TOperationInfo> Last = W.Journal->LastUndoable();
    QCOMPARE(Last->Command, QStringLiteral("remove"));
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Undone, 1);
    // The newest entry is now the undo of the removal, yet LastUndoable passes over it and returns
    // the update. Otherwise a repeated Ctrl+Z would swing between undo and redo.
    Last = W.Journal->LastUndoable();
    QCOMPARE(Last->Command, QStringLiteral("update"));
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Undone, 1);
    QCOMPARE(ReadAll(P), Before);
    // Two undos stand in the history and could be undone by their id, but neither is offered here.
    QVERIFY(!W.Journal->LastUndoable());

    // The undo of an undo puts the change back, and the change can be undone again.
    W.Restart();
    const TOperationInfo UndoOfUpdate = W.Journal->History()[0];
    QCOMPARE(UndoOfUpdate.Command, QStringLiteral("undo"));
    QVERIFY(UndoOfUpdate.Undoable);
    QCOMPARE(W.Journal->Undo(UndoOfUpdate.Id, Player).Undone, 1);
    QCOMPARE(ReadAll(P), After);
    // Undoing the undo makes the original update available again under its own entry, rather than
    // offering the newest entry in the history.
    Last = W.Journal->LastUndoable();
    QCOMPARE(Last->Command, QStringLiteral("update"));
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Undone, 1);
    QCOMPARE(ReadAll(P), Before);
}

// Two obstacles in one undo: a file whose mode forbids writing, and one the player has locked.
// Both must be restored, with the mode and the playing put back afterwards.
void TestJournal::undoReadOnlyAndPlayerFile() {
    TWorld W;
    const QString Ro = W.Make(QStringLiteral("ro.mp3"), Audio(400, 1) + Tag("ro"));
    const QString Held = W.Make(QStringLiteral("held.mp3"), Audio(400, 2) + Tag("held"));
    // Set before the fill, so the write itself already has to get past the mode and put it back;
    // the check after the block shows that it did.
    QVERIFY(::chmod(QFile::encodeName(Ro).constData(), 0444) == 0);
    const QByteArray RoBefore = ReadAll(Ro);
    const QByteArray HeldBefore = ReadAll(Held);
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (const QString& P : {Ro, Held}) {
            QCOMPARE(W.Store.WriteSongFields(P, Song("t", "Filled"), ArtistOnly()),
                     TWriteResult::Written);
        }
    }
    QCOMPARE(ModeOf(Ro), 0444u);
    TFakePlayer Player;
    // Locked only after the fill, so the lock stands in the way of the undo and not of the first
    // write.
    Player.Hold(Held);
    const TUndoReport Report = W.Journal->Undo(W.Journal->LastUndoable()->Id, Player);
    QCOMPARE(Report.Undone, 2);
    QCOMPARE(ReadAll(Ro), RoBefore);
    QCOMPARE(ModeOf(Ro), 0444u);
    Player.Drop();
    QCOMPARE(ReadAll(Held), HeldBefore);
    // One release and one play for the whole undo: the read-only file, which the player does not
    // hold, must not interrupt it.
    QCOMPARE(Player.Log,
             (QStringList{QStringLiteral("release"), QStringLiteral("play 1234 held.mp3")}));
}

// Checks the limit by count, then the limit by size, with an operation of a second journal object
// on the same file still running during the first part.
void TestJournal::pruning() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(400, 1) + Tag("a"));
    // Another program's command, older than those pruned, still running: the
    // pruning leaves it and its entries alone.
    const QString Q = W.Make(QStringLiteral("q.mp3"), Audio(400, 2) + Tag("q"));
    const QByteArray QBefore = ReadAll(Q);
    TJournal Other(W.JournalPath(), QStringLiteral("other"));
    TTagStore OtherStore(W.Genres, W.NoPlayer);
    OtherStore.SetJournal(&Other);
    // Held by pointer so that it can be ended at a chosen point, by the reset further down, and
    // not at the end of the scope.
    auto Running = std::make_unique<TJournalOperation>(&Other, QStringLiteral("fill"));
    QCOMPARE(OtherStore.WriteSongFields(Q, Song("q", "Other"), ArtistOnly()),
             TWriteResult::Written);
    // Has to be read while the operation is still running; the id is needed later to find it and
    // undo it.
    const qint64 RunningId = Other.CurrentOperation();

    // The first limit is the number of operations, the second their size in bytes. At 1 MiB the
    // size plays no part yet, so the count of 3 decides.
    W.Journal->SetLimits({3, 1024 * 1024});
    // Each pass is an operation of its own with a different title. Six are made and three pruned.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(W.Store.WriteSongInfo(P, Song(QByteArray::number(i).constData())));
    }
    QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 4);  // the three newest, and the running one
    // The oldest entry comes last. Its survival, though older than the pruned ones, shows that it
    // was spared for being in progress and not for its age.
    QCOMPARE(History.last().Id, RunningId);
    Running.reset();
    TNoPlayer Nobody;
    // Recorded through the other object but undone through this one: the entries were still
    // complete after the pruning around them.
    QCOMPARE(W.Journal->Undo(RunningId, Nobody).Undone, 1);
    QCOMPARE(ReadAll(Q), QBefore);
    // By size: each update takes a few hundred bytes; a limit below two keeps one,
    // and the newest stays even when it alone is over the limit.
    W.Journal->SetLimits({100, 500});
    // The new limit is checked after one more write. The single entry left means that the older
    // updates, the ended fill and its undo have all gone.
    QVERIFY(W.Store.WriteSongInfo(P, Song("last")));
    History = W.Journal->History();
    QCOMPARE(History.size(), 1);
    W.Journal->SetLimits({100, 1});
    QVERIFY(W.Store.WriteSongInfo(P, Song("very last")));
    QCOMPARE(W.Journal->History().size(), 1);
    TNoPlayer Player;
    // Being over the limit does not cost the newest entry its contents: it can still be undone.
    QCOMPARE(W.Journal->Undo(W.Journal->LastUndoable()->Id, Player).Undone, 1);
}

// The pages of the journal as SQLite counts them (the write-ahead log included).
qint64 JournalPages(const QString& Path) {
    // Stays -1 if opening, preparing or stepping fails, which the caller's check for more than 0
    // pages catches. It uses a connection of its own and only reads, so it can run while the
    // journal is open.
    sqlite3* Db = nullptr;
    sqlite3_stmt* St = nullptr;
    qint64 Pages = -1;
    if (sqlite3_open_v2(QFile::encodeName(Path).constData(), &Db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(Db, "PRAGMA page_count", -1, &St, nullptr) == SQLITE_OK &&
        sqlite3_step(St) == SQLITE_ROW) {
        Pages = sqlite3_column_int64(St, 0);
    }
    // Finalize comes before close, as SQLite refuses to close a connection with an unfinished
    // statement. Both accept null, so this also serves the paths where an earlier step failed.
    sqlite3_finalize(St);
    sqlite3_close(Db);
    return Pages;
}

void TestJournal::pruningReusesSpaceAndGivesBackMuch() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(400, 1) + Tag("a"));
    // One planned write reused for every entry: the slot lies at 400, right after the audio, and
    // 400 + 128 gives the size of 528.
    const TChange Entry = WriteChange(P, 400, Tag("a"), Tag("b"), 528);
    // A command of Entries entries (planned only: the file is not touched).
    const auto Command = [&](int Entries) {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (int i = 0; i < Entries; ++i) {
            // Plan returns the id of the entry, and Finished marks that entry as made, so the
            // operation looks like a completed command although no file was written.
            W.Journal->Finished(W.Journal->Plan(Entry), true);
        }
        W.Journal->Commit();
    };
    // Full at its limits, each command prunes the oldest: the pages it frees
    // hold the next command's entries, so the file stops growing.
    W.Journal->SetLimits({3, 64 * 1024 * 1024});
    // Four commands against a limit of three, so the pages are counted after pruning has set in
    // and not while the file is still filling up.
    for (int i = 0; i < 4; ++i) {
        Command(300);
    }
    const qint64 Steady = JournalPages(W.JournalPath());
    QVERIFY(Steady > 0);
    for (int i = 0; i < 8; ++i) {
        Command(300);
    }
    QCOMPARE(W.Journal->History().size(), 3);
    const qint64 Later = JournalPages(W.JournalPath());
    // Eight further commands add 2400 entries in all; without reuse of the freed pages the file
    // would grow far beyond the two pages of leeway.
    QVERIFY2(Later <= Steady + 2,
             qPrintable(QStringLiteral("%1 pages, %2 before").arg(Later).arg(Steady)));
    // Much freed at once (a large command pruned): the file gives it back.
    Command(6000);
    const qint64 Large = JournalPages(W.JournalPath());
    // Lowering the limit is followed by a tiny command, which brings on the pruning of everything
    // before it, the 6000 entries included.
    W.Journal->SetLimits({1, 64 * 1024 * 1024});
    Command(1);
    QCOMPARE(W.Journal->History().size(), 1);
    const qint64 Pruned = JournalPages(W.JournalPath());
    // page_count includes free pages, so merely emptying them would not lower it; the file itself
    // has to shrink. With 1000 pages before, at most 499 may remain.
    QVERIFY2(Pruned * 2 < Large,
             qPrintable(QStringLiteral("%1 pages, %2 before").arg(Pruned).arg(Large)));
}

// A journal that cannot be opened must not stop the tag writes. It is reported once per command
// and behaves as if it had nothing to undo.
void TestJournal::journalThatCannotBeOpened() {
    TWorld W;
    // The data folder cannot be made: a file stands where it would be.
    W.Make(QStringLiteral("blocked"), "a file, not a folder");
    W.Restart(W.File(QStringLiteral("blocked/Melvarin/journal.sqlite")));
    QStringList Paths;
    for (int i = 0; i < 3; ++i) {
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Audio(300, char(i)) + Tag("t"));
    }
    // The artist differs between the passes so that the second command has something to write as
    // well.
    for (const char* Artist : {"Written", "Written again"}) {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (const QString& P : Paths) {
            QCOMPARE(W.Store.WriteSongFields(P, Song("t", Artist), ArtistOnly()),
                     TWriteResult::Written);
        }
    }
    // Once per command, and the files were written all the same.
    QCOMPARE(W.Warnings.size(), 2);
    QCOMPARE(W.Warnings[0].Kind, TJournalProblem::CannotOpen);
    for (const QString& P : Paths) {
        QVERIFY(ReadAll(P).contains("Written"));
    }
    QVERIFY(!W.Journal->LastUndoable());
}

void TestJournal::journalOnFullOrReadOnlyFileSystem_data() {
    QTest::addColumn<bool>("ReadOnly");
    QTest::newRow("full") << false;
    QTest::newRow("read-only") << true;
}

// The journal lies on a small file system of its own, while the audio files stay outside it. The
// trouble therefore hits the journal alone, and every tag must still be written.
void TestJournal::journalOnFullOrReadOnlyFileSystem() {
    QFETCH(bool, ReadOnly);
    if (::geteuid() != 0) {
        QSKIP("skipped: needs root");
    }
    TWorld W;
    const QString Mount = W.File(QStringLiteral("home"));
    QDir().mkpath(Mount);
    // Small enough to be filled quickly, yet with room for the journal to be created and used once
    // beforehand.
    if (::mount("tmpfs", QFile::encodeName(Mount).constData(), "tmpfs", 0, "size=256k") != 0) {
        QSKIP("skipped: cannot mount a small file system here");
    }
    const QString JournalPath = Mount + QStringLiteral("/Melvarin/journal.sqlite");
    QStringList Paths;
    for (int i = 0; i < 50; ++i) {
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Audio(300, char(i)) + Tag("t"));
    }
    {
        // A journal that worked before: its file exists when the trouble starts.
        W.Restart(JournalPath);
        QVERIFY(W.Store.WriteSongInfo(Paths[0], Song("first")));
        QVERIFY(W.Warnings.isEmpty());
    }
    if (ReadOnly) {
        // Linux refuses to remount a file system read-only while a file on it is open for writing,
        // so the journal object that has just written is replaced first.
        W.Restart(JournalPath);  // the database is reopened on the read-only medium
        QVERIFY(::mount(nullptr, QFile::encodeName(Mount).constData(), nullptr,
                        MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    } else {
        QFile Filler(Mount + QStringLiteral("/filler"));
        QVERIFY(Filler.open(QIODevice::WriteOnly));
        const QByteArray Block(4096, 'x');
        // QFile buffers what it writes, so a full disk may show only at the flush; both are
        // tested. At 4 KiB a block, 256 KiB hold no more than 64 of them, so the loop ends soon.
        while (Filler.write(Block) == Block.size() && Filler.flush()) {
        }
    }
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        // Declared after the operation and so destroyed before it: whatever the queue still holds
        // is dealt with while the operation is open.
        TChangeQueue Queue(W.Journal.get(), 8);
        for (const QString& P : Paths) {
            TPreparedTag Prepared = W.Store.PrepareFields(P, Song("t", "Written"), ArtistOnly());
            // Preparing yields an open file and a planned change without writing the tag. The
            // state is checked before both are moved into the queue, which takes them over.
            QCOMPARE(Prepared.State, TPreparedTag::Ready);
            Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change), {});
        }
    }
    ::umount2(QFile::encodeName(Mount).constData(), MNT_DETACH);
    // Read once the queue and the operation are gone: fifty files under one command give a single
    // warning.
    QCOMPARE(W.Warnings.size(), 1);
    // Tells the two causes apart, since each has its own kind of problem; on a mismatch the
    // warning's detail is printed.
    QVERIFY2(
        W.Warnings[0].Kind == (ReadOnly ? TJournalProblem::ReadOnly : TJournalProblem::DiskFull),
        qPrintable(W.Warnings[0].Detail));
    for (const QString& P : Paths) {
        QVERIFY(ReadAll(P).contains("Written"));
    }
}

// Runs the tests with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
