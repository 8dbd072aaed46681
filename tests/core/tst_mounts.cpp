// Tags and files on real file systems that behave unlike a local ext4 disk:
// a full disk, a read-only mount, and NTFS through ntfs-3g looking names up
// without regard to letter case. Each test mounts its own scratch file system
// and needs root; it skips with the reason otherwise.

#include "filesystem.h"
#include "genres.h"
#include "mountutil.h"
#include "renaming.h"
#include "tagstore.h"
#include "testutil.h"

#include <QTest>

#include <cstdio>
#include <optional>

using TestUtil::ReadAll;

namespace {

TSongInfo NewSong() {
    TSongInfo S;
    S.Title.setText("New title");
    S.Track = 7;
    return S;
}

// A file without a tag that fills its last block exactly: a tag appended to
// it needs a block of its own.
const QByteArray kBlockSizedAudio(8192, '\xFF');

// Audio of AudioBytes bytes and an ID3v1 tag titled Title.
QByteArray TaggedBytes(const QByteArray& Title, int AudioBytes) {
    QByteArray Tag(128, '\0');
    Tag.replace(0, 3, "TAG");
    Tag.replace(3, Title.size(), Title);
    Tag[127] = char(17);
    return QByteArray(AudioBytes, '\xAA') + Tag;
}

QStringList NamesIn(const QString& Folder) {
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class TestMounts : public QObject {
    Q_OBJECT
  private slots:
    void fullDisk();
    void readOnlyMount();
    void caseInsensitiveNtfs();
    void readsSeeTheFileAsItIsNow_data();
    void readsSeeTheFileAsItIsNow();

  private:
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store{Genres, NoPlayer};
};

// No free block: a new tag and a saved file fail with "no space left" and
// leave everything as it was; a tag rewritten in place needs no block and is
// written.
void TestMounts::fullDisk() {
    TestUtil::TScratchMount M;
    SKIP_UNLESS_MOUNTED(M.MountTmpfs(QStringLiteral("size=64k")));
    const QString Bare = M.FilePath(QStringLiteral("bare.mp3"));
    const QString Tagged = M.FilePath(QStringLiteral("tagged.mp3"));
    const QString List = M.FilePath(QStringLiteral("ReplF.txt"));
    QVERIFY(TestUtil::WriteAll(Bare, kBlockSizedAudio));
    QVERIFY(TestUtil::CopyFixtureTo(QStringLiteral("tagged.mp3"), Tagged));
    QVERIFY(TestUtil::WriteAll(List, "old\r\n"));
    QVERIFY(M.Fill());
    const QStringList Names = NamesIn(M.Path());

    Fs::TError Why;
    QVERIFY(!Store.WriteSongInfo(Bare, NewSong(), &Why));
    QCOMPARE(Why, Fs::ErrorOf(ENOSPC));
    QCOMPARE(ReadAll(Bare), kBlockSizedAudio);
    QCOMPARE(Store.WriteSongFields(Bare, NewSong(), TFieldMask::All(), &Why),
             TWriteResult::WriteFailed);
    QCOMPARE(Why.Cause, Fs::TCause::NoSpace);

    QVERIFY(Store.WriteSongInfo(Tagged, NewSong()));
    QCOMPARE(int(Store.ReadSongInfo(Tagged).Track), 7);

    QVERIFY(!Fs::SaveFileAtomically(List, QByteArray(10000, 'x'), &Why));
    QCOMPARE(Why.Cause, Fs::TCause::NoSpace);
    QCOMPARE(ReadAll(List), QByteArray("old\r\n"));
    QCOMPARE(NamesIn(M.Path()), Names);
}

// A file system mounted read-only: tags are read; every change is refused
// with "read-only file system", also for a read-only file, whose permission
// is not what stands in the way.
void TestMounts::readOnlyMount() {
    TestUtil::TScratchMount M;
    SKIP_UNLESS_MOUNTED(M.MountTmpfs(QStringLiteral("size=1m")));
    const QString Path = M.FilePath(QStringLiteral("song.mp3"));
    const QString Locked = M.FilePath(QStringLiteral("locked.mp3"));
    QVERIFY(TestUtil::CopyFixtureTo(QStringLiteral("tagged.mp3"), Path));
    QVERIFY(TestUtil::CopyFixtureTo(QStringLiteral("tagged.mp3"), Locked));
    QVERIFY(Fs::SetReadOnly(Locked, true));
    SKIP_UNLESS_MOUNTED(M.Remount(QStringLiteral("remount,ro")));
    const QByteArray Before = ReadAll(Path);

    QCOMPARE(int(Store.ReadSongInfo(Path).Status), int(ssTagRead));
    const Fs::TError ReadOnly = Fs::ErrorOf(EROFS);
    for (const QString& File : {Path, Locked}) {
        Fs::TError Why;
        QVERIFY(!Store.WriteSongInfo(File, NewSong(), &Why));
        QCOMPARE(Why, ReadOnly);
        QVERIFY(!Store.RemoveTag(File, &Why));
        QCOMPARE(Why, ReadOnly);
        QVERIFY(!Fs::RenameNoReplace(File, File + QStringLiteral(".new"), &Why));
        QCOMPARE(Why, ReadOnly);
        QVERIFY(!Fs::DeleteFile(File, &Why));
        QCOMPARE(Why, ReadOnly);
    }
    Fs::TError Why;
    QVERIFY(!Fs::SaveFileAtomically(M.FilePath(QStringLiteral("ReplF.txt")), "x", &Why));
    QCOMPARE(Why, ReadOnly);
    QCOMPARE(ReadAll(Path), Before);
}

// NTFS through lowntfs-3g with ignore_case, as Windows sees it: "song.mp3"
// and "SONG.mp3" name one file. A change of letter case only renames it; a
// new name that another file bears in any case is refused and that file is
// kept. Mounted again case-sensitively, the disk holds exactly the names the
// renames gave, and nothing else.
void TestMounts::caseInsensitiveNtfs() {
    TestUtil::TScratchMount M;
    SKIP_UNLESS_MOUNTED(M.MountNtfs(true));
    const QString Song = M.FilePath(QStringLiteral("Song.mp3"));
    const QString Other = M.FilePath(QStringLiteral("Other.mp3"));
    QVERIFY(TestUtil::CopyFixtureTo(QStringLiteral("tagged.mp3"), Song));
    QVERIFY(TestUtil::WriteAll(Other, "other"));
    QVERIFY(Fs::SameFile(Song, M.FilePath(QStringLiteral("SONG.MP3"))));  // it does ignore case

    Fs::TError Why;
    QVERIFY2(Fs::RenameNoReplace(Song, M.FilePath(QStringLiteral("SONG.mp3")), &Why),
             qPrintable(Fs::CauseTextEnglish(Why)));
    QVERIFY(!Fs::RenameNoReplace(M.FilePath(QStringLiteral("SONG.mp3")),
                                 M.FilePath(QStringLiteral("OTHER.MP3")), &Why));
    QCOMPARE(Why.Cause, Fs::TCause::Exists);
    TRenameResult R =
        RenameInFolder(M.FilePath(QStringLiteral("SONG.mp3")), QStringLiteral("other.mp3"));
    QCOMPARE(R.Outcome, TRenameOutcome::TargetExists);
    // The mount lists every name in small letters, so the rename is made
    // and said to be listed otherwise; the disk keeps the new spelling.
    R = RenameInFolder(M.FilePath(QStringLiteral("SONG.mp3")), QStringLiteral("song.MP3"));
    QCOMPARE(R.Outcome, TRenameOutcome::CaseNotKept);
    QVERIFY(R.Ok());
    QCOMPARE(QFileInfo(R.NewPath).fileName(), QStringLiteral("song.mp3"));
    QVERIFY(Store.WriteSongInfo(M.FilePath(QStringLiteral("song.mp3")), NewSong()));
    QCOMPARE(ReadAll(Other), QByteArray("other"));

    SKIP_UNLESS_MOUNTED(M.RemountNtfs(false));
    QCOMPARE(NamesIn(M.Path()), (QStringList{"Other.mp3", "song.MP3"}));
    QCOMPARE(int(Store.ReadSongInfo(M.FilePath(QStringLiteral("song.MP3"))).Track), 7);
    QCOMPARE(ReadAll(M.FilePath(QStringLiteral("Other.mp3"))), QByteArray("other"));
}

void TestMounts::readsSeeTheFileAsItIsNow_data() {
    QTest::addColumn<QString>("Mount");
    QTest::addColumn<QString>("Change");  // made between two reads of song.mp3
    QTest::addColumn<int>("Status");
    QTest::addColumn<QString>("Title");
    QTest::addColumn<qint64>("Size");
    for (const char* Mount : {"ntfs", "overlay"}) {
        const QByteArray On = QByteArray(" on ") + Mount;
        QTest::newRow("unchanged" + On)
            << Mount << "" << int(ssTagRead) << "Before" << qint64(1128);
        QTest::newRow("written anew" + On)
            << Mount << "anew" << int(ssTagRead) << "After" << qint64(3128);
        QTest::newRow("grown in place" + On)
            << Mount << "grown" << int(ssTagRead) << "After" << qint64(5128);
        QTest::newRow("cut short in place" + On)
            << Mount << "cut" << int(ssNoTag) << "" << qint64(100);
        QTest::newRow("removed" + On) << Mount << "removed" << int(ssNotFound) << "" << qint64(0);
        QTest::newRow("a folder now" + On)
            << Mount << "folder" << int(ssNotFound) << "" << qint64(0);
    }
}

// A reader takes the size from its look where that look is exact without a
// refresh, and on a FUSE file system (NTFS through lowntfs-3g) the look and
// the open through one lookup once it knows the mount; elsewhere (an overlay,
// a type it does not know) from the file opened. Either way each read sees
// the file as the path names it at that moment, however it changed since the
// read before, and its size and tag agree with a plain look and the file's
// bytes.
void TestMounts::readsSeeTheFileAsItIsNow() {
    QFETCH(QString, Mount);
    QFETCH(QString, Change);
    QFETCH(int, Status);
    QFETCH(QString, Title);
    QFETCH(qint64, Size);
    TestUtil::TScratchMount M;
    SKIP_UNLESS_MOUNTED(Mount == QLatin1String("ntfs") ? M.MountNtfs(false) : M.MountOverlay());
    const QString Song = M.FilePath(QStringLiteral("song.mp3"));
    const QString Other = M.FilePath(QStringLiteral("other.mp3"));
    QVERIFY(TestUtil::WriteAll(Song, TaggedBytes("Before", 1000)));
    QVERIFY(TestUtil::WriteAll(Other, TaggedBytes("Other", 2000)));
    // The first reads learn the mount; the next ones go the short way.
    QCOMPARE(Store.ReadSongInfo(Other).Title.text(), QByteArray("Other"));
    TSongInfo First;
    TReadFacts Facts;
    Store.ReadSongInfo(Song, First, nullptr, &Facts);
    QCOMPARE(First.Title.text(), QByteArray("Before"));
    QCOMPARE(Facts.Size, qint64(1128));

    if (Change == QLatin1String("anew")) {
        const QString New = M.FilePath(QStringLiteral("new.mp3"));
        QVERIFY(TestUtil::WriteAll(New, TaggedBytes("After", 3000)));
        QVERIFY(::rename(QFile::encodeName(New).constData(), QFile::encodeName(Song).constData()) ==
                0);
    } else if (Change == QLatin1String("grown") || Change == QLatin1String("cut")) {
        const std::optional<Fs::TStat> Before = Fs::StatOf(Song);
        QFile F(Song);
        QVERIFY(F.open(QIODevice::ReadWrite));
        const QByteArray Bytes =
            Change == QLatin1String("grown") ? TaggedBytes("After", 5000) : QByteArray(100, 'x');
        QVERIFY(F.resize(0) && F.write(Bytes) == Bytes.size());
        F.close();
        QVERIFY(Before && Fs::StatOf(Song) && Fs::StatOf(Song)->SameFileAs(*Before));
    } else if (Change == QLatin1String("removed")) {
        QVERIFY(QFile::remove(Song));
    } else if (Change == QLatin1String("folder")) {
        QVERIFY(QFile::remove(Song) && QDir().mkdir(Song));
    }

    TSongInfo Again;
    Store.ReadSongInfo(Song, Again, nullptr, &Facts);
    QCOMPARE(int(Again.Status), Status);
    QCOMPARE(Again.Title.text(), Title.toLatin1());
    if (Status == ssTagRead || Status == ssNoTag) {
        QCOMPARE(Facts.Size, Size);
        const std::optional<Fs::TStat> Now = Fs::StatOf(Song);
        QVERIFY(Now && Facts.File && Now->SameFileAs(*Facts.File));
        QCOMPARE(Facts.File->Size, Now->Size);
        QCOMPARE(Facts.File->MTimeNs, Now->MTimeNs);
        // A write goes the same way and is read back.
        QVERIFY(Store.WriteSongInfo(Song, NewSong()));
        const TSongInfo Written = Store.ReadSongInfo(Song);
        QCOMPARE(Written.Title.text(), QByteArray("New title"));
        QCOMPARE(int(Written.Track), 7);
        QCOMPARE(QFileInfo(Song).size(), Status == ssTagRead ? Size : Size + 128);
    }
    // The other file, read the short way too, is still itself.
    QCOMPARE(Store.ReadSongInfo(Other).Title.text(), QByteArray("Other"));
}

QTEST_GUILESS_MAIN(TestMounts)
#include "tst_mounts.moc"
