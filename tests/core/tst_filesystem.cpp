// The file-system layer: what a path names, the exclusive open (never blocking
// on a FIFO, refusing a file another holder locked), the read-only lift, and
// renaming that never replaces.

#include "filesystem.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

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

}  // namespace

Q_DECLARE_METATYPE(Fs::TPathKind)
Q_DECLARE_METATYPE(Fs::TOpenError)

class TestFileSystem : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void namesRoundTrip_data();
    void namesRoundTrip();
    void pathKindAndOpen_data();
    void pathKindAndOpen();
    void lockedFileCannotBeOpened();
    void secondOpenInTheSameProgramIsRefused();
    void unreadableFileIsDenied();
    void readWriteTruncate();
    void readOnlyLiftRestoresExactMode_data();
    void readOnlyLiftRestoresExactMode();
    void setReadOnly();
    void renameNeverReplaces();
    void renameLetterCase_data();
    void renameLetterCase();
    void renameAndDeleteReportSystemText();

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
    QTest::addColumn<Fs::TOpenError>("OpenError");
    QTest::newRow("regular file") << "file.mp3" << TPathKind::RegularFile << TOpenError::None;
    QTest::newRow("link to a file") << "link.mp3" << TPathKind::RegularFile << TOpenError::None;
    QTest::newRow("folder") << "folder.mp3" << TPathKind::Directory << TOpenError::NotFound;
    QTest::newRow("FIFO, never blocks") << "x.mp3" << TPathKind::Other << TOpenError::NotRegular;
    QTest::newRow("dangling link") << "dangling.mp3" << TPathKind::Missing << TOpenError::NotFound;
    QTest::newRow("missing") << "none.mp3" << TPathKind::Missing << TOpenError::NotFound;
    QTest::newRow("empty path") << "" << TPathKind::Missing << TOpenError::NotFound;
}

void TestFileSystem::pathKindAndOpen() {
    QFETCH(QString, Name);
    QFETCH(Fs::TPathKind, Kind);
    QFETCH(Fs::TOpenError, OpenError);
    const QString Path = Name.isEmpty() ? QString() : P(Name);
    QCOMPARE(PathKind(Path), Kind);
    QCOMPARE(FileExists(Path), Kind == TPathKind::RegularFile);
    QCOMPARE(DirectoryExists(Path), Kind == TPathKind::Directory);
    for (auto Mode : {TExclusiveFile::ReadOnly, TExclusiveFile::ReadWrite}) {
        TExclusiveFile F = TExclusiveFile::Open(Path, Mode);
        QCOMPARE(F.Error(), OpenError);
        QCOMPARE(F.IsOpen(), OpenError == TOpenError::None);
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
            QCOMPARE(F.Error(), TOpenError::Locked);
            QCOMPARE(F.ErrorCode(), EWOULDBLOCK);
        }
    }
    QVERIFY(TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadWrite).IsOpen());
}

void TestFileSystem::secondOpenInTheSameProgramIsRefused() {
    TExclusiveFile First = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadOnly);
    QVERIFY(First.IsOpen());
    QCOMPARE(TExclusiveFile::Open(P("link.mp3"), TExclusiveFile::ReadOnly).Error(),
             TOpenError::Locked);
    TExclusiveFile Moved = std::move(First);
    QVERIFY(!First.IsOpen());
    QVERIFY(Moved.IsOpen());
    Moved.Close();
    QVERIFY(TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadOnly).IsOpen());
}

void TestFileSystem::unreadableFileIsDenied() {
    if (::getuid() == 0) {
        QSKIP("root reads files whatever their permissions");
    }
    QCOMPARE(::chmod(Native(P("file.mp3")).constData(), 0), 0);
    TExclusiveFile F = TExclusiveFile::Open(P("file.mp3"), TExclusiveFile::ReadOnly);
    QCOMPARE(F.Error(), TOpenError::Denied);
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
    QString Error;
    QVERIFY(!RenameNoReplace(P("file.mp3"), P("other.mp3"), &Error));
    QCOMPARE(Error, QStringLiteral("File exists"));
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
    QString Error;
    QVERIFY2(RenameNoReplace(P(From), P(To), &Error), qPrintable(Error));
    QCOMPARE(TestUtil::ReadAll(P(To)), QByteArray("song"));
    QVERIFY(!QDir(Dir->path()).entryList(QDir::Files).contains(From));
}

void TestFileSystem::renameAndDeleteReportSystemText() {
    QString Error;
    QVERIFY(!RenameNoReplace(P("none.mp3"), P("new.mp3"), &Error));
    QCOMPARE(Error, QStringLiteral("No such file or directory"));
    QVERIFY(DeleteFile(P("file.mp3"), &Error));
    QVERIFY(!FileExists(P("file.mp3")));
    QVERIFY(!DeleteFile(P("file.mp3"), &Error));
    QCOMPARE(Error, QStringLiteral("No such file or directory"));
    QCOMPARE(SystemErrorText(EEXIST), QStringLiteral("File exists"));
    QCOMPARE(SystemErrorText(EACCES), QStringLiteral("Permission denied"));
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
