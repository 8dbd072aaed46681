// The ID3v2 tag beside the ID3v1 tag, written: the seven fields through the
// tag store's writers under each mode, every other frame and the audio kept,
// the file left as it was when a rewrite fails, and the two tags brought in
// line either way.

#include "id3v2case.h"
#include "id3v2file.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Id3v2Case;
using namespace Id3v2Util;
using TestUtil::ReadAll;
using TestUtil::WriteAll;

Q_DECLARE_METATYPE(TId3v2Mode)

namespace {

// The permission bits of each file renamed over a name, taken as the rename
// is made (through the file-system layer's seam).
QList<unsigned> ModesAtRename;
int RecordingRenameAt2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
    struct stat St {};
    if (::fstatat(FromDir, From, &St, AT_SYMLINK_NOFOLLOW) == 0) {
        ModesAtRename.append(St.st_mode & 07777);
    }
    return Flags == 0 ? ::renameat(FromDir, From, ToDir, To)
                      : int(::syscall(SYS_renameat2, FromDir, From, ToDir, To, Flags));
}

// Opens as an ordinary user's open does, also for root: a file without its
// owner's write permission refuses to be opened for writing.
int UserOpenAt(int Dir, const char* Name, int Flags, mode_t Mode) {
    struct stat St {};
    if ((Flags & O_ACCMODE) != O_RDONLY && ::fstatat(Dir, Name, &St, 0) == 0 &&
        S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR)) {
        errno = EACCES;
        return -1;
    }
    return ::openat(Dir, Name, Flags, Mode);
}

ino_t Inode(const QString& Path) {
    struct stat St {};
    return ::stat(QFile::encodeName(Path).constData(), &St) == 0 ? St.st_ino : 0;
}

// A tag in the common shapes: picture, lyrics, replay gain, an iTunNORM
// comment and the user's comment, and (in 2.3) an RVAD frame.
QList<TRawFrame> RichFrames(int Version, const QByteArray& TitlePayload) {
    QList<TRawFrame> F{
        {"TIT2", TitlePayload},
        {"TPE1", Utf16Text(u"Группа"_qs)},
        {"APIC", QByteArray("\0image/png\0\x03\0", 13) + QByteArray(300, '\x89')},
        {"USLT", QByteArray("\x01rus\xFF\xFE\0\0\xFF\xFE", 10) +
                     QByteArray(reinterpret_cast<const char*>(u"Слова"), 10)},
        {"TXXX", QByteArray("\0REPLAYGAIN_TRACK_GAIN\0-6.50 dB", 31)},
        {"COMM", CommPayload('\0', "eng", "iTunNORM", " 0000012A")},
    };
    if (Version == 3) {
        F.append({"RVAD", QByteArray("\x03\x10\x00\x10\x00\x20", 6)});
    }
    return F;
}

}  // namespace

class TestId3v2Write : public QObject, public Id3v2Case::TId3v2Case {
    Q_OBJECT
  private slots:
    void initTestCase() { InitCase(); }
    void init() { InitEach(); }
    void writersFollowMode_data();
    void writersFollowMode();
    void otherFramesKept_data();
    void otherFramesKept();
    void longerTextKept();
    void fillWritesOnlyItsFields();
    void removeTagLeavesId3v2();
    void unreadableTagLeftAlone();
    void causeOfALeftTag_data();
    void causeOfALeftTag();
    void panelFillsANewSlotFromId3v2();
    void untouchedTagRendersTheSameBytes_data();
    void untouchedTagRendersTheSameBytes();
    void rewriteKeepsModeOwnerAttributes();
    void rewriteThroughLinks();
    void heldFileHandedOver();
    void failedRewriteLeavesFile();
    void fullDiskLeavesFile();
    void syncCreatesAndRepairs_data();
    void syncCreatesAndRepairs();
    void slotFromId3v2_data();
    void slotFromId3v2();
};

void TestId3v2Write::writersFollowMode_data() {
    QTest::addColumn<QByteArray>("Tag");
    QTest::addColumn<TId3v2Mode>("Mode");
    QTest::addColumn<int>("Version");        // of the tag after the write; 0: none
    QTest::addColumn<bool>("TitleWritten");  // the ID3v2 title is the new one
    QTest::addColumn<bool>("InPlace");       // the same inode afterwards

    const QByteArray Padded = RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 256);
    const QByteArray Tight = RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0);
    const QByteArray V24 = RawTag(4, {{"TIT2", Utf8Text(u"Песня"_qs)}}, 256);
    const QByteArray Latin = RawTag(3, {{"TIT2", Latin1Text(W(u"Песня"_qs))}}, 256);
    for (const auto& [Name, Mode] :
         {std::pair{"never", TId3v2Mode::Never}, std::pair{"update", TId3v2Mode::Update},
          std::pair{"always", TId3v2Mode::Always}}) {
        const bool Writes = Mode != TId3v2Mode::Never;
        QTest::addRow("v1 only, %s", Name)
            << QByteArray() << Mode << (Mode == TId3v2Mode::Always ? 3 : 0)
            << (Mode == TId3v2Mode::Always) << (Mode != TId3v2Mode::Always);
        QTest::addRow("2.3 padded, %s", Name) << Padded << Mode << 3 << Writes << true;
        QTest::addRow("2.3 no padding, %s", Name) << Tight << Mode << 3 << Writes << !Writes;
        QTest::addRow("2.4, %s", Name) << V24 << Mode << 4 << Writes << true;
        QTest::addRow("Latin-1 Cyrillic, %s", Name) << Latin << Mode << 3 << Writes << true;
    }
}

// Every writer of the tag store follows the mode; the audio never changes.
void TestId3v2Write::writersFollowMode() {
    QFETCH(QByteArray, Tag);
    QFETCH(TId3v2Mode, Mode);
    QFETCH(int, Version);
    QFETCH(bool, TitleWritten);
    QFETCH(bool, InPlace);
    const QString NewTitle = u"Новая песня"_qs;

    for (int Writer = 0; Writer < 3; ++Writer) {
        init();
        Store->SetId3v2Options({Mode, 3});
        const QString Path = WithTag("w.mp3", Tag);
        const ino_t Before = Inode(Path);
        TSongInfo Song = Store->ReadSongInfo(Path);
        switch (Writer) {
            case 0:  // the tag panel's update
                Song.Title.setText(W(NewTitle));
                QVERIFY(Store->WriteSongInfo(Path, Song));
                break;
            case 1: {  // the batch fill and melvarin-cli set
                TFieldMask Mask;
                Mask.Title = true;
                Song.Title.setText(W(NewTitle));
                QCOMPARE(Store->WriteSongFields(Path, Song, Mask), TWriteResult::Written);
                break;
            }
            case 2: {  // the trim: the slot's title had blanks around it
                QByteArray Data = ReadAll(Path);
                Data.replace(Data.size() - 125, 30,
                             (W(u"  "_qs + NewTitle + u" "_qs) + QByteArray(30, '\0')).left(30));
                QVERIFY(WriteAll(Path, Data));
                TSongInfo Read;
                QCOMPARE(Store->RewriteTrimmed(Path, Read), TRewriteResult::Written);
                break;
            }
        }
        const QByteArray Data = ReadAll(Path);
        QCOMPARE(Store->ReadSongInfo(Path).Title.text(), W(NewTitle));
        QCOMPARE(Audio(Data), AudioBytes);
        const TId3v2Info Info = Read(Path);
        QCOMPARE(int(Info.Version), Version);
        QCOMPARE(Info.Title == NewTitle, TitleWritten);
        if (TitleWritten) {
            // Unicode text: UTF-16 in 2.3, UTF-8 in 2.4; never the blanks.
            QCOMPARE(Frames(Data)["TIT2"].value(0).at(0), Version == 4 ? '\x03' : '\x01');
            QVERIFY(!Info.Latin1Cyrillic);
        }
        QCOMPARE(Inode(Path) == Before, InPlace);
        QVERIFY2(QDir(Dir->path()).entryList(QDir::Hidden | QDir::Files).size() == 1,
                 "no temporary file left");
    }
}

void TestId3v2Write::otherFramesKept_data() {
    QTest::addColumn<int>("Version");
    QTest::addColumn<int>("Padding");
    QTest::newRow("2.3 in place") << 3 << 512;
    QTest::newRow("2.3 rewritten") << 3 << 0;
    QTest::newRow("2.4 in place") << 4 << 512;
    QTest::newRow("2.4 rewritten") << 4 << 0;
}

void TestId3v2Write::otherFramesKept() {
    QFETCH(int, Version);
    QFETCH(int, Padding);
    const QByteArray Tag = RawTag(Version, RichFrames(Version, Latin1Text("Old title")), Padding);
    const QString Path = WithTag("rich.mp3", Tag);
    const auto Old = Frames(ReadAll(Path));
    TSongInfo Song = Store->ReadSongInfo(Path);
    Song.Title.setText(W(u"Новое"_qs));
    Song.Comment.setText(W(u"Мой комментарий"_qs));
    QVERIFY(Store->WriteSongInfo(Path, Song));

    const QByteArray Data = ReadAll(Path);
    const auto New = Frames(Data);
    QCOMPARE(int(Data[3]), Version);
    for (const char* Id : {"TPE1", "APIC", "USLT", "TXXX", "RVAD"}) {
        QCOMPARE(New.value(Id), Old.value(Id));
    }
    // The iTunNORM comment stays; the user's comment joins it.
    QCOMPARE(New["COMM"].size(), 2);
    QCOMPARE(New["COMM"][0], Old["COMM"][0]);
    const TId3v2Info Info = Read(Path);
    QCOMPARE(Info.Title, u"Новое"_qs);
    QCOMPARE(Info.Comment, u"Мой комментарий"_qs);
    QCOMPARE(Audio(Data), AudioBytes);
    QCOMPARE(Data.right(128), Store->RenderTag(Store->ReadSongInfo(Path)));
    // A tag that needed more room got padding for the next write.
    if (Padding == 0) {
        QVERIFY(TagSize(Data) >= TagSize(Tag) + 512);
    } else {
        QCOMPARE(TagSize(Data), TagSize(Tag));
    }
}

// A longer ID3v2 text whose start the ID3v1 slot holds is not cut to 30 bytes
// when another field is written, nor when the title is trimmed.
void TestId3v2Write::longerTextKept() {
    const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
    const QString Path = WithTag("long.mp3", RawTag(3, {{"TIT2", Utf16Text(Long)}}, 128), false);
    TSongInfo Song = Record(Long);  // the slot holds the first 30 bytes
    QVERIFY(Store->WriteSongInfo(Path, Song));
    QCOMPARE(Read(Path).Title, Long);
    Song = Store->ReadSongInfo(Path);
    Song.Artist.setText(W(u"Другая группа"_qs));
    QVERIFY(Store->WriteSongInfo(Path, Song));
    const TId3v2Info Info = Read(Path);
    QCOMPARE(Info.Title, Long);
    QCOMPARE(Info.Artist, u"Другая группа"_qs);
}

// The fill writes its chosen fields; a field it leaves alone stays in ID3v2
// even where the two tags differ.
void TestId3v2Write::fillWritesOnlyItsFields() {
    const QString Path = WithTag(
        "fill.mp3",
        RawTag(3, {{"TIT2", Utf16Text(u"Другое название"_qs)}, {"TALB", Utf16Text(u"Альбом"_qs)}},
               128));
    TSongInfo Song;
    Song.Status = ssTagRead;
    Song.Artist.setText(W(u"Группа"_qs));
    TFieldMask Mask;
    Mask.Artist = true;
    QCOMPARE(Store->WriteSongFields(Path, Song, Mask), TWriteResult::Written);
    const TId3v2Info Info = Read(Path);
    QCOMPARE(Info.Title, u"Другое название"_qs);
    QCOMPARE(Info.Artist, u"Группа"_qs);
    QCOMPARE(Info.Album, u"Альбом"_qs);
}

void TestId3v2Write::removeTagLeavesId3v2() {
    Store->SetId3v2Options({TId3v2Mode::Always, 3});
    const QByteArray Tag = RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0);
    const QString Path = WithTag("rm.mp3", Tag);
    QVERIFY(Store->RemoveTag(Path));
    const QByteArray Data = ReadAll(Path);
    QVERIFY(Data.startsWith(Tag + AudioBytes));
    QCOMPARE(Data.right(128).left(3), QByteArray("   "));
}

// A tag TagLib cannot take apart (here: cut short by the file's end) is left
// alone; the ID3v1 write goes on.
void TestId3v2Write::unreadableTagLeftAlone() {
    const QString Path = Dir->filePath("cut.mp3");
    QByteArray Data = QByteArray("ID3\x03\x00\x00", 6) + SyncSafe(100000) + "TIT2";
    Data += Slot(*Store, u"Песня"_qs);
    QVERIFY(WriteAll(Path, Data));
    QCOMPARE(int(Read(Path).State), int(TId3v2State::Unreadable));
    TSongInfo Song = Store->ReadSongInfo(Path);
    Song.Title.setText(W(u"Новая"_qs));
    QVERIFY(Store->WriteSongInfo(Path, Song));
    QCOMPARE(ReadAll(Path).left(14), Data.left(14));
    QCOMPARE(Store->SyncId3v2(Path, true, 3), TId3v2SyncResult::Unreadable);
}

// Each damaged shape: the writer leaves the ID3v2 tag byte for byte, tells
// the cause, and still writes the ID3v1 tag.
void TestId3v2Write::causeOfALeftTag_data() {
    QTest::addColumn<QByteArray>("Tag");
    QTest::addColumn<QString>("Cause");
    const QByteArray Frame =
        QByteArray("TIT2") + BigEndian(4) + QByteArray(2, '\0') + QByteArray("\0Old", 4);
    const auto Tag = [](int Version, char Flags, const QByteArray& Body) {
        return QByteArray("ID3") + char(Version) + '\0' + Flags + SyncSafe(quint32(Body.size())) +
               Body;
    };
    QTest::newRow("padding not zero")
        << Tag(3, 0, Frame + QByteArray(8, '\0') + "x" + QByteArray(3, '\0'))
        << "bytes that are not zero after its last frame (its size claims more than its "
           "frames fill)";
    QTest::newRow("not a frame") << Tag(3, 0, Frame + "ti#2" + QByteArray(12, '\0'))
                                 << "bytes that are not a frame at byte 24";
    QTest::newRow("frame too long")
        << Tag(3, 0,
               QByteArray("TIT2") + BigEndian(90) + QByteArray(2, '\0') + QByteArray("\0Old", 4))
        << "its frame TIT2 claims more bytes than the tag holds";
    QTest::newRow("extended header damaged")
        << Tag(3, 0x40, BigEndian(3) + QByteArray(2, '\0') + Frame)
        << "its extended header is damaged";
    QTest::newRow("compressed 2.2")
        << Tag(2, 0x40, QByteArray("TT2\0\0\x04\0Old", 10)) << "a compressed version 2.2 tag";
}

void TestId3v2Write::causeOfALeftTag() {
    QFETCH(QByteArray, Tag);
    QFETCH(QString, Cause);
    const QString Path = WithTag("d.mp3", Tag);
    QCOMPARE(Read(Path).Problem, Cause);
    QStringList Told;
    Store->SetId3v2Notice([&Told](const QString& P, const QString& C) {
        Told << QFileInfo(P).fileName() + ": " + C;
    });
    TSongInfo Song = Store->ReadSongInfo(Path);
    Song.Title.setText(W(u"Новая"_qs));
    QVERIFY(Store->WriteSongInfo(Path, Song));
    QCOMPARE(Told, QStringList{"d.mp3: " + Cause});
    QCOMPARE(ReadAll(Path).left(Tag.size()), Tag);
    QCOMPARE(Store->ReadSongInfo(Path).Title.text(), W(u"Новая"_qs));
}

// The panel's update on a file without an ID3v1 tag: the boxes the user
// left empty take the ID3v2 tag's fields, so no ID3v2 frame is lost.
void TestId3v2Write::panelFillsANewSlotFromId3v2() {
    const QByteArray Tag = RawTag(3,
                                  {{"TIT2", Utf16Text(u"Старое"_qs)},
                                   {"TPE1", Utf16Text(u"Группа"_qs)},
                                   {"TALB", Utf16Text(u"Альбом"_qs)},
                                   {"TYER", Latin1Text("2003")},
                                   {"TRCK", Latin1Text("4/9")},
                                   {"TCON", Latin1Text("(17)")}},
                                  64);
    const QString Path = WithTag("p.mp3", Tag, false);
    TSongInfo Song = Store->ReadSongInfo(Path);
    QCOMPARE(int(Song.Status), int(ssNoTag));
    Song.Title.setText(W(u"Новое"_qs));
    QVERIFY(Store->WriteSongInfo(Path, Song));
    const TSongInfo R = Store->ReadSongInfo(Path);
    QCOMPARE(R.Artist.text(), W(u"Группа"_qs));
    QCOMPARE(R.Album.text(), W(u"Альбом"_qs));
    QCOMPARE(R.Year.text(), QByteArray("2003"));
    QCOMPARE(int(R.Track), 4);
    QCOMPARE(R.Genre, QStringLiteral("Rock"));
    const auto After = Frames(ReadAll(Path));
    const auto Before = Frames(Tag);
    for (const char* Id : {"TPE1", "TALB", "TYER", "TRCK", "TCON"}) {
        QCOMPARE(After[Id], Before[Id]);
    }
    QCOMPARE(Read(Path).Title, u"Новое"_qs);
    QCOMPARE(Read(Path).Track, quint16(4));
}

// A tag rendered with nothing changed gives back its own bytes: the
// unsynchronisation, the extended header and the footer as they were.
void TestId3v2Write::untouchedTagRendersTheSameBytes_data() {
    QTest::addColumn<QByteArray>("Tag");
    const QByteArray Frame =
        QByteArray("TIT2") + BigEndian(4) + QByteArray(2, '\0') + QByteArray("\0Old", 4);
    // A picture with false syncs (FF E0 FF 00 01 FF), unsynchronised: a 0x00
    // after each 0xFF that 0xE0 and above, or 0x00, follows.
    const QByteArray Raw = Frame + QByteArray("APIC") + BigEndian(6) + QByteArray(2, '\0') +
                           QByteArray("\xFF\x00\xE0\xFF\x00\x00\x01\xFF\x00", 9) +
                           QByteArray(6, '\0');
    QTest::newRow("2.3 unsynchronised")
        << QByteArray("ID3\x03\x00\x80", 6) + SyncSafe(quint32(Raw.size())) + Raw;
    const QByteArray Ext = BigEndian(6) + QByteArray(2, '\0') + BigEndian(10);
    QTest::newRow("2.3 extended header") << QByteArray("ID3\x03\x00\x40", 6) +
                                                SyncSafe(quint32(Ext.size() + Frame.size() + 10)) +
                                                Ext + Frame + QByteArray(10, '\0');
    const QByteArray Body =
        QByteArray("TIT2") + SyncSafe(4) + QByteArray(2, '\0') + QByteArray("\0Old", 4);
    const QByteArray Head = QByteArray("ID3\x04\x00\x10", 6) + SyncSafe(quint32(Body.size()));
    QTest::newRow("2.4 footer") << Head + Body + "3DI" + Head.mid(3);
    QTest::newRow("2.2") << QByteArray("ID3\x02\x00\x00", 6) + SyncSafe(20) +
                                QByteArray("TT2\0\0\x04\0Old", 10) + QByteArray(10, '\0');
}

void TestId3v2Write::untouchedTagRendersTheSameBytes() {
    QFETCH(QByteArray, Tag);
    const Id3v2::TTag Parsed(Tag);
    QVERIFY2(Parsed.IsValid(), qPrintable(Parsed.Problem()));
    QCOMPARE(Parsed.Render(Tag.size()), Tag);
    QCOMPARE(Parsed.Info(Genres).Title, "Old");
}

void TestId3v2Write::rewriteKeepsModeOwnerAttributes() {
    const QString Path = WithTag("keep.mp3", RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0));
    const QByteArray Native = QFile::encodeName(Path);
    const bool HasXattr = ::setxattr(Native.constData(), "user.melvarin.test", "42", 2, 0) == 0;
    const bool Root = ::geteuid() == 0;
    if (Root) {
        QCOMPARE(::chown(Native.constData(), 4321, 4322), 0);
    }
    QCOMPARE(::chmod(Native.constData(), 0444), 0);  // read-only: written all the same
    struct stat Before {};
    QCOMPARE(::stat(Native.constData(), &Before), 0);

    // The new file is read-only from the moment it takes the name: a kill
    // before the lifted permission is given back leaves no writable file.
    Fs::Testing::TSysCalls Calls;
    Calls.RenameAt2 = RecordingRenameAt2;
    Calls.OpenAt = UserOpenAt;  // the permission is lifted for the write, as for any user
    ModesAtRename.clear();
    Fs::Testing::SetSysCalls(&Calls);
    auto Restore = qScopeGuard([] { Fs::Testing::SetSysCalls(nullptr); });
    TSongInfo Song = Store->ReadSongInfo(Path);
    Song.Title.setText(W(u"Новая"_qs));
    QVERIFY(Store->WriteSongInfo(Path, Song));
    Fs::Testing::SetSysCalls(nullptr);
    QCOMPARE(ModesAtRename, QList<unsigned>({0444u}));

    struct stat After {};
    QCOMPARE(::stat(Native.constData(), &After), 0);
    QVERIFY(After.st_ino != Before.st_ino);  // it was rewritten
    QCOMPARE(After.st_mode, Before.st_mode);
    QCOMPARE(After.st_uid, Before.st_uid);
    QCOMPARE(After.st_gid, Before.st_gid);
    if (HasXattr) {
        char Value[8] = {};
        QCOMPARE(::getxattr(Native.constData(), "user.melvarin.test", Value, sizeof Value), 2L);
        QCOMPARE(QByteArray(Value), QByteArray("42"));
    }
    QCOMPARE(Read(Path).Title, u"Новая"_qs);
}

// A symbolic link stays a link to the rewritten file; a hard link keeps the
// old file, both tags as they were (the rewrite makes a new file).
void TestId3v2Write::rewriteThroughLinks() {
    const QString Path = WithTag("real.mp3", RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0));
    const QByteArray Old = ReadAll(Path);
    const QString Sym = Dir->filePath("sym.mp3");
    const QString Hard = Dir->filePath("hard.mp3");
    QVERIFY(QFile::link(Path, Sym));
    QCOMPARE(::link(QFile::encodeName(Path).constData(), QFile::encodeName(Hard).constData()), 0);

    TSongInfo Song = Store->ReadSongInfo(Sym);
    Song.Title.setText(W(u"Новая"_qs));
    QVERIFY(Store->WriteSongInfo(Sym, Song));
    QVERIFY(QFileInfo(Sym).isSymLink());
    QCOMPARE(Read(Path).Title, u"Новая"_qs);
    QCOMPARE(ReadAll(Hard), Old);
}

// The player's file is taken over for the rewrite and handed back.
void TestId3v2Write::heldFileHandedOver() {
    struct THolder : IPlayerFileHolder {
        QString File;
        int Fd = -1;
        QStringList Log;
        void Take() {
            Fd = ::open(QFile::encodeName(File).constData(), O_RDONLY | O_CLOEXEC);
            ::flock(Fd, LOCK_EX | LOCK_NB);
        }
        QString PlayerFileName() const override { return File; }
        TSongInfo PlayingSong() const override { return {}; }
        qint32 ReleasePlayerFile() override {
            Log << "release";
            ::close(Fd);
            Fd = -1;
            return 700;
        }
        void PlayFile(qint32 At, const QString& Name) override {
            Log << QStringLiteral("play %1").arg(At);
            File = Name;
            Take();
        }
    } Holder;
    TTagStore HeldStore(Genres, Holder);
    Holder.File = WithTag("held.mp3", RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0));
    Holder.Take();
    TSongInfo Song = HeldStore.ReadSongInfo(Holder.File);
    QCOMPARE(int(Song.Status), int(ssHeldByPlayer));
    Song = Record(u"Новая"_qs);
    Song.Status = ssHeldByPlayer;
    QVERIFY(HeldStore.WriteSongInfo(Holder.File, Song));
    QCOMPARE(Holder.Log, QStringList({"release", "play 700"}));
    ::close(Holder.Fd);
    QCOMPARE(Read(Holder.File).Title, u"Новая"_qs);
}

// A rewrite that runs out of room (a file-size limit here) leaves the file,
// both tags included, as it was, and no temporary file behind.
void TestId3v2Write::failedRewriteLeavesFile() {
    const QString Path = WithTag("big.mp3", RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0));
    const QByteArray Before = ReadAll(Path);
    rlimit Old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Small = Old;
    Small.rlim_cur = rlim_t(Before.size() + 100);  // less than the tag's new padding
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    TSongInfo Song = Store->ReadSongInfo(Path);
    Song.Title.setText(W(u"Новая"_qs));
    const bool Written = Store->WriteSongInfo(Path, Song);
    const TId3v2SyncResult Synced = Store->SyncId3v2(Path, true, 3);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &Old), 0);
    QVERIFY(!Written);
    QCOMPARE(Synced, TId3v2SyncResult::WriteFailed);
    QCOMPARE(ReadAll(Path), Before);
    QCOMPARE(QDir(Dir->path()).entryList(QDir::Hidden | QDir::Files).size(), 1);
}

// The same on a real full disk: a small tmpfs.
void TestId3v2Write::fullDiskLeavesFile() {
    if (::geteuid() != 0) {
        QSKIP("skipped: needs root");
    }
    const QString Mount = Dir->filePath("small");
    QVERIFY(QDir().mkpath(Mount));
    if (::mount("tmpfs", QFile::encodeName(Mount).constData(), "tmpfs", 0, "size=256k") != 0) {
        QSKIP("skipped: cannot mount a tmpfs here");
    }
    struct TUnmount {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } Unmount{QFile::encodeName(Mount)};

    // 160 KiB of audio: the copy does not fit beside it.
    QByteArray Data = RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0);
    while (Data.size() < 160 * 1024) {
        Data += AudioBytes;
    }
    Data += Slot(*Store, u"Песня"_qs);
    const QString Path = Mount + "/full.mp3";
    QVERIFY(WriteAll(Path, Data));
    TSongInfo Song = Store->ReadSongInfo(Path);
    Song.Title.setText(W(u"Новая"_qs));
    QVERIFY(!Store->WriteSongInfo(Path, Song));
    QCOMPARE(ReadAll(Path), Data);
    QCOMPARE(QDir(Mount).entryList(QDir::Hidden | QDir::Files), QStringList{"full.mp3"});
}

// ---------------------------------------------------------------------------

void TestId3v2Write::syncCreatesAndRepairs_data() {
    QTest::addColumn<QByteArray>("Tag");
    QTest::addColumn<bool>("Create");
    QTest::addColumn<int>("Version");
    QTest::addColumn<int>("Result");
    QTest::addColumn<int>("AfterVersion");

    const QByteArray Latin = RawTag(
        3,
        {{"TIT2", Latin1Text(W(u"Песня"_qs))}, {"TPE2", Latin1Text(W(u"Исполнитель альбома"_qs))}},
        64);
    const int Written = int(TId3v2SyncResult::Written);
    QTest::newRow("none, no create")
        << QByteArray() << false << 3 << int(TId3v2SyncResult::NoSource) << 0;
    QTest::newRow("none, create 2.3") << QByteArray() << true << 3 << Written << 3;
    QTest::newRow("none, create 2.4") << QByteArray() << true << 4 << Written << 4;
    QTest::newRow("Latin-1 Cyrillic") << Latin << false << 4 << Written << 3;
    QTest::newRow("agrees") << RawTag(4,
                                      {{"TIT2", Utf8Text(u"Песня"_qs)},
                                       {"TPE1", Utf8Text(u"Группа"_qs)},
                                       {"TALB", Utf8Text(u"Альбом"_qs)},
                                       {"TDRC", Utf8Text("2003")},
                                       {"TRCK", Utf8Text("3")},
                                       {"TCON", Utf8Text("Rock")}},
                                      64)
                            << true << 3 << int(TId3v2SyncResult::Unchanged) << 4;
}

void TestId3v2Write::syncCreatesAndRepairs() {
    QFETCH(QByteArray, Tag);
    QFETCH(bool, Create);
    QFETCH(int, Version);
    QFETCH(int, Result);
    QFETCH(int, AfterVersion);
    const QString Path = Dir->filePath("s.mp3");
    TSongInfo Song = Record(u"Песня"_qs);
    Song.Comment.setText("");
    QVERIFY(WriteAll(Path, Tag + AudioBytes + Store->RenderTag(Song)));
    const QByteArray Slot = ReadAll(Path).right(128);

    QCOMPARE(int(Store->SyncId3v2(Path, Create, quint8(Version))), Result);
    const QByteArray Data = ReadAll(Path);
    QCOMPARE(Data.right(128), Slot);
    QCOMPARE(Audio(Data), AudioBytes);
    const TId3v2Info Info = Read(Path);
    QCOMPARE(int(Info.Version), AfterVersion);
    if (AfterVersion != 0) {
        QVERIFY(Id3v2::Agrees(Info, Store->ReadSongInfo(Path), Genres));
        QVERIFY(!Info.Latin1Cyrillic);
    }
    // Repaired frames outside the seven fields too.
    if (Frames(Tag).contains("TPE2")) {
        QCOMPARE(Frames(Data)["TPE2"].value(0).at(0), '\x01');
    }
    QCOMPARE(int(Store->SyncId3v2(Path, Create, quint8(Version))),
             AfterVersion ? int(TId3v2SyncResult::Unchanged) : Result);
}

void TestId3v2Write::slotFromId3v2_data() {
    QTest::addColumn<QString>("Title");
    QTest::addColumn<bool>("Cut");
    QTest::addColumn<int>("Result");
    QTest::addColumn<QString>("SlotTitle");  // empty: the slot is unchanged
    const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
    QTest::newRow("fits") << u"Звезда"_qs << false << int(TId3v2SyncResult::Written)
                          << u"Звезда"_qs;
    QTest::newRow("too long") << Long << false << int(TId3v2SyncResult::TooLong) << QString();
    QTest::newRow("too long, cut")
        << Long << true << int(TId3v2SyncResult::Written) << Long.left(30);
    QTest::newRow("not Windows-1251")
        << u"Björk ☆"_qs << true << int(TId3v2SyncResult::Unencodable) << QString();
}

void TestId3v2Write::slotFromId3v2() {
    QFETCH(QString, Title);
    QFETCH(bool, Cut);
    QFETCH(int, Result);
    QFETCH(QString, SlotTitle);
    Store->SetId3v2Options({TId3v2Mode::Always, 3});
    const QByteArray Tag = RawTag(3,
                                  {{"TIT2", Utf16Text(Title)},
                                   {"TPE1", Utf16Text(u"Группа"_qs)},
                                   {"TDRC", Latin1Text("2003-05-01")},
                                   {"TRCK", Latin1Text("7/12")},
                                   {"TCON", Latin1Text("(8)")}},
                                  64);
    for (bool WithV1 : {true, false}) {
        const QString Path = WithTag("v.mp3", Tag, WithV1);
        const QByteArray Before = ReadAll(Path);
        TId3v2Field Field = TId3v2Field::Genre;
        QCOMPARE(int(Store->WriteSlotFromId3v2(Path, Cut, &Field)), Result);
        const QByteArray After = ReadAll(Path);
        QCOMPARE(After.left(TagSize(Tag)), Tag);  // the ID3v2 tag untouched
        if (SlotTitle.isEmpty()) {
            QCOMPARE(After, Before);
            QCOMPARE(Field, TId3v2Field::Title);
            continue;
        }
        const TSongInfo Song = Store->ReadSongInfo(Path);
        QCOMPARE(Cp1251::Decode(Song.Title.text()), SlotTitle);
        QCOMPARE(Cp1251::Decode(Song.Artist.text()), u"Группа"_qs);
        QCOMPARE(Song.Year.text(), QByteArray("2003"));
        QCOMPARE(int(Song.Track), 7);
        QCOMPARE(Song.Genre, QStringLiteral("Jazz"));
        QCOMPARE(Audio(After), AudioBytes);
        QCOMPARE(Store->WriteSlotFromId3v2(Path, Cut), TId3v2SyncResult::Unchanged);
    }
    QCOMPARE(Store->WriteSlotFromId3v2(WithTag("none.mp3", QByteArray()), Cut),
             TId3v2SyncResult::NoSource);
}

QTEST_GUILESS_MAIN(TestId3v2Write)
#include "tst_id3v2write.moc"
