// The file-system layer: what a path names, the exclusive open (never blocking
// on a FIFO, refusing a file another holder locked, opening one where the file
// system has no locks), the read-only lift, renaming that never replaces,
// saving a file whole, long paths, and the causes of failures. The system
// calls that a test cannot make fail for real are answered through the
// layer's seam (Fs::Testing).

#include "filesystem.h"
#include "fsseam.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <memory>

using namespace Fs;

namespace {

QByteArray Native(const QString& Path) {
    return QFile::encodeName(Path);
}

unsigned ModeOf(const QString& Path) {
    struct stat St {};
    return ::stat(Native(Path).constData(), &St) == 0 ? unsigned(St.st_mode & 07777) : 0;
}

// A lock held by "another program": its own descriptor with an exclusive flock.
class TForeignLock {
  public:
    explicit TForeignLock(const QString& Path) {
        Fd = ::open(Native(Path).constData(), O_RDONLY | O_CLOEXEC);
        Locked = Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~TForeignLock() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    bool Locked = false;

  private:
    int Fd = -1;
};

// The names in a folder, hidden ones included.
QStringList NamesIn(const QString& Folder) {
    return QDir(Folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

Q_DECLARE_METATYPE(Fs::TPathKind)
Q_DECLARE_METATYPE(Fs::TCause)

class TestFileSystem : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void namesRoundTrip_data();
    void namesRoundTrip();
    void pathKindAndOpen_data();
    void pathKindAndOpen();
    void lockedFileCannotBeOpened();
    void lockModel_data();
    void lockModel();
    void lockModelAcrossProcesses_data();
    void lockModelAcrossProcesses();
    void openFollowsAFileWrittenAnewWhileItWaited_data();
    void openFollowsAFileWrittenAnewWhileItWaited();
    void openGivesUpOnAPathRewrittenWithoutPause();
    void unreadableFileIsDenied();
    void readWriteTruncate();
    void readOnlyLiftRestoresExactMode_data();
    void readOnlyLiftRestoresExactMode();
    void setReadOnly();
    void renameNeverReplaces();
    void renameLetterCase_data();
    void renameLetterCase();
    void renameAndDeleteTellTheCause();
    void flockAnswers_data();
    void flockAnswers();
    void busyLockIsWaitedFor_data();
    void busyLockIsWaitedFor();
    void lockLentToAChildIsWaitedFor();
    void longPaths();
    void renameWithoutNoReplace_data();
    void renameWithoutNoReplace();
    void saveFileAtomically();
    void saveFileAtomicallyKeepsTheOldFile_data();
    void saveFileAtomicallyKeepsTheOldFile();
    void errorTexts_data();
    void errorTexts();

  private:
    QScopedPointer<QTemporaryDir> Dir;
    QString P(const QString& Name) const { return Dir->filePath(Name); }
};

void TestFileSystem::init() {
    Dir.reset(new QTemporaryDir);
    QVERIFY(Dir->isValid());
    QVERIFY(TestUtil::WriteAll(P("file.mp3"), "data"));
    QVERIFY(QDir(Dir->path()).mkdir("folder.mp3"));
    QCOMPARE(::mkfifo(Native(P("x.mp3")).constData(), 0644), 0);
    QCOMPARE(::symlink("file.mp3", Native(P("link.mp3")).constData()), 0);
    QCOMPARE(::symlink("gone.mp3", Native(P("dangling.mp3")).constData()), 0);
}

// Names as bytes and back: UTF-8 decodes as such, every other byte becomes
// one escape character, and encoding gives the very bytes again.
void TestFileSystem::namesRoundTrip_data() {
    QTest::addColumn<QByteArray>("Raw");
    QTest::addColumn<QString>("Text");
    const auto Esc = [](int Byte) { return QString(QChar(char16_t(0xDC00 + Byte))); };
    QTest::newRow("ascii") << QByteArray("/music/a b.mp3") << QStringLiteral("/music/a b.mp3");
    QTest::newRow("utf-8 cyrillic")
        << QStringLiteral("/Песня ё.mp3").toUtf8() << QStringLiteral("/Песня ё.mp3");
    QTest::newRow("utf-8 four bytes")
        << QByteArray("\xf0\x9f\x8e\xb5.mp3") << QStringLiteral("\U0001F3B5.mp3");
    QTest::newRow("windows-1251") << QByteArray("\xcf\xe5\xf1\xed\xff.mp3")
                                  << Esc(0xcf) + Esc(0xe5) + Esc(0xf1) + Esc(0xed) + Esc(0xff) +
                                         QStringLiteral(".mp3");
    QTest::newRow("mixed") << QByteArray("\xd0\x96\xc6x") << QStringLiteral("Ж") + Esc(0xc6) + "x";
    QTest::newRow("stray continuation") << QByteArray("a\x80") << "a" + Esc(0x80);
    QTest::newRow("cut short") << QByteArray("\xe2\x82") << Esc(0xe2) + Esc(0x82);
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << Esc(0xc0) + Esc(0xaf);
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xb2\x80") << Esc(0xed) + Esc(0xb2) + Esc(0x80);
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << Esc(0xf4) + Esc(0x90) + Esc(0x80) + Esc(0x80);
}

void TestFileSystem::namesRoundTrip() {
    QFETCH(QByteArray, Raw);
    QFETCH(QString, Text);
    QCOMPARE(DecodeName(Raw), Text);
    QCOMPARE(EncodeName(Text), Raw);
    if (QUtf8StringView(Raw).isValidUtf8()) {
        QCOMPARE(EncodeName(Text), Text.toUtf8());
    }
    // A file of that name is found, opened and renamed by its text.
    const QByteArray Name = Raw.mid(Raw.lastIndexOf('/') + 1);
    const QString Path = Dir->path() + QLatin1Char('/') + DecodeName(Name);
    const QByteArray RawPath = EncodeName(Dir->path()) + "/" + Name;
    const int Fd = ::open(RawPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(Fd >= 0);
    ::close(Fd);
    QVERIFY(FileExists(Path));
    QVERIFY(TExclusiveFile::Open(Path, TExclusiveFile::ReadWrite).IsOpen());
    QVERIFY(RenameNoReplace(Path, Path + QStringLiteral(".moved")));
    QVERIFY(DeleteFile(Path + QStringLiteral(".moved")));
}

void TestFileSystem::pathKindAndOpen_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<Fs::TPathKind>("Kind");
    QTest::addColumn<Fs::TCause>("OpenError");
    QTest::newRow("regular file") << "file.mp3" << TPathKind::RegularFile << TCause::None;
    QTest::newRow("link to a file") << "link.mp3" << TPathKind::RegularFile << TCause::None;
    QTest::newRow("folder") << "folder.mp3" << TPathKind::Directory << TCause::IsFolder;
    QTest::newRow("FIFO, never blocks") << "x.mp3" << TPathKind::Other << TCause::NotRegular;
    QTest::newRow("dangling link") << "dangling.mp3" << TPathKind::Missing << TCause::NotFound;
    QTest::newRow("missing") << "none.mp3" << TPathKind::Missing << TCause::NotFound;
    QTest::newRow("file as a folder") << "file.mp3/a.mp3" << TPathKind::Missing << TCause::NotFound;
    QTest::newRow("empty path") << "" << TPathKind::Missing << TCause::NotFound;
}

void TestFileSystem::pathKindAndOpen() {
    QFETCH(QString, Name);
    QFETCH(Fs::TPathKind, Kind);
    QFETCH(Fs::TCause, OpenError);
    const QString Path = Name.isEmpty() ? QString() : P(Name);
    QCOMPARE(PathKind(Path), Kind);
    QCOMPARE(FileExists(Path), Kind == TPathKind::RegularFile);
    QCOMPARE(DirectoryExists(Path), Kind == TPathKind::Directory);
    for (auto Mode : {TExclusiveFile::ReadOnly, TExclusiveFile::ReadWrite}) {
        TExclusiveFile F = TExclusiveFile::Open(Path, Mode);
        QCOMPARE(F.Error(), OpenError);
        QCOMPARE(F.IsOpen(), OpenError == TCause::None);
    }
    QCOMPARE(FileSize(Path), Kind == TPathKind::RegularFile ? 4 : -1);
}

void TestFileSystem::lockedFileCannotBeOpened() {
    {
        TForeignLock Lock(P("file.mp3"));
        QVERIFY(Lock.Locked);
        for (auto Mode : {TExclusiveFile::ReadOnly, TExclusiveFile::ReadWrite}) {
            TExclusiveFile F = TExclusiveFile::Open(P("file.mp3"), Mode);
            QVERIFY(!F.IsOpen());
            QCOMPARE(F.Error(), TCause::InUse);
            QCOMPARE(F.ErrorCode(), EWOULDBLOCK);
        }
    }
    QVERIFY(TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite).IsOpen());
}

// Readers share a file, a writer has it alone: the second open of a pair
// (here through a link, a name of its own) opens only beside a reader.
void TestFileSystem::lockModel_data() {
    QTest::addColumn<int>("First");
    QTest::addColumn<int>("Second");
    QTest::addColumn<bool>("Opens");
    QTest::newRow("reader, reader")
        << int(TExclusiveFile::ReadOnly) << int(TExclusiveFile::ReadOnly) << true;
    QTest::newRow("reader, writer")
        << int(TExclusiveFile::ReadOnly) << int(TExclusiveFile::ReadWrite) << false;
    QTest::newRow("writer, reader")
        << int(TExclusiveFile::ReadWrite) << int(TExclusiveFile::ReadOnly) << false;
    QTest::newRow("writer, writer")
        << int(TExclusiveFile::ReadWrite) << int(TExclusiveFile::ReadWrite) << false;
}

void TestFileSystem::lockModel() {
    QFETCH(int, First);
    QFETCH(int, Second);
    QFETCH(bool, Opens);
    TExclusiveFile Held = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::TMode(First));
    QVERIFY(Held.Locked());
    TExclusiveFile Other = TExclusiveFile::Open(P("link.mp3"), TExclusiveFile::TMode(Second));
    QCOMPARE(Other.IsOpen(), Opens);
    if (!Opens) {
        QCOMPARE(Other.Error(), TCause::InUse);
    }
    // A move hands the lock over; closing the holder frees the file for all.
    TExclusiveFile Moved = std::move(Held);
    QVERIFY(!Held.IsOpen());
    QVERIFY(Moved.IsOpen());
    Other.Close();
    Moved.Close();
    QVERIFY(TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite).IsOpen());
}

// The same pairs with the second open in another process, as two programs
// (the window and melvarin-cli, say) meet at one file.
void TestFileSystem::lockModelAcrossProcesses_data() {
    lockModel_data();
}

void TestFileSystem::lockModelAcrossProcesses() {
    QFETCH(int, First);
    QFETCH(int, Second);
    QFETCH(bool, Opens);
    TExclusiveFile Held = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::TMode(First));
    QVERIFY(Held.Locked());
    QCOMPARE(TestUtil::OpenInChild(P("file.mp3"), TExclusiveFile::TMode(Second)),
             Opens ? -1 : int(TCause::InUse));
    Held.Close();
    QCOMPARE(TestUtil::OpenInChild(P("file.mp3"), TExclusiveFile::TMode(Second)), -1);
}

namespace {

// A program that writes file.mp3 anew at the moment an open waits for its
// lock: a new file renamed over the old name (the old file still locked by
// that program until it is done, then free).
struct TRewriter {
    static inline QString Path;
    static inline int Rewrites = 0;  // so many flock calls replace the file first
    static inline int Flocks = 0;
    static int Flock(int Fd, int Operation) {
        ++Flocks;
        if (Rewrites > 0) {
            --Rewrites;
            const QByteArray Tmp = QFile::encodeName(Path + ".new");
            const int New = ::open(Tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (New >= 0) {
                [[maybe_unused]] const ssize_t N = ::write(New, "anew", 4);
                ::close(New);
                ::rename(Tmp.constData(), QFile::encodeName(Path).constData());
            }
        }
        return ::flock(Fd, Operation);
    }
};

}  // namespace

// The open that waited while the file was written anew holds the old file,
// which no longer has a name: it opens the path again, and what it reads and
// writes is the file that bears the name.
void TestFileSystem::openFollowsAFileWrittenAnewWhileItWaited_data() {
    QTest::addColumn<int>("Mode");
    QTest::newRow("reader") << int(TExclusiveFile::ReadOnly);
    QTest::newRow("writer") << int(TExclusiveFile::ReadWrite);
}

void TestFileSystem::openFollowsAFileWrittenAnewWhileItWaited() {
    QFETCH(int, Mode);
    Testing::TSysCalls Calls;
    Calls.Flock = &TRewriter::Flock;
    TRewriter::Path = P("file.mp3");
    TRewriter::Rewrites = 1;
    TRewriter::Flocks = 0;
    Testing::SetSysCalls(&Calls);
    TExclusiveFile F = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::TMode(Mode));
    Testing::SetSysCalls(nullptr);
    QVERIFY(F.IsOpen());
    QCOMPARE(TRewriter::Flocks, 2);  // opened twice
    QVERIFY(F.StatAtOpen().SameFileAs(*StatOf(P("file.mp3"))));
    char Data[4] = {};
    QCOMPARE(F.ReadAt(0, Data, 4), 4);
    QCOMPARE(QByteArray(Data, 4), QByteArray("anew"));
    if (Mode == TExclusiveFile::ReadWrite) {
        QVERIFY(F.WriteAt(4, "TAIL", 4));
        F.Close();
        QCOMPARE(TestUtil::ReadAll(P("file.mp3")), QByteArray("anewTAIL"));
    }
}

// A path that names another file at every try is given up after a few.
void TestFileSystem::openGivesUpOnAPathRewrittenWithoutPause() {
    Testing::TSysCalls Calls;
    Calls.Flock = &TRewriter::Flock;
    TRewriter::Path = P("file.mp3");
    TRewriter::Rewrites = 1000;
    TRewriter::Flocks = 0;
    Testing::SetSysCalls(&Calls);
    TExclusiveFile F = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite);
    Testing::SetSysCalls(nullptr);
    QVERIFY(!F.IsOpen());
    QCOMPARE(F.Error(), TCause::InUse);
    QVERIFY(TRewriter::Flocks > 1 && TRewriter::Flocks < 100);
}

void TestFileSystem::unreadableFileIsDenied() {
    if (::getuid() == 0) {
        QSKIP("root reads files whatever their permissions");
    }
    QCOMPARE(::chmod(Native(P("file.mp3")).constData(), 0), 0);
    TExclusiveFile F = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadOnly);
    QCOMPARE(F.Error(), TCause::Denied);
}

void TestFileSystem::readWriteTruncate() {
    TExclusiveFile F = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite);
    QVERIFY(F.IsOpen());
    QCOMPARE(F.Size(), 4);
    QVERIFY(F.WriteAt(4, "TAIL", 4));
    char Buf[16] = {};
    QCOMPARE(F.ReadAt(2, Buf, 16), 6);  // stops at the end of the file
    QCOMPARE(QByteArray(Buf, 6), QByteArray("taTAIL"));
    QVERIFY(F.Truncate(4));
    QCOMPARE(F.Size(), 4);
    QCOMPARE(F.ReadAt(-1, Buf, 1), -1);
    F.Close();
    QCOMPARE(TestUtil::ReadAll(P("file.mp3")), QByteArray("data"));

    TExclusiveFile R = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadOnly);
    QVERIFY(!R.WriteAt(0, "x", 1));
}

void TestFileSystem::readOnlyLiftRestoresExactMode_data() {
    QTest::addColumn<unsigned>("Mode");
    QTest::addColumn<bool>("Lifted");
    QTest::newRow("0444") << 0444u << true;
    QTest::newRow("0400") << 0400u << true;
    QTest::newRow("0070 odd bits") << 0070u << true;
    QTest::newRow("0464 others may write") << 0464u << true;
    QTest::newRow("0644 writable") << 0644u << false;
    QTest::newRow("0200 write only") << 0200u << false;
}

void TestFileSystem::readOnlyLiftRestoresExactMode() {
    QFETCH(unsigned, Mode);
    QFETCH(bool, Lifted);
    const QString Path = P("file.mp3");
    QCOMPARE(::chmod(Native(Path).constData(), mode_t(Mode)), 0);
    QCOMPARE(IsReadOnly(Path), Lifted);
    {
        TReadOnlyLift Lift(Path);
        QCOMPARE(Lift.WasReadOnly(), Lifted);
        QVERIFY(ModeOf(Path) & S_IWUSR);
        QCOMPARE(ModeOf(Path), Mode | S_IWUSR);
    }
    QCOMPARE(ModeOf(Path), Mode);

    TReadOnlyLift Early(Path);
    Early.Restore();
    QCOMPARE(ModeOf(Path), Mode);
    QCOMPARE(::chmod(Native(Path).constData(), 0644), 0);
}

void TestFileSystem::setReadOnly() {
    const QString Path = P("file.mp3");
    QCOMPARE(::chmod(Native(Path).constData(), 0664), 0);
    QVERIFY(SetReadOnly(Path, true));
    QCOMPARE(ModeOf(Path), 0444u);
    QVERIFY(IsReadOnly(Path));
    QVERIFY(SetReadOnly(Path, false));
    QCOMPARE(ModeOf(Path), 0644u);
    QVERIFY(!SetReadOnly(P("none.mp3"), true));
}

void TestFileSystem::renameNeverReplaces() {
    QVERIFY(TestUtil::WriteAll(P("other.mp3"), "other"));
    TError Error;
    QVERIFY(!RenameNoReplace(P("file.mp3"), P("other.mp3"), &Error));
    QCOMPARE(Error, ErrorOf(EEXIST));
    QCOMPARE(TestUtil::ReadAll(P("file.mp3")), QByteArray("data"));
    QCOMPARE(TestUtil::ReadAll(P("other.mp3")), QByteArray("other"));
    // Not over a folder either, nor over a FIFO.
    QVERIFY(!RenameNoReplace(P("file.mp3"), P("folder.mp3"), &Error));
    QVERIFY(!RenameNoReplace(P("file.mp3"), P("x.mp3"), &Error));
    QVERIFY(FileExists(P("file.mp3")));
}

void TestFileSystem::renameLetterCase_data() {
    QTest::addColumn<QString>("From");
    QTest::addColumn<QString>("To");
    QTest::newRow("case only") << "a.MP3"
                               << "A.mp3";
    QTest::newRow("name and case") << "a.MP3"
                                   << "b.mp3";
    QTest::newRow("cyrillic case") << "песня.mp3"
                                   << "Песня.mp3";
}

void TestFileSystem::renameLetterCase() {
    QFETCH(QString, From);
    QFETCH(QString, To);
    QVERIFY(TestUtil::WriteAll(P(From), "song"));
    TError Error;
    QVERIFY2(RenameNoReplace(P(From), P(To), &Error), qPrintable(CauseTextEnglish(Error)));
    QCOMPARE(TestUtil::ReadAll(P(To)), QByteArray("song"));
    QVERIFY(!QDir(Dir->path()).entryList(QDir::Files).contains(From));
}

void TestFileSystem::renameAndDeleteTellTheCause() {
    TError Error;
    QVERIFY(!RenameNoReplace(P("none.mp3"), P("new.mp3"), &Error));
    QCOMPARE(Error, ErrorOf(ENOENT));
    QVERIFY(DeleteFile(P("file.mp3"), &Error));
    QVERIFY(!FileExists(P("file.mp3")));
    QVERIFY(!DeleteFile(P("file.mp3"), &Error));
    QCOMPARE(Error, ErrorOf(ENOENT));
    QVERIFY(!DeleteFile(P("folder.mp3"), &Error));
    QCOMPARE(Error.Cause, TCause::IsFolder);
}

// Only a lock held by another refuses a file. Where the file system has no
// lock to give, the file opens without one: NFS refuses an exclusive lock on
// a handle opened for reading (EBADF), FUSE and SMB mounts say ENOLCK or
// EOPNOTSUPP, others EINVAL or ENOSYS.
void TestFileSystem::flockAnswers_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<bool>("ReaderOpens");
    QTest::addColumn<bool>("WriterLocks");
    QTest::newRow("held by another") << int(EWOULDBLOCK) << false << false;
    QTest::newRow("NFS, read-only handle") << -1 << true << true;
    QTest::newRow("EBADF") << int(EBADF) << true << false;
    QTest::newRow("ENOLCK") << int(ENOLCK) << true << false;
    QTest::newRow("EOPNOTSUPP") << int(EOPNOTSUPP) << true << false;
    QTest::newRow("EINVAL") << int(EINVAL) << true << false;
    QTest::newRow("ENOSYS") << int(ENOSYS) << true << false;
}

void TestFileSystem::flockAnswers() {
    QFETCH(int, Answer);
    QFETCH(bool, ReaderOpens);
    QFETCH(bool, WriterLocks);
    TestUtil::TFsSeam Seam;
    Seam.Flock = Answer == -1 ? TestUtil::TFsSeam::kNfs : Answer;
    TExclusiveFile Reader = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadOnly);
    QCOMPARE(Reader.IsOpen(), ReaderOpens);
    QVERIFY(!Reader.Locked());
    if (!ReaderOpens) {
        QCOMPARE(Reader.LastError(), ErrorOf(EWOULDBLOCK));
        QCOMPARE(Reader.Error(), TCause::InUse);
        return;
    }
    char Data[4] = {};
    QCOMPARE(Reader.ReadAt(0, Data, 4), 4);
    Reader.Close();

    TExclusiveFile Writer = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite);
    QVERIFY(Writer.IsOpen());
    QCOMPARE(Writer.Locked(), WriterLocks);
    QVERIFY(Writer.WriteAt(4, "TAIL", 4));
    Writer.Close();
    QCOMPARE(TestUtil::ReadAll(P("file.mp3")), QByteArray("dataTAIL"));
}

// A lock that is busy for a moment is tried again within the wait given; a
// lock that stays busy is reported as in use once the wait is over.
void TestFileSystem::busyLockIsWaitedFor_data() {
    QTest::addColumn<int>("Busy");  // refusals before the lock is free; -1: held for good
    QTest::addColumn<int>("WaitMs");
    QTest::addColumn<bool>("Opens");
    QTest::newRow("busy twice, waited for") << 2 << 100 << true;
    QTest::newRow("busy twice, no wait") << 2 << 0 << false;
    QTest::newRow("held for good") << -1 << 100 << false;
}

void TestFileSystem::busyLockIsWaitedFor() {
    QFETCH(int, Busy);
    QFETCH(int, WaitMs);
    QFETCH(bool, Opens);
    std::unique_ptr<TForeignLock> Held;
    if (Busy < 0) {
        Held = std::make_unique<TForeignLock>(P("file.mp3"));
        QVERIFY(Held->Locked);
    }
    TestUtil::TFsSeam Seam;
    for (auto Mode : {TExclusiveFile::ReadOnly, TExclusiveFile::ReadWrite}) {
        Seam.Flocks = 0;
        Seam.FlockBusy = std::max(Busy, 0);
        TExclusiveFile F = TExclusiveFile::Open(P("file.mp3"), Mode, WaitMs);
        QCOMPARE(F.IsOpen(), Opens);
        if (Opens) {
            QVERIFY(F.Locked());
            QCOMPARE(F.SizeAtOpen(), qint64(4));
            QCOMPARE(Seam.Flocks, Busy + 1);
        } else {
            QCOMPARE(F.LastError(), ErrorOf(EWOULDBLOCK));
            QCOMPARE(Seam.Flocks > 1, WaitMs > 0);
        }
    }
}

// The cause of a file reported in use with nothing else touching it: a
// program that starts another lends the child its open files from the fork
// until the child starts its program (close on exec closes them only then),
// and a lock belongs to the open file, not to whoever opened it. A file this
// program has just closed is still locked by such a child for that moment.
void TestFileSystem::lockLentToAChildIsWaitedFor() {
    int Go[2] = {-1, -1};
    QVERIFY(::pipe2(Go, O_CLOEXEC) == 0);
    TExclusiveFile Mine = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite);
    QVERIFY(Mine.Locked());
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Go[1]);
        char C = 0;
        [[maybe_unused]] const ssize_t N = ::read(Go[0], &C, 1);  // until told (or the end)
        ::_exit(0);
    }
    QVERIFY(Child > 0);
    ::close(Go[0]);
    // Whatever happens below, the child is let go and waited for.
    struct TRelease {
        int Fd;
        pid_t Pid;
        ~TRelease() {
            if (Fd >= 0) {
                ::close(Fd);
            }
            ::waitpid(Pid, nullptr, 0);
        }
    } Release{Go[1], Child};
    Mine.Close();
    QCOMPARE(TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite).Error(), TCause::InUse);
    ::close(Release.Fd);  // the child goes on, as it would start its program
    Release.Fd = -1;
    // A generous wait here: the point is that the lock comes free, not how soon.
    TExclusiveFile Again = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite, 10000);
    QVERIFY(Again.IsOpen());
    QVERIFY(Again.Locked());
}

// A path longer than PATH_MAX is reached folder by folder: every operation of
// the layer works on it.
void TestFileSystem::longPaths() {
    TestUtil::TDeepFolder Deep(Dir->path());
    const QString Folder = DecodeName(Deep.RawPath());
    const QString Path = DecodeName(Deep.Put("song.mp3", "data"));
    QVERIFY(EncodeName(Path).size() > PATH_MAX);
    QVERIFY(DirectoryExists(Folder));
    QVERIFY(DirectoryExists(Folder + QLatin1Char('/')));
    QCOMPARE(PathKind(Path), TPathKind::RegularFile);
    QCOMPARE(FileSize(Path), 4);
    QVERIFY(SameFile(Path, Folder + QStringLiteral("/./song.mp3")));

    {
        TExclusiveFile F = TExclusiveFile::Open(Path, TExclusiveFile::ReadWrite);
        QVERIFY(F.IsOpen());
        QVERIFY(F.Locked());
        QVERIFY(F.WriteAt(4, "TAIL", 4));
    }
    QCOMPARE(Deep.Get("song.mp3"), QByteArray("dataTAIL"));

    QVERIFY(SetReadOnly(Path, true));
    QVERIFY(IsReadOnly(Path));
    {
        TReadOnlyLift Lift(Path);
        QVERIFY(Lift.WasReadOnly());
        QVERIFY(!IsReadOnly(Path));
    }
    QVERIFY(IsReadOnly(Path));

    Deep.Forget("moved.mp3");
    Deep.Forget("saved.txt");
    const QString Moved = Folder + QStringLiteral("/moved.mp3");
    QVERIFY(RenameNoReplace(Path, Moved));
    QCOMPARE(PathKind(Path), TPathKind::Missing);
    QVERIFY(SaveFileAtomically(Folder + QStringLiteral("/saved.txt"), "saved"));
    QCOMPARE(Deep.Get("saved.txt"), QByteArray("saved"));
    QVERIFY(DeleteFile(Moved));
    QCOMPARE(PathKind(Moved), TPathKind::Missing);

    // A single name longer than the file system takes stays refused.
    TError Error;
    QVERIFY(!SaveFileAtomically(Folder + QLatin1Char('/') + QString(300, QLatin1Char('n')), "x",
                                &Error));
    QCOMPARE(Error.Cause, TCause::PathTooLong);
    QCOMPARE(TExclusiveFile::Open(Folder + QLatin1Char('/') + QString(300, QLatin1Char('n')),
                                  TExclusiveFile::ReadOnly)
                 .Error(),
             TCause::PathTooLong);
}

// Where the file system refuses RENAME_NOREPLACE (FUSE mounts such as
// ntfs-3g), a hard link and an unlink; where it has no hard links either
// (FAT, exFAT, some SMB and FUSE mounts), a look and a plain rename. Either
// way an existing file is never replaced, and a change of letter case works.
void TestFileSystem::renameWithoutNoReplace_data() {
    QTest::addColumn<int>("FlagsAnswer");
    QTest::addColumn<int>("LinkAnswer");
    QTest::newRow("no flag, hard links") << int(EINVAL) << 0;
    QTest::newRow("no flag, no hard links (EPERM)") << int(EINVAL) << int(EPERM);
    QTest::newRow("no flag, no hard links (EOPNOTSUPP)") << int(EINVAL) << int(EOPNOTSUPP);
    QTest::newRow("no renameat2 at all") << int(ENOSYS) << int(EPERM);
}

void TestFileSystem::renameWithoutNoReplace() {
    QFETCH(int, FlagsAnswer);
    QFETCH(int, LinkAnswer);
    TestUtil::TFsSeam Seam;
    Seam.RenameFlags = FlagsAnswer;
    Seam.Link = LinkAnswer;
    QVERIFY(TestUtil::WriteAll(P("other.mp3"), "other"));

    TError Error;
    QVERIFY(!RenameNoReplace(P("file.mp3"), P("other.mp3"), &Error));
    QCOMPARE(Error.Cause, TCause::Exists);
    QVERIFY(!RenameNoReplace(P("file.mp3"), P("link.mp3"), &Error));
    QCOMPARE(TestUtil::ReadAll(P("other.mp3")), QByteArray("other"));

    QVERIFY(RenameNoReplace(P("file.mp3"), P("new.mp3"), &Error));
    QVERIFY(RenameNoReplace(P("new.mp3"), P("NEW.mp3"), &Error));
    QCOMPARE(TestUtil::ReadAll(P("NEW.mp3")), QByteArray("data"));
    QVERIFY(!NamesIn(Dir->path()).contains("new.mp3"));
    QVERIFY(!NamesIn(Dir->path()).contains("file.mp3"));
}

void TestFileSystem::saveFileAtomically() {
    const QString Path = P("list.txt");
    QVERIFY(SaveFileAtomically(Path, "first"));
    QCOMPARE(TestUtil::ReadAll(Path), QByteArray("first"));
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    QCOMPARE(ModeOf(Path), 0666u & ~unsigned(Mask));

    // A replaced file keeps its mode; a link is followed, not replaced.
    QCOMPARE(::chmod(Native(Path).constData(), 0640), 0);
    QCOMPARE(::symlink("list.txt", Native(P("list-link.txt")).constData()), 0);
    QVERIFY(SaveFileAtomically(P("list-link.txt"), QByteArray()));
    QCOMPARE(TestUtil::ReadAll(Path), QByteArray());
    QCOMPARE(ModeOf(Path), 0640u);
    QVERIFY(QFileInfo(P("list-link.txt")).isSymLink());

    // Nothing but the file is left in the folder.
    const QStringList Before = NamesIn(Dir->path());
    QVERIFY(SaveFileAtomically(Path, QByteArray(100000, 'x')));
    QCOMPARE(TestUtil::ReadAll(Path).size(), 100000);
    QCOMPARE(NamesIn(Dir->path()), Before);
}

// A full disk, a quota, a share that fails the sync or the rename: the old
// file stays as it was, no temporary file is left, and the cause is told.
void TestFileSystem::saveFileAtomicallyKeepsTheOldFile_data() {
    QTest::addColumn<QString>("Failing");
    QTest::addColumn<int>("Answer");
    QTest::addColumn<qint64>("Room");
    QTest::addColumn<Fs::TCause>("Cause");
    QTest::newRow("disk full at once") << "write" << int(ENOSPC) << 0LL << TCause::NoSpace;
    QTest::newRow("disk full part-way") << "write" << int(ENOSPC) << 5000LL << TCause::NoSpace;
    QTest::newRow("quota used up") << "write" << int(EDQUOT) << 100LL << TCause::NoSpace;
    QTest::newRow("sync fails") << "fsync" << int(EIO) << 0LL << TCause::Other;
    QTest::newRow("share full at sync") << "fsync" << int(ENOSPC) << 0LL << TCause::NoSpace;
    QTest::newRow("rename refused") << "rename" << int(EACCES) << 0LL << TCause::Denied;
}

void TestFileSystem::saveFileAtomicallyKeepsTheOldFile() {
    QFETCH(QString, Failing);
    QFETCH(int, Answer);
    QFETCH(qint64, Room);
    QFETCH(Fs::TCause, Cause);
    const QString Path = P("list.txt");
    QVERIFY(TestUtil::WriteAll(Path, "old list\r\n"));
    const QStringList Before = NamesIn(Dir->path());
    TestUtil::TFsSeam Seam;
    (Failing == "write" ? Seam.Write : Failing == "fsync" ? Seam.FSync : Seam.PlainRename) = Answer;
    Seam.WriteRoom = Room;
    TError Error;
    QVERIFY(!SaveFileAtomically(Path, QByteArray(20000, 'n'), &Error));
    QCOMPARE(Error, (TError{Cause, Answer}));
    QCOMPARE(TestUtil::ReadAll(Path), QByteArray("old list\r\n"));
    QCOMPARE(NamesIn(Dir->path()), Before);
}

void TestFileSystem::errorTexts_data() {
    QTest::addColumn<int>("Errno");
    QTest::addColumn<Fs::TCause>("Cause");
    QTest::addColumn<QString>("Russian");
    QTest::addColumn<QString>("English");
    QTest::newRow("ENOSPC") << int(ENOSPC) << TCause::NoSpace << "Нет места на диске"
                            << "no space left on the device";
    QTest::newRow("EDQUOT") << int(EDQUOT) << TCause::NoSpace << "Нет места на диске"
                            << "no space left on the device";
    QTest::newRow("EROFS") << int(EROFS) << TCause::ReadOnlyFs
                           << "Файловая система доступна только для чтения"
                           << "read-only file system";
    QTest::newRow("ENAMETOOLONG") << int(ENAMETOOLONG) << TCause::PathTooLong
                                  << "Слишком длинное имя или путь"
                                  << "name or path too long";
    QTest::newRow("EWOULDBLOCK") << int(EWOULDBLOCK) << TCause::InUse
                                 << "Файл занят другой программой"
                                 << "in use by another program";
    QTest::newRow("EACCES") << int(EACCES) << TCause::Denied << "Нет доступа"
                            << "permission denied";
    QTest::newRow("EPERM") << int(EPERM) << TCause::Denied << "Нет доступа"
                           << "permission denied";
    QTest::newRow("EEXIST") << int(EEXIST) << TCause::Exists << "Файл с таким именем уже существует"
                            << "a file of that name exists already";
    QTest::newRow("ENOENT") << int(ENOENT) << TCause::NotFound << "Файл не существует"
                            << "no such file";
    QTest::newRow("EISDIR") << int(EISDIR) << TCause::IsFolder << "Это папка, а не файл"
                            << "is a folder, not a file";
    QTest::newRow("EIO") << int(EIO) << TCause::Other << "Ошибка ввода-вывода"
                         << "Input/output error";
    QTest::newRow("no Russian text")
        << int(EDOM) << TCause::Other << "Numerical argument out of domain"
        << "Numerical argument out of domain";
}

void TestFileSystem::errorTexts() {
    QFETCH(int, Errno);
    QFETCH(Fs::TCause, Cause);
    QFETCH(QString, Russian);
    QFETCH(QString, English);
    QCOMPARE(CauseOf(Errno), Cause);
    QCOMPARE(CauseText(ErrorOf(Errno)), Russian);
    QCOMPARE(ErrnoText(Errno), Russian);
    QCOMPARE(CauseTextEnglish(ErrorOf(Errno)), English);
    QCOMPARE(CauseText(TError{}), QString());
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
