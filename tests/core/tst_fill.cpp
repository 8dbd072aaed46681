// The fill without its dialog: field choices, values, the template, automatic
// numbering and the writer's field mask.

#include "cp1251.h"
#include "fill.h"

#include <QTest>

namespace {

// A record whose every field has a value of its own, so that a kept field shows.
TSongInfo Filled() {
    // The texts and the number 99 occur in neither Values() nor the sample file names, so an
    // expected string shows for each field whether it was kept or replaced.
    TSongInfo Song;
    Song.Title.setText("T0");
    Song.Artist.setText("A0");
    Song.Album.setText("B0");
    Song.Year.setText("Y0");
    Song.Comment.setText("C0");
    Song.Track = 99;
    Song.Genre = QStringLiteral("G0");
    return Song;
}

// Joins the record into one line, so that a row compares seven fields at once. The parts stand in
// the order of the letters of Choices(), the texts decoded from Windows-1251. An empty part keeps
// its separator: a cleared comment, track and genre end in "Y0||0|".
QString Fields(const TSongInfo& S) {
    return QStringList{Cp1251::Decode(S.Title.text()),
                       Cp1251::Decode(S.Artist.text()),
                       Cp1251::Decode(S.Album.text()),
                       Cp1251::Decode(S.Year.text()),
                       Cp1251::Decode(S.Comment.text()),
                       QString::number(S.Track),
                       S.Genre}
        .join(QLatin1Char('|'));
}

TFillChoice Choice(char C) {
    return C == 'v' ? TFillChoice::FromValue : C == 'n' ? TFillChoice::FromName : TFillChoice::Keep;
}

// Seven letters, one per field in order: "-" keep, "v" value, "n" name.
TFillChoices Choices(const char* Code) {
    TFillChoices C;
    // Reads seven characters without looking for the end of the string, so a code must have at
    // least seven. Position i sets the choice for kFillFields[i].
    for (int i = 0; i < 7; ++i) {
        C[kFillFields[i]] = Choice(Code[i]);
    }
    return C;
}

// Texts that fit their fields uncut, two of them Cyrillic so that the encoding is exercised too.
// Track is text here and becomes a number in the fill.
TFillValues Values() {
    TFillValues V;
    V.Title = QStringLiteral("Песня");
    V.Artist = QStringLiteral("Группа");
    V.Album = QStringLiteral("Album");
    V.Year = QStringLiteral("2001");
    V.Comment = QStringLiteral("Note");
    V.Track = QStringLiteral("5");
    V.Genre = QStringLiteral("Rock");
    return V;
}

}  // namespace

class TstFill : public QObject {
    Q_OBJECT

  private slots:
    // In the rows %1 is the title, %2 the artist, %5 the comment, %6 the genre and %7 the track.
    // The extension is no part of the match: "%7. %1" takes "01. Intro.mp3" apart into track 1 and
    // title "Intro".
    void applyFillFields_data() {
        QTest::addColumn<QString>("FileName");
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Code");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("nothing chosen keeps all") << "01. Intro.mp3"
                                                  << "%7. %1"
                                                  << "-------"
                                                  << "T0|A0|B0|Y0|C0|99|G0";
        QTest::newRow("all from the values") << "01. Intro.mp3"
                                             << "%7. %1"
                                             << "vvvvvvv"
                                             << "Песня|Группа|Album|2001|Note|5|Rock";
        QTest::newRow("title and track from the name") << "01. Intro.mp3"
                                                       << "%7. %1"
                                                       << "n----n-"
                                                       << "Intro|A0|B0|Y0|C0|1|G0";
        QTest::newRow("mixed") << "Band - Song.mp3"
                               << "%2 - %1"
                               << "nnv----"
                               << "Song|Band|Album|Y0|C0|99|G0";
        // A field whose placeholder the template lacks comes out empty.
        QTest::newRow("placeholder missing empties the field") << "Band - Song.mp3"
                                                               << "%2 - %1"
                                                               << "----nnn"
                                                               << "T0|A0|B0|Y0||0|";
        // Code and template order differ at the end: letter six is the track and letter seven the
        // genre, but %6 is the genre and %7 the track. So "----n-n" goes with "%5 [%6]", and the
        // track stays 99.
        QTest::newRow("comment and genre numbering of fill templates")
            << "Live [Rock].mp3"
            << "%5 [%6]"
            << "----n-n"
            << "T0|A0|B0|Y0|Live|99|Rock";
    }

    void applyFillFields() {
        QFETCH(QString, FileName);
        QFETCH(QString, Template);
        QFETCH(QString, Code);
        QFETCH(QString, Expected);
        TSongInfo Song = Filled();
        // The byte array from toLatin1() lives until the end of this statement, long enough for
        // Choices() to read it.
        ApplyFillFields(FileName, Template, Choices(Code.toLatin1().constData()), Values(), Song);
        QCOMPARE(Fields(Song), Expected);
    }

    void valuesAreCutToTheFieldWidth() {
        TFillValues V;
        // Forty letters of one byte each, DF in Windows-1251; the title field holds 30, so 30
        // bytes remain. The year holds four, so "199912" becomes "1999".
        V.Title = QString(40, QChar(u'Я'));
        V.Year = QStringLiteral("199912");
        V.Comment = QStringLiteral("  padded  ");
        TSongInfo Song;
        ApplyFillFields(QStringLiteral("x.mp3"), QString(), Choices("v--vv--"), V, Song);
        QCOMPARE(Song.Title.text(), QByteArray(30, '\xDF'));
        QCOMPARE(Song.Year.text(), QByteArray("1999"));
        // Trimming is the writer's part; the record holds the value as given.
        QCOMPARE(Song.Comment.text(), QByteArray("  padded  "));
        QCOMPARE(LongValues(Choices("v--vv--"), V),
                 (QList<TFillField>{TFillField::Title, TFillField::Year}));
        // A kept field is never reported.
        QCOMPARE(LongValues(Choices("----v--"), V), QList<TFillField>{});
    }

    // The whole text, less outer blanks, must be a decimal number within signed 32 bits, else the
    // track is 0. A valid number keeps its low 16 bits: 70000 gives 4464, -1 gives 65535.
    void trackFromText_data() {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<int>("Track");
        QTest::newRow("plain") << "5" << 5;
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("digits then letter") << "5a" << 0;
        QTest::newRow("sign alone") << "-" << 0;
        QTest::newRow("hexadecimal") << "$1F" << 0;
        QTest::newRow("inner blank") << "1 2" << 0;
        QTest::newRow("minus one wraps") << "-1" << 65535;
        QTest::newRow("above 16 bits wraps") << "70000" << 70000 % 65536;
        // Refused rather than wrapped: its low 16 bits would be 59391.
        QTest::newRow("beyond 32 bits") << "99999999999" << 0;
        // This is 7FFFFFFF in hexadecimal, whose low 16 bits are FFFF; the next row, 80000000, has
        // 0 there.
        QTest::newRow("largest 32-bit") << "2147483647" << 65535;
        QTest::newRow("smallest 32-bit") << "-2147483648" << 0;
        QTest::newRow("just beyond 32-bit") << "2147483648" << 0;
    }

    void trackFromText() {
        QFETCH(QString, Text);
        QFETCH(int, Track);
        QCOMPARE(int(TrackFromText(Text)), Track);
    }

    // The length of Tracks is the number of files filled in a row, and entry i is the track
    // expected for file i.
    void autoNumber_data() {
        QTest::addColumn<QString>("Code");
        QTest::addColumn<QString>("TrackText");
        QTest::addColumn<bool>("AutoNumber");
        QTest::addColumn<QList<int>>("Tracks");
        QTest::newRow("counts up") << "-----v-"
                                   << "5" << true << QList<int>{5, 6, 7};
        QTest::newRow("off") << "-----v-"
                             << "5" << false << QList<int>{5, 5, 5};
        // "abc" parses to 0 but is not empty, so counting still starts; an empty text switches it
        // off, as the next row shows.
        QTest::newRow("no number counts from 0") << "-----v-"
                                                 << "abc" << true << QList<int>{0, 1};
        QTest::newRow("empty text: no numbering") << "-----v-"
                                                  << "" << true << QList<int>{0, 0};
        QTest::newRow("track from the name: no numbering") << "-----n-"
                                                           << "5" << true << QList<int>{1, 1};
        QTest::newRow("16-bit wrap") << "-----v-"
                                     << "65535" << true << QList<int>{65535, 0};
    }

    void autoNumber() {
        QFETCH(QString, Code);
        QFETCH(QString, TrackText);
        QFETCH(bool, AutoNumber);
        QFETCH(QList<int>, Tracks);
        const TFillChoices C = Choices(Code.toLatin1().constData());
        TFillValues V;
        V.Track = TrackText;
        TSongInfo Song;
        for (int i = 0; i < Tracks.size(); ++i) {
            // The fill comes first and sets the track afresh in each round, so the last round's
            // number does not carry over. The numbering then works from the file's position: "5"
            // and i = 2 give 7.
            ApplyFillFields(QStringLiteral("01. x.mp3"), QStringLiteral("%7. %1"), C, V, Song);
            ApplyAutoNumber(Song, C, V, AutoNumber, i);
            QCOMPARE(int(Song.Track), Tracks[i]);
        }
    }

    void maskHasTheChosenFields() {
        const TFieldMask M = Choices("vn-v--n").Mask();
        QVERIFY(M.Title && M.Artist && !M.Album && M.Year && !M.Comment && !M.Track && M.Genre);
        const TFieldMask None = TFillChoices().Mask();
        QVERIFY(!None.Title && !None.Artist && !None.Album && !None.Year && !None.Comment &&
                !None.Track && !None.Genre);
    }

    void unencodableValues() {
        TFillValues V;
        V.Title = QStringLiteral("Ёлка №5 — ok");
        // The emoji takes two QChars; the whole code point must be reported, not half of the pair.
        V.Artist = QStringLiteral("a\U0001F600b");
        V.Genre = QStringLiteral("日本");  // a name, looked up in the table: never refused
        QVERIFY(!UnencodableChar(V.Title));
        QCOMPARE(UnencodableChar(V.Artist), std::optional<char32_t>(U'\U0001F600'));
        QCOMPARE(UnencodableValue(Choices("vv-----"), V),
                 std::optional<TFillField>(TFillField::Artist));
        // The artist's value cannot be encoded, but the artist is not taken from it: it is kept
        // here and read from the name in the next line. The genre is chosen and still passes.
        QCOMPARE(UnencodableValue(Choices("v-----v"), V), std::nullopt);
        QCOMPARE(UnencodableValue(Choices("-n-----"), V), std::nullopt);
    }

    void fieldNames() {
        // The two lookups must be inverse for every field in the list; the upper-case form shows
        // that letter case does not count.
        for (TFillField Field : kFillFields) {
            QCOMPARE(FillFieldByName(FillFieldName(Field)), std::optional<TFillField>(Field));
            QCOMPARE(FillFieldByName(FillFieldName(Field).toUpper()),
                     std::optional<TFillField>(Field));
        }
        QCOMPARE(FillFieldByName(QStringLiteral("size")), std::nullopt);
        QCOMPARE(FillFieldByName(QString()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TstFill)
#include "tst_fill.moc"
