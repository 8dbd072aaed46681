// The settings store: loading, saving, the replacement lists, and failures.

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "appsettings.h"
#include "settingstest.h"
#include "testutil.h"

using namespace SettingsTest;

namespace {

// The 25 values that every save writes.
const QStringList kSavedKeys = {"PositionX",
                                "PositionY",
                                "Width",
                                "Height",
                                "DefaultDir",
                                "DefaultFile",
                                "IsNeedConfirmExit",
                                "IsShowSquare",
                                "IsNeedConfirmRename",
                                "WhatIsCaseType",
                                "IsCanEditName",
                                "IsMaximized",
                                "afExplorer",
                                "afPlayer",
                                "afInfo",
                                "RenameFileFormat",
                                "TrackNumFormat",
                                "RecurseFolders",
                                "AutoNextFile",
                                "MainMenu",
                                "Blending",
                                "CapAfter",
                                "FileToTagFormat",
                                "Id3v2Mode",
                                "Id3v2Version",
                                "DeleteToTrash",
                                "ListColumns",
                                "ListSort"};

}  // namespace

// Each test gives the store its own temporary folder through TFixture and checks two sides: what
// LoadSettings puts in memory, and what the files hold afterwards. Qt Test pairs a slot with the
// one of the same name ending in _data, runs it once per row, and builds a fresh fixture every
// time, so no row sees another's files. Expected values are whole TAppSettings objects where
// possible, so a setting changed by accident fails the row too.
class TestSettingsStore : public QObject {
    Q_OBJECT

  private slots:
    void firstStart_data();
    void firstStart();
    void executableFolderByDefault();
    void storedValues_data();
    void storedValues();
    void saveWritesAllValues();
    void roundTrip_data();
    void roundTrip();
    void longPathsAreCut_data();
    void longPathsAreCut();
    void listFileBytes_data();
    void listFileBytes();
    void parseListText_data();
    void parseListText();
    void loneListFile_data();
    void loneListFile();
    void saveFailures_data();
    void saveFailures();
    void malformedFileStillSaves();
};

// ProgDir has two forms. In the file it has no trailing slash, in memory it has exactly one, so
// "/opt/melvarin" and "/opt/melvarin/" give the same pair of results. The root is the exception:
// "/" cannot lose its slash when stored and must not gain a second one in memory.
void TestSettingsStore::firstStart_data() {
    QTest::addColumn<QString>("ProgDir");
    QTest::addColumn<QString>("Stored");
    QTest::addColumn<QString>("InMemory");
    QTest::newRow("folder") << "/opt/melvarin"
                            << "/opt/melvarin"
                            << "/opt/melvarin/";
    QTest::newRow("folder with slash") << "/opt/melvarin/"
                                       << "/opt/melvarin"
                                       << "/opt/melvarin/";
    QTest::newRow("root") << "/"
                          << "/"
                          << "/";
}

// No settings yet: every default, ProgDir written at once, lists empty and no
// list file created by the load.
void TestSettingsStore::firstStart() {
    QFETCH(QString, ProgDir);
    QFETCH(QString, Stored);
    QFETCH(QString, InMemory);
    TFixture F;
    TSettingsStore Store(F.Cfg(), ProgDir);

    TAppSettings S;
    S.IsNeedConfirmRename = false;  // the load starts from the defaults
    S.AutoFocus.Set(afInfo, true);
    // Width has no default number, so the load has to clear this 5 back to "no value". Line by
    // line, the checks below show that nothing the caller left in the object or in the two lists
    // survives a load.
    S.Width = 5;
    QStringList From{"x"}, To{"y"};
    Store.LoadSettings(S, From, To);

    QCOMPARE(S.ProgDir, InMemory);
    QVERIFY(!S.IsNeedConfirmExit);
    QVERIFY(S.IsNeedConfirmRename);
    QCOMPARE(S.WhatIsCaseType, quint8(2));
    QCOMPARE(S.RenameFileFormat, QStringLiteral("%1"));
    QCOMPARE(S.FileToTagFormat, QStringLiteral("%1"));
    QCOMPARE(S.TrackNumFormat, QStringLiteral("00"));
    QVERIFY(S.AutoNextFile && S.MainMenu && S.Blending);
    QVERIFY(S.DeleteToTrash);  // deletes go to the desktop's trash unless turned off
    QVERIFY(!S.IsShowSquare && !S.IsCanEditName && !S.IsMaximized && !S.RecurseFolders);
    QCOMPARE(S.AutoFocus.Bits, quint8(0));
    QCOMPARE(S.DefaultDir, QStringLiteral("My Computer"));
    QCOMPARE(S.DefaultFile, QString());
    QCOMPARE(S.CapAfter, QStringLiteral(" (-\".[<{"));
    QVERIFY(!S.PositionX && !S.PositionY && !S.Width && !S.Height);
    QVERIFY(From.isEmpty() && To.isEmpty());

    const QMap<QString, QString> Values = F.StoredValues();
    // The load writes ProgDir and no other default. The remaining keys appear in the file only
    // with the first save.
    QCOMPARE(Values.keys(), QStringList{"ProgDir"});
    QCOMPARE(Values.value("ProgDir"), Stored);
    QVERIFY(!QFileInfo::exists(F.Path("ReplF.txt")));
    QVERIFY(!QFileInfo::exists(F.Path("ReplT.txt")));
}

// Without a second argument the store takes the folder of the running executable. QCoreApplication
// has to exist for that path to be known, which the test main at the end provides. The slash rule
// is the same as in firstStart: added in memory, absent in the file.
void TestSettingsStore::executableFolderByDefault() {
    TFixture F;
    TSettingsStore Store(F.Cfg());
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    QCOMPARE(S.ProgDir, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QCOMPARE(F.StoredValues().value("ProgDir"), QCoreApplication::applicationDirPath());
}

void TestSettingsStore::storedValues_data() {
    QTest::addColumn<QByteArray>("Ini");
    QTest::addColumn<TAppSettings>("Expected");

    // A row keeps its own copy of S, so S can be changed and used again for the next row. Each
    // group starts from Defaults() again, as a field left over from the group before would end up
    // in the expectation.
    TAppSettings S = Defaults();
    S.AutoFocus.Set(afPlayer, true);
    QTest::newRow("only afPlayer") << QByteArray("[General]\nafPlayer=1\n") << S;

    S = Defaults();
    S.AutoFocus.Set(afInfo, true);
    // Any non-zero whole number turns a focus flag on, so 5 counts as 1. The text "abc" is no
    // number, and afPlayer stays off as if the key were missing.
    QTest::newRow("afExplorer false, afInfo non-zero")
        << QByteArray("[General]\nafExplorer=0\nafInfo=5\nafPlayer=abc\n") << S;

    S = Defaults();
    S.IsMaximized = true;
    // Sizes stored for a maximized window are passed over, so Width and Height stay without a
    // value although the file has 700 and 500.
    QTest::newRow("maximized: sizes not read")
        << QByteArray("[General]\nIsMaximized=1\nWidth=700\nHeight=500\n") << S;

    S = Defaults();
    S.Width = 700;
    S.Height = 500;
    QTest::newRow("not maximized: sizes read")
        << QByteArray("[General]\nIsMaximized=0\nWidth=700\nHeight=500\n") << S;
    // S still holds 700 x 500 from the row above. An unreadable IsMaximized falls back to false,
    // and with that the sizes are read.
    QTest::newRow("IsMaximized of wrong type counts as absent")
        << QByteArray("[General]\nIsMaximized=abc\nWidth=700\nHeight=500\n") << S;

    S = Defaults();
    S.WhatIsCaseType = 2;
    // The case type is held in 8 bits and a larger number keeps its low byte: 258 = 256 + 2 gives
    // 2, and 256 gives 0. It is not refused as out of range. Since 2 is also the default, the row
    // with 256 is the one that tells the low byte from a fallback.
    QTest::newRow("case type 258 held as 2") << QByteArray("[General]\nWhatIsCaseType=258\n") << S;
    S.WhatIsCaseType = 0;
    QTest::newRow("case type 256 held as 0") << QByteArray("[General]\nWhatIsCaseType=256\n") << S;
    S.WhatIsCaseType = 4;
    QTest::newRow("case type 4") << QByteArray("[General]\nWhatIsCaseType=4\n") << S;
    S.WhatIsCaseType = 2;
    QTest::newRow("case type text") << QByteArray("[General]\nWhatIsCaseType=x3\n") << S;

    S = Defaults();
    S.CapAfter = QString("");
    // A key that is present but empty is a real value, different from a missing key. The default
    // characters must not come back when the user has cleared the field.
    QTest::newRow("empty CapAfter stays empty") << QByteArray("[General]\nCapAfter=\n") << S;

    S = Defaults();
    S.PositionX = -8;
    S.PositionY = -1;
    // Positions may be stored signed or as the unsigned pattern of the same 32 bits: 4294967295 is
    // 2^32 - 1, which reads as -1.
    QTest::newRow("negative positions, 32-bit pattern")
        << QByteArray("[General]\nPositionX=-8\nPositionY=4294967295\n") << S;

    S = Defaults();
    // One step outside either range: 4294967296 is 2^32, and -2147483649 is one below the smallest
    // signed 32-bit number. They are dropped rather than wrapped, unlike the case type above.
    QTest::newRow("numbers beyond 32 bits count as absent")
        << QByteArray("[General]\nPositionX=4294967296\nPositionY=-2147483649\n") << S;
    // Flags are read as numbers only. MainMenu=false therefore does not turn the menu off: the
    // text counts as absent and the default, true, stays. In the same way 12.5 is not a whole
    // number, and an empty PositionX is no position rather than 0.
    QTest::newRow("wrong types: text where numbers belong")
        << QByteArray(
               "[General]\nWidth=abc\nHeight=12.5\nPositionX=\nIsNeedConfirmRename=abc\n"
               "AutoNextFile=true\nMainMenu=false\nBlending=yes\nIsShowSquare=on\n")
        << S;
    // QSettings splits an unquoted INI value at its commas and returns a list. Such a value is not
    // taken as text, so the defaults "My Computer" and "%1" stay. Text with commas that the store
    // itself saved does come back, as roundTrip shows.
    QTest::newRow("wrong type: a list where text belongs")
        << QByteArray("[General]\nDefaultDir=/a,/b\nRenameFileFormat=%1, %2\n") << S;
    QTest::newRow("ID3v2 values out of range count as absent")
        << QByteArray("[General]\nId3v2Mode=3\nId3v2Version=2\n") << S;
    // QSettings names these keys Other/Width and so on. Only keys of the [General] section, which
    // have no prefix, belong to the store.
    QTest::newRow("values outside the top level are not read")
        << QByteArray("[Other]\nWidth=700\nIsMaximized=1\nafInfo=1\n") << S;
    QTest::newRow("a stored ProgDir is replaced, never read")
        << QByteArray("[General]\nProgDir=/elsewhere\n") << S;
    // The splitter's two heights: two whole numbers of pixels, not both 0.
    for (const char* Bad : {"abc", "84", "84 181 5", "84  181", "-5 181", "0 0", "100001 5",
                            "84,181", "84.5 181", "+84 181", "84 181px", ""}) {
        // The format is strict: two runs of digits with exactly one blank between them, each from
        // 0 to 100000. A sign, a fraction, a unit, a second blank or a third number makes the
        // whole value absent, never half of it. S is still the plain defaults here, so every one
        // of these rows expects no split at all.
        QTest::newRow(qPrintable(
            QStringLiteral("splitter heights \"%1\" count as absent").arg(QLatin1String(Bad))))
            << QByteArray("[General]\nExplorerSplit=") + Bad + "\n"
            << S;
    }
    S.ExplorerSplit = std::pair{84, 181};
    QTest::newRow("splitter heights") << QByteArray("[General]\nExplorerSplit=84 181\n") << S;
    // One height may be 0, which means that this part is folded. Only "0 0" is refused, because
    // nothing would be left to show.
    S.ExplorerSplit = std::pair{265, 0};
    QTest::newRow("splitter with the list folded")
        << QByteArray("[General]\nExplorerSplit=265 0\n") << S;
    // Both ends of the range are included: 0 and 100000 pass, while 100001 is refused in the loop
    // above.
    S.ExplorerSplit = std::pair{0, 100000};
    QTest::newRow("splitter at its limits")
        << QByteArray("[General]\nExplorerSplit=0 100000\n") << S;

    // The flags are set against their defaults, for example MainMenu to 0 and IsShowSquare to 1,
    // so a key that is not read shows up as a difference. IsMaximized stays 0 because Width and
    // Height are read only then. A new setting needs its key in this text and its field in S.
    S = Defaults();
    S.PositionX = 10;
    S.PositionY = 20;
    S.Width = 640;
    S.Height = 480;
    S.RecurseFolders = true;
    S.DefaultDir = QStringLiteral("/home/u/Музыка");
    S.DefaultFile = QStringLiteral("/home/u/Музыка/a.mp3");
    S.IsNeedConfirmExit = true;
    S.IsShowSquare = true;
    S.IsNeedConfirmRename = false;
    S.WhatIsCaseType = 3;
    S.IsCanEditName = true;
    S.AutoFocus.Bits = afExplorer | afPlayer | afInfo;
    S.RenameFileFormat = QStringLiteral("%2 - %1");
    S.TrackNumFormat = QStringLiteral("000");
    S.AutoNextFile = false;
    S.MainMenu = false;
    S.CapAfter = QStringLiteral("(");
    S.FileToTagFormat = QStringLiteral("%7. %1");
    S.Blending = false;
    S.Id3v2Mode = 2;
    S.Id3v2Version = 4;
    S.DeleteToTrash = false;
    S.ListColumns = QStringLiteral("name:220 artist:120 folder:160");
    S.ListSort = QStringLiteral("-artist");
    S.ExplorerSplit = std::pair{120, 300};
    QTest::newRow("every value stored")
        << QByteArray(
               "[General]\nPositionX=10\nPositionY=20\nWidth=640\nHeight=480\nIsMaximized=0\n"
               "RecurseFolders=1\nDefaultDir=/home/u/"
               "\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0\n"
               "DefaultFile=/home/u/\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0/a.mp3\n"
               "IsNeedConfirmExit=1\nIsShowSquare=1\nIsNeedConfirmRename=0\nWhatIsCaseType=3\n"
               "IsCanEditName=1\nafExplorer=1\nafPlayer=1\nafInfo=1\nRenameFileFormat=%2 - %1\n"
               "TrackNumFormat=000\nAutoNextFile=0\nMainMenu=0\nCapAfter=(\n"
               "FileToTagFormat=%7. %1\nBlending=0\nId3v2Mode=2\nId3v2Version=4\n"
               "DeleteToTrash=0\n"
               "ListColumns=name:220 artist:120 folder:160\nListSort=-artist\n"
               "ExplorerSplit=120 300\n")
        << S;
}

void TestSettingsStore::storedValues() {
    QFETCH(QByteArray, Ini);
    QFETCH(TAppSettings, Expected);
    TFixture F;
    F.WriteIni(Ini);
    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    COMPARE_SETTINGS(S, Expected);
    // Holds for every row: after a load the file names the current program folder, whether ProgDir
    // was missing, equal or, as in the row with /elsewhere, different.
    QCOMPARE(F.StoredValues().value("ProgDir"), kProgDir);
}

// Every save writes exactly the 28 values, whatever changed; ProgDir only by
// the load, and the save keeps it.
void TestSettingsStore::saveWritesAllValues() {
    // The first store saves without ever loading, so ProgDir must be missing from the file at
    // first. It appears only after the load in the second half of the test.
    TFixture F;
    TAppSettings S = Defaults();
    S.AutoFocus.Set(afPlayer, true);
    S.WhatIsCaseType = 4;
    TWindowState W = SomeWindow();
    // Position, size, maximized state, folder and file are taken from the window state at the
    // save, not from the settings object. Width 800 is written for a maximized window too; it is
    // the load that ignores it.
    W.Maximized = true;
    {
        TSettingsStore Store(F.Cfg(), kProgDir);
        const TSaveResult R = Store.SaveSettings(S, {}, {}, W);
        QVERIFY(R.Ok());
        QVERIFY(R.FailedNames().isEmpty());
    }
    QMap<QString, QString> Values = F.StoredValues();
    // QMap returns its keys sorted, so the expected names have to be sorted as well. An exact
    // comparison also catches a key too many. ExplorerSplit is not in the list because the
    // defaults hold no split, and then no key is written for it.
    QStringList Expected = kSavedKeys;
    Expected.sort();
    QCOMPARE(Values.keys(), Expected);
    const QList<std::pair<QString, QString>> Texts = {
        {"afExplorer", "0"},   {"afPlayer", "1"},        {"afInfo", "0"},
        {"IsMaximized", "1"},  {"WhatIsCaseType", "4"},  {"Id3v2Mode", "1"},
        {"Id3v2Version", "3"}, {"PositionX", "-8"},      {"PositionY", "12"},
        {"Width", "800"},      {"Height", "600"},        {"MainMenu", "1"},
        {"IsShowSquare", "0"}, {"DefaultDir", "/music"}, {"DefaultFile", "/music/a.mp3"}};
    for (const auto& [Key, Text] : Texts) {
        QCOMPARE(Values.value(Key), Text);
    }
    // Only the INI file and the two lists are left in the folder: no temporary
    // or lock file stays behind.
    QStringList Files =
        QDir(F.Cfg()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(Files, (QStringList{"Melvarin.ini", "ReplF.txt", "ReplT.txt"}));

    // Load, then save: ProgDir stays, no value is deleted.
    {
        TSettingsStore Store(F.Cfg(), kProgDir);
        TAppSettings L;
        QStringList From, To;
        Store.LoadSettings(L, From, To);
        QVERIFY(L.IsMaximized);
        QVERIFY(!L.Width);  // maximized: the sizes are not read
        // L says maximized, the window passed here does not. The stored value becomes 0, which
        // shows that the window state wins over the loaded setting.
        QVERIFY(Store.SaveSettings(L, From, To, SomeWindow()).Ok());
    }
    Values = F.StoredValues();
    // The 28 saved values plus ProgDir, which the load in the block above has added: 29 keys.
    QCOMPARE(Values.size(), kSavedKeys.size() + 1);
    QCOMPARE(Values.value("ProgDir"), kProgDir);
    QCOMPARE(Values.value("IsMaximized"), QStringLiteral("0"));
}

// Most of these texts hold something with a meaning of its own in a QSettings INI file: commas
// separate list items, a semicolon starts a comment, a backslash starts an escape, a leading @
// marks an encoded type, and blanks at the ends are trimmed unless quoted. The character outside
// the BMP takes two UTF-16 units and must not be torn apart.
void TestSettingsStore::roundTrip_data() {
    QTest::addColumn<QString>("Text");
    QTest::newRow("empty") << "";
    QTest::newRow("commas") << "a, b,c";
    QTest::newRow("blanks around") << "  lead and trail  ";
    QTest::newRow("semicolon") << "x;y";
    QTest::newRow("quotes") << "\"quoted\" and \"";
    QTest::newRow("backslashes") << "C:\\Music\\";
    QTest::newRow("at sign first") << "@Variant(x)";
    QTest::newRow("equals, brackets, hash") << "=a=[b]#c";
    QTest::newRow("cyrillic") << "Кириллица Ёё";
    QTest::newRow("outside the BMP") << "a😀b";
    QTest::newRow("tab") << "a\tb";
    QTest::newRow("default CapAfter") << " (-\".[<{";
}

// Text of every kind comes back unchanged.
void TestSettingsStore::roundTrip() {
    QFETCH(QString, Text);
    TFixture F;
    TAppSettings S = Defaults();
    S.RenameFileFormat = Text;
    S.TrackNumFormat = Text;
    S.CapAfter = Text;
    S.FileToTagFormat = Text;
    S.IsNeedConfirmExit = true;
    S.AutoFocus.Bits = afExplorer | afInfo;
    S.ExplorerSplit = std::pair{84, 181};
    TWindowState W = SomeWindow();
    W.Folder = Text;
    W.SelectedFile = Text;
    // The text stands first in one list and last in the other. For the empty text the files hold
    // an empty line before "x" and one after "y", and both must come back as entries; a parser
    // that drops empty lines at either end would fail here.
    const QStringList From{Text, "x"}, To{"y", Text};
    {
        TSettingsStore Store(F.Cfg(), kProgDir);
        QVERIFY(Store.SaveSettings(S, From, To, W).Ok());
    }
    // A second store reads the files, so the comparison depends on what was written and not on
    // anything the first one kept in memory.
    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings L;
    QStringList LFrom, LTo;
    Store.LoadSettings(L, LFrom, LTo);

    // Loaded settings are the saved ones with the window's fields laid over them, since position,
    // size, folder and file come from W. The sizes are expected back because SomeWindow() is not
    // maximized.
    TAppSettings Expected = S;
    Expected.PositionX = W.Left;
    Expected.PositionY = W.Top;
    Expected.Width = W.Width;
    Expected.Height = W.Height;
    Expected.DefaultDir = Text;
    Expected.DefaultFile = Text;
    COMPARE_SETTINGS(L, Expected);
    QCOMPARE(LFrom, From);
    QCOMPARE(LTo, To);
}

void TestSettingsStore::longPathsAreCut_data() {
    QTest::addColumn<QString>("Folder");
    QTest::addColumn<QString>("File");
    QTest::addColumn<QString>("ExpectedFolder");
    QTest::addColumn<QString>("ExpectedFile");
    // The limits are 255 characters for the folder and 100 for the file, counted in UTF-16 units.
    // The lengths add up to 3 + 117 = 120 and 3 + 297 = 300, so both texts are over their limit,
    // and left() gives the expected rest.
    const QString Long120 = "/m/" + QString(117, 'f');
    const QString Long300 = "/d/" + QString(297, 'd');
    QTest::newRow("file of 120 characters") << "/m" << Long120 << "/m" << Long120.left(100);
    QTest::newRow("folder of 300 characters") << Long300 << "" << Long300.left(255) << "";
    QTest::newRow("exactly at the limits")
        << Long300.left(255) << Long120.left(100) << Long300.left(255) << Long120.left(100);
    // The text has 99 + 2 = 101 units. A plain cut at 100 would keep the first half of the pair,
    // which is not valid text, so the cut moves back to 99.
    const QString Pair = QString(99, 'a') + "😀";  // the pair would be split at 100
    QTest::newRow("no split surrogate pair") << "/m" << Pair << "/m" << QString(99, 'a');
}

void TestSettingsStore::longPathsAreCut() {
    QFETCH(QString, Folder);
    QFETCH(QString, File);
    QFETCH(QString, ExpectedFolder);
    QFETCH(QString, ExpectedFile);
    TFixture F;
    TWindowState W = SomeWindow();
    W.Folder = Folder;
    W.SelectedFile = File;
    {
        TSettingsStore Store(F.Cfg(), kProgDir);
        QVERIFY(Store.SaveSettings(Defaults(), {}, {}, W).Ok());
    }
    // The lengths are compared after a save and a load together. The test fixes the result, not
    // which of the two steps does the cutting.
    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings L;
    QStringList From, To;
    Store.LoadSettings(L, From, To);
    QCOMPARE(L.DefaultDir, ExpectedFolder);
    QCOMPARE(L.DefaultFile, ExpectedFile);
}

void TestSettingsStore::listFileBytes_data() {
    QTest::addColumn<QStringList>("From");
    QTest::addColumn<QStringList>("To");
    QTest::addColumn<QByteArray>("FromBytes");
    QTest::addColumn<QByteArray>("ToBytes");
    QTest::newRow("backslash and underscore")
        << QStringList{"\\"} << QStringList{"_"} << QByteArray("\\\r\n") << QByteArray("_\r\n");
    QTest::newRow("empty lists give empty files")
        << QStringList{} << QStringList{} << QByteArray() << QByteArray();
    // An empty entry is a bare CR LF, so an empty list (no bytes) and a list with one empty entry
    // (two bytes) stay different files. The Cyrillic letter is written as the two UTF-8 bytes D1
    // 91, without a BOM in front.
    QTest::newRow("empty entries and cyrillic")
        << QStringList{"", "ё", ""} << QStringList{"a", "", "e"}
        << QByteArray("\r\n\xD1\x91\r\n\r\n") << QByteArray("a\r\n\r\ne\r\n");
}

// After a close the list files hold exactly the entries, each followed by CR LF,
// also when no list file existed at start.
void TestSettingsStore::listFileBytes() {
    QFETCH(QStringList, From);
    QFETCH(QStringList, To);
    QFETCH(QByteArray, FromBytes);
    QFETCH(QByteArray, ToBytes);
    TFixture F;
    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings S;
    QStringList LFrom, LTo;
    Store.LoadSettings(S, LFrom, LTo);
    // MarkListsEdited is not called here, yet the lists are written. An unedited list is held back
    // when one file was found without its partner, as in loneListFile, not when both were missing.
    QVERIFY(Store.SaveSettings(S, From, To, SomeWindow()).Ok());
    QCOMPARE(TestUtil::ReadAll(F.Path("ReplF.txt")), FromBytes);
    QCOMPARE(TestUtil::ReadAll(F.Path("ReplT.txt")), ToBytes);
    // Makes sure that the row with empty lists ends with real files of zero bytes, not with
    // missing ones.
    QVERIFY(QFileInfo(F.Path("ReplF.txt")).isFile());
}

// CR LF, a lone CR and a lone LF each end one line, and CR LF is taken as a pair first. So
// "a\r\r\n" is a line ended by CR and an empty one ended by CR LF, while "a\n\rb" has an empty
// line between its two ends. A line end closes an entry and does not open a new one, so
// "a\r\nb\r\n" gives two entries, the same as without the last CR LF.
void TestSettingsStore::parseListText_data() {
    QTest::addColumn<QByteArray>("Data");
    QTest::addColumn<QStringList>("Expected");
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\rb\nc\r\nd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("last line unterminated") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("empty lines kept")
        << QByteArray("\r\n\r\nx\r\n\r\n") << QStringList{"", "", "x", ""};
    QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QStringList{"a", ""};
    QTest::newRow("blanks kept") << QByteArray(" a \r\n\t\r\n") << QStringList{" a ", "\t"};
    QTest::newRow("UTF-8") << QByteArray("\xD0\x81\r\n\xC3\xA9\r\n") << QStringList{"Ё", "é"};
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFx\r\n") << QStringList{"x"};
    // A8 cannot start a UTF-8 character, so the data fails as UTF-8 and is read as Windows-1251,
    // where A8 E6 is "Ёж" and E0 is "а".
    QTest::newRow("Windows-1251 when not UTF-8")
        << QByteArray("\xA8\xE6\r\n\xE0\r\n") << QStringList{"Ёж", "а"};
}

void TestSettingsStore::parseListText() {
    QFETCH(QByteArray, Data);
    QFETCH(QStringList, Expected);
    QCOMPARE(ParseListText(Data), Expected);
    // The second check skips the BOM row and the Windows-1251 row; the latter is recognised by its
    // byte A8, which no other row contains.
    if (!Data.startsWith("\xEF\xBB\xBF") && !Data.contains('\xA8')) {
        // What is read is written back in the canonical form, and reads again the same.
        QCOMPARE(ParseListText(RenderListText(Expected)), Expected);
    }
}

void TestSettingsStore::loneListFile_data() {
    QTest::addColumn<QString>("Present");  // the one list file there at start
    QTest::addColumn<QString>("Partner");
    QTest::addColumn<bool>("PartnerIsFolder");
    QTest::addColumn<bool>("Edited");
    QTest::newRow("ReplF alone, not edited") << "ReplF.txt"
                                             << "ReplT.txt" << false << false;
    QTest::newRow("ReplT alone, not edited") << "ReplT.txt"
                                             << "ReplF.txt" << false << false;
    QTest::newRow("ReplF alone, edited") << "ReplF.txt"
                                         << "ReplT.txt" << false << true;
    QTest::newRow("ReplT alone, edited") << "ReplT.txt"
                                         << "ReplF.txt" << false << true;
    QTest::newRow("partner is a folder, not edited") << "ReplF.txt"
                                                     << "ReplT.txt" << true << false;
}

// A list file without its partner: both lists start empty, the file survives a
// close without edits, and is replaced (with its partner written) after edits.
void TestSettingsStore::loneListFile() {
    // The two files are pairs by line number, so one without the other has no usable meaning and
    // neither list is filled. The danger is the save that follows: writing the empty lists would
    // wipe out the entries of the file that was there. The store therefore holds both lists back
    // until MarkListsEdited says that the user has made new ones.
    QFETCH(QString, Present);
    QFETCH(QString, Partner);
    QFETCH(bool, PartnerIsFolder);
    QFETCH(bool, Edited);
    TFixture F;
    QDir().mkpath(F.Cfg());
    const QByteArray Lone("a\r\nb\r\n");
    QVERIFY(TestUtil::WriteAll(F.Path(Present), Lone));
    if (PartnerIsFolder) {
        QVERIFY(QDir().mkpath(F.Path(Partner)));
    }

    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    QVERIFY(From.isEmpty());
    QVERIFY(To.isEmpty());

    if (Edited) {
        From << "x";
        To << "y";
        Store.MarkListsEdited();
    }
    const TSaveResult R = Store.SaveSettings(S, From, To, SomeWindow());
    // The save is a success even where a folder stands in the partner's place, because a list that
    // is held back is not attempted and cannot fail.
    QVERIFY2(R.Ok(), qPrintable(R.FailedNames().join(", ")));
    QVERIFY(QFileInfo::exists(F.Path("Melvarin.ini")));
    if (Edited) {
        QCOMPARE(TestUtil::ReadAll(F.Path("ReplF.txt")), QByteArray("x\r\n"));
        QCOMPARE(TestUtil::ReadAll(F.Path("ReplT.txt")), QByteArray("y\r\n"));
    } else {
        QCOMPARE(TestUtil::ReadAll(F.Path(Present)), Lone);
        // Without edits the partner is neither created nor replaced: it exists afterwards only if
        // it was there as a folder before.
        QCOMPARE(QFileInfo(F.Path(Partner)).exists(), PartnerIsFolder);
        QCOMPARE(QFileInfo(F.Path(Partner)).isDir(), PartnerIsFolder);
    }
}

void TestSettingsStore::saveFailures_data() {
    QTest::addColumn<QString>("Obstacle");  // what stands in the way, made before the load
    QTest::addColumn<QStringList>("Failed");
    // An empty Obstacle puts a plain file where the config folder should be, so no file can be
    // created and all three names are expected, in the fixed order settings, ReplF.txt, ReplT.txt.
    // The other rows block a single file, and the two others must still be written.
    QTest::newRow("config folder is a file")
        << "" << QStringList{"настройки", "ReplF.txt", "ReplT.txt"};
    QTest::newRow("settings file is a folder") << "Melvarin.ini" << QStringList{"настройки"};
    QTest::newRow("ReplF.txt is a folder") << "ReplF.txt" << QStringList{"ReplF.txt"};
    QTest::newRow("ReplT.txt is a folder") << "ReplT.txt" << QStringList{"ReplT.txt"};
}

// The load goes on with defaults; the save tries every write and names each
// one that failed. (The tests run as root, so obstacles are folders and files
// in the way rather than permissions.)
void TestSettingsStore::saveFailures() {
    QFETCH(QString, Obstacle);
    QFETCH(QStringList, Failed);
    TFixture F;
    const QByteArray InTheWay("not a folder");
    if (Obstacle.isEmpty()) {
        QVERIFY(TestUtil::WriteAll(F.Cfg(), InTheWay));
    } else {
        QVERIFY(QDir().mkpath(F.Path(Obstacle)));
    }

    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    COMPARE_SETTINGS(S, Defaults());
    QVERIFY(From.isEmpty() && To.isEmpty());

    // Without this mark the store could hold the lists back, as loneListFile shows for a folder in
    // the partner's place, and a blocked list file would not be reported.
    Store.MarkListsEdited();
    const TSaveResult R = Store.SaveSettings(S, {"a"}, {"b"}, SomeWindow());
    QVERIFY(!R.Ok());
    QCOMPARE(R.FailedNames(), Failed);
    // The three flags and the list of names describe the same result. They are compared separately
    // so that they cannot drift apart.
    QCOMPARE(R.SettingsFailed, Failed.contains("настройки"));
    QCOMPARE(R.ReplFromFailed, Failed.contains("ReplF.txt"));
    QCOMPARE(R.ReplToFailed, Failed.contains("ReplT.txt"));

    // Here the config path is itself a file, so there is nothing inside it to look at. What counts
    // is that its bytes are unchanged: the store must not replace it with a folder.
    if (Obstacle.isEmpty()) {
        QCOMPARE(TestUtil::ReadAll(F.Cfg()), InTheWay);
        return;
    }
    QVERIFY(QFileInfo(F.Path(Obstacle)).isDir());
    // What did not fail was written in full.
    if (!R.SettingsFailed) {
        // The 28 values of the save plus the ProgDir written by the load. A smaller number would
        // mean that a failed list had cut the settings short.
        QCOMPARE(F.StoredValues().size(), kSavedKeys.size() + 1);
    }
    if (!R.ReplFromFailed) {
        QCOMPARE(TestUtil::ReadAll(F.Path("ReplF.txt")), QByteArray("a\r\n"));
    }
    if (!R.ReplToFailed) {
        QCOMPARE(TestUtil::ReadAll(F.Path("ReplT.txt")), QByteArray("b\r\n"));
    }
}

// A settings file with lines that are not settings, at start or written by
// hand while the program runs: what can be read is read, and the save replaces
// the file without reporting a failure.
void TestSettingsStore::malformedFileStillSaves() {
    TFixture F;
    F.WriteIni("[General]\nthis line has no equals sign\nWidth=700\n\x01\xFF\n");
    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    QCOMPARE(S.Width, std::optional<qint32>(700));
    // The file changes while the store is open and is malformed again. QSettings reports a format
    // error for such text, which the save must not pass on as a failed write.
    F.WriteIni("[General]\nanother line without equals sign\nWidth=7000\n[broken\n");
    QVERIFY(Store.SaveSettings(S, From, To, SomeWindow()).Ok());
    // The window's 800 replaces the 7000 written by hand: values edited in the file while the
    // program runs do not survive the save.
    QCOMPARE(F.StoredValues().value("Width"), QStringLiteral("800"));
}

// This main creates a QCoreApplication without a GUI, so the tests need no display. The .moc file
// has to be included after the class because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
