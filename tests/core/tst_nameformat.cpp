// The file-name formatter: placeholders, track picture, replacement pairs, case rules.

#include "cp1251.h"
#include "nameformat.h"
#include "songinfo.h"

#include <QTest>

namespace {

// Case type 2 raises a character that follows one of these. The leading blank is what starts a new
// word: with an empty list "hello world" comes out as "Hello world", since only the first
// character of a name is raised without help from the list.
const QString DefaultCapAfter = QStringLiteral(" (-\".[<{");

// An aggregate, so that a row can name just the fields it needs with designated initialisers,
// which must keep the order of declaration. A field left out is an empty string, or track 0.
struct TFields {
    QString Title{}, Artist{}, Album{}, Year{}, Genre{}, Comment{};
    int Track = 0;
};

// Text fields go in as Windows-1251 bytes, the genre as a QString. A character outside that page
// would not survive in a title, so rows that need one put it in the template instead.
TSongInfo MakeSong(const TFields& F) {
    TSongInfo Song;
    Song.HasTag = true;
    Song.Status = ssTagRead;
    Song.Title.setText(Cp1251::EncodeLossy(F.Title));
    Song.Artist.setText(Cp1251::EncodeLossy(F.Artist));
    Song.Album.setText(Cp1251::EncodeLossy(F.Album));
    Song.Year.setText(Cp1251::EncodeLossy(F.Year));
    Song.Comment.setText(Cp1251::EncodeLossy(F.Comment));
    Song.Genre = F.Genre;
    // The cast keeps the low 16 bits, so a row may not go above 65535 if the number is to arrive
    // unchanged.
    Song.Track = quint16(F.Track);
    return Song;
}

TSongInfo TitleSong(const QString& Title) {
    return MakeSong({.Title = Title});
}

}  // namespace

// addColumn and QFETCH handle column types through Qt's meta-type system. The macro belongs at
// global scope, so it stands after the unnamed namespace closes and before the first table that
// has a TSongInfo column.
Q_DECLARE_METATYPE(TSongInfo)

class TstNameFormat : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs slots by name: the one ending in "_data" fills the table, then its namesake
    // runs once for each row. Renaming one of a pair without the other cuts the test off from its
    // rows.
    void formatFileName_data();
    void formatFileName();
    void replacementPairs_data();
    void replacementPairs();
    void missingReplTo_data();
    void missingReplTo();
    void trackPicture_data();
    void trackPicture();
    void replaceAll_data();
    void replaceAll();
    void contains_data();
    void contains();
    void hugeInputs_data();
    void hugeInputs();
};

// Values in a row must follow the order and types of these columns. The case types are 0 all
// lower, 1 first character raised, 2 each word raised, 3 all upper and 4 unchanged; other values
// act as 0.
void TstNameFormat::formatFileName_data() {
    QTest::addColumn<TSongInfo>("Song");
    QTest::addColumn<int>("CaseType");
    QTest::addColumn<QString>("CapAfter");
    QTest::addColumn<QString>("Template");
    QTest::addColumn<QString>("Expected");

    const TSongInfo Band = MakeSong({.Title = "first song", .Artist = "the band", .Track = 5});
    QTest::newRow("each word") << Band << 2 << DefaultCapAfter << "%7. %2 - %1"
                               << "05. The Band - First Song";
    // The capital goes to the first character of the name, not to the first letter. Here that
    // character is the "0" of the track, so no letter is raised.
    QTest::newRow("first capital") << Band << 1 << DefaultCapAfter << "%7. %2 - %1"
                                   << "05. the band - first song";
    QTest::newRow("upper") << Band << 3 << DefaultCapAfter << "%7. %2 - %1"
                           << "05. THE BAND - FIRST SONG";

    // Mixed case and a bracket make the case types tell apart: type 4 alone keeps "WORLD" next to
    // "hello", and type 2 raises the "L" of "live" because "(" is in the capital-after list.
    const TSongInfo Hello = TitleSong("hello WORLD (live)");
    QTest::newRow("hello 0") << Hello << 0 << DefaultCapAfter << "%1"
                             << "hello world (live)";
    QTest::newRow("hello 1") << Hello << 1 << DefaultCapAfter << "%1"
                             << "Hello world (live)";
    QTest::newRow("hello 2") << Hello << 2 << DefaultCapAfter << "%1"
                             << "Hello World (Live)";
    QTest::newRow("hello 3") << Hello << 3 << DefaultCapAfter << "%1"
                             << "HELLO WORLD (LIVE)";
    QTest::newRow("hello 4") << Hello << 4 << DefaultCapAfter << "%1"
                             << "hello WORLD (live)";
    QTest::newRow("unknown case type acts as 0") << Hello << 7 << DefaultCapAfter << "%1"
                                                 << "hello world (live)";
    // 255 is the largest value that passes the cast to quint8 unchanged.
    QTest::newRow("case type 255") << Hello << 255 << DefaultCapAfter << "%1"
                                   << "hello world (live)";

    const TSongInfo Song = TitleSong("Song");
    // Case type 4 returns the name with the template's outer blanks still on it; types 0, 2 and 3
    // are shown trimming them.
    QTest::newRow("keep case keeps template blanks") << Song << 4 << DefaultCapAfter << " %1 "
                                                     << " Song ";
    QTest::newRow("case 0 trims template blanks") << Song << 0 << DefaultCapAfter << " %1 "
                                                  << "song";
    // A tab, a blank and the control code 1 all go, as trimming takes any code up to 32 at either
    // end.
    QTest::newRow("case 3 trims template blanks") << Song << 3 << DefaultCapAfter << "\t%1 \x01"
                                                  << "SONG";
    // The no-break space has code 160 and must stay. QString::trimmed() would remove it, so it
    // can't stand in for the formatter's own trimming.
    QTest::newRow("trim only codes up to 32")
        << Song << 0 << DefaultCapAfter << QString(QChar(0xA0)) + "%1"
        << QString(QChar(0xA0)) + "song";

    // With no text in any field, what is left of the name is the template's own text. An empty
    // result is returned as such and is not an error.
    const TSongInfo Empty = MakeSong({});
    QTest::newRow("only empty placeholders") << Empty << 2 << DefaultCapAfter << "%1"
                                             << "";
    QTest::newRow("blanks around empty, case 0") << Empty << 0 << DefaultCapAfter << " %1 "
                                                 << "";
    QTest::newRow("blanks around empty, case 2") << Empty << 2 << DefaultCapAfter << " %1 "
                                                 << "";
    QTest::newRow("blanks around empty, case 3") << Empty << 3 << DefaultCapAfter << " %1 "
                                                 << "";
    // Both template blanks remain around the empty title, so the result is two blanks, not an
    // empty string.
    QTest::newRow("blanks around empty, case 4") << Empty << 4 << DefaultCapAfter << " %1 "
                                                 << "  ";
    QTest::newRow("empty template") << Band << 2 << DefaultCapAfter << ""
                                    << "";
    QTest::newRow("empty everything") << Empty << 0 << ""
                                      << ""
                                      << "";

    // A placeholder is "%" and one digit. "%10" is therefore "%1", replaced by "Song", followed by
    // a plain "0".
    QTest::newRow("%10 is title then 0") << Song << 4 << DefaultCapAfter << "%10"
                                         << "Song0";
    // Only 1 to 7 are replaced, and "%%" is no escape for a percent sign: all of these come out as
    // typed.
    QTest::newRow("%8 %9 %0 %% stay") << Song << 4 << DefaultCapAfter << "%8 %9 %0 %%"
                                      << "%8 %9 %0 %%";
    QTest::newRow("trailing percent stays") << Song << 4 << DefaultCapAfter << "50%"
                                            << "50%";

    // Fields are trimmed as they are inserted, even under case type 4, which leaves the template's
    // blanks alone. The code 1 before "note" goes as well; the hex escape ends there because "n"
    // is not a hex digit.
    const TSongInfo All = MakeSong({.Title = "  T \t",
                                    .Artist = "A",
                                    .Album = "B",
                                    .Year = "1999 ",
                                    .Genre = " Rock ",
                                    .Comment = "\x01note",
                                    .Track = 3});
    // The parser numbers these two the other way round, with %5 for the comment and %6 for the
    // genre, so a template can't simply be shared between the two.
    QTest::newRow("every placeholder, trimmed; %5 genre, %6 comment")
        << All << 4 << DefaultCapAfter << "%1|%2|%3|%4|%5|%6|%7"
        << "T|A|B|1999|Rock|note|03";

    // Each placeholder works on the whole current name.
    QTest::newRow("title %2 becomes the artist")
        << MakeSong({.Title = "%2", .Artist = "Band"}) << 4 << DefaultCapAfter << "%1"
        << "Band";
    // The placeholders are replaced one after another from %1 to %7. The step for %1 finds nothing
    // in "%2"; the next step inserts the artist "%1", and by then the first step is over.
    QTest::newRow("earlier placeholder is not redone")
        << MakeSong({.Title = "T", .Artist = "%1"}) << 4 << DefaultCapAfter << "%2"
        << "%1";
    // The reverse of the row above: %6 brings in "no. %7", and the step for %7 is still to come,
    // so it turns this into "no. 09".
    QTest::newRow("comment %7 becomes the track")
        << MakeSong({.Comment = "no. %7", .Track = 9}) << 4 << DefaultCapAfter << "%6"
        << "no. 09";

    // A track of 0 is printed like any other number. It is not treated as an empty field.
    QTest::newRow("track 0") << MakeSong({.Track = 0}) << 2 << DefaultCapAfter << "%7"
                             << "00";

    // Windows-1251 letters, Ё/ё included.
    QTest::newRow("cyrillic each word")
        << TitleSong("ПЕСНЯ о любви") << 2 << DefaultCapAfter << "%1"
        << "Песня О Любви";
    // In Windows-1251 these two letters lie outside the unbroken run that holds the rest of the
    // Russian alphabet. Case code that shifts letters by range alone would miss them.
    QTest::newRow("yo lower") << TitleSong("ЁЛКА Ёж") << 0 << DefaultCapAfter << "%1"
                              << "ёлка ёж";
    QTest::newRow("yo upper") << TitleSong("ёлка ёж") << 3 << DefaultCapAfter << "%1"
                              << "ЁЛКА ЁЖ";
    QTest::newRow("yo each word") << TitleSong("ёлка ёж") << 2 << DefaultCapAfter << "%1"
                                  << "Ёлка Ёж";
    // The case rules know only the letters of the code page. QString::toUpper() would raise this
    // one too and fail the row.
    QTest::newRow("letters outside the page keep their case")
        << Song << 3 << DefaultCapAfter << QString(QChar(0x0101)) + "%1"  // a with macron
        << QString(QChar(0x0101)) + "SONG";

    // Capital-after characters.
    QTest::newRow("capafter a") << TitleSong("banana") << 2 << "a"
                                << "%1"
                                << "BaNaNa";
    // Latin letters match the list without regard to case. "B" is raised as the first character,
    // then each "n" because it follows an "a".
    QTest::newRow("capafter A matches a") << TitleSong("banana") << 2 << "A"
                                          << "%1"
                                          << "BaNaNa";
    // The second "a" follows an "A" that has just been raised, and still matches the "a" in the
    // list, so the whole first word is raised.
    QTest::newRow("capafter sees changed chars") << TitleSong("aaa bbb") << 2 << "a "
                                                 << "%1"
                                                 << "AAA Bbb";
    // Cyrillic letters must match exactly, and the comparison sees the name as changed so far. The
    // first letter is raised and no longer equals the small one in the list, so the second stays
    // small; the third follows that small letter and is raised.
    QTest::newRow("capafter cyrillic exact") << TitleSong("ааа") << 2 << "а"
                                             << "%1"
                                             << "АаА";
    QTest::newRow("empty capafter") << TitleSong("hello world") << 2 << ""
                                    << "%1"
                                    << "Hello world";
    // The "s" follows the listed "1" and is raised. The "n" follows "2", and the blank is not in
    // this list, so "2nd" stays as it is.
    QTest::newRow("capafter digit") << TitleSong("1st 2nd") << 2 << "1"
                                    << "%1"
                                    << "1St 2nd";
    // A listed character at the very end has nothing after it to raise, and the name must end
    // there unchanged.
    QTest::newRow("capafter at the end") << TitleSong("a b (") << 2 << DefaultCapAfter << "%1"
                                         << "A B (";
}

void TstNameFormat::formatFileName() {
    QFETCH(TSongInfo, Song);
    QFETCH(int, CaseType);
    QFETCH(QString, CapAfter);
    QFETCH(QString, Template);
    QFETCH(QString, Expected);
    // The empty lists mean no replacement pairs, so these rows test placeholders, trimming and
    // case alone. The picture "00" gives the track at least two digits.
    QCOMPARE(FormatFileName(Song, quint8(CaseType), CapAfter, Template, "00", {}, {}), Expected);
}

// Line N of From is replaced by line N of To. The pairs run after the placeholders are filled and
// before the case rules and the trimming, and the rows below pin that order down.
void TstNameFormat::replacementPairs_data() {
    QTest::addColumn<QString>("Title");
    QTest::addColumn<int>("CaseType");
    QTest::addColumn<QStringList>("From");
    QTest::addColumn<QStringList>("To");
    QTest::addColumn<QString>("Expected");

    QTest::newRow("colon") << "Live: 1999" << 0 << QStringList{":"} << QStringList{"_"}
                           << "live_ 1999";
    // "And" comes out as "and" here and as "And" under case type 2, which shows that the case
    // rules run over inserted text too.
    QTest::newRow("inserted text lowered")
        << "rock & roll" << 0 << QStringList{"&"} << QStringList{"And"} << "rock and roll";
    QTest::newRow("inserted text capitalised")
        << "rock & roll" << 2 << QStringList{"&"} << QStringList{"And"} << "Rock And Roll";
    // Each pair works on the result of the pair before it: "a" becomes "b", and the second pair
    // makes that "c".
    QTest::newRow("pairs in list order")
        << "a" << 4 << QStringList{"a", "b"} << QStringList{"b", "c"} << "c";
    // Within one pair the search goes on behind the inserted text. Each of the three letters "a"
    // is doubled once; searching the insertion again would never end.
    QTest::newRow("inserted text not searched again")
        << "banana" << 4 << QStringList{"a"} << QStringList{"aa"} << "baanaanaa";
    QTest::newRow("several characters")
        << "a/b\\c" << 4 << QStringList{"/", "\\"} << QStringList{" - ", ""} << "a - bc";
    // The search comes before the case rules, so a From line has to match the letters as the tag
    // has them, not as the finished name shows them.
    QTest::newRow("case significant")
        << "Abc abc" << 4 << QStringList{"a"} << QStringList{"x"} << "Abc xbc";
    // The empty line is skipped but keeps its partner "zzz", so "b" is still paired with "B".
    QTest::newRow("empty from line does nothing")
        << "abc" << 4 << QStringList{"", "b"} << QStringList{"zzz", "B"} << "aBc";
    // Too many To lines are harmless, while too few raise an error; see missingReplTo().
    QTest::newRow("extra to lines unused")
        << "abc" << 4 << QStringList{"b"} << QStringList{"B", "x", "y"} << "aBc";
    QTest::newRow("replaced to empty") << "xx" << 2 << QStringList{"x"} << QStringList{""} << "";
    // Trimming comes after the pairs, so blanks that a pair inserts are removed here, and kept
    // under case type 4 in the next row.
    QTest::newRow("replaced to blanks, case 0")
        << "x" << 0 << QStringList{"x"} << QStringList{"  "} << "";
    QTest::newRow("replaced to blanks, case 4")
        << "x" << 4 << QStringList{"x"} << QStringList{"  "} << "  ";
    // The placeholders are already done when the pairs run, so a "%1" made by a pair stays as
    // text.
    QTest::newRow("pair makes a placeholder, not expanded")
        << "1" << 4 << QStringList{"1"} << QStringList{"%1"} << "%1";
}

void TstNameFormat::replacementPairs() {
    QFETCH(QString, Title);
    QFETCH(int, CaseType);
    QFETCH(QStringList, From);
    QFETCH(QStringList, To);
    QFETCH(QString, Expected);
    QCOMPARE(
        FormatFileName(TitleSong(Title), quint8(CaseType), DefaultCapAfter, "%1", "00", From, To),
        Expected);
}

void TstNameFormat::missingReplTo_data() {
    QTest::addColumn<QStringList>("From");
    QTest::addColumn<QStringList>("To");
    QTest::addColumn<int>("LineIndex");

    QTest::newRow("five from, four to")
        << QStringList{"a", "b", "c", "d", "e"} << QStringList{"1", "2", "3", "4"} << 4;
    // "x" does not occur in the name "abcde" that the test formats, so the error depends on the
    // lists alone and not on a match.
    QTest::newRow("no to at all") << QStringList{"x"} << QStringList{} << 0;
    // An empty From line replaces nothing, yet it counts as a line and needs a partner like the
    // others.
    QTest::newRow("unpaired empty line") << QStringList{"a", ""} << QStringList{"b"} << 1;
}

void TstNameFormat::missingReplTo() {
    QFETCH(QStringList, From);
    QFETCH(QStringList, To);
    QFETCH(int, LineIndex);
    try {
        // The template must not be empty here, or the call would return before it looks at the
        // lists and reach QFAIL.
        FormatFileName(TitleSong("abcde"), 2, DefaultCapAfter, "%1", "00", From, To);
        QFAIL("no error for a line without a partner");
    } catch (const EReplacementError& E) {
        QCOMPARE(E.LineIndex(), LineIndex);
        // The lists as the settings dialog names them, no file names.
        QCOMPARE(E.Text(), QStringLiteral("В списках замен у строки %1 нет пары: заменяемых строк "
                                          "больше, чем заменяющих.\rИсправьте списки замен в "
                                          "настройках (страница \"Переименование\").")
                               .arg(LineIndex + 1));
        // what() carries the same message as UTF-8 bytes, so it has to be decoded as UTF-8 before
        // the comparison.
        QCOMPARE(QString::fromUtf8(E.what()), E.Text());
    }
    // An empty template stops before the pairs are looked at.
    QCOMPARE(FormatFileName(TitleSong("abcde"), 2, DefaultCapAfter, "", "00", From, To), "");
}

// Each "0" in the picture is one place, and the number is filled up with zeros on the left to that
// many places. The picture sets a minimum width and never cuts digits off.
void TstNameFormat::trackPicture_data() {
    QTest::addColumn<int>("Track");
    QTest::addColumn<QString>("Picture");
    QTest::addColumn<QString>("Expected");

    QTest::newRow("00, 5") << 5 << "00"
                           << "05";
    QTest::newRow("00, 12") << 12 << "00"
                            << "12";
    QTest::newRow("00, 123 in full") << 123 << "00"
                                     << "123";
    QTest::newRow("000, 5") << 5 << "000"
                            << "005";
    QTest::newRow("0, 5") << 5 << "0"
                          << "5";
    QTest::newRow("00, 0") << 0 << "00"
                           << "00";
    // Without places the number is printed plainly. Track 0 still gives "0", not an empty string.
    QTest::newRow("empty, 5") << 5 << ""
                              << "5";
    QTest::newRow("empty, 0") << 0 << ""
                              << "0";
    QTest::newRow("largest track") << 65535 << "0000000"
                                   << "0065535";
    // Characters other than "0" are ignored.
    QTest::newRow("other characters between places") << 5 << "0a0"
                                                     << "05";
    // Just one place is counted here, so 5 needs no filling.
    QTest::newRow("hash is not a place") << 5 << "#0#"
                                         << "5";
    QTest::newRow("no zero at all") << 7 << "abc"
                                    << "7";
    QTest::newRow("no zero, track 0") << 0 << "###"
                                      << "0";
    // The dot is neither printed nor taken as a decimal point; the two zeros around it count as
    // two places.
    QTest::newRow("decimal point ignored") << 5 << "0.0"
                                           << "05";
}

void TstNameFormat::trackPicture() {
    QFETCH(int, Track);
    QFETCH(QString, Picture);
    QFETCH(QString, Expected);
    QCOMPARE(FormatTrackNumber(quint16(Track), Picture), Expected);
    const TSongInfo Song = MakeSong({.Track = Track});
    // Case type 4 passes the number through untouched, so the same expected text serves for both
    // the direct call and the "%7" placeholder.
    QCOMPARE(FormatFileName(Song, 4, DefaultCapAfter, "%7", Picture, {}, {}), Expected);
}

// ReplaceAll works from left to right, and matches do not overlap.
void TstNameFormat::replaceAll_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Old");
    QTest::addColumn<QString>("New");
    QTest::addColumn<QString>("Expected");

    QTest::newRow("no overlap, even") << "aaaa"
                                      << "aa"
                                      << "b"
                                      << "bb";
    // The first two letters make the match, and the search continues behind them. One "a" is left,
    // too short to match again.
    QTest::newRow("no overlap, odd") << "aaa"
                                     << "aa"
                                     << "b"
                                     << "ba";
    // An empty search text matches nowhere and leaves the text as it is.
    QTest::newRow("empty old") << "abc"
                               << ""
                               << "x"
                               << "abc";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "b"
                                << "";
    QTest::newRow("old longer than text") << "ab"
                                          << "abc"
                                          << "x"
                                          << "ab";
    QTest::newRow("whole text") << "abc"
                                << "abc"
                                << ""
                                << "";
    QTest::newRow("inserted text not searched") << "abc"
                                                << "b"
                                                << "bb"
                                                << "abbc";
    QTest::newRow("case significant") << "ABC"
                                      << "b"
                                      << "x"
                                      << "ABC";
    // At index 6 the text reads "aaa", which fails on its third letter. The search has to go on at
    // index 7, where "aab" begins; skipping the letters already compared would miss it.
    QTest::newRow("partial match restarts") << "aabaabaaab"
                                            << "aab"
                                            << "X"
                                            << "XXaX";
    // The try at index 0 fails on its fifth letter, but the real match starts at index 2, inside
    // the part already compared.
    QTest::newRow("match after a false start") << "abababc"
                                               << "ababc"
                                               << "X"
                                               << "abX";
    QTest::newRow("at both ends") << "xax"
                                  << "x"
                                  << "yy"
                                  << "yyayy";
    // The character takes two UTF-16 units and is replaced as a whole. The literal is split before
    // "b" because "b" is a hex digit and would be read as part of the escape.
    QTest::newRow("outside the BMP") << QString::fromUtf8(
                                            "a\xF0\x9F\x98\x80"
                                            "b")
                                     << QString::fromUtf8("\xF0\x9F\x98\x80") << "-"
                                     << "a-b";
}

void TstNameFormat::replaceAll() {
    QFETCH(QString, Text);
    QFETCH(QString, Old);
    QFETCH(QString, New);
    QFETCH(QString, Expected);
    QCOMPARE(ReplaceAll(Text, Old, New), Expected);
}

void TstNameFormat::contains_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Part");
    QTest::addColumn<bool>("Expected");

    QTest::newRow("track placeholder") << "%7. %1"
                                       << "%7" << true;
    QTest::newRow("absent") << "%1 - %2"
                            << "%7" << false;
    QTest::newRow("case significant") << "ABC"
                                      << "b" << false;
    // Differs from QString::contains(), which finds an empty string in any text.
    QTest::newRow("empty part never found") << "abc"
                                            << "" << false;
    QTest::newRow("empty text") << ""
                                << "%7" << false;
    // The match starts at the second "%". A percent sign in front does not protect it, in line
    // with the formatter, which has no "%%" escape.
    QTest::newRow("split placeholder") << "%%77"
                                       << "%7" << true;
}

void TstNameFormat::contains() {
    QFETCH(QString, Text);
    QFETCH(QString, Part);
    QFETCH(bool, Expected);
    QCOMPARE(Contains(Text, Part), Expected);
}

// Inputs far beyond what the settings allow finish, and names that grow by
// self-reference or by growing pairs stop at 65536 characters.
void TstNameFormat::hugeInputs_data() {
    // The lists are part of each row because growth comes from two sources, placeholders that
    // bring in further placeholders and pairs that insert more than they remove.
    QTest::addColumn<TSongInfo>("Song");
    QTest::addColumn<QString>("Template");
    QTest::addColumn<QStringList>("From");
    QTest::addColumn<QStringList>("To");
    QTest::addColumn<QString>("Expected");

    const QString Percents(10000, '%');
    QTest::newRow("10000 percent signs")
        << TitleSong("x") << Percents << QStringList{} << QStringList{} << Percents;
    QTest::newRow("10000 percent signs, doubled by a pair")
        << TitleSong("x") << Percents << QStringList{"%"} << QStringList{"%%"}
        << QString(20000, '%');
    // Just the last percent sign has a digit behind it and forms "%1"; the other 9999 stay.
    QTest::newRow("10000 percent signs and a digit")
        << TitleSong("x") << Percents + "1" << QStringList{} << QStringList{}
        << QString(9999, '%') + "x";

    // Each field consists of the placeholder that is filled next, so each step multiplies the
    // last: 5000 titles times 15, 15, 15, 2, 100 and 15 would make about 50 thousand million
    // copies of "%7". The limit has to stop this during the work, not after it.
    const TSongInfo SelfRef = MakeSong({.Title = QString("%2").repeated(15),
                                        .Artist = QString("%3").repeated(15),
                                        .Album = QString("%4").repeated(15),
                                        .Year = "%5%5",
                                        .Genre = QString("%6").repeated(100),
                                        .Comment = QString("%7").repeated(15),
                                        .Track = 1});
    // 32768 times the two characters "01" is exactly 65536. Placeholder and printed track are both
    // two characters long, so the limit cuts none in half.
    QTest::newRow("self-referring fields")
        << SelfRef << QString("%1").repeated(5000) << QStringList{} << QStringList{}
        << QString("01").repeated(32768);
    // The first pair would make 100000 characters out of 10000, and the second would make ten out
    // of each again. Both reach the limit, and the name still ends up all "c".
    QTest::newRow("growing pairs")
        << TitleSong("a") << QString(10000, 'a') << QStringList{"a", "b"}
        << QStringList{QString(10, 'b'), QString(10, 'c')} << QString(65536, 'c');
}

void TstNameFormat::hugeInputs() {
    QFETCH(TSongInfo, Song);
    QFETCH(QString, Template);
    QFETCH(QStringList, From);
    QFETCH(QStringList, To);
    QFETCH(QString, Expected);
    QCOMPARE(FormatFileName(Song, 4, DefaultCapAfter, Template, "00", From, To), Expected);
    // The case rules run over the same names.
    QCOMPARE(FormatFileName(Song, 2, DefaultCapAfter, Template, "00", From, To).size(),
             Expected.size());
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstNameFormat)
#include "tst_nameformat.moc"
