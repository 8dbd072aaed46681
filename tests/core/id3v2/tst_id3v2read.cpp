// The ID3v2 tag beside the ID3v1 tag, read: finding the header, telling
// misread Windows-1251 from Latin-1, the fields as other programs write them,
// and when the two tags agree.

#include "cyrillicguess.h"
#include "id3v2case.h"
#include "id3v2file.h"

using namespace Id3v2Case;
using namespace Id3v2Util;

// Runs four table-driven checks on reading ID3v2 tags. Each slot X gets its rows from X_data and
// runs once per row. Two of them hand bytes or records straight to TagSize, Judge and FieldAgrees;
// readFields alone goes through a file on disk and the tag store. The genre table and audio bytes
// are loaded once, while the store and temporary folder are replaced before each row. QObject has
// to stay the first base, because moc requires it.
class TestId3v2Read : public QObject, public Id3v2Case::TId3v2Case {
    Q_OBJECT
  private slots:
    // Runs before the first _data slot, so rows may use AudioBytes and Genres.
    void initTestCase() { InitCase(); }
    // Runs before each row but after the _data slot, so Store and Dir are still null while the
    // first table is built; rows must not use them.
    void init() { InitEach(); }
    void headerSize_data();
    void headerSize();
    void cyrillicGuess_data();
    void cyrillicGuess();
    void readFields_data();
    void readFields();
    void agreement_data();
    void agreement();
};

// Size is the whole tag in bytes, header included, and 0 stands for "no tag here".
void TestId3v2Read::headerSize_data() {
    QTest::addColumn<QByteArray>("Head");
    QTest::addColumn<qint64>("Size");
    // A synchsafe number keeps 7 bits per byte: 1000 = 7 * 128 + 104 gives 00 00 07 68. The ten
    // header bytes come on top, hence 1010.
    const QByteArray S = SyncSafe(1000);
    // The explicit length is needed because the literal holds zero bytes; without it QByteArray
    // would stop at the first one and keep only four bytes.
    QTest::newRow("2.3") << QByteArray("ID3\x03\x00\x00", 6) + S << qint64(1010);
    QTest::newRow("2.2") << QByteArray("ID3\x02\x00\x00", 6) + S << qint64(1010);
    // Flag 0x10 announces a footer in 2.4, ten more bytes: 10 + 1000 + 10. In 2.3 the same bit is
    // undefined, and the "unknown flag" row expects the header to be refused.
    QTest::newRow("2.4 footer") << QByteArray("ID3\x04\x00\x10", 6) + S << qint64(1020);
    QTest::newRow("2.3 flags") << QByteArray("ID3\x03\x00\xE0", 6) + S << qint64(1010);
    // Four bytes of 0x7F hold 28 one-bits, 268435455, the most a synchsafe size can say.
    QTest::newRow("largest") << QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10)
                             << qint64(10 + 0x0FFFFFFF);
    QTest::newRow("version 5") << QByteArray("ID3\x05\x00\x00", 6) + S << qint64(0);
    QTest::newRow("revision FF") << QByteArray("ID3\x03\xFF\x00", 6) + S << qint64(0);
    QTest::newRow("unknown flag") << QByteArray("ID3\x03\x00\x10", 6) + S << qint64(0);
    QTest::newRow("size not synchsafe")
        << QByteArray("ID3\x03\x00\x00\x00\x00\x80\x00", 10) << qint64(0);
    QTest::newRow("short") << QByteArray("ID3\x03\x00\x00\x00", 7) << qint64(0);
    QTest::newRow("audio") << AudioBytes.left(10) << qint64(0);
    QTest::newRow("lower case") << QByteArray("id3\x03\x00\x00", 6) + S << qint64(0);
}

void TestId3v2Read::headerSize() {
    QFETCH(QByteArray, Head);
    QFETCH(qint64, Size);
    QCOMPARE(Id3v2::TagSize(Head), Size);
}

void TestId3v2Read::cyrillicGuess_data() {
    QTest::addColumn<QByteArray>("Bytes");
    QTest::addColumn<int>("Verdict");
    const int For = int(CyrillicGuess::TVerdict::For);
    const int Neutral = int(CyrillicGuess::TVerdict::Neutral);
    const int Against = int(CyrillicGuess::TVerdict::Against);
    QTest::newRow("word") << W(u"Звезда"_qs) << For;
    QTest::newRow("capitals") << W(u"ДДТ"_qs) << For;
    QTest::newRow("two letters") << W(u"Ну"_qs) << For;
    QTest::newRow("yo") << W(u"Ёлка-ёлочка"_qs) << For;
    QTest::newRow("ukrainian") << W(u"Україна"_qs) << For;
    QTest::newRow("sentence") << W(u"Кино - Группа крови (1988)"_qs) << For;
    QTest::newRow("with English words") << W(u"Ария - Hero of Asphalt"_qs) << For;
    QTest::newRow("quotes and dash") << W(u"«Песня» — №1"_qs) << For;
    QTest::newRow("ascii") << QByteArray("Hello, World 2003") << Neutral;
    QTest::newRow("empty") << QByteArray() << Neutral;
    // Read as Windows-1251 the lone 0xE0 is a one-letter Cyrillic word, which is too little to
    // decide either way. Two letters together, as in "two letters", already count as For.
    QTest::newRow("one accented word") << QByteArray("Voyage \xE0 Paris") << Neutral;
    QTest::newRow("one letter") << W(u"Я"_qs) << Neutral;
    QTest::newRow("copyright") << QByteArray("\xA9 1999 Label") << Neutral;
    QTest::newRow("accent in word") << QByteArray("Beyonc\xE9") << Against;
    QTest::newRow("umlaut in word") << QByteArray("Mot\xF6rhead") << Against;
    // The literal is split after \xC7 because a hex escape takes every hex digit that follows, and
    // the "a" of "Ça" would become part of it.
    QTest::newRow("capital first") << QByteArray(
                                          "\xC7"
                                          "a plane pour moi")
                                   << Against;
    QTest::newRow("icelandic") << QByteArray("Sigur R\xF3s - \xC1g\xE6tis byrjun") << Against;
    QTest::newRow("latin beside cyrillic") << W(u"Tатьяна"_qs) << Against;
    // The UTF-8 bytes begin D0 97 D0 B2, which would read as "Р—РІ" in Windows-1251: high bytes
    // alone do not make Cyrillic.
    QTest::newRow("utf-8") << u"Звезда"_qs.toUtf8() << Against;
    // 0x98 is the one byte Windows-1251 leaves undefined, so it turns a word that is For by itself
    // into Against.
    QTest::newRow("undefined byte") << W(u"Звезда"_qs) + '\x98' << Against;
}

void TestId3v2Read::cyrillicGuess() {
    QFETCH(QByteArray, Bytes);
    QFETCH(int, Verdict);
    QCOMPARE(int(CyrillicGuess::Judge(Bytes)), Verdict);
}

// What the reader makes of tags as other programs write them.
void TestId3v2Read::readFields_data() {
    QTest::addColumn<QByteArray>("Tag");
    QTest::addColumn<QStringList>("Texts");  // title, artist, album, year, comment, genre
    QTest::addColumn<int>("Track");
    QTest::addColumn<bool>("Latin1Cyrillic");

    // TDAT is day then month, so "0105" with year 2003 becomes 2003-05-01. The iTunNORM comment
    // comes first and must be passed over for the user's one; "3/12" gives track 3, and "(17)" is
    // looked up in the genre table.
    QTest::newRow("2.3 UTF-16") << RawTag(
                                       3,
                                       {{"TIT2", Utf16Text(u"Звезда"_qs)},
                                        {"TPE1", Utf16Text(u"Группа"_qs)},
                                        {"TALB", Utf16Text(u"Альбом"_qs)},
                                        {"TYER", Latin1Text("2003")},
                                        {"TDAT", Latin1Text("0105")},
                                        {"COMM", CommPayload('\0', "eng", "iTunNORM", " 0000012A")},
                                        {"COMM", CommPayload('\0', "rus", "", "comment")},
                                        {"TRCK", Latin1Text("3/12")},
                                        {"TCON", Latin1Text("(17)")}},
                                       64)
                                << QStringList{u"Звезда"_qs, u"Группа"_qs, u"Альбом"_qs,
                                               "2003-05-01", "comment",    "Rock"}
                                << 3 << false;
    QTest::newRow("2.4 UTF-8") << RawTag(4,
                                         {{"TIT2", Utf8Text(u"Звезда"_qs)},
                                          {"TDRC", Utf8Text("2003")},
                                          {"TCON", Utf8Text("Darkwave")}},
                                         0)
                               << QStringList{u"Звезда"_qs, "", "", "2003", "", "Darkwave"} << 0
                               << false;
    // "Я" alone would be Neutral, yet it is decoded as Cyrillic too, because the title in the same
    // tag speaks for it.
    QTest::newRow("Latin-1-marked Windows-1251")
        << RawTag(3,
                  {{"TIT2", Latin1Text(W(u"Звезда"_qs))},
                   {"TPE1", Latin1Text(W(u"Я"_qs))},
                   {"COMM", CommPayload('\0', "rus", "", W(u"Тест"_qs))}},
                  16)
        << QStringList{u"Звезда"_qs, u"Я"_qs, "", "", u"Тест"_qs, ""} << 0 << true;
    // One text that is Against settles it for the whole tag: the title stays Latin-1, its bytes C7
    // E2 E5 E7 E4 E0 showing as "Çâåçäà", and the flag stays false.
    QTest::newRow("real Latin-1 beside it")
        << RawTag(3, {{"TIT2", Latin1Text(W(u"Звезда"_qs))}, {"TPE1", Latin1Text("Beyonc\xE9")}},
                  16)
        << QStringList{u"Çâåçäà"_qs, u"Beyoncé"_qs, "", "", "", ""} << 0 << false;
    // A 2.2 frame has a three-letter name, a three-byte size and no flags. Size 6 is the encoding
    // byte plus "Title"; the 12-byte frame and 4 bytes of padding make the 16 of the header.
    QTest::newRow("2.2") << QByteArray("ID3\x02\x00\x00", 6) + SyncSafe(16) +
                                QByteArray("TT2\x00\x00\x06\x00Title", 12) + QByteArray(4, '\0')
                         << QStringList{"Title", "", "", "", "", ""} << 0 << false;
}

void TestId3v2Read::readFields() {
    QFETCH(QByteArray, Tag);
    QFETCH(QStringList, Texts);
    QFETCH(int, Track);
    QFETCH(bool, Latin1Cyrillic);
    // The file also carries an ID3v1 slot with an album, year and genre, so the empty texts some
    // rows expect also prove that nothing leaks from it into Info.
    const TId3v2Info Info = Read(WithTag("a.mp3", Tag));
    QCOMPARE(int(Info.State), int(TId3v2State::Present));
    QCOMPARE(
        QStringList({Info.Title, Info.Artist, Info.Album, Info.Year, Info.Comment, Info.Genre}),
        Texts);
    QCOMPARE(int(Info.Track), Track);
    QCOMPARE(Info.Latin1Cyrillic, Latin1Cyrillic);
    // Byte 3 of the header is the major version, so the expected value comes from the row's own
    // tag.
    QCOMPARE(int(Info.Version), int(static_cast<unsigned char>(Tag[3])));
}

void TestId3v2Read::agreement_data() {
    QTest::addColumn<int>("Field");
    QTest::addColumn<QString>("V2");
    QTest::addColumn<bool>("Agrees");
    const auto T = int(TId3v2Field::Title);
    // The record: title "Песня ..." as set below, year 2003, track 3, genre Rock.
    QTest::newRow("same") << T << u"Песня"_qs << true;
    QTest::newRow("blanks around") << T << u"  Песня "_qs << true;
    QTest::newRow("other") << T << u"Песни"_qs << false;
    QTest::newRow("letter case") << T << u"песня"_qs << false;
    // The start of a longer text is accepted only when the slot is full: "Песня" is 5 bytes of a
    // possible 30, so the rest was not cut off for lack of room.
    QTest::newRow("v1 holds the start") << T << u"Песня о тревожной молодости, часть вторая"_qs
                                        << false;  // the slot holds "Песня" only
    QTest::newRow("not in Windows-1251") << T << u"Pesnya é"_qs << false;
    QTest::newRow("year date") << int(TId3v2Field::Year) << "2003-05-01" << true;
    QTest::newRow("year other") << int(TId3v2Field::Year) << "2004" << false;
    QTest::newRow("track") << int(TId3v2Field::Track) << "3" << true;
    QTest::newRow("track other") << int(TId3v2Field::Track) << "4" << false;
    QTest::newRow("genre case") << int(TId3v2Field::Genre) << "rock" << true;
    QTest::newRow("genre other") << int(TId3v2Field::Genre) << "Jazz" << false;
    QTest::newRow("comment empty") << int(TId3v2Field::Comment) << "" << true;
    QTest::newRow("comment other") << int(TId3v2Field::Comment) << "x" << false;
}

void TestId3v2Read::agreement() {
    QFETCH(int, Field);
    QFETCH(QString, V2);
    QFETCH(bool, Agrees);
    TSongInfo Song = Record(u"Песня"_qs);
    // Record sets a comment; it is cleared to match the empty one in Info, as "comment empty"
    // needs.
    Song.Comment.setText("");
    TId3v2Info Info;
    Info.State = TId3v2State::Present;
    Info.Title = u"Песня"_qs;
    Info.Year = "2003";
    Info.Track = 3;
    Info.Genre = "Rock";
    // Only the field under test is replaced by the row's text. The table has no rows for artist or
    // album, so those would fall to default.
    switch (TId3v2Field(Field)) {
        case TId3v2Field::Title:
            Info.Title = V2;
            break;
        case TId3v2Field::Year:
            Info.Year = V2;
            break;
        case TId3v2Field::Track:
            Info.Track = quint16(V2.toUInt());
            break;
        case TId3v2Field::Genre:
            Info.Genre = V2;
            break;
        case TId3v2Field::Comment:
            Info.Comment = V2;
            break;
        default:
            break;
    }
    QCOMPARE(Id3v2::FieldAgrees(TId3v2Field(Field), Info, Song, Genres), Agrees);

    // The cut rule: a slot holding the first 30 bytes of a longer text agrees.
    const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
    // The text is 41 characters, one byte each in Windows-1251, so the slot ends at "Песня о
    // тревожной молодости, ч". This check and the genre one below set their own values and do not
    // depend on the row.
    Song.Title.setText(W(Long));  // keeps 30 bytes
    Info.Title = Long;
    QVERIFY(Id3v2::FieldAgrees(TId3v2Field::Title, Info, Song, Genres));
    // A genre the table lacks cannot be in the slot: an empty slot genre agrees.
    Song.Genre.clear();
    Info.Genre = u"Русский рок"_qs;
    QVERIFY(Id3v2::FieldAgrees(TId3v2Field::Genre, Info, Song, Genres));
}

// Needs no display, as only a QCoreApplication is made. The .moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestId3v2Read)
#include "tst_id3v2read.moc"
