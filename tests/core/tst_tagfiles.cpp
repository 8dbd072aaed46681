// The tag store on file systems as they are: without locks (NFS, FUSE and SMB
// mounts), with names that differ only in letter case, paths longer than the
// system takes whole, and every failure told with its cause; a file locked by
// another program or unreadable, a read-only permission lifted and put back,
// a failed append cut back, and the player's file handed over and back. What
// a file system answers is reproduced through the file-system layer's seam.

#include "fsseam.h"
#include "genres.h"
#include "tagstore.h"
#include "tagtest.h"
#include "testutil.h"
#include "trimtag.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>
#include <functional>

using TestUtil::CopyFixture;
using TestUtil::ReadAll;
using namespace TagTest;

Q_DECLARE_METATYPE(Fs::TCause)

class TestTagFiles : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void noLockOnTheFileSystem_data();
    void noLockOnTheFileSystem();
    void playerFileLetterCase();
    void failuresTellTheCause_data();
    void failuresTellTheCause();
    void longPath();
    void oneOpenPerFile_data();
    void oneOpenPerFile();
    void busyLockIsWaitedFor();
    void lockedFile();
    void unreadableFile();
    void readOnlyRestored_data();
    void readOnlyRestored();
    void failedAppendCutsBack();
    void heldByPlayerRead();
    void heldByPlayerWrite_data();
    void heldByPlayerWrite();

  private:
    TGenreTable Genres;
    TFakePlayer Player;
    TTagStore Store{Genres, Player};
    QScopedPointer<QTemporaryDir> Dir;
};

void TestTagFiles::initTestCase() {
    Genres.LoadTable(QStringLiteral(MELVARIN_TEST_DATA "/../../data/GenresTable.ini"));
    // A failed append is provoked with a file-size limit; its signal must not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
}

void TestTagFiles::init() {
    Player.Lock.Drop();
    Player = TFakePlayer{};
    Dir.reset(new QTemporaryDir);
    QVERIFY(Dir->isValid());
}

// A file system without locks (NFS refusing an exclusive lock on a read-only
// handle, FUSE and SMB mounts without flock) reads and writes tags all the
// same; only a file held by another is refused.
void TestTagFiles::noLockOnTheFileSystem_data() {
    QTest::addColumn<int>("Answer");
    QTest::newRow("NFS") << TestUtil::TFsSeam::kNfs;
    QTest::newRow("ENOLCK") << int(ENOLCK);
    QTest::newRow("EOPNOTSUPP") << int(EOPNOTSUPP);
}

void TestTagFiles::noLockOnTheFileSystem() {
    QFETCH(int, Answer);
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    const QString Bare = CopyFixture(*Dir, "notag.mp3");
    TestUtil::TFsSeam Seam;
    Seam.Flock = Answer;
    TSongInfo Song;
    Fs::TError Why;
    Store.ReadSongInfo(Path, Song, &Why);
    QCOMPARE(int(Song.Status), int(ssTagRead));
    QCOMPARE(T(Song.Title.text()), u"Песня"_qs);
    QVERIFY(!Why.Failed());
    QVERIFY(Store.WriteSongInfo(Path, NewSong(), &Why));
    QCOMPARE(Store.WriteSongFields(Bare, NewSong(), TFieldMask::All(), &Why),
             TWriteResult::Written);
    QCOMPARE(TrimTagFile(Store, Path), TTrimOutcome::Rewritten);
    QCOMPARE(int(Store.ReadSongInfo(Path).Track), 42);
    QCOMPARE(int(Store.ReadSongInfo(Bare).Track), 42);
    QVERIFY(Store.RemoveTag(Path, &Why));
    QCOMPARE(int(Store.ReadSongInfo(Path).Status), int(ssNoTag));
    QVERIFY(!Why.Failed());
}

// On Linux "Song.mp3" and "song.mp3" are two files: a locked file whose name
// differs from the player's only in letter case is not the player's file; a
// link to the player's file is.
void TestTagFiles::playerFileLetterCase() {
    const QString Playing = CopyFixture(*Dir, "tagged.mp3", "Song.mp3");
    const QString Other = CopyFixture(*Dir, "tagged.mp3", "song.mp3");
    Player.Hold(Playing, NewSong(), 500);
    TLock Lock(Other);
    QVERIFY(Lock.Held());
    const QByteArray Before = ReadAll(Other);
    Fs::TError Why;
    TSongInfo Song;
    Store.ReadSongInfo(Other, Song, &Why);
    QCOMPARE(int(Song.Status), int(ssNoAccess));
    QCOMPARE(Why.Cause, Fs::TCause::InUse);
    QVERIFY(!Store.WriteSongInfo(Other, NewSong(), &Why));
    QCOMPARE(Why.Cause, Fs::TCause::InUse);
    QVERIFY(!Store.RemoveTag(Other));
    QVERIFY(Player.Log.isEmpty());
    QCOMPARE(ReadAll(Other), Before);
    // The player's own file is, under its own name and under another name
    // of the same device and inode.
    QCOMPARE(int(Store.ReadSongInfo(Playing).Status), int(ssHeldByPlayer));
    const QString Link = Dir->filePath(QStringLiteral("Link.mp3"));
    QVERIFY(QFile::link(QStringLiteral("Song.mp3"), Link));
    QCOMPARE(int(Store.ReadSongInfo(Link).Status), int(ssHeldByPlayer));
}

// What the writers say when they fail: a read-only mount, a full disk (the
// new slot of a file without a tag finds no room), a file held by another.
// The file is left as it was.
void TestTagFiles::failuresTellTheCause_data() {
    QTest::addColumn<QString>("Fixture");
    QTest::addColumn<QString>("Failing");
    QTest::addColumn<int>("Answer");
    QTest::addColumn<int>("Result");  // TWriteResult of the field-mask writer
    QTest::addColumn<Fs::TCause>("Cause");
    QTest::newRow("read-only mount")
        << "tagged.mp3"
        << "open" << int(EROFS) << int(TWriteResult::CannotOpen) << Fs::TCause::ReadOnlyFs;
    QTest::newRow("disk full, new tag")
        << "notag.mp3"
        << "pwrite" << int(ENOSPC) << int(TWriteResult::WriteFailed) << Fs::TCause::NoSpace;
    QTest::newRow("quota, tag in place")
        << "tagged.mp3"
        << "pwrite" << int(EDQUOT) << int(TWriteResult::WriteFailed) << Fs::TCause::NoSpace;
    QTest::newRow("held by another")
        << "tagged.mp3"
        << "flock" << int(EWOULDBLOCK) << int(TWriteResult::CannotOpen) << Fs::TCause::InUse;
    QTest::newRow("name too long")
        << "tagged.mp3"
        << "open" << int(ENAMETOOLONG) << int(TWriteResult::CannotOpen) << Fs::TCause::PathTooLong;
}

void TestTagFiles::failuresTellTheCause() {
    QFETCH(QString, Fixture);
    QFETCH(QString, Failing);
    QFETCH(int, Answer);
    QFETCH(int, Result);
    QFETCH(Fs::TCause, Cause);
    const QString Path = CopyFixture(*Dir, Fixture);
    const QByteArray Before = ReadAll(Path);
    TestUtil::TFsSeam Seam;
    (Failing == "open" ? Seam.OpenWrite : Failing == "pwrite" ? Seam.PWrite : Seam.Flock) = Answer;
    const Fs::TError Expected{Cause, Answer};

    Fs::TError Why;
    QVERIFY(!Store.WriteSongInfo(Path, NewSong(), &Why));
    QCOMPARE(Why, Expected);
    Why = {};
    QCOMPARE(int(Store.WriteSongFields(Path, NewSong(), TFieldMask::All(), &Why)), Result);
    QCOMPARE(Why, Expected);
    TSongInfo Song;
    Why = {};
    QCOMPARE(TrimTagFile(Store, Path, Song, &Why), Fixture == "notag.mp3" ? TTrimOutcome::NoTag
                                                   : Failing == "flock"
                                                       ? TTrimOutcome::Unavailable
                                                       : TTrimOutcome::WriteFailed);
    if (Fixture != "notag.mp3") {
        QCOMPARE(Why, Expected);
        Why = {};
        QVERIFY(!Store.RemoveTag(Path, &Why));
        QCOMPARE(Why, Expected);
    }
    QCOMPARE(ReadAll(Path), Before);
}

// A file whose path is longer than PATH_MAX is read and written like any other.
void TestTagFiles::longPath() {
    TestUtil::TDeepFolder Deep(Dir->path());
    const QString Path = Fs::DecodeName(Deep.Put("song.mp3", TestUtil::FixtureBytes("tagged.mp3")));
    QVERIFY(Path.size() > 4096);
    QCOMPARE(int(Store.ReadSongInfo(Path).Status), int(ssTagRead));
    QVERIFY(Store.WriteSongInfo(Path, NewSong()));
    const TSongInfo S = Store.ReadSongInfo(Path);
    QCOMPARE(int(S.Track), 42);
    QCOMPARE(S.Genre, QStringLiteral("Jazz"));
    QVERIFY(Store.RemoveTag(Path));
    QCOMPARE(int(Store.ReadSongInfo(Path).Status), int(ssNoTag));
}

// Every operation opens the file once and takes the lock once: a read takes
// size, tag and genre number through one open, a write reads the old slot
// through the open it writes with.
void TestTagFiles::oneOpenPerFile_data() {
    QTest::addColumn<QString>("Fixture");
    QTest::addColumn<QString>("Operation");
    for (const char* Fixture : {"tagged.mp3", "notag.mp3"}) {
        for (const char* Operation :
             {"read", "read with facts", "write", "write fields", "remove", "trim"}) {
            QTest::addRow("%s, %s", Fixture, Operation) << Fixture << Operation;
        }
    }
}

void TestTagFiles::oneOpenPerFile() {
    QFETCH(QString, Fixture);
    QFETCH(QString, Operation);
    const QString Path = CopyFixture(*Dir, Fixture);
    TestUtil::TFsSeam Seam;
    TSongInfo Song;
    TReadFacts Facts;
    if (Operation == "read") {
        Store.ReadSongInfo(Path, Song);
    } else if (Operation == "read with facts") {
        Store.ReadSongInfo(Path, Song, nullptr, &Facts);
        QCOMPARE(Facts.Size, qint64(QFileInfo(Path).size()));
    } else if (Operation == "write") {
        QVERIFY(Store.WriteSongInfo(Path, NewSong()));
    } else if (Operation == "write fields") {
        QCOMPARE(Store.WriteSongFields(Path, NewSong(), TFieldMask::All()), TWriteResult::Written);
    } else if (Operation == "remove") {
        QVERIFY(Store.RemoveTag(Path));
    } else {
        (void)TrimTagFile(Store, Path, Song);  // the opens are what is counted
    }
    QCOMPARE(Seam.Opens, 1);
    QCOMPARE(Seam.Flocks, 1);
}

// A lock busy for a moment (here three refusals) is waited for by every
// operation; the player's lock never is: its file is handed over at once.
void TestTagFiles::busyLockIsWaitedFor() {
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    {
        TestUtil::TFsSeam Seam;
        Seam.FlockBusy = 3;
        QCOMPARE(int(Store.ReadSongInfo(Path).Status), int(ssTagRead));
        QCOMPARE(Seam.Flocks, 4);
        TSongInfo Trimmed;
        const struct {
            const char* Name;
            std::function<bool()> Run;
        } Writers[] = {
            {"write", [&] { return Store.WriteSongInfo(Path, NewSong()); }},
            {"write fields",
             [&] {
                 return Store.WriteSongFields(Path, NewSong(), TFieldMask::All()) ==
                        TWriteResult::Written;
             }},
            {"trim",
             [&] { return Store.RewriteTrimmed(Path, Trimmed) == TRewriteResult::Written; }},
            {"remove", [&] { return Store.RemoveTag(Path); }},
        };
        for (const auto& W : Writers) {
            Seam.FlockBusy = 3;
            Seam.Flocks = 0;
            QVERIFY2(W.Run(), W.Name);
            QCOMPARE(Seam.Flocks, 4);
        }
    }
    TestUtil::WriteAll(Path, TestUtil::FixtureBytes(QStringLiteral("tagged.mp3")));
    Player.Hold(Path, NewSong(), 500);
    TestUtil::TFsSeam Seam;
    QCOMPARE(int(Store.ReadSongInfo(Path).Status), int(ssHeldByPlayer));
    QCOMPARE(Seam.Flocks, 1);
    Seam.Flocks = 0;
    QVERIFY(Store.WriteSongInfo(Path, NewSong()));
    QCOMPARE(Seam.Flocks, 2);  // refused by the player's lock, then taken after the hand-over
    QCOMPARE(Player.Log.first(), QStringLiteral("release"));
}

// ---------------------------------------------------------------------------
// Access: another program's lock, an unreadable file, a read-only permission
// lifted and put back, a failed append cut back, the player's file handed over.

void TestTagFiles::lockedFile() {
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    QVERIFY(QFile::setPermissions(Path, QFile::ReadOwner | QFile::ReadGroup));
    const unsigned Mode = ModeOf(Path);
    const QByteArray Before = ReadAll(Path);
    {
        TLock Lock(Path);
        QVERIFY(Lock.Held());
        const TSongInfo S = Store.ReadSongInfo(Path);
        QCOMPARE(int(S.Status), int(ssNoAccess));
        QCOMPARE(T(S.Comment.text()), u"Файл недоступен"_qs);
        QVERIFY(!Store.WriteSongInfo(Path, NewSong()));
        QVERIFY(!Store.RemoveTag(Path));
        QCOMPARE(Store.WriteSongFields(Path, NewSong(), TFieldMask::All()),
                 TWriteResult::CannotOpen);
        QCOMPARE(ReadAll(Path), Before);
        QCOMPARE(ModeOf(Path), Mode);  // the lifted permission is back after the failure
        QVERIFY(Player.Log.isEmpty());
    }
    QVERIFY(Store.WriteSongInfo(Path, NewSong()));
    QCOMPARE(int(Store.ReadSongInfo(Path).Track), 42);
}

void TestTagFiles::unreadableFile() {
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    QCOMPARE(::chmod(Native(Path).constData(), 0), 0);
    if (::getuid() == 0) {
        QSKIP("root reads files whatever their permissions");
    }
    const TSongInfo S = Store.ReadSongInfo(Path);
    QCOMPARE(int(S.Status), int(ssNoAccess));
    QVERIFY(!Store.WriteSongInfo(Path, NewSong()));
    QCOMPARE(ModeOf(Path), 0u);
}

void TestTagFiles::readOnlyRestored_data() {
    QTest::addColumn<QString>("Operation");
    QTest::addColumn<unsigned>("Mode");
    QTest::newRow("write 0444") << "write" << 0444u;
    QTest::newRow("write 0400") << "write" << 0400u;
    QTest::newRow("remove 0444") << "remove" << 0444u;
    QTest::newRow("fields 0440") << "fields" << 0440u;
    QTest::newRow("write 0644 stays") << "write" << 0644u;
}

void TestTagFiles::readOnlyRestored() {
    QFETCH(QString, Operation);
    QFETCH(unsigned, Mode);
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    QCOMPARE(::chmod(Native(Path).constData(), mode_t(Mode)), 0);
    if (Operation == "write") {
        QVERIFY(Store.WriteSongInfo(Path, NewSong()));
        QCOMPARE(int(Store.ReadSongInfo(Path).Track), 42);
    } else if (Operation == "remove") {
        QVERIFY(Store.RemoveTag(Path));
        QCOMPARE(int(Store.ReadSongInfo(Path).Status), int(ssNoTag));
    } else {
        TFieldMask Mask;
        Mask.Year = true;
        QCOMPARE(Store.WriteSongFields(Path, NewSong(), Mask), TWriteResult::Written);
        QCOMPARE(Store.ReadSongInfo(Path).Year.text(), QByteArray("2024"));
    }
    QCOMPARE(ModeOf(Path), Mode);
}

void TestTagFiles::failedAppendCutsBack() {
    const QString Path = CopyFixture(*Dir, "notag.mp3");
    const QByteArray Before = ReadAll(Path);
    rlimit Old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    // Room for 60 of the 128 bytes: the write stops part-way, as on a full disk.
    rlimit Small = Old;
    Small.rlim_cur = rlim_t(Before.size() + 60);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    const bool Written = Store.WriteSongInfo(Path, NewSong());
    const TWriteResult Fields = Store.WriteSongFields(Path, NewSong(), TFieldMask::All());
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &Old), 0);
    QVERIFY(!Written);
    QCOMPARE(Fields, TWriteResult::WriteFailed);
    QCOMPARE(ReadAll(Path), Before);
}

void TestTagFiles::heldByPlayerRead() {
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    TSongInfo Playing = NewSong();
    Playing.Status = ssTagRead;
    Playing.HasTag = false;
    Playing.SizeMB = 1.5;
    Player.Hold(Path, Playing, 12345);

    for (const QString& Name : {Path, Dir->path() + "/./tagged.mp3"}) {
        const TSongInfo S = Store.ReadSongInfo(Name);
        QCOMPARE(int(S.Status), int(ssHeldByPlayer));
        QVERIFY(S.HasTag);
        QCOMPARE(S.Title, Playing.Title);
        QCOMPARE(S.Genre, Playing.Genre);
        QCOMPARE(S.SizeMB, 1.5);
    }
    // Another file that is locked is just unavailable.
    const QString Other = CopyFixture(*Dir, "notag.mp3");
    TLock Lock(Other);
    QCOMPARE(int(Store.ReadSongInfo(Other).Status), int(ssNoAccess));
    // ... and cannot be written: it is not the player's lock that refuses it.
    QVERIFY(!Store.WriteSongInfo(Other, NewSong()));
    QVERIFY(!Store.RemoveTag(Other));
    QVERIFY(Player.Log.isEmpty());
    // A record read before the player took the file up does not say the
    // player holds it; the writer finds the player's lock and takes the file
    // over all the same.
    TSongInfo Stale = NewSong();
    Stale.Status = ssTagRead;
    QVERIFY(Store.WriteSongInfo(Path, Stale));
    QCOMPARE(Player.Log, (QStringList{"release", "play 12345 " + Path}));
    QVERIFY(Player.Lock.Held());
    Player.Lock.Drop();
    QCOMPARE(int(Store.ReadSongInfo(Path).Track), 42);
}

void TestTagFiles::heldByPlayerWrite_data() {
    QTest::addColumn<QString>("Operation");
    QTest::addColumn<bool>("AlsoLocked");  // someone else holds it too: the open fails
    QTest::addColumn<bool>("Ok");
    QTest::newRow("write") << "write" << false << true;
    QTest::newRow("remove") << "remove" << false << true;
    QTest::newRow("fields") << "fields" << false << true;
    QTest::newRow("write, open fails") << "write" << true << false;
    QTest::newRow("remove, open fails") << "remove" << true << false;
    QTest::newRow("fields, open fails") << "fields" << true << false;
}

void TestTagFiles::heldByPlayerWrite() {
    QFETCH(QString, Operation);
    QFETCH(bool, AlsoLocked);
    QFETCH(bool, Ok);
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    QCOMPARE(::chmod(Native(Path).constData(), 0444), 0);
    const QByteArray Before = ReadAll(Path);
    Player.Hold(Path, Store.ReadSongInfo(Path), 61000);
    TSongInfo S = Store.ReadSongInfo(Path);
    QCOMPARE(int(S.Status), int(ssHeldByPlayer));
    S.Title.setText("Written while playing");

    // Another program opens the file the moment the player lets go of it.
    struct TGrabber : IPlayerFileHolder {
        TFakePlayer& Inner;
        bool Grab;
        TLock Lock{QString()};
        TGrabber(TFakePlayer& P, bool G) : Inner(P), Grab(G) {}
        QString PlayerFileName() const override { return Inner.PlayerFileName(); }
        TSongInfo PlayingSong() const override { return Inner.PlayingSong(); }
        qint32 ReleasePlayerFile() override {
            const qint32 At = Inner.ReleasePlayerFile();
            if (Grab) {
                Lock.Take(Inner.File);
            }
            return At;
        }
        void PlayFile(qint32 At, const QString& Name) override {
            Lock.Drop();
            Inner.PlayFile(At, Name);
        }
    } Holder(Player, AlsoLocked);
    TTagStore Writer(Genres, Holder);

    bool Result = false;
    if (Operation == "write") {
        Result = Writer.WriteSongInfo(Path, S);
    } else if (Operation == "remove") {
        Result = Writer.RemoveTag(Path);
    } else {
        Result = Writer.WriteSongFields(Path, S, TFieldMask::All()) == TWriteResult::Written;
    }
    QCOMPARE(Result, Ok);
    QCOMPARE(Player.Log, (QStringList{"release", "play 61000 " + Path}));
    QVERIFY(Player.Lock.Held());  // playing on
    QCOMPARE(ModeOf(Path), 0444u);
    Player.Lock.Drop();
    const QByteArray After = ReadAll(Path);
    if (!Ok) {
        QCOMPARE(After, Before);
    } else if (Operation == "remove") {
        QCOMPARE(After.right(128).left(3), QByteArray("   "));
    } else {
        QCOMPARE(Store.ReadSongInfo(Path).Title.text(), QByteArray("Written while playing"));
    }
}

QTEST_GUILESS_MAIN(TestTagFiles)
#include "tst_tagfiles.moc"
