// The ID3v1 tag store: reading every kind of file into a record, writing the
// 128 bytes exactly, removing a tag, the field-mask writer, trimming, and
// files that must never crash or block. Locks, permissions, failed writes and
// the player's file: tst_tagfiles.

#include "cp1251.h"
#include "genres.h"
#include "tagstore.h"
#include "tagtest.h"
#include "testutil.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using TestUtil::CopyFixture;
using TestUtil::ReadAll;
using TestUtil::WriteAll;

using namespace TagTest;

namespace {

// Fits a field to exactly Width bytes: longer text is cut and shorter text is filled with NULs.
// With Width 30, "Abcd" becomes 4 bytes plus 26 NULs, while 35 bytes become the first 30. The qMax
// keeps the fill count at 0 when the text is already too long.
QByteArray Padded(const QByteArray& Text, int Width) {
    return Text.left(Width) + QByteArray(qMax(0, Width - int(Text.size())), '\0');
}

// A 128-byte tag slot from raw field bytes.
QByteArray Slot(const QByteArray& Marker, const QByteArray& Title, const QByteArray& Artist,
                const QByteArray& Album, const QByteArray& Year, const QByteArray& Comment30,
                unsigned char Genre) {
    // The fields sit at fixed offsets: marker 0, title 3, artist 33, album 63, year 93, comment
    // 97, genre 127. The comment takes its full 30 bytes here, so a caller that wants ID3v1.1
    // track bytes at 125 and 126 passes them as the last two bytes of Comment30.
    QByteArray S = Marker + Padded(Title, 30) + Padded(Artist, 30) + Padded(Album, 30) +
                   Padded(Year, 4) + Padded(Comment30, 30);
    S.append(char(Genre));
    // Marker is the one part that is not padded, so the sum 3 + 30 + 30 + 30 + 4 + 30 + 1 comes to
    // 128 just when the marker has three bytes. Test rows that vary the marker must keep that
    // length, as a shorter one would shift the fields behind it.
    Q_ASSERT(S.size() == 128);
    return S;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like another plus
// "_data" fills the table for it, and the test then runs once per row, fetching columns by name
// with QFETCH. Column types must match exactly, which is why enum values are cast to int in the
// tables. A new test must be declared among these slots, or it will not run.
class TestTagStore : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();

    void readFixtures_data();
    void readFixtures();
    void roundTripFixtures_data();
    void roundTripFixtures();
    void writeLayout_data();
    void writeLayout();
    void readTrackBytes_data();
    void readTrackBytes();
    void allFFTag();
    void statusByPath_data();
    void statusByPath();
    void shortFiles_data();
    void shortFiles();
    void removeTag();
    void slotChoice_data();
    void slotChoice();
    void writeSongFields_data();
    void writeSongFields();
    void writeSongFieldsRefusals();
    void trimBlanks_data();
    void trimBlanks();
    void trimSongInfo();
    void readFacts_data();
    void readFacts();
    void readWithTheId3v2Head_data();
    void readWithTheId3v2Head();

  private:
    // Members are destroyed in reverse order, so the directory goes first and the store goes
    // before the player and the genre table it was built from. Keep Store below those two.
    TGenreTable Genres;
    TFakePlayer Player;
    QScopedPointer<TTagStore> Store;
    QScopedPointer<QTemporaryDir> Dir;
    // Gives a path inside the row's own directory and creates nothing. It needs Dir, so it works
    // from init() onwards, not in initTestCase().
    QString P(const QString& Name) const { return Dir->filePath(Name); }
};

// Runs once before the tests. The real genre table is loaded because the tests expect its numbers
// in the written bytes: the check that 17 is Rock stops the run early if the file is not found or
// has changed, where otherwise many rows expecting 0x11 would fail.
void TestTagStore::initTestCase() {
    Genres.LoadTable(QStringLiteral(MELVARIN_TEST_DATA "/../../data/GenresTable.ini"));
    QCOMPARE(Genres.GenreNumberToName(17), QStringLiteral("Rock"));
}

// Runs before each test and again before each data row, so no row sees the files, the player log
// or the lock of the row before it. The lock is dropped before the player is overwritten with a
// fresh one.
void TestTagStore::init() {
    Player.Lock.Drop();
    Player = TFakePlayer{};
    Store.reset(new TTagStore(Genres, Player));
    // The ID3v1 codec alone: the ID3v2 side has its own tests (tst_id3v2).
    Store->SetId3v2Options({TId3v2Mode::Never, 3});
    // Replacing the old QTemporaryDir deletes its folder with what is in it, so rows can reuse a
    // name such as "s.mp3".
    Dir.reset(new QTemporaryDir);
    QVERIFY(Dir->isValid());
}

// ---------------------------------------------------------------------------

void TestTagStore::readFixtures_data() {
    // Size is the length of the whole file in bytes, tag included: 6397 for the tagged fixture is
    // 6269 bytes of the untagged one's length plus a 128-byte slot.
    QTest::addColumn<QString>("File");
    QTest::addColumn<int>("Status");
    QTest::addColumn<QStringList>("Texts");  // title, artist, album, year, comment
    QTest::addColumn<int>("Track");
    QTest::addColumn<QString>("Genre");
    QTest::addColumn<int>("Size");
    QTest::newRow("ID3v1.1, Windows-1251")
        << "tagged.mp3" << int(ssTagRead)
        << QStringList{u"Песня"_qs, u"Группа"_qs, u"Альбом"_qs, "2003", u"Тест"_qs} << 3 << "Rock"
        << 6397;
    QTest::newRow("no tag") << "notag.mp3" << int(ssNoTag) << QStringList{"", "", "", "", ""} << 0
                            << "" << 6269;
    QTest::newRow("ID3v2 in front, ID3v1.0 with a 30-byte comment")
        << "id3v2.mp3" << int(ssTagRead)
        << QStringList{"Second Song", "Example Band", "Fixtures", "1999",
                       "A comment of thirty bytes, ok."}
        << 0 << "Jazz" << 6524;
}

void TestTagStore::readFixtures() {
    QFETCH(QString, File);
    QFETCH(int, Status);
    QFETCH(QStringList, Texts);
    QFETCH(int, Track);
    QFETCH(QString, Genre);
    QFETCH(int, Size);
    // The read works on a copy in the temporary directory, so the shared fixture stays as it is
    // for other tests.
    const TSongInfo S = Store->ReadSongInfo(TestUtil::CopyFixture(*Dir, File));
    QCOMPARE(int(S.Status), Status);
    // HasTag must agree with the status: true for ssTagRead and false for ssNoTag.
    QCOMPARE(S.HasTag, Status == ssTagRead);
    QCOMPARE((QStringList{T(S.Title.text()), T(S.Artist.text()), T(S.Album.text()),
                          T(S.Year.text()), T(S.Comment.text())}),
             Texts);
    QCOMPARE(int(S.Track), Track);
    QCOMPARE(S.Genre, Genre);
    // A megabyte is 1048576 bytes here, so 6397 bytes read as about 0.0061. The size counts the
    // whole file and is set even when there is no tag.
    QCOMPARE(S.SizeMB, Size / 1048576.0);
}

void TestTagStore::roundTripFixtures_data() {
    QTest::addColumn<QString>("File");
    QTest::addColumn<QByteArray>("ExpectedSlot");  // the last 128 bytes after writing back
    QTest::addColumn<int>("Growth");
    // The expected slot comes from the fixture's own bytes, so the test needs no second
    // description of what is stored in it.
    const QByteArray Tagged = TestUtil::FixtureBytes("tagged.mp3").right(128);
    QByteArray V2 = TestUtil::FixtureBytes("id3v2.mp3").right(128);
    // In the ID3v1.0 slot the comment runs from 97 to 126. A write keeps 97 to 124 as text and
    // uses 125 and 126 for the track, which is 0 for this file.
    V2[125] = 0;  // the comment keeps 28 characters; the track bytes follow
    V2[126] = 0;
    QTest::newRow("tagged: byte for byte") << "tagged.mp3" << Tagged << 0;
    QTest::newRow("30-byte comment: 28 kept, track 0") << "id3v2.mp3" << V2 << 0;
    QTest::newRow("no tag: an empty tag appended")
        << "notag.mp3" << Slot("TAG", "", "", "", "", "", 255) << 128;
}

// Reads a file and writes the record straight back, then does it once more. The first write may
// change the form of the slot (a long comment is cut, a missing tag is added), but the second must
// leave the file identical.
void TestTagStore::roundTripFixtures() {
    QFETCH(QString, File);
    QFETCH(QByteArray, ExpectedSlot);
    QFETCH(int, Growth);
    const QString Path = CopyFixture(*Dir, File);
    const QByteArray Before = ReadAll(Path);
    const TSongInfo S = Store->ReadSongInfo(Path);
    QVERIFY(Store->WriteSongInfo(Path, S));
    const QByteArray After = ReadAll(Path);
    QCOMPARE(After.size(), Before.size() + Growth);
    QCOMPARE(After.right(128), ExpectedSlot);
    // What lies in front of the slot must not change. With Growth 0 that is the old file less its
    // last 128 bytes; with Growth 128 the tag was appended, so it is the whole old file. For the
    // tagged fixture this compares 6397 - 128 = 6269 bytes.
    QCOMPARE(After.left(Before.size() - (Growth ? 0 : 128)),
             Before.left(Before.size() - (Growth ? 0 : 128)));

    // What was written reads back as the record, and writing it again changes nothing.
    const TSongInfo Again = Store->ReadSongInfo(Path);
    // This holds for the untagged fixture too: an appended tag with empty fields still counts as a
    // tag.
    QCOMPARE(int(Again.Status), int(ssTagRead));
    QCOMPARE(Again.Title, S.Title);
    QCOMPARE(Again.Artist, S.Artist);
    QCOMPARE(Again.Genre, S.Genre);
    // Titles and artists survive whole, but a comment that filled 30 bytes comes back with 28. The
    // cut does nothing to shorter comments.
    QCOMPARE(Again.Comment.text(), S.Comment.text().left(28));
    // RenderTag gives the 128 bytes for a record without touching a file, so it can be compared
    // directly with what the write left on disk.
    QCOMPARE(Store->RenderTag(Again), ExpectedSlot);
    QVERIFY(Store->WriteSongInfo(Path, Again));
    QCOMPARE(ReadAll(Path), After);
}

// ---------------------------------------------------------------------------

void TestTagStore::writeLayout_data() {
    // Expected values are given unpadded, and writeLayout() pads them. The tail holds the track as
    // two bytes, high byte first, and then the genre: 999 is 3 * 256 + 231, so its tail is 03 e7
    // 11, with 0x11 being 17 for Rock. The tails are built with an explicit length because they
    // contain NULs, at which a plain literal would end.
    QTest::addColumn<QByteArray>("Title");
    QTest::addColumn<QByteArray>("Comment");
    QTest::addColumn<int>("Track");
    QTest::addColumn<QString>("Genre");
    QTest::addColumn<QByteArray>("ExpTitle");    // 30 bytes at offset 3
    QTest::addColumn<QByteArray>("ExpComment");  // 28 bytes at offset 97
    QTest::addColumn<QByteArray>("ExpTail");     // bytes 125, 126, 127
    QTest::addColumn<int>("ReadTrack");

    const QByteArray T4 = "Abcd";
    QTest::newRow("track 7") << T4 << QByteArray() << 7 << "Rock" << T4 << QByteArray()
                             << QByteArray("\x00\x07\x11", 3) << 7;
    QTest::newRow("track 255") << T4 << QByteArray() << 255 << "Rock" << T4 << QByteArray()
                               << QByteArray("\x00\xff\x11", 3) << 255;
    QTest::newRow("track 256") << T4 << QByteArray() << 256 << "Rock" << T4 << QByteArray()
                               << QByteArray("\x01\x00\x11", 3) << 256;
    QTest::newRow("track 999") << T4 << QByteArray() << 999 << "Rock" << T4 << QByteArray()
                               << QByteArray("\x03\xe7\x11", 3) << 999;
    // The largest track stored is 999. A larger one is written as 0, not clipped or cut to its low
    // byte: 1000 would be 03 e8 but gives 00 00.
    QTest::newRow("track 1000: none") << T4 << QByteArray() << 1000 << "Rock" << T4 << QByteArray()
                                      << QByteArray("\x00\x00\x11", 3) << 0;
    QTest::newRow("track 1024: none") << T4 << QByteArray() << 1024 << "Rock" << T4 << QByteArray()
                                      << QByteArray("\x00\x00\x11", 3) << 0;
    QTest::newRow("track 65535: none") << T4 << QByteArray() << 65535 << "Rock" << T4
                                       << QByteArray() << QByteArray("\x00\x00\x11", 3) << 0;
    QTest::newRow("title trimmed, NUL after it")
        << QByteArray("  Abcd  ") << QByteArray() << 1 << "Rock" << T4 << QByteArray()
        << QByteArray("\x00\x01\x11", 3) << 1;
    // Trimming is part of writing: bytes 1 to 31 are removed at both ends like blanks, while the
    // two blanks between "a" and "b" stay.
    QTest::newRow("control characters trimmed, inner blanks stay")
        << QByteArray("\t\r\n a  b\x01\x1f") << QByteArray(" c ") << 0 << "Rock"
        << QByteArray("a  b") << QByteArray("c") << QByteArray("\x00\x00\x11", 3) << 0;
    // With one byte per character this title fills the field to its last byte, so no NUL follows
    // it and the reader must stop at the field's width.
    QTest::newRow("30-character title, Windows-1251")
        << W(u"Ёжик в тумане и другие сказки!"_qs) << QByteArray() << 0 << "Rock"
        << W(u"Ёжик в тумане и другие сказки!"_qs) << QByteArray() << QByteArray("\x00\x00\x11", 3)
        << 0;
    QTest::newRow("full 30-byte comment: 28 kept")
        << T4 << QByteArray("123456789012345678901234567890") << 5 << "Rock" << T4
        << QByteArray("1234567890123456789012345678") << QByteArray("\x00\x05\x11", 3) << 5;
    // Genre names are matched without regard to case and with blanks around them ignored. A name
    // that is not found, like an empty one, is stored as 255.
    QTest::newRow("genre in small letters") << T4 << QByteArray() << 0 << "hip-hop" << T4
                                            << QByteArray() << QByteArray("\x00\x00\x07", 3) << 0;
    QTest::newRow("genre with blanks") << T4 << QByteArray() << 0 << "  Jazz " << T4 << QByteArray()
                                       << QByteArray("\x00\x00\x08", 3) << 0;
    QTest::newRow("unknown genre: 255") << T4 << QByteArray() << 0 << "Nonsense" << T4
                                        << QByteArray() << QByteArray("\x00\x00\xff", 3) << 0;
    QTest::newRow("empty genre: 255") << T4 << QByteArray() << 0 << "" << T4 << QByteArray()
                                      << QByteArray("\x00\x00\xff", 3) << 0;
}

// Starts from the tagged fixture and replaces four fields, so the artist and the year show that
// fields left alone are written back unchanged. The slot is then checked offset by offset and read
// again.
void TestTagStore::writeLayout() {
    QFETCH(QByteArray, Title);
    QFETCH(QByteArray, Comment);
    QFETCH(int, Track);
    QFETCH(QString, Genre);
    QFETCH(QByteArray, ExpTitle);
    QFETCH(QByteArray, ExpComment);
    QFETCH(QByteArray, ExpTail);
    QFETCH(int, ReadTrack);

    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    const QByteArray Before = ReadAll(Path);
    TSongInfo S = Store->ReadSongInfo(Path);
    S.Title.setText(Title);
    S.Comment.setText(Comment);
    // The record keeps the track in 16 bits. The largest row, 65535, still fits, so the limit of
    // 999 is tested in the store and not lost in this cast.
    S.Track = quint16(Track);
    S.Genre = Genre;
    QVERIFY(Store->WriteSongInfo(Path, S));

    const QByteArray After = ReadAll(Path);
    QCOMPARE(After.size(), Before.size());
    QCOMPARE(After.left(After.size() - 128), Before.left(Before.size() - 128));
    const QByteArray Tag = After.right(128);
    QCOMPARE(Tag.left(3), QByteArray("TAG"));
    // Comparing with the padded text checks the NULs behind it too, so nothing of the fixture's
    // old title may be left in the field.
    QCOMPARE(Tag.mid(3, 30), Padded(ExpTitle, 30));
    QCOMPARE(Tag.mid(33, 30), Padded(W(u"Группа"_qs), 30));
    QCOMPARE(Tag.mid(93, 4), QByteArray("2003"));
    QCOMPARE(Tag.mid(97, 28), Padded(ExpComment, 28));
    QCOMPARE(Tag.mid(125, 3), ExpTail);

    const TSongInfo R = Store->ReadSongInfo(Path);
    QCOMPARE(int(R.Track), ReadTrack);
    QCOMPARE(R.Title.text(), ExpTitle);
    // Rendering the record just read must give the same bytes again, even for rows where trimming,
    // the track limit or the genre lookup changed the input.
    QCOMPARE(Store->RenderTag(R), Tag);
}

// Bytes 125 and 126 are read as a number, high byte first, and accepted up to 999: 3 and 231 give
// 999, 3 and 232 give 1000 and therefore 0. The letters "ok" make 111 * 256 + 107 = 28523, which
// is also over the limit, so an ID3v1.0 comment yields no track.
void TestTagStore::readTrackBytes_data() {
    QTest::addColumn<int>("B125");
    QTest::addColumn<int>("B126");
    QTest::addColumn<int>("Track");
    QTest::newRow("0 7") << 0 << 7 << 7;
    QTest::newRow("3 231") << 3 << 231 << 999;
    QTest::newRow("3 232 (1000)") << 3 << 232 << 0;
    QTest::newRow("4 0 (1024)") << 4 << 0 << 0;
    QTest::newRow("255 255") << 255 << 255 << 0;
    QTest::newRow("text in both (ID3v1.0 comment)") << int('o') << int('k') << 0;
}

void TestTagStore::readTrackBytes() {
    QFETCH(int, B125);
    QFETCH(int, B126);
    QFETCH(int, Track);
    // The first 28 bytes have no NUL, so where the comment text ends depends on the two bytes that
    // follow.
    QByteArray Comment = QByteArray(28, 'c');
    Comment.append(char(B125)).append(char(B126));
    const QString Path = P("t.mp3");
    QVERIFY(WriteAll(Path, QByteArray(500, 'x') + Slot("TAG", "T", "A", "L", "1990", Comment, 0)));
    const TSongInfo S = Store->ReadSongInfo(Path);
    QCOMPARE(int(S.Track), Track);
    QCOMPARE(S.Comment.text(),
             Comment.left(Comment.indexOf('\0') < 0 ? 30 : Comment.indexOf('\0')));
    QCOMPARE(S.Genre, QStringLiteral("Blues"));
}

// A slot of 0xFF bytes has no NUL in any field, so each text must stop at its own width without
// running into the next. In Windows-1251 that byte is a letter, so it is text like any other and
// is not trimmed.
void TestTagStore::allFFTag() {
    const QString Path = P("ff.mp3");
    const QByteArray Audio = TestUtil::FixtureBytes("notag.mp3");
    QVERIFY(WriteAll(Path, Audio + "TAG" + QByteArray(125, '\xff')));
    const TSongInfo S = Store->ReadSongInfo(Path);
    QCOMPARE(int(S.Status), int(ssTagRead));
    QCOMPARE(S.Title.text(), QByteArray(30, '\xff'));
    QCOMPARE(S.Year.text(), QByteArray(4, '\xff'));
    QCOMPARE(S.Comment.text(), QByteArray(30, '\xff'));
    // Two 0xFF bytes make 65535, which is over 999 and so means no track.
    QCOMPARE(int(S.Track), 0);
    QCOMPARE(S.Genre, QString());  // 255 has no name
    QCOMPARE(T(S.Title.text()), QString(30, QChar(0x044F)));

    QVERIFY(Store->WriteSongInfo(Path, S));
    const QByteArray Tag = ReadAll(Path).right(128);
    // The text fields take 30 + 30 + 30 + 4 + 28 = 122 bytes and keep their 0xFF. The last two
    // comment bytes become track 0, and the genre without a name is written as 255 again.
    QCOMPARE(Tag, "TAG" + QByteArray(122, '\xff') + QByteArray("\0\0\xff", 3));

    // A file of nothing but 0xFF bytes has no tag; writing appends one.
    QVERIFY(WriteAll(Path, QByteArray(300, '\xff')));
    QCOMPARE(int(Store->ReadSongInfo(Path).Status), int(ssNoTag));
    QVERIFY(Store->WriteSongInfo(Path, NewSong()));
    QCOMPARE(ReadAll(Path).size(), 300 + 128);
    QCOMPARE(ReadAll(Path).left(300), QByteArray(300, '\xff'));
}

// ---------------------------------------------------------------------------

void TestTagStore::statusByPath_data() {
    // Sized tells whether SizeMB holds the file's size. It does for a regular file with the wrong
    // name as well; for the other kinds it is 0.
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Kind");  // tagged, folder, fifo, dangling, missing
    QTest::addColumn<int>("Status");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("Sized");
    // When a file cannot be read as an MP3, the Comment field carries the message for the user in
    // place of a comment. A file that merely has no tag gets no such text.
    const QString NotMp3 = u"Файл не музыкальный"_qs;
    const QString NoAccess = u"Файл недоступен"_qs;
    const QString NotFound = u"Файл не существует"_qs;
    QTest::newRow(".MP3") << "SONG.MP3"
                          << "tagged" << int(ssTagRead) << u"Тест"_qs << true;
    QTest::newRow(".Mp3") << "song.Mp3"
                          << "tagged" << int(ssTagRead) << u"Тест"_qs << true;
    QTest::newRow("only an extension") << ".mp3"
                                       << "tagged" << int(ssTagRead) << u"Тест"_qs << true;
    // The extension must end the file name itself. Something after it, even one blank, or an
    // extension on the parent folder makes the file not an MP3, although its content here is a
    // valid tagged file.
    QTest::newRow(".mp3.bak") << "song.mp3.bak"
                              << "tagged" << int(ssNotMp3) << NotMp3 << true;
    QTest::newRow("no extension") << "song"
                                  << "tagged" << int(ssNotMp3) << NotMp3 << true;
    QTest::newRow("trailing blank") << "song.mp3 "
                                    << "tagged" << int(ssNotMp3) << NotMp3 << true;
    QTest::newRow("extension of the folder only") << "album.mp3/song"
                                                  << "tagged" << int(ssNotMp3) << NotMp3 << true;
    QTest::newRow("folder") << "y.mp3"
                            << "folder" << int(ssNotFound) << NotFound << false;
    // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
    // does so here. A store that opened it that way would hang this row instead of failing it.
    QTest::newRow("FIFO, never blocks") << "x.mp3"
                                        << "fifo" << int(ssNoAccess) << NoAccess << false;
    QTest::newRow("dangling link") << "l.mp3"
                                   << "dangling" << int(ssNotFound) << NotFound << false;
    QTest::newRow("missing") << "none.mp3"
                             << "missing" << int(ssNotFound) << NotFound << false;
}

void TestTagStore::statusByPath() {
    QFETCH(QString, Name);
    QFETCH(QString, Kind);
    QFETCH(int, Status);
    QFETCH(QString, Text);
    QFETCH(bool, Sized);
    const QString Path = P(Name);
    // Needed for "album.mp3/song", whose parent folder does not exist yet. For the plain names it
    // is the temporary directory itself.
    QDir(Dir->path()).mkpath(QFileInfo(Path).path());
    if (Kind == "tagged") {
        CopyFixture(*Dir, "tagged.mp3", Name);
    } else if (Kind == "folder") {
        QVERIFY(QDir(Dir->path()).mkdir(Name));
    } else if (Kind == "fifo") {
        QCOMPARE(::mkfifo(Native(Path).constData(), 0644), 0);
    } else if (Kind == "dangling") {
        // The target is relative to the link's own folder, and no file named gone.mp3 is put
        // there, so the link leads nowhere.
        QCOMPARE(::symlink("gone.mp3", Native(Path).constData()), 0);
    }
    const TSongInfo S = Store->ReadSongInfo(Path);
    QCOMPARE(int(S.Status), Status);
    QCOMPARE(T(S.Comment.text()), Text);
    QCOMPARE(S.HasTag, Status == ssTagRead);
    QCOMPARE(S.SizeMB, Sized ? 6397 / 1048576.0 : 0.0);
    if (Status != ssTagRead) {
        // A status other than ssTagRead must leave no tag data behind, even for files that do
        // carry a tag but have the wrong name.
        QVERIFY(S.Title.isEmpty() && S.Genre.isEmpty() && S.Track == 0);
    }
    // Writers never block on, nor create, anything that is not a regular file.
    if (Kind != "tagged") {
        QVERIFY(!Store->WriteSongInfo(Path, NewSong()));
        QVERIFY(!Store->RemoveTag(Path));
        // The two plain writers report failure as false, while the field-mask writer gives its
        // cause. A folder, a FIFO, a dangling link and a missing file share the result CannotOpen.
        QCOMPARE(Store->WriteSongFields(Path, NewSong(), TFieldMask::All()),
                 TWriteResult::CannotOpen);
        QVERIFY(Kind == "missing" ? !QFileInfo::exists(Path) : true);
    }
}

// These files are shorter than 128 bytes and so cannot hold a slot. "TAG" at the start does not
// make one: the longest such row is 3 + 124 = 127 bytes, one too few.
void TestTagStore::shortFiles_data() {
    QTest::addColumn<QByteArray>("Content");
    QTest::newRow("0 bytes") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("x");
    QTest::newRow("3 bytes TAG") << QByteArray("TAG");
    QTest::newRow("127 bytes starting with TAG") << QByteArray("TAG") + QByteArray(124, 'a');
    QTest::newRow("127 blanks") << QByteArray(127, ' ');
}

void TestTagStore::shortFiles() {
    QFETCH(QByteArray, Content);
    const QString Path = P("short.mp3");
    QVERIFY(WriteAll(Path, Content));
    TSongInfo S = Store->ReadSongInfo(Path);
    QCOMPARE(int(S.Status), int(ssNoTag));
    QVERIFY(!S.HasTag);
    QCOMPARE(S.SizeMB, Content.size() / 1048576.0);

    // Removing a tag that is not there counts as success and leaves the bytes alone.
    QVERIFY(Store->RemoveTag(Path));
    QCOMPARE(ReadAll(Path), Content);

    // A write must append here, since there is no room to reuse: the 127-byte files grow to 255
    // bytes and the empty one becomes a bare slot of 128. The old content stays in front.
    QVERIFY(Store->WriteSongInfo(Path, NewSong()));
    const QByteArray After = ReadAll(Path);
    QCOMPARE(After.size(), Content.size() + 128);
    QCOMPARE(After.left(Content.size()), Content);
    S = Store->ReadSongInfo(Path);
    QCOMPARE(int(S.Status), int(ssTagRead));
    QCOMPARE(T(S.Title.text()), u"Новое название"_qs);
    QCOMPARE(int(S.Track), 42);
}

// ---------------------------------------------------------------------------

void TestTagStore::removeTag() {
    const QString Path = CopyFixture(*Dir, "tagged.mp3");
    const QByteArray Before = ReadAll(Path);
    QVERIFY(Store->RemoveTag(Path));
    QByteArray After = ReadAll(Path);
    QCOMPARE(After.size(), Before.size());
    // Removal overwrites the three marker bytes with blanks and does not shorten the file.
    QCOMPARE(After.right(128).left(3), QByteArray("   "));
    // The start index is the file's size less 125, so this compares the bytes after the marker up
    // to the end: the fields stay on disk. The slot can then be recognised and reused by a later
    // write.
    QCOMPARE(After.mid(3 - 128 + After.size()), Before.mid(3 - 128 + Before.size()));
    QCOMPARE(After.left(After.size() - 128), Before.left(Before.size() - 128));
    const TSongInfo S = Store->ReadSongInfo(Path);
    QCOMPARE(int(S.Status), int(ssNoTag));
    QVERIFY(!S.HasTag);
    QVERIFY(S.Title.isEmpty());

    // Again: there is no tag any more, nothing changes.
    QVERIFY(Store->RemoveTag(Path));
    QCOMPARE(ReadAll(Path), After);

    // A file that never had a tag is left as it is.
    const QString NoTag = CopyFixture(*Dir, "notag.mp3");
    QVERIFY(Store->RemoveTag(NoTag));
    QCOMPARE(ReadAll(NoTag), TestUtil::FixtureBytes("notag.mp3"));
}

void TestTagStore::slotChoice_data() {
    // A write may overwrite the last 128 bytes if they are a tag or a slot blanked by RemoveTag;
    // otherwise they are audio and the tag is appended. After three blanks, the text fields must
    // hold no control bytes, and nothing but NULs after their first NUL.
    QTest::addColumn<QByteArray>("Tail");  // the last 128 bytes before the write
    QTest::addColumn<bool>("InPlace");
    const QByteArray Blanked = "   " + TestUtil::FixtureBytes("tagged.mp3").right(125);
    QTest::newRow("slot blanked by RemoveTag") << Blanked << true;
    QTest::newRow("tag") << Slot("TAG", "a", "b", "c", "1999", "d", 3) << true;
    QTest::newRow("blanked, all NUL") << Slot("   ", "", "", "", "", "", 0) << true;
    QTest::newRow("blanked, fields full")
        << Slot("   ", QByteArray(30, 'a'), QByteArray(30, 'b'), QByteArray(30, 'c'), "1999",
                QByteArray(30, 'd'), 0)
        << true;
    // The two track bytes and the genre byte are numbers, so the text rules do not apply to them:
    // 1 and 2 are accepted here although the comment in front of them is full of NULs.
    QTest::newRow("blanked, any track and genre bytes")
        << Slot("   ", "t", "", "", "", QByteArray(28, '\0') + "\x01\x02", 1) << true;
    QTest::newRow("audio: blanks, then a control byte in the title")
        << Slot("   ", "ab\x05", "", "", "", "", 0) << false;
    QTest::newRow("audio: blanks, bytes after a NUL")
        << Slot("   ", QByteArray("ab\0cd", 5), "", "", "", "", 0) << false;
    // The control byte is the 28th of the comment, at offset 124. That is the last byte judged as
    // text, just before the track bytes.
    QTest::newRow("audio: blanks, control byte in the comment")
        << Slot("   ", "", "", "", "", QByteArray(27, 'x') + "\x1f", 0) << false;
    QTest::newRow("audio: blanks, control byte in the year")
        << Slot("   ", "", "", "", "19\x0a", "", 0) << false;
    QTest::newRow("audio: two blanks only") << Slot("  x", "", "", "", "", "", 0) << false;
    QTest::newRow("audio: small letters tag") << Slot("tag", "", "", "", "", "", 0) << false;
    // Only the whole marker makes a tag: "TA" and then another byte is audio.
    QTest::newRow("audio: TA, then x") << Slot("TAx", "a", "b", "c", "1999", "d", 3) << false;
    QTest::newRow("audio: TA, then NUL")
        << Slot(QByteArray("TA\0", 3), "a", "b", "c", "1999", "d", 3) << false;
    QTest::newRow("audio of the fixture")
        << TestUtil::FixtureBytes("notag.mp3").right(128) << false;
}

void TestTagStore::slotChoice() {
    QFETCH(QByteArray, Tail);
    QFETCH(bool, InPlace);
    // IsBlankedSlot answers for blanked slots alone. A real tag is written in place too, but must
    // give false here, hence the extra condition.
    QCOMPARE(IsBlankedSlot(Tail), InPlace && !Tail.startsWith("TAG"));
    const QString Path = P("s.mp3");
    const QByteArray Before = TestUtil::FixtureBytes("notag.mp3").left(4000) + Tail;
    QVERIFY(WriteAll(Path, Before));
    const bool Tagged = Tail.startsWith("TAG");
    QCOMPARE(Store->ReadSongInfo(Path).Status, Tagged ? ssTagRead : ssNoTag);
    // A remove touches only a tag.
    QVERIFY(Store->RemoveTag(Path));
    QCOMPARE(ReadAll(Path) == Before, !Tagged);
    // RemoveTag has blanked the marker if there was a tag, so the starting bytes are put back.
    // Otherwise the row for a real tag would test a blanked slot.
    QVERIFY(WriteAll(Path, Before));
    QVERIFY(Store->WriteSongInfo(Path, NewSong()));
    const QByteArray After = ReadAll(Path);
    const QByteArray Tag = Store->RenderTag(NewSong());
    if (InPlace) {
        // In place the file keeps its 4000 + 128 = 4128 bytes; in the other case it grows to 4256
        // and the bytes that looked almost like a slot remain in front of the new tag.
        QCOMPARE(After, Before.left(Before.size() - 128) + Tag);
    } else {
        QCOMPARE(After, Before + Tag);
    }
}

// ---------------------------------------------------------------------------

void TestTagStore::writeSongFields_data() {
    // Texts, Track and Genre are what the file must hold afterwards: the new value for a chosen
    // field, the old one for the rest. In Mask, "l" stands for the album and "n" for the track, as
    // "a" and "t" are taken by artist and title.
    QTest::addColumn<QString>("Start");  // tagged, blanked, notag
    QTest::addColumn<QString>("Mask");   // letters t a l y c n g
    QTest::addColumn<QStringList>("Texts");
    QTest::addColumn<int>("Track");
    QTest::addColumn<QString>("Genre");
    QTest::addColumn<int>("Growth");
    const QStringList Old{u"Песня"_qs, u"Группа"_qs, u"Альбом"_qs, "2003", u"Тест"_qs};
    const QStringList New{u"Новое название"_qs, "New artist", "New album", "2024", "New comment"};
    const QStringList Empty{"", "", "", "", ""};
    QTest::newRow("nothing chosen on a tag") << "tagged"
                                             << "" << Old << 3 << "Rock" << 0;
    // The removed tag's fields never come back: a new tag in its slot starts empty.
    QTest::newRow("nothing chosen on a blanked slot: an empty tag in its place")
        << "blanked"
        << "" << Empty << 0 << "" << 0;
    QTest::newRow("nothing chosen, no tag: an empty tag appended") << "notag"
                                                                   << "" << Empty << 0 << "" << 128;
    QTest::newRow("everything") << "tagged"
                                << "talycng" << New << 42 << "Jazz" << 0;
    QTest::newRow("everything, no tag") << "notag"
                                        << "talycng" << New << 42 << "Jazz" << 128;
    QTest::newRow("artist and year")
        << "tagged"
        << "ay" << QStringList{Old[0], New[1], Old[2], New[3], Old[4]} << 3 << "Rock" << 0;
    // Choosing the comment without the track resets the track to 0, although the mask does not
    // name it. The reverse does not hold: writing the track alone leaves the comment as it was.
    QTest::newRow("comment without track clears the track")
        << "tagged"
        << "c" << QStringList{Old[0], Old[1], Old[2], Old[3], New[4]} << 0 << "Rock" << 0;
    QTest::newRow("track alone keeps the comment") << "tagged"
                                                   << "n" << Old << 42 << "Rock" << 0;
    QTest::newRow("genre alone") << "tagged"
                                 << "g" << Old << 3 << "Jazz" << 0;
    QTest::newRow("genre alone on a blanked slot") << "blanked"
                                                   << "g" << Empty << 0 << "Jazz" << 0;
    QTest::newRow("title alone, no tag")
        << "notag"
        << "t" << QStringList{New[0], "", "", "", ""} << 0 << "" << 128;
}

void TestTagStore::writeSongFields() {
    QFETCH(QString, Start);
    QFETCH(QString, Mask);
    QFETCH(QStringList, Texts);
    QFETCH(int, Track);
    QFETCH(QString, Genre);
    QFETCH(int, Growth);
    const QString Path = CopyFixture(*Dir, Start == "notag" ? "notag.mp3" : "tagged.mp3", "f.mp3");
    if (Start == "blanked") {
        // The blanked start is made by the store itself, so the old fields are still on disk
        // behind the blanks. The rows with an empty result show that the writer does not merge
        // them in.
        QVERIFY(Store->RemoveTag(Path));
    }
    const QByteArray Before = ReadAll(Path);
    TFieldMask F;
    F.Title = Mask.contains('t');
    F.Artist = Mask.contains('a');
    F.Album = Mask.contains('l');
    F.Year = Mask.contains('y');
    F.Comment = Mask.contains('c');
    F.Track = Mask.contains('n');
    F.Genre = Mask.contains('g');
    // The record is always complete; the mask alone decides which of its fields reach the file.
    TSongInfo S = NewSong();
    S.Status = ssTagRead;
    QCOMPARE(Store->WriteSongFields(Path, S, F), TWriteResult::Written);
    const QByteArray After = ReadAll(Path);
    QCOMPARE(After.size(), Before.size() + Growth);
    QCOMPARE(After.left(Before.size() - (Growth ? 0 : 128)),
             Before.left(Before.size() - (Growth ? 0 : 128)));
    const TSongInfo R = Store->ReadSongInfo(Path);
    QCOMPARE(int(R.Status), int(ssTagRead));
    QCOMPARE((QStringList{T(R.Title.text()), T(R.Artist.text()), T(R.Album.text()),
                          T(R.Year.text()), T(R.Comment.text())}),
             Texts);
    QCOMPARE(int(R.Track), Track);
    QCOMPARE(R.Genre, Genre);
    if (Mask == "talycng") {
        // With the full mask nothing is taken from the old tag, so the slot must equal the plain
        // rendering of the record.
        QCOMPARE(After.right(128), Store->RenderTag(S));  // one writer for both
    }
}

// A name that is not an MP3 is refused with NotMp3 and the file stays byte for byte the same, even
// though its content is a valid tagged file.
void TestTagStore::writeSongFieldsRefusals() {
    const QString Bak = CopyFixture(*Dir, "tagged.mp3", "song.mp3.bak");
    const QByteArray Before = ReadAll(Bak);
    QCOMPARE(Store->WriteSongFields(Bak, NewSong(), TFieldMask::All()), TWriteResult::NotMp3);
    QCOMPARE(ReadAll(Bak), Before);

    // Held by the player and not an MP3 file: the player plays on all the same.
    Player.Hold(Bak, TSongInfo{}, 500);
    TSongInfo S = NewSong();
    S.Status = ssHeldByPlayer;
    QCOMPARE(Store->WriteSongFields(Bak, S, TFieldMask::All()), TWriteResult::NotMp3);
    // The order matters: the player first lets go of the file, and after the refusal it is told to
    // play the same path with the same 500 that was given to Hold. A refusal must not leave the
    // player stopped.
    QCOMPARE(Player.Log, (QStringList{"release", "play 500 " + Bak}));
    QCOMPARE(ReadAll(Bak), Before);
}

// ---------------------------------------------------------------------------

void TestTagStore::trimBlanks_data() {
    // A blank is a byte from 1 to 32, and it is removed at the ends alone. This differs from Qt's
    // own trimming: QByteArray::trimmed() keeps a byte such as 0x01, and QString::trimmed() strips
    // a no-break space, which must stay here.
    QTest::addColumn<QByteArray>("Text");
    QTest::addColumn<QByteArray>("Trimmed");
    QTest::newRow("spaces") << QByteArray("  Abcd  ") << QByteArray("Abcd");
    QTest::newRow("controls 1..31") << QByteArray("\x01\t\r\n\x1f x \x1f") << QByteArray("x");
    QTest::newRow("inner runs stay") << QByteArray(" a   b ") << QByteArray("a   b");
    QTest::newRow("DEL stays") << QByteArray("\x7f") << QByteArray("\x7f");
    QTest::newRow("no-break space (0xA0) stays")
        << QByteArray("\xa0x\xa0") << QByteArray("\xa0x\xa0");
    QTest::newRow("only blanks") << QByteArray(" \t ") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTagStore::trimBlanks() {
    QFETCH(QByteArray, Text);
    QFETCH(QByteArray, Trimmed);
    // There is one version for raw bytes and one for QString. Both are run on the same text so
    // that they cannot drift apart on what counts as a blank.
    QCOMPARE(TrimBlanks(QByteArrayView(Text)), Trimmed);
    QCOMPARE(TrimBlanks(T(Text)), T(Trimmed));
}

void TestTagStore::trimSongInfo() {
    TSongInfo S;
    S.Status = ssHeldByPlayer;
    S.HasTag = true;
    S.Track = 7;
    S.SizeMB = 2.5;
    // The length 7 is given because the text has a NUL inside. Two blanks, "ab", the NUL and "zz"
    // make up the seven bytes.
    S.Title.setText(QByteArray("  ab\0zz", 7));  // bytes after the NUL are cleared
    S.Artist.setText(QByteArray(30, ' '));
    S.Album.setText("\tAlbum\r\n");
    S.Year.setText(" 99 ");
    S.Comment.setText(QByteArray(" c") + QByteArray(28, 'x'));
    S.Genre = QStringLiteral(" \tRock\n");
    TrimSongInfo(S);
    // The raw array is compared, not text(), because text() would not show bytes left behind a
    // NUL. A 30-byte field has a 31st byte that must be NUL as well, and the year has five bytes
    // for its four characters.
    QCOMPARE(QByteArray(S.Title.Bytes.data(), 31), "ab" + QByteArray(29, '\0'));
    QCOMPARE(QByteArray(S.Artist.Bytes.data(), 31), QByteArray(31, '\0'));
    QCOMPARE(S.Album.text(), QByteArray("Album"));
    QCOMPARE(QByteArray(S.Year.Bytes.data(), 5), QByteArray("99\0\0\0", 5));
    // The comment filled 30 bytes. Losing the leading blank moves the rest to the front and leaves
    // 29.
    QCOMPARE(S.Comment.text(), "c" + QByteArray(28, 'x'));
    QCOMPARE(S.Genre, QStringLiteral("Rock"));
    // Trimming is for the texts alone: status, tag flag, track and size pass through unchanged.
    QCOMPARE(int(S.Status), int(ssHeldByPlayer));
    QVERIFY(S.HasTag);
    QCOMPARE(int(S.Track), 7);
    QCOMPARE(S.SizeMB, 2.5);
}

// What a read gives besides the record: the exact size and the stored genre
// number, also one the genre table lacks.
void TestTagStore::readFacts_data() {
    // The number -1 stands for no value, as 0 is a genre of its own. A stored 200 or 255 has no
    // name in the record, but the facts still report the number, so a caller can tell it from a
    // missing tag. A wrong extension gives the size but no genre number.
    QTest::addColumn<QByteArray>("Data");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<int>("Genre");  // -1: none
    const QByteArray Audio(300, '\xAA');
    QTest::newRow("genre 17") << Audio + Slot("TAG", "T", "", "", "", "", 17) << "a.mp3" << 17;
    QTest::newRow("genre 200, not in the table")
        << Audio + Slot("TAG", "T", "", "", "", "", 200) << "a.mp3" << 200;
    QTest::newRow("genre 255") << Slot("TAG", "", "", "", "", "", 255) << "a.mp3" << 255;
    QTest::newRow("no tag") << Audio << "a.mp3" << -1;
    QTest::newRow("shorter than a tag") << QByteArray("TAG") << "a.mp3" << -1;
    QTest::newRow("empty") << QByteArray() << "a.mp3" << -1;
    QTest::newRow("not an MP3 name")
        << Audio + Slot("TAG", "T", "", "", "", "", 17) << "a.txt" << -1;
}

void TestTagStore::readFacts() {
    QFETCH(QByteArray, Data);
    QFETCH(QString, Name);
    QFETCH(int, Genre);
    const QString Path = Dir->filePath(Name);
    QVERIFY(WriteAll(Path, Data));
    TSongInfo Song;
    TReadFacts Facts;
    Store->ReadSongInfo(Path, Song, nullptr, &Facts);
    QCOMPARE(Facts.Size, qint64(Data.size()));
    QCOMPARE(Facts.GenreNumber.has_value(), Genre >= 0);
    if (Genre >= 0) {
        QCOMPARE(int(*Facts.GenreNumber), Genre);
    }
    // The facts are reused on purpose, with a false size and perhaps the genre number of the read
    // before. A failed read must overwrite both, giving -1 and no number, and not leave old values
    // standing.
    Facts.Size = 5;
    Store->ReadSongInfo(Dir->filePath(QStringLiteral("missing.mp3")), Song, nullptr, &Facts);
    QCOMPARE(Facts.Size, qint64(-1));
    QVERIFY(!Facts.GenreNumber);
}

// An ID3v2.3 tag holding only a title (Latin-1).
QByteArray Id3v2Titled(const QByteArray& Title) {
    // The leading zero byte is the frame's text encoding, Latin-1. It counts as part of the frame
    // body, so "Two" has a body of 4 bytes.
    const QByteArray Body = QByteArray(1, '\0') + Title;
    QByteArray Frame("TIT2");
    // An ID3v2.3 frame size is a plain big-endian number of 8 bits per byte. It counts the body
    // without the 10-byte frame header.
    for (int Shift : {24, 16, 8, 0}) {
        Frame.append(char((Body.size() >> Shift) & 0xFF));
    }
    Frame += QByteArray(2, '\0') + Body;
    QByteArray Tag("ID3\x03\x00\x00", 6);
    // The tag size uses 7 bits per byte, unlike the frame size above, and leaves out the tag's own
    // 10-byte header. For "Two" the frame is 14 bytes, so the size bytes are 0 0 0 14 and the
    // whole tag is 24 bytes.
    for (int Shift : {21, 14, 7, 0}) {
        Tag.append(char((Frame.size() >> Shift) & 0x7F));
    }
    return Tag + Frame;
}

void TestTagStore::readWithTheId3v2Head_data() {
    QTest::addColumn<QByteArray>("Data");
    QTest::addColumn<QByteArray>("V1Title");  // empty: no ID3v1 tag
    QTest::addColumn<QByteArray>("V2Title");  // empty: no ID3v2 tag
    const QByteArray V1 = Slot("TAG", "One", "", "", "", "", 17);
    const QByteArray V2 = Id3v2Titled("Two");
    const int V2Size = int(V2.size());
    // Small files (a page or less) and larger ones, on both sides of 4096 bytes.
    for (int Total : {128 + V2Size, 1000, 4095, 4096, 4097, 20000}) {
        // Filler brings the file to exactly Total bytes. The smallest total is the two tags alone,
        // which makes the filler empty; a smaller one would make its length negative. In the rows
        // that lack a tag, 0xAA bytes of the same length take its place, so the size stays the
        // same.
        const QByteArray Audio(Total - 128 - V2Size, '\xAA');
        const QByteArray N = QByteArray::number(Total);
        QTest::newRow(N + " bytes, both tags")
            << V2 + Audio + V1 << QByteArray("One") << QByteArray("Two");
        QTest::newRow(N + " bytes, ID3v1 only")
            << Audio + QByteArray(V2Size, '\xAA') + V1 << QByteArray("One") << QByteArray();
        QTest::newRow(N + " bytes, ID3v2 only")
            << V2 + Audio + QByteArray(128, '\xAA') << QByteArray() << QByteArray("Two");
    }
    QTest::newRow("only a slot") << V1 << QByteArray("One") << QByteArray();
    // At 24 bytes this file is too short for an ID3v1 slot, yet its ID3v2 tag must still be found.
    QTest::newRow("only an ID3v2 tag, shorter than a slot")
        << V2 << QByteArray() << QByteArray("Two");
}

// The read that takes the ID3v2 tag too gives the same record and facts as
// the read of the ID3v1 tag alone, and the ID3v2 tag's fields, whatever the
// file's size.
void TestTagStore::readWithTheId3v2Head() {
    QFETCH(QByteArray, Data);
    QFETCH(QByteArray, V1Title);
    QFETCH(QByteArray, V2Title);
    const QString Path = P("song.mp3");
    QVERIFY(WriteAll(Path, Data));
    TSongInfo Alone;
    TReadFacts AloneFacts;
    Store->ReadSongInfo(Path, Alone, nullptr, &AloneFacts);
    TSongInfo Song;
    TId3v2Info Info;
    TReadFacts Facts;
    // This overload fills the ID3v2 info in the same call. It does so although init() set the mode
    // to TId3v2Mode::Never, so that setting does not stop this read.
    Store->ReadSongInfo(Path, Song, Info, nullptr, &Facts);

    QCOMPARE(int(Song.Status), int(V1Title.isEmpty() ? ssNoTag : ssTagRead));
    QCOMPARE(Song.Title.text(), V1Title);
    QCOMPARE(int(Alone.Status), int(Song.Status));
    QCOMPARE(Alone.Title.text(), Song.Title.text());
    QCOMPARE(Alone.Genre, Song.Genre);
    QCOMPARE(Facts.Size, qint64(Data.size()));
    QCOMPARE(AloneFacts.Size, Facts.Size);
    QCOMPARE(Facts.GenreNumber, AloneFacts.GenreNumber);
    // The genre number depends on the ID3v1 tag alone. A file with just an ID3v2 tag gives none.
    QCOMPARE(Facts.GenreNumber.has_value(), !V1Title.isEmpty());
    QCOMPARE(int(Info.State), int(V2Title.isEmpty() ? TId3v2State::Absent : TId3v2State::Present));
    // Without an ID3v2 tag the title must be empty; the ID3v1 title is not copied into it.
    QCOMPARE(Info.Title, QString::fromLatin1(V2Title));
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestTagStore)
#include "tst_tagstore.moc"
