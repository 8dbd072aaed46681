// The journal of changes: what the writers record, the undo of every kind of
// command (byte for byte, names back), undo refused where a file changed,
// undo after a restart and of an undo, the limits, a journal that cannot be
// written, and the repair of an operation whose process died at each kind of
// moment (a torn slot, a half appended tag, a second name, a lifted mode).

#include "changejournal.h"
#include "filecheck.h"
#include "genres.h"
#include "id3v2util.h"
#include "journal.h"
#include "renaming.h"
#include "tagstore.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using TestUtil::ReadAll;
using TestUtil::WriteAll;

namespace {

unsigned ModeOf(const QString& Path) {
    struct stat St {};
    return ::stat(QFile::encodeName(Path).constData(), &St) == 0 ? unsigned(St.st_mode & 07777) : 0;
}

// Audio of Size bytes that never looks like a tag slot, then optionally a tag.
QByteArray Audio(int Size, char Seed) {
    QByteArray A(Size, '\0');
    for (int i = 0; i < Size; ++i) {
        A[i] = char(0x80 | ((i * 7 + Seed) & 0x7f));
    }
    return A;
}

QByteArray Tag(const QByteArray& Title, const QByteArray& Artist = "Artist") {
    QByteArray S = "TAG" + Title.leftJustified(30, '\0', true) +
                   Artist.leftJustified(30, '\0', true) + QByteArray(30, '\0') +
                   QByteArray("1999") + QByteArray(28, '\0');
    S += QByteArray("\0\3", 2);
    S += char(255);  // no genre: a trim writes it back as it is
    return S;
}

TSongInfo Song(const char* Title, const char* Artist = "Artist") {
    TSongInfo S;
    S.Title.setText(Title);
    S.Artist.setText(Artist);
    return S;
}

TFieldMask ArtistOnly() {
    TFieldMask M;
    M.Artist = true;
    return M;
}

// A player that holds its file as the real one does: an exclusive lock.
class TFakePlayer : public IPlayerFileHolder {
  public:
    QString File;
    QStringList Log;
    int Fd = -1;

    ~TFakePlayer() override { Drop(); }
    void Hold(const QString& Path) {
        File = Path;
        Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0);
    }
    void Drop() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    QString PlayerFileName() const override { return File; }
    TSongInfo PlayingSong() const override { return {}; }
    qint32 ReleasePlayerFile() override {
        Log.append(QStringLiteral("release"));
        Drop();
        return 1234;
    }
    void PlayFile(qint32 At, const QString& FileName) override {
        Log.append(QStringLiteral("play %1 %2").arg(At).arg(QFileInfo(FileName).fileName()));
        Hold(FileName);
    }
};

// A folder of files, the journal beside it, and the tag store writing through it.
struct TWorld {
    QTemporaryDir Dir;
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store{Genres, NoPlayer};
    std::unique_ptr<TJournal> Journal;
    QList<TJournalProblem> Warnings;

    TWorld() { Restart(); }
    QString JournalPath() const { return Dir.filePath(QStringLiteral("data/journal.sqlite")); }
    QString File(const QString& Name) const { return Dir.filePath(Name); }
    // A new journal object over the same file: what a new start of the program sees.
    void Restart(const QString& Path = {}) {
        Store.SetJournal(nullptr);
        Journal = std::make_unique<TJournal>(Path.isEmpty() ? JournalPath() : Path,
                                             QStringLiteral("test"));
        Journal->SetWarning([this](const TJournalProblem& P) { Warnings.append(P); });
        Store.SetJournal(Journal.get());
    }
    QString Make(const QString& Name, const QByteArray& Bytes) {
        const QString Path = File(Name);
        if (!WriteAll(Path, Bytes)) {
            qFatal("cannot write %s", qPrintable(Path));
        }
        return Path;
    }
};

// Runs Body in a child process that plans inside an operation and then dies
// without ending it, as a killed process would: the operation stays begun,
// its owner's lock is gone.
void RunAndDie(const QString& JournalPath, const QString& Command,
               const std::function<void(TJournal&)>& Body) {
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        TJournal J(JournalPath, QStringLiteral("child"));
        J.BeginOperation(Command);
        Body(J);
        J.Commit();
        ::_exit(0);
    }
    int Status = 0;
    QCOMPARE(::waitpid(Pid, &Status, 0), Pid);
    QVERIFY(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
}

TChange WriteChange(const QString& Path, qint64 At, const QByteArray& Old, const QByteArray& New,
                    qint64 NewSize) {
    TChange C;
    C.Kind = TChangeKind::Write;
    C.Path = Fs::EncodeName(Path);
    C.File = *Fs::StatOf(Path);
    C.At = At;
    C.Old = Old;
    C.New = New;
    C.NewSize = NewSize;
    return C;
}

}  // namespace

class TestJournal : public QObject {
    Q_OBJECT
  private slots:
    void recordsOperations();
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
    void repair_data();
    void repair();
    void liveOperationIsNotRepaired();
    void startRegion_data();
    void startRegion();
    void journalOfTheFirstVersion();
};

void TestJournal::recordsOperations() {
    TWorld W;
    const QByteArray A = Audio(1000, 1) + Tag("One");
    const QByteArray B = Audio(900, 2);  // no tag: one is appended
    const QByteArray C = Audio(800, 3) + Tag("Three");
    const QString Pa = W.Make(QStringLiteral("a.mp3"), A);
    const QString Pb = W.Make(QStringLiteral("b.mp3"), B);
    const QString Pc = W.Make(QStringLiteral("c.mp3"), C);
    {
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

// Each kind of command, undone: every file byte for byte as before, under its old name.
void TestJournal::undoEveryCommand_data() {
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

void TestJournal::undoEveryCommand() {
    QFETCH(QString, Command);
    TWorld W;
    QStringList Paths;
    QList<QByteArray> Before;
    // An ID3v2 tag at the start: Windows-1251 marked Latin-1, with room to
    // spare or none.
    const auto Id3v2 = [&Command](int Padding) -> QByteArray {
        if (Command == QLatin1String("sync-v2-create") || !Command.endsWith(QLatin1String("v2"))) {
            return {};
        }
        return Id3v2Util::RawTag(3, {{"TIT2", Id3v2Util::Latin1Text("\xcf\xe5\xf1\xed\xff")}},
                                 Padding);
    };
    for (int i = 0; i < 5; ++i) {
        const QByteArray Bytes = Command == QLatin1String("set-append")
                                     ? Audio(700 + i, char(i))
                                     : Id3v2(Command == QLatin1String("sync-v2") ? 256 : 0) +
                                           Audio(700 + i, char(i)) +
                                           Tag("  Title " + QByteArray::number(i) + "  ");
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Bytes);
        Before << Bytes;
    }
    QStringList NewPaths = Paths;
    {
        TJournalOperation Op(W.Journal.get(), Command);
        // A file system that refuses RENAME_NOREPLACE: renames by a link and an unlink.
        Fs::Testing::TSysCalls NoRenameFlags;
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
                C.File = *Fs::StatOf(P);
                NewPaths[i] = W.File(QStringLiteral("renamed %1.mp3").arg(i));
                C.NewPath = Fs::EncodeName(NewPaths[i]);
                TChangeQueue Queue(W.Journal.get());
                Queue.Add(std::move(C), [&] { return Fs::RenameNoReplace(P, NewPaths[i]); }, {});
            }
        }
        Fs::Testing::SetSysCalls(nullptr);
    }
    for (int i = 0; i < Paths.size(); ++i) {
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
            QVERIFY(!QFile::exists(NewPaths[i]));
        }
    }
    // No temporary file of a file written anew is left.
    QCOMPARE(QDir(W.Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), Paths.size());
    // Undone once: it is no longer the operation to undo, and the undo is recorded.
    QVERIFY(!W.Journal->LastUndoable());
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Outcome, TUndoReport::AlreadyUndone);
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History[0].Command, QStringLiteral("undo"));
    QCOMPARE(History[0].UndoOf, Last->Id);
    QCOMPARE(History[0].UndoOfCommand, Command);
}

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
    QVERIFY(W.Store.WriteSongInfo(Edited, Song("Someone else")));
    W.Store.SetJournal(W.Journal.get());
    WriteAll(Grown, ReadAll(Grown) + "more");
    QFile::remove(Gone);
    // The same bytes, but another file: made beside the old one before that is removed, so
    // the file system cannot hand the freed inode number straight back to it.
    const QByteArray SwappedNow = ReadAll(Swapped);
    WriteAll(Swapped + QStringLiteral(".new"), SwappedNow);
    QFile::remove(Swapped);
    QVERIFY(QFile::rename(Swapped + QStringLiteral(".new"), Swapped));
    const QByteArray EditedNow = ReadAll(Edited);
    const QByteArray GrownNow = ReadAll(Grown);

    TNoPlayer Player;
    const TUndoReport Report = W.Journal->Undo(W.Journal->LastUndoable()->Id, Player);
    QCOMPARE(Report.Undone, 1);
    QCOMPARE(ReadAll(Kept), KeptBefore);
    QCOMPARE(ReadAll(Edited), EditedNow);
    QCOMPARE(ReadAll(Grown), GrownNow);
    QCOMPARE(ReadAll(Swapped), SwappedNow);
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
}

void TestJournal::undoAfterRestartAndUndoOfUndo() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(400, 1) + Tag("a"));
    const QByteArray Before = ReadAll(P);
    QVERIFY(W.Store.WriteSongInfo(P, Song("After")));  // an operation of its own
    const QByteArray After = ReadAll(P);
    const QString Q = W.Make(QStringLiteral("b.mp3"), Audio(400, 2) + Tag("b"));
    QVERIFY(W.Store.RemoveTag(Q));

    W.Restart();
    TNoPlayer Player;
    // Ctrl+Z goes back command by command: the removal, then the update.
    std::optional<TOperationInfo> Last = W.Journal->LastUndoable();
    QCOMPARE(Last->Command, QStringLiteral("remove"));
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Undone, 1);
    Last = W.Journal->LastUndoable();
    QCOMPARE(Last->Command, QStringLiteral("update"));
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Undone, 1);
    QCOMPARE(ReadAll(P), Before);
    QVERIFY(!W.Journal->LastUndoable());

    // The undo of an undo puts the change back, and the change can be undone again.
    W.Restart();
    const TOperationInfo UndoOfUpdate = W.Journal->History()[0];
    QCOMPARE(UndoOfUpdate.Command, QStringLiteral("undo"));
    QVERIFY(UndoOfUpdate.Undoable);
    QCOMPARE(W.Journal->Undo(UndoOfUpdate.Id, Player).Undone, 1);
    QCOMPARE(ReadAll(P), After);
    Last = W.Journal->LastUndoable();
    QCOMPARE(Last->Command, QStringLiteral("update"));
    QCOMPARE(W.Journal->Undo(Last->Id, Player).Undone, 1);
    QCOMPARE(ReadAll(P), Before);
}

void TestJournal::undoReadOnlyAndPlayerFile() {
    TWorld W;
    const QString Ro = W.Make(QStringLiteral("ro.mp3"), Audio(400, 1) + Tag("ro"));
    const QString Held = W.Make(QStringLiteral("held.mp3"), Audio(400, 2) + Tag("held"));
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
    Player.Hold(Held);
    const TUndoReport Report = W.Journal->Undo(W.Journal->LastUndoable()->Id, Player);
    QCOMPARE(Report.Undone, 2);
    QCOMPARE(ReadAll(Ro), RoBefore);
    QCOMPARE(ModeOf(Ro), 0444u);
    Player.Drop();
    QCOMPARE(ReadAll(Held), HeldBefore);
    QCOMPARE(Player.Log,
             (QStringList{QStringLiteral("release"), QStringLiteral("play 1234 held.mp3")}));
}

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
    auto Running = std::make_unique<TJournalOperation>(&Other, QStringLiteral("fill"));
    QCOMPARE(OtherStore.WriteSongFields(Q, Song("q", "Other"), ArtistOnly()),
             TWriteResult::Written);
    const qint64 RunningId = Other.CurrentOperation();

    W.Journal->SetLimits({3, 1024 * 1024});
    for (int i = 0; i < 6; ++i) {
        QVERIFY(W.Store.WriteSongInfo(P, Song(QByteArray::number(i).constData())));
    }
    QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 4);  // the three newest, and the running one
    QCOMPARE(History.last().Id, RunningId);
    Running.reset();
    TNoPlayer Nobody;
    QCOMPARE(W.Journal->Undo(RunningId, Nobody).Undone, 1);
    QCOMPARE(ReadAll(Q), QBefore);
    // By size: each update takes a few hundred bytes; a limit below two keeps one,
    // and the newest stays even when it alone is over the limit.
    W.Journal->SetLimits({100, 500});
    QVERIFY(W.Store.WriteSongInfo(P, Song("last")));
    History = W.Journal->History();
    QCOMPARE(History.size(), 1);
    W.Journal->SetLimits({100, 1});
    QVERIFY(W.Store.WriteSongInfo(P, Song("very last")));
    QCOMPARE(W.Journal->History().size(), 1);
    TNoPlayer Player;
    QCOMPARE(W.Journal->Undo(W.Journal->LastUndoable()->Id, Player).Undone, 1);
}

// The pages of the journal as SQLite counts them (the write-ahead log included).
qint64 JournalPages(const QString& Path) {
    sqlite3* Db = nullptr;
    sqlite3_stmt* St = nullptr;
    qint64 Pages = -1;
    if (sqlite3_open_v2(QFile::encodeName(Path).constData(), &Db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(Db, "PRAGMA page_count", -1, &St, nullptr) == SQLITE_OK &&
        sqlite3_step(St) == SQLITE_ROW) {
        Pages = sqlite3_column_int64(St, 0);
    }
    sqlite3_finalize(St);
    sqlite3_close(Db);
    return Pages;
}

void TestJournal::pruningReusesSpaceAndGivesBackMuch() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(400, 1) + Tag("a"));
    const TChange Entry = WriteChange(P, 400, Tag("a"), Tag("b"), 528);
    // A command of Entries entries (planned only: the file is not touched).
    const auto Command = [&](int Entries) {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (int i = 0; i < Entries; ++i) {
            W.Journal->Finished(W.Journal->Plan(Entry), true);
        }
        W.Journal->Commit();
    };
    // Full at its limits, each command prunes the oldest: the pages it frees
    // hold the next command's entries, so the file stops growing.
    W.Journal->SetLimits({3, 64 * 1024 * 1024});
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
    QVERIFY2(Later <= Steady + 2,
             qPrintable(QStringLiteral("%1 pages, %2 before").arg(Later).arg(Steady)));
    // Much freed at once (a large command pruned): the file gives it back.
    Command(6000);
    const qint64 Large = JournalPages(W.JournalPath());
    W.Journal->SetLimits({1, 64 * 1024 * 1024});
    Command(1);
    QCOMPARE(W.Journal->History().size(), 1);
    const qint64 Pruned = JournalPages(W.JournalPath());
    QVERIFY2(Pruned * 2 < Large,
             qPrintable(QStringLiteral("%1 pages, %2 before").arg(Pruned).arg(Large)));
}

void TestJournal::journalThatCannotBeOpened() {
    TWorld W;
    // The data folder cannot be made: a file stands where it would be.
    W.Make(QStringLiteral("blocked"), "a file, not a folder");
    W.Restart(W.File(QStringLiteral("blocked/Melvarin/journal.sqlite")));
    QStringList Paths;
    for (int i = 0; i < 3; ++i) {
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Audio(300, char(i)) + Tag("t"));
    }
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

void TestJournal::journalOnFullOrReadOnlyFileSystem() {
    QFETCH(bool, ReadOnly);
    if (::geteuid() != 0) {
        QSKIP("skipped: needs root");
    }
    TWorld W;
    const QString Mount = W.File(QStringLiteral("home"));
    QDir().mkpath(Mount);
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
        W.Restart(JournalPath);  // the database is reopened on the read-only medium
        QVERIFY(::mount(nullptr, QFile::encodeName(Mount).constData(), nullptr,
                        MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    } else {
        QFile Filler(Mount + QStringLiteral("/filler"));
        QVERIFY(Filler.open(QIODevice::WriteOnly));
        const QByteArray Block(4096, 'x');
        while (Filler.write(Block) == Block.size() && Filler.flush()) {
        }
    }
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        TChangeQueue Queue(W.Journal.get(), 8);
        for (const QString& P : Paths) {
            TPreparedTag Prepared = W.Store.PrepareFields(P, Song("t", "Written"), ArtistOnly());
            QCOMPARE(Prepared.State, TPreparedTag::Ready);
            Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change), {});
        }
    }
    ::umount2(QFile::encodeName(Mount).constData(), MNT_DETACH);
    QCOMPARE(W.Warnings.size(), 1);
    QVERIFY2(
        W.Warnings[0].Kind == (ReadOnly ? TJournalProblem::ReadOnly : TJournalProblem::DiskFull),
        qPrintable(W.Warnings[0].Detail));
    for (const QString& P : Paths) {
        QVERIFY(ReadAll(P).contains("Written"));
    }
}

// The moment a process died in, set up by hand after the plan was committed
// (the repair looks at nothing but the journal and the files).
void TestJournal::repair_data() {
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

void TestJournal::repair() {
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

void TestJournal::liveOperationIsNotRepaired() {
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

// A change of the start of the file (an ID3v2 tag) beside the slot: in place
// when it keeps its length, else a replacement through a temporary file. The
// process dies at each moment; the repair leaves the file old or new (a
// leftover temporary file removed), and the undo puts back every byte.
void TestJournal::startRegion_data() {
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

void TestJournal::startRegion() {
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
            Temp.WriteAt(0, NewStart.constData(), NewStart.size());
        } else if (Moment != QLatin1String("temp-unknown")) {
            Fs::TExclusiveFile File = Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite);
            MakeChange(File, C, &J, Entry);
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
void TestJournal::journalOfTheFirstVersion() {
    TWorld W;
    const QByteArray Before = Audio(600, 5) + Tag("Before");
    const QString P = W.Make(QStringLiteral("a.mp3"), Before);
    QVERIFY(W.Store.WriteSongInfo(P, Song("After")));
    W.Store.SetJournal(nullptr);
    W.Journal.reset();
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

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
