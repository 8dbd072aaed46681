// The file-name parser: cutting a name by a fill template into a song record.

#include "cp1251.h"
#include "nameparse.h"
#include "songinfo.h"

#include <QTest>

namespace {

// Every field starts with a value of its own, so that a field the template leaves
// alone shows as unchanged.
TSongInfo OldSong() {
    TSongInfo Song;
    Song.HasTag = true;
    // HasTag and Status disagree on purpose of the check in trimsAndKeepsState(): both must come
    // back from the parser as they went in.
    Song.Status = ssNoTag;
    Song.SizeMB = 3.5;
    Song.Title.setText("T0");
    Song.Artist.setText("A0");
    Song.Album.setText("B0");
    Song.Year.setText("Y0");
    Song.Comment.setText("C0");
    Song.Genre = "G0";
    // Not 0, because a part without digits gives track 0, and that has to show as a change.
    Song.Track = 99;
    return Song;
}

// The record holds Windows-1251 bytes; decoded, they can be compared and printed as ordinary text.
QString Text(const QByteArray& Bytes) {
    return Cp1251::Decode(Bytes);
}

// "Field=value" for every field that differs from OldSong(), in field order.
QString Changes(const TSongInfo& Song) {
    // A field set to an empty string shows as "Title=", while one left alone does not appear at
    // all. A new row must not parse to an old value such as "T0", since that would look like no
    // change.
    const TSongInfo Old = OldSong();
    QStringList Out;
    auto Add = [&](const char* Name, const QString& Now, const QString& Was) {
        if (Now != Was) {
            Out << QString::fromLatin1(Name) + "=" + Now;
        }
    };
    Add("Title", Text(Song.Title.text()), Text(Old.Title.text()));
    Add("Artist", Text(Song.Artist.text()), Text(Old.Artist.text()));
    Add("Album", Text(Song.Album.text()), Text(Old.Album.text()));
    Add("Year", Text(Song.Year.text()), Text(Old.Year.text()));
    Add("Comment", Text(Song.Comment.text()), Text(Old.Comment.text()));
    Add("Genre", Song.Genre, Old.Genre);
    Add("Track", QString::number(Song.Track), QString::number(Old.Track));
    return Out.join(QLatin1Char(';'));
}

}  // namespace

class TstNameParse : public QObject {
    Q_OBJECT

  private slots:
    void parseFileName_data();
    void parseFileName();
    void parseTrackNumber_data();
    void parseTrackNumber();
    void fieldWidthsAndBytes();
    void trimsAndKeepsState();
};

// Text before the first placeholder is skipped by its length. Text between placeholders is
// searched for, and what lies before it goes to the placeholder on its left. A placeholder that
// ends the template takes the rest of the name.
void TstNameParse::parseFileName_data() {
    QTest::addColumn<QString>("FileName");
    QTest::addColumn<QString>("Template");
    QTest::addColumn<QString>("Expected");  // the changed fields, see Changes()

    QTest::newRow("track and title") << "01. Intro.mp3"
                                     << "%7. %1"
                                     << "Title=Intro;Track=1";
    QTest::newRow("artist and title") << "Band - Song.mp3"
                                      << "%2 - %1"
                                      << "Title=Song;Artist=Band";
    // The first " - " ends the artist. Nothing follows %1 in the template, so the second " - "
    // stays in the title.
    QTest::newRow("last placeholder takes the rest") << "Band - Song - Live.mp3"
                                                     << "%2 - %1"
                                                     << "Title=Song - Live;Artist=Band";
    // " - " is not found, so the artist keeps its old value, yet three characters are still
    // dropped from the front: "Melody" leaves "ody" for the title.
    QTest::newRow("missing separator drops its length") << "Melody.mp3"
                                                        << "%2 - %1"
                                                        << "Title=ody";
    QTest::newRow("missing separator before title") << "Intro.mp3"
                                                    << "%7. %1"
                                                    << "Title=tro";
    // The title is followed by text that the name lacks, so it is left unchanged and does not take
    // the rest.
    QTest::newRow("missing last separator") << "Melody.mp3"
                                            << "%1 (live)"
                                            << "";
    QTest::newRow("prefix and brackets") << "[Band] Song.mp3"
                                         << "[%2] %1"
                                         << "Title=Song;Artist=Band";
    QTest::newRow("text after the last placeholder") << "Song (live).mp3"
                                                     << "%1 (live)"
                                                     << "Title=Song";
    // There is no text between the two to search for. The first placeholder gets nothing and keeps
    // its old value, and the last takes the whole name.
    QTest::newRow("adjacent placeholders") << "BandSong.mp3"
                                           << "%1%2"
                                           << "Artist=BandSong";
    // A digit without a field still takes its part of the name, which is then thrown away.
    QTest::newRow("%9 drops its part") << "Abc - Song.mp3"
                                       << "%9 - %1"
                                       << "Title=Song";
    QTest::newRow("%0 drops its part") << "Abc - Song.mp3"
                                       << "%0 - %1"
                                       << "Title=Song";
    QTest::newRow("%8 drops its part") << "Abc - Song.mp3"
                                       << "%1 - %8"
                                       << "Title=Abc";
    // Here %5 is the comment and %6 the genre, the reverse of the formatter's numbering.
    QTest::newRow("%5 is the comment") << "Live at home.mp3"
                                       << "%5"
                                       << "Comment=Live at home";
    QTest::newRow("%6 is the genre") << "Rock.mp3"
                                     << "%6"
                                     << "Genre=Rock";
    QTest::newRow("album and year") << "Best (1999).mp3"
                                    << "%3 (%4)"
                                    << "Album=Best;Year=1999";
    QTest::newRow("track with letters") << "5a Song.mp3"
                                        << "%7 %1"
                                        << "Title=Song;Track=5";
    QTest::newRow("prefix skipped by length") << "Track 12.mp3"
                                              << "Track %7"
                                              << "Track=12";
    // "Piece " and "Track " are both six characters long, and only the length counts.
    QTest::newRow("prefix not compared") << "Piece 12.mp3"
                                         << "Track %7"
                                         << "Track=12";
    // Skipping six characters of "ab" leaves an empty part. That still counts as the track's part
    // and sets 0, unlike a missing separator, which leaves the field alone.
    QTest::newRow("prefix longer than the name") << "ab.mp3"
                                                 << "Track %7"
                                                 << "Track=0";
    QTest::newRow("only the last dot") << "No. 5 - Song.mp3"
                                       << "%2 - %1"
                                       << "Title=Song;Artist=No. 5";
    QTest::newRow("no percent at all") << "Band - Song.mp3"
                                       << "Band - Song"
                                       << "";
    QTest::newRow("empty template") << "Song.mp3"
                                    << ""
                                    << "";
    QTest::newRow("placeholder twice, later wins") << "A - B.mp3"
                                                   << "%1 - %1"
                                                   << "Title=B";
    QTest::newRow("parts trimmed") << " Band \t-  Song .mp3"
                                   << "%2-%1"
                                   << "Title=Song;Artist=Band";
    // " x " does not match " X ", so this is a missing separator: the artist stays, and the three
    // characters "Ban" are dropped.
    QTest::newRow("separator case significant") << "Band X Song.mp3"
                                                << "%2 x %1"
                                                << "Title=d X Song";

    // "%" followed by a non-digit stands for any two characters.
    QTest::newRow("%x takes two characters") << "ab-Song.mp3"
                                             << "%a-%1"
                                             << "Title=Song";
    // The first two percent signs form a pair that takes "AB", and the third begins "%1". Read
    // from the second sign on, the template would mean something else.
    QTest::newRow("%% takes two characters") << "AB Song.mp3"
                                             << "%%%1"
                                             << "Title=Song";
    // The lone "%" keeps the title from being the last item, so it does not take the rest of the
    // name and stays as it was.
    QTest::newRow("percent at the very end") << "Song.mp3"
                                             << "%1%"
                                             << "";
    // QChar::isDigit() accepts this Arabic-Indic three, so the parser has to test for "0" to "9"
    // itself. The sign and the character after it take two characters here, like any other
    // non-digit pair.
    QTest::newRow("non-ASCII digit is no placeholder")
        << "ab-Song.mp3" << QString("%") + QChar(0x0663) + "-%1"
        << "Title=Song";

    // Extensions.
    QTest::newRow("no extension") << "Song"
                                  << "%1"
                                  << "Title=Song";
    // A dot starts an extension only if no backslash or colon comes after it, so nothing is cut
    // here.
    QTest::newRow("dot before backslash") << "a.b\\c"
                                          << "%1"
                                          << "Title=a.b\\c";
    QTest::newRow("dot before colon") << "x.y:z"
                                      << "%1"
                                      << "Title=x.y:z";
    QTest::newRow("colon before dot") << "AC:DC.mp3"
                                      << "%1"
                                      << "Title=AC:DC";
    // Just the last dot is cut off as an empty extension, which leaves two.
    QTest::newRow("only dots") << "..."
                               << "%1"
                               << "Title=..";
    QTest::newRow("one dot") << "."
                             << "%1"
                             << "Title=";
    // The separator is missing, so the title stays. Dropping three characters from an empty name
    // is harmless, and the artist takes the empty rest.
    QTest::newRow("empty name") << ""
                                << "%1 - %2"
                                << "Artist=";
    QTest::newRow("empty name, last placeholder") << ""
                                                  << "%7"
                                                  << "Track=0";

    QTest::newRow("10000 percent signs") << "Band - Song.mp3" << QString(10000, '%') << "";
    // All but the last have no text after them and change nothing; the last one takes "Song".
    QTest::newRow("5000 title placeholders")
        << "Song.mp3" << QString("%1").repeated(5000) << "Title=Song";
    // The first placeholder takes "a". The second finds no "-" in "b", and neither do those after
    // it, so the title set first is kept.
    QTest::newRow("5000 separated placeholders")
        << "a-b.mp3" << QString("%1-").repeated(5000) << "Title=a";
}

void TstNameParse::parseFileName() {
    QFETCH(QString, FileName);
    QFETCH(QString, Template);
    QFETCH(QString, Expected);
    TSongInfo Song = OldSong();
    ParseFileName(FileName, Template, Song);
    QCOMPARE(Changes(Song), Expected);
}

// Digits are read from the very first character up to the first character that is not one. A blank
// or sign in front therefore gives 0.
void TstNameParse::parseTrackNumber_data() {
    QTest::addColumn<QString>("Part");
    QTest::addColumn<int>("Expected");

    QTest::newRow("leading zero") << "05" << 5;
    QTest::newRow("letters after") << "5a" << 5;
    QTest::newRow("blank after") << "12 b" << 12;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no digit") << "x1" << 0;
    QTest::newRow("leading blank") << " 5" << 0;
    QTest::newRow("minus sign") << "-3" << 0;
    QTest::newRow("plus sign") << "+3" << 0;
    QTest::newRow("dollar hex") << "$1F" << 0;
    // The leading "0" is read as the number and the "x" ends it; there is no hex form.
    QTest::newRow("0x hex") << "0x1F" << 0;
    QTest::newRow("largest") << "65535" << 65535;
    // The result keeps 16 bits, so a larger number wraps round instead of failing or stopping at
    // the maximum.
    QTest::newRow("wraps at 65536") << "65536" << 0;
    QTest::newRow("wraps past 65536") << "65537" << 1;
    // Too large for a signed 64-bit number but not for an unsigned one, hence the ULL suffix.
    QTest::newRow("long digit run")
        << "12345678901234567890" << int(12345678901234567890ULL % 65536);
    // The -1 is no result of the parser. It tells the test to work out the expected value itself.
    QTest::newRow("very long run") << QString(1000, '9') + "x" << -1;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << 0;
    QTest::newRow("fullwidth digit") << QString(QChar(0xFF15)) << 0;
}

void TstNameParse::parseTrackNumber() {
    QFETCH(QString, Part);
    QFETCH(int, Expected);
    if (Expected < 0) {
        // 10^1000 - 1 modulo 65536, worked out digit by digit with big enough integers.
        quint64 Value = 0;
        for (int i = 0; i < 1000; ++i) {
            // Taking the remainder at each step gives the same end result as taking it once from
            // the full number, and keeps Value below 655360 throughout.
            Value = (Value * 10 + 9) % 65536;
        }
        Expected = int(Value);
    }
    QCOMPARE(int(ParseTrackNumber(Part)), Expected);
}

void TstNameParse::fieldWidthsAndBytes() {
    // Forty characters, ten more than the text fields hold, so each of them has to be cut.
    const QString Long40 = QString("0123456789").repeated(4);
    TSongInfo Song = OldSong();
    ParseFileName(Long40 + " - " + Long40 + " - " + Long40 + " - 19999 - " + Long40 + ".mp3",
                  "%1 - %2 - %3 - %4 - %5", Song);
    QCOMPARE(Song.Title.text(), Long40.left(30).toLatin1());
    QCOMPARE(Song.Artist.text(), Long40.left(30).toLatin1());
    QCOMPARE(Song.Album.text(), Long40.left(30).toLatin1());
    // The year holds four bytes, so the fifth digit of "19999" is lost.
    QCOMPARE(Song.Year.text(), QByteArray("1999"));
    QCOMPARE(Song.Comment.text(), Long40.left(30).toLatin1());

    // The genre is a name, taken whole.
    Song = OldSong();
    ParseFileName(Long40 + ".mp3", "%6", Song);
    QCOMPARE(Song.Genre, Long40);

    // Cyrillic is stored as Windows-1251 bytes, one a letter; other characters
    // become "?" (one for a character outside the BMP); the genre keeps them.
    Song = OldSong();
    const QString Heart(QChar(0x2665));
    // Two UTF-16 units for one character; the artist below must begin with a single "?" for it,
    // not two.
    const QString Smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    ParseFileName("Ёлка " + Heart + " - " + Smile + "Ж.mp3", "%1 - %2", Song);
    QCOMPARE(Song.Title.text(), QByteArray("\xA8\xEB\xEA\xE0 ?"));
    QCOMPARE(Song.Artist.text(), QByteArray("?\xC6"));
    Song = OldSong();
    ParseFileName(Heart + " Rock.mp3", "%6", Song);
    QCOMPARE(Song.Genre, Heart + " Rock");

    // The cut counts bytes: 31 Cyrillic letters keep 30.
    Song = OldSong();
    // The text is encoded before it is cut, one byte a letter. Cutting UTF-8 at 30 bytes would
    // keep just 15 of these letters.
    ParseFileName(QString(31, QChar(0x0416)) + ".mp3", "%1", Song);
    QCOMPARE(Song.Title.text(), QByteArray(30, '\xC6'));
}

void TstNameParse::trimsAndKeepsState() {
    TSongInfo Song = OldSong();
    Song.Title.setText("  T0\t");
    // Split in two because "C0" would otherwise be read as more digits of the hex escape.
    Song.Comment.setText(
        "\x01"
        "C0 ");
    Song.Genre = " G0 ";
    // The template fills no field, but the call still trims the ones already there. Changes() then
    // finds the record equal to OldSong(), genre included.
    ParseFileName("Band - Song.mp3", "no placeholders", Song);
    QCOMPARE(Changes(Song), QString());
    // Looks at the raw field, as text() alone would not show what lies behind the two bytes of
    // "T0".
    QCOMPARE(Song.Title.Bytes[2], '\0');  // NUL after the trimmed text
    QCOMPARE(Song.HasTag, true);
    QCOMPARE(Song.Status, quint8(ssNoTag));
    QCOMPARE(Song.SizeMB, 3.5);
}

QTEST_GUILESS_MAIN(TstNameParse)
#include "tst_nameparse.moc"
