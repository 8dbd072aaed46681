// Windows-1251 at the edges: every byte decodes and encodes back, characters
// outside the page are refused (or replaced by "?"), letter case follows the page.

#include "cp1251.h"

#include <QTest>

// Checks the Windows-1251 conversions and letter case against tables of rows and against the whole
// page. Qt Test calls each function ending in _data first, then runs its namesake once per row,
// fetching the columns by name. The two tests without a table build all 256 byte values and decode
// them, so expectations come from the page itself. No state is shared between tests, so they can
// run in any order.
class TestCp1251 : public QObject {
    Q_OBJECT
  private slots:
    void decode_data();
    void decode();
    void everyByteRoundTrips();
    void encode_data();
    void encode();
    void letterCase_data();
    void letterCase();
    void letterCaseOfThePage();
};

void TestCp1251::decode_data() {
    // Column names and types must match the QFETCH lines in decode(), or the fetch fails at run
    // time.
    QTest::addColumn<QByteArray>("Bytes");
    QTest::addColumn<QString>("Text");
    QTest::newRow("ascii") << QByteArray("Song 1") << u"Song 1"_qs;
    QTest::newRow("cyrillic") << QByteArray("\xcf\xe5\xf1\xed\xff") << u"Песня"_qs;
    QTest::newRow("Yo and yo") << QByteArray("\xa8\xb8") << u"Ёё"_qs;
    QTest::newRow("numero") << QByteArray("\xb9") << u"№"_qs;
    QTest::newRow("euro") << QByteArray("\x88") << u"€"_qs;
    QTest::newRow("undefined 0x98") << QByteArray("\x98") << QString(QChar(0x0098));
    QTest::newRow("A and ya") << QByteArray("\xc0\xff") << u"Ая"_qs;
    // Both sides give the length 3, since a plain C string would end at the NUL and leave just
    // "a".
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
}

void TestCp1251::decode() {
    QFETCH(QByteArray, Bytes);
    QFETCH(QString, Text);
    QCOMPARE(Cp1251::Decode(Bytes), Text);
}

void TestCp1251::everyByteRoundTrips() {
    QByteArray All;
    // The counter is an int because a char cannot reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        All.append(char(b));
    }
    const QString Text = Cp1251::Decode(All);
    QCOMPARE(Text.size(), 256);
    // One character per byte, all different: the page is a bijection.
    QCOMPARE(QSet<QChar>(Text.begin(), Text.end()).size(), 256);
    const auto Back = Cp1251::Encode(Text);
    QVERIFY(Back.has_value());
    QCOMPARE(*Back, All);
    for (QChar Ch : Text) {
        QVERIFY(Cp1251::CanEncode(Ch));
    }
}

void TestCp1251::encode_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("Exact");
    QTest::addColumn<QByteArray>("Lossy");
    QTest::newRow("ascii") << u"Rock & Roll"_qs << true << QByteArray("Rock & Roll");
    QTest::newRow("Yo yo numero euro") << u"Ёё№€"_qs << true << QByteArray("\xa8\xb8\xb9\x88");
    // A "?" in the result does not by itself mean loss: here it is the exact encoding.
    QTest::newRow("question mark itself") << u"?"_qs << true << QByteArray("?");
    QTest::newRow("U+0098") << QString(QChar(0x0098)) << true << QByteArray("\x98");
    QTest::newRow("CJK") << u"a中b"_qs << false << QByteArray("a?b");
    // The emoji is two UTF-16 units, so the text has size 4, yet the pair gives a single "?" and 3
    // bytes.
    QTest::newRow("non-BMP is one char") << u"a😀b"_qs << false << QByteArray("a?b");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false << QByteArray("?");
    QTest::newRow("latin e acute") << u"café"_qs << false << QByteArray("caf?");
    // Empty text encodes to a present but empty value, which is different from a refusal.
    QTest::newRow("empty") << QString() << true << QByteArray();
}

void TestCp1251::encode() {
    QFETCH(QString, Text);
    QFETCH(bool, Exact);
    QFETCH(QByteArray, Lossy);
    const auto Bytes = Cp1251::Encode(Text);
    QCOMPARE(Bytes.has_value(), Exact);
    // For exact rows the Lossy column also holds the strict result. A refused text has no value to
    // dereference.
    if (Exact) {
        QCOMPARE(*Bytes, Lossy);
    }
    // Starts as the opposite of the expected answer, so the test fails if EncodeLossy leaves the
    // flag unwritten.
    bool Lossless = !Exact;
    QCOMPARE(Cp1251::EncodeLossy(Text, &Lossless), Lossy);
    QCOMPARE(Lossless, Exact);
}

void TestCp1251::letterCase_data() {
    QTest::addColumn<QString>("Lower");
    QTest::addColumn<QString>("Upper");
    QTest::addColumn<QString>("UpperOfLower");
    QTest::addColumn<QString>("LowerOfUpper");
    QTest::newRow("latin") << u"abc"_qs << u"ABC"_qs << u"ABC"_qs << u"abc"_qs;
    QTest::newRow("cyrillic") << u"привет"_qs << u"ПРИВЕТ"_qs << u"ПРИВЕТ"_qs << u"привет"_qs;
    QTest::newRow("yo") << u"ё"_qs << u"Ё"_qs << u"Ё"_qs << u"ё"_qs;
    QTest::newRow("Ukrainian, Belarusian, Serbian")
        << u"іїєґўђљџ"_qs << u"ІЇЄҐЎЂЉЏ"_qs << u"ІЇЄҐЎЂЉЏ"_qs << u"іїєґўђљџ"_qs;
    // Micro sign: its capital (Greek Mu) is not in the page, so it stays.
    QTest::newRow("micro sign") << u"µ"_qs << u"µ"_qs << u"µ"_qs << u"µ"_qs;
    // Characters outside the page never change.
    QTest::newRow("outside the page") << u"éß中"_qs << u"É中"_qs << u"éß中"_qs << u"É中"_qs;
    QTest::newRow("signs") << u"№ 5, €"_qs << u"№ 5, €"_qs << u"№ 5, €"_qs << u"№ 5, €"_qs;
}

void TestCp1251::letterCase() {
    QFETCH(QString, Lower);
    QFETCH(QString, Upper);
    QFETCH(QString, UpperOfLower);
    QFETCH(QString, LowerOfUpper);
    QCOMPARE(Cp1251::ToUpper(Lower), UpperOfLower);
    QCOMPARE(Cp1251::ToLower(Upper), LowerOfUpper);
    // Full Unicode mapping turns "ß" into "SS", which would lengthen "éß中" from 3 to 4; here the
    // length must hold.
    QCOMPARE(Cp1251::ToUpper(Lower).size(), Lower.size());
}

// Every character of the page, ASCII included: its case changes as Unicode
// says when the result is in the page too, and otherwise it stays.
void TestCp1251::letterCaseOfThePage() {
    QByteArray All;
    for (int b = 0; b < 256; ++b) {
        All.append(char(b));
    }
    const QString Page = Cp1251::Decode(All);
    for (QChar Ch : Page) {
        const QChar Up = Ch.toUpper();
        const QChar Low = Ch.toLower();
        // Uses the single-character overload, where letterCase() passes strings. For "a" the page
        // contains "A", so "A" is expected.
        QCOMPARE(Cp1251::ToUpper(Ch), Page.contains(Up) ? Up : Ch);
        QCOMPARE(Cp1251::ToLower(Ch), Page.contains(Low) ? Low : Ch);
    }
}

// Runs under QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
