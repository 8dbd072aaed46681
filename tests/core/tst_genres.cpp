// The genre tables: the INI reader's rules, the two lookups, the shipped data
// files, and where data files are found.

#include "datafiles.h"
#include "genres.h"
#include "inifile.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString SourceDataDir() {
    // Relies on MELVARIN_TEST_DATA being a string literal, which the compiler joins with the text
    // after it. The path goes up two levels to the data files the program ships with.
    return QStringLiteral(MELVARIN_TEST_DATA "/../../data");
}

TGenreTable TableFrom(const QByteArray& Ini) {
    // The directory and the file in it are deleted on return, so lookups by the caller work on
    // what the table read in LoadTable.
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("GenresTable.ini");
    TestUtil::WriteAll(Path, Ini);
    TGenreTable T;
    T.LoadTable(Path);
    return T;
}

}  // namespace

class TestGenres : public QObject {
    Q_OBJECT
  private slots:
    void iniReader_data();
    void iniReader();
    void tableKeepsNumsBeforeTable();
    void numberToName_data();
    void numberToName();
    void nameToNumber_data();
    void nameToNumber();
    void missingFiles();
    void genreNamesFile();
    void shippedFiles();
    void dataFilesBesideExecutable();
};

void TestGenres::iniReader_data() {
    QTest::addColumn<QByteArray>("Ini");
    QTest::addColumn<QStringList>("Lines");  // key=value of section [S], in order
    QTest::newRow("CR LF") << QByteArray("[S]\r\na=1\r\nb=2\r\n") << QStringList{"a=1", "b=2"};
    QTest::newRow("LF") << QByteArray("[S]\na=1\nb=2") << QStringList{"a=1", "b=2"};
    QTest::newRow("CR") << QByteArray("[S]\ra=1\rb=2\r") << QStringList{"a=1", "b=2"};
    QTest::newRow("file order, not sorted")
        << QByteArray("[S]\nz=1\na=2\nm=3\n") << QStringList{"z=1", "a=2", "m=3"};
    QTest::newRow("blanks around keys and values")
        << QByteArray("[S]\n \t Top 40 \t=  60 \nx = a b \n") << QStringList{"Top 40=60", "x=a b"};
    // The later spellings are dropped and the first key keeps its own, which leaves one entry,
    // "Rock=17".
    QTest::newRow("first occurrence wins, any letter case")
        << QByteArray("[S]\nRock=17\nrock=99\nROCK=5\n") << QStringList{"Rock=17"};
    QTest::newRow("other sections ignored")
        << QByteArray("[T]\na=0\n[S]\nb=1\n[U]\nc=2\n") << QStringList{"b=1"};
    // "[s]" and "[ S ]" are one section. Its second part adds b=2, but a=3 loses to the earlier
    // a=1.
    QTest::newRow("section name any case, repeated section goes on")
        << QByteArray("[s]\na=1\n[T]\nx=0\n[ S ]\nb=2\na=3\n") << QStringList{"a=1", "b=2"};
    QTest::newRow("comments, lines without =, empty keys")
        << QByteArray("[S]\n; a=0\n  ;b=0\nnoise\n=7\n\nc=3\n") << QStringList{"c=3"};
    // The line is split at its first "=", and a ";" inside a value does not begin a comment.
    QTest::newRow("value with = and ;") << QByteArray("[S]\na=b=c;d\n") << QStringList{"a=b=c;d"};
    QTest::newRow("empty value") << QByteArray("[S]\na=\n") << QStringList{"a="};
    QTest::newRow("entries before any section ignored")
        << QByteArray("a=1\n[S]\nb=2\n") << QStringList{"b=2"};
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF[S]\nПоп=13\n") << QStringList{u"Поп=13"_qs};
    // The bytes CF EE EF are "Поп" in Windows-1251. As UTF-8 they are invalid, since CF must be
    // followed by a byte from 80 to BF, and so the reader falls back.
    QTest::newRow("Windows-1251 when not UTF-8")
        << QByteArray("[S]\n\xcf\xee\xef=13\n") << QStringList{u"Поп=13"_qs};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestGenres::iniReader() {
    QFETCH(QByteArray, Ini);
    QFETCH(QStringList, Lines);
    QStringList Got;
    for (const auto& E : TIniFile::FromBytes(Ini).Entries("S")) {
        Got.append(E.first + u'=' + E.second);
    }
    QCOMPARE(Got, Lines);
}

void TestGenres::tableKeepsNumsBeforeTable() {
    // In the file Table comes first and Nums last, yet the Nums lines lead. Within a section the
    // file's order stays, 017 before 000, and [Other] is left out.
    const TGenreTable T =
        TableFrom("[Table]\nRock=17\n[Other]\n017=Nope\n[Nums]\n017=Rock\n000=Blues\n");
    QCOMPARE(T.Lines(), (QStringList{"017=Rock", "000=Blues", "Rock=17"}));
}

void TestGenres::numberToName_data() {
    QTest::addColumn<QByteArray>("Ini");
    QTest::addColumn<int>("Number");
    QTest::addColumn<QString>("Name");
    // The number is looked up as three digits: 17 asks for "017" and 5 for "005", so the line
    // "5=Funk" is not found.
    const QByteArray Ini =
        "[Nums]\n000=Blues\n017=Rock\n5=Funk\n255=None\n[Table]\n200=Table key\n";
    QTest::newRow("017") << Ini << 17 << "Rock";
    QTest::newRow("000") << Ini << 0 << "Blues";
    QTest::newRow("no entry") << Ini << 201 << "";
    // One lookup serves both directions: a Table line keyed "200" answers too.
    QTest::newRow("Table line with a number key") << Ini << 200 << "Table key";
    QTest::newRow("key without leading zeros is never found") << Ini << 5 << "";
    QTest::newRow("three digits") << Ini << 255 << "None";
    QTest::newRow("empty table") << QByteArray() << 17 << "";
}

void TestGenres::numberToName() {
    QFETCH(QByteArray, Ini);
    QFETCH(int, Number);
    QFETCH(QString, Name);
    QCOMPARE(TableFrom(Ini).GenreNumberToName(quint8(Number)), Name);
}

void TestGenres::nameToNumber_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<int>("Number");
    QTest::newRow("exact") << "Rock" << 17;
    QTest::newRow("small letters") << "rock" << 17;
    QTest::newRow("capitals") << "HIP-HOP" << 7;
    QTest::newRow("cyrillic, other case") << u"ПОП"_qs << 13;
    QTest::newRow("empty name") << "" << 255;
    QTest::newRow("not in table") << "Polka" << 255;
    // 300 is 256 + 44, and the number is returned as one byte.
    QTest::newRow("300 gives low 8 bits") << "Big" << 44;
    QTest::newRow("-1 gives 255") << "Minus" << 255;
    QTest::newRow("not a number") << "Word" << 255;
    QTest::newRow("empty value") << "Empty" << 255;
    QTest::newRow("hexadecimal is no decimal integer") << "Hex" << 255;
    QTest::newRow("too large for an integer") << "Huge" << 255;
    // Nums lines come first, so a name equal to a Nums key finds that line.
    QTest::newRow("Nums before Table") << "017" << 255;
}

void TestGenres::nameToNumber() {
    QFETCH(QString, Name);
    QFETCH(int, Number);
    // One invalid UTF-8 sequence, the Cyrillic key, makes the whole text Windows-1251. The name
    // "017" stops at the Nums line "017=Rock"; "Rock" is no number, so the result is 255 and not
    // the 3 given under Table.
    const TGenreTable T = TableFrom(
        "[Nums]\n017=Rock\n[Table]\nRock=17\nHip-Hop=7\n\xcf\xee\xef=13\nBig=300\nMinus=-1\n"
        "Word=abc\nEmpty=\nHex=0x11\nHuge=99999999999\n017=3\n");
    QCOMPARE(int(T.GenreNameToNumber(Name)), Number);
}

void TestGenres::missingFiles() {
    QTemporaryDir Dir;
    TGenreTable T;
    // Old content makes sure that loading from an empty directory clears the table instead of
    // leaving it as it was.
    T.SetLines({"017=Old"});
    QVERIFY(T.LoadGenres(Dir.path()).isEmpty());
    QVERIFY(T.Lines().isEmpty());
    QCOMPARE(T.GenreNumberToName(17), QString());
    QCOMPARE(int(T.GenreNameToNumber("Rock")), 255);
}

void TestGenres::genreNamesFile() {
    QTemporaryDir Dir;
    // Mixes the three line endings. The last CR LF closes "Folk" and adds no sixth item.
    // GenresTable.ini is absent, and the list comes back all the same.
    QVERIFY(TestUtil::WriteAll(Dir.filePath("Genres.ini"), " Rock \r\n\r\nPop\nJazz\rFolk\r\n"));
    TGenreTable T;
    // Every line is an item, unsorted and untrimmed; an empty line is an empty item.
    QCOMPARE(T.LoadGenres(Dir.path()), (QStringList{" Rock ", "", "Pop", "Jazz", "Folk"}));
}

void TestGenres::shippedFiles() {
    TGenreTable T;
    const QStringList Items = T.LoadGenres(SourceDataDir());
    QCOMPARE(Items.size(), 192);
    // Two lines a genre, one for each direction: number to name under Nums and name to number
    // under Table.
    QCOMPARE(T.Lines().size(), 2 * 192);
    QCOMPARE(T.GenreNumberToName(0), QStringLiteral("Blues"));
    QCOMPARE(T.GenreNumberToName(17), QStringLiteral("Rock"));
    QCOMPARE(T.GenreNumberToName(80), QStringLiteral("Folk"));
    QCOMPARE(T.GenreNumberToName(147), QStringLiteral("Synthpop"));
    QCOMPARE(T.GenreNumberToName(191), QStringLiteral("Psybient"));
    QCOMPARE(T.GenreNumberToName(192), QString());
    QCOMPARE(T.GenreNumberToName(255), QString());
    // Every number read from a tag is written back as the same number.
    QStringList Names;
    for (int n = 0; n < 192; ++n) {
        const QString Name = T.GenreNumberToName(quint8(n));
        QVERIFY2(!Name.isEmpty(), qPrintable(QString::number(n)));
        // Holds only if no two numbers share a name, as a repeated name would lead back to the
        // first of them.
        QCOMPARE(int(T.GenreNameToNumber(Name)), n);
        Names.append(Name);
    }
    // Genres.ini offers exactly the names of the table, each once.
    QStringList Sorted = Items;
    // Both lists are sorted the same way, so the order in Genres.ini is free; the comparison
    // itself still counts letter case.
    Sorted.sort(Qt::CaseInsensitive);
    Names.sort(Qt::CaseInsensitive);
    QCOMPARE(Sorted, Names);
    QVERIFY(TestUtil::ReadAll(SourceDataDir() + "/Genres.ini").endsWith("\r\n"));
}

void TestGenres::dataFilesBesideExecutable() {
    QCOMPARE(DataFiles::ExecutableDir(), QCoreApplication::applicationDirPath());
    QVERIFY(!DataFiles::InstalledDataDir().isEmpty());
    // The build puts the data files beside every executable.
    QCOMPARE(DataFiles::DirOf("GenresTable.ini"), DataFiles::ExecutableDir());
    QCOMPARE(DataFiles::PathOf("Genres.ini"), DataFiles::ExecutableDir() + "/Genres.ini");
    // A file that is found nowhere resolves to the executable's directory rather than to an empty
    // string.
    QCOMPARE(DataFiles::DirOf("no-such-file.txt"), DataFiles::ExecutableDir());
}

QTEST_GUILESS_MAIN(TestGenres)
#include "tst_genres.moc"
