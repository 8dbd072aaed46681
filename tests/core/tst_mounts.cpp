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

QTEST_GUILESS_MAIN(TestMounts)
#include "tst_mounts.moc"
