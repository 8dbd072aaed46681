// The detector of mis-encoded Cyrillic tag text: the repair rates over lists
// of names and titles broken each way, Western and ASCII text and sane
// Cyrillic left alone, and the judgement of a file's fields and a folder's
// files together.

#include "mojibake.h"
#include "textfix.h"

#include <QTest>

using namespace TextFix;
using Mojibake::TMade;

Q_DECLARE_METATYPE(Mojibake::TMade)

namespace {

TFileTexts One(TSide Side, const QString& Text, int Field = 0) {
    return {TFieldText{Side, Field, Text}};
}

}  // namespace

class TstTextFix : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void repairsEachKind_data();
    void repairsEachKind();
    void leavesWesternAndAscii();
    void leavesSaneCyrillic();
    void namesTheKind_data();
    void namesTheKind();
    void fileFieldsTogether();
    void folderDecidesShortTexts();
    void mixedFolderFallsBackToFiles();
    void fieldsOfTwoKinds();

  private:
    QTemporaryDir Dir;
    QStringList Cyrillic;
    QStringList Western;
};

void TstTextFix::initTestCase() {
    QVERIFY(Dir.isValid());
    Cyrillic = Mojibake::WithPairs(Mojibake::ReadList(Dir, QStringLiteral("cyrillic.txt")),
                                   QStringLiteral(" - "));
    const QStringList WesternList = Mojibake::ReadList(Dir, QStringLiteral("western.txt"));
    Western = Mojibake::WithPairs(WesternList, QStringLiteral(" - ")) +
              Mojibake::WithPairs(WesternList, QStringLiteral(" / "), 2).mid(WesternList.size());
    QVERIFY(Western.size() >= 500);
}

void TstTextFix::repairsEachKind_data() {
    QTest::addColumn<TMade>("Kind");
    QTest::newRow("ID3v1 KOI8-R") << TMade::V1Koi8;
    QTest::newRow("ID3v1 CP866") << TMade::V1Cp866;
    QTest::newRow("ID3v1 ISO-8859-5") << TMade::V1Iso88595;
    QTest::newRow("ID3v1 UTF-8 cut at 30") << TMade::V1Utf8;
    QTest::newRow("ID3v2 Windows-1251 as Latin-1") << TMade::V2Cp1251Latin1;
    QTest::newRow("ID3v2 double-encoded UTF-8") << TMade::V2DoubleUtf8;
    QTest::newRow("ID3v2 UTF-8 in Latin-1") << TMade::V2Utf8Latin1;
    QTest::newRow("ID3v2 KOI8-R in Latin-1") << TMade::V2Koi8Latin1;
    QTest::newRow("ID3v2 CP866 in Latin-1") << TMade::V2Cp866Latin1;
}

// Each text of the list alone in one field, the hardest case (no other
// field or file to lean on): at least 98 % repaired exactly, none changed
// into something else.
void TstTextFix::repairsEachKind() {
    QFETCH(TMade, Kind);
    const TSide Side = Mojibake::IsId3v1(Kind) ? TSide::Id3v1 : TSide::Id3v2;
    int Total = 0;
    int Exact = 0;
    QStringList Left;
    for (const QString& Text : Cyrillic) {
        const auto Broken = Mojibake::Make(Kind, Text);
        if (!Broken || Broken->Shown == Broken->Meant) {
            continue;
        }
        ++Total;
        const QList<TProposal> P = JudgeFile(One(Side, Broken->Shown));
        if (P.isEmpty()) {
            Left.append(Broken->Meant);
            continue;
        }
        QCOMPARE(P.size(), 1);
        if (P[0].New != Broken->Meant) {
            QFAIL(qPrintable(QStringLiteral("\"%1\" became \"%2\", meant \"%3\"")
                                 .arg(Broken->Shown, P[0].New, Broken->Meant)));
        }
        QCOMPARE(P[0].Old, Broken->Shown);
        ++Exact;
    }
    qInfo("%d of %d repaired exactly; left: %s", Exact, Total,
          qPrintable(Left.mid(0, 12).join(QStringLiteral(" | "))));
    QVERIFY(Total >= 300);
    QVERIFY2(Exact * 100 >= Total * 98, qPrintable(QString::number(Exact * 100.0 / Total)));
}

// Western European and ASCII text, as an ID3v1 slot of a Western tool shows
// it (Latin-1 bytes read as Windows-1251: "Bjцrk") and as proper Unicode in
// ID3v2, alone and as the fields of one file and of one folder.
void TstTextFix::leavesWesternAndAscii() {
    QList<TFileTexts> Folder;
    for (const QString& Text : Western) {
        const QString Slot = Cp1251::Decode(Text.toLatin1());
        const TFileTexts Fields{{TSide::Id3v1, 0, Slot}, {TSide::Id3v2, 0, Text}};
        QVERIFY2(JudgeFile(One(TSide::Id3v1, Slot)).isEmpty(), qPrintable(Slot));
        QVERIFY2(JudgeFile(One(TSide::Id3v2, Text)).isEmpty(), qPrintable(Text));
        QVERIFY2(JudgeFile(Fields).isEmpty(), qPrintable(Text));
        Folder.append(Fields);
    }
    for (const auto& P : JudgeFolder(Folder)) {
        QVERIFY(P.isEmpty());
    }
}

// Cyrillic as it should be stored, alone and beside broken neighbours.
void TstTextFix::leavesSaneCyrillic() {
    for (const QString& Text : Cyrillic) {
        QVERIFY2(JudgeFile(One(TSide::Id3v1, Text.left(30))).isEmpty(), qPrintable(Text));
        QVERIFY2(JudgeFile(One(TSide::Id3v2, Text)).isEmpty(), qPrintable(Text));
    }
    // A sane title beside a broken artist: only the artist changes.
    const auto Artist = Mojibake::Make(TMade::V1Koi8, QStringLiteral("Гражданская оборона"));
    const QList<TProposal> P = JudgeFile(
        {{TSide::Id3v1, 0, QStringLiteral("Всё идёт по плану")}, {TSide::Id3v1, 1, Artist->Shown}});
    QCOMPARE(P.size(), 1);
    QCOMPARE(P[0].Field, 1);
    QCOMPARE(P[0].New, Artist->Meant);
}

void TstTextFix::namesTheKind_data() {
    QTest::addColumn<TMade>("Made");
    QTest::addColumn<TKind>("Kind");
    QTest::newRow("koi8") << TMade::V1Koi8 << TKind::Koi8r;
    QTest::newRow("cp866") << TMade::V1Cp866 << TKind::Cp866;
    QTest::newRow("iso") << TMade::V1Iso88595 << TKind::Iso88595;
    QTest::newRow("utf-8 in v1") << TMade::V1Utf8 << TKind::Utf8;
    QTest::newRow("cp1251 as latin-1") << TMade::V2Cp1251Latin1 << TKind::Cp1251AsLatin1;
    QTest::newRow("double utf-8") << TMade::V2DoubleUtf8 << TKind::DoubleUtf8;
    QTest::newRow("koi8 in a latin-1 frame") << TMade::V2Koi8Latin1 << TKind::Koi8r;
}

void TstTextFix::namesTheKind() {
    QFETCH(TMade, Made);
    QFETCH(TKind, Kind);
    const auto B = Mojibake::Make(Made, QStringLiteral("Реакция на фоне политики"));
    const auto P = JudgeFile(One(Mojibake::IsId3v1(Made) ? TSide::Id3v1 : TSide::Id3v2, B->Shown));
    QCOMPARE(P.size(), 1);
    QCOMPARE(P[0].Kind, Kind);
}

// The issue's examples, and the fields of one tag weighed together: a
// two-letter word that alone proves nothing is taken with its neighbours.
void TstTextFix::fileFieldsTogether() {
    QCOMPARE(JudgeFile(One(TSide::Id3v2, QStringLiteral("Ðåàêöèÿ íà ôîíå ïîëèòèêè"))).value(0).New,
             QStringLiteral("Реакция на фоне политики"));
    QCOMPARE(JudgeFile(One(TSide::Id3v2, QStringLiteral("Ð—Ð²ÐµÐ·Ð´Ð°"))).value(0).New,
             QStringLiteral("Звезда"));

    const QStringList Meant{QStringLiteral("Ой"), QStringLiteral("Ніна Матвієнко"),
                            QStringLiteral("Українські народні пісні")};
    TFileTexts Fields;
    for (int i = 0; i < Meant.size(); ++i) {
        Fields.append({TSide::Id3v1, i, Mojibake::Make(TMade::V1Koi8, Meant[i])->Shown});
    }
    const QList<TProposal> P = JudgeFile(Fields);
    QCOMPARE(P.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(P[i].New, Meant[i]);
        QCOMPARE(P[i].Kind, TKind::Koi8r);
    }
}

// An album of short titles: the folder's files are weighed together, so a
// title too short to judge alone follows the album's kind.
void TstTextFix::folderDecidesShortTexts() {
    const QStringList Titles{QStringLiteral("Ля"),     QStringLiteral("Мы"),
                             QStringLiteral("Весна"),  QStringLiteral("Колыбельная"),
                             QStringLiteral("Дорога"), QStringLiteral("Последняя осень")};
    QList<TFileTexts> Folder;
    for (const QString& T : Titles) {
        Folder.append(One(TSide::Id3v1, Mojibake::Make(TMade::V1Cp866, T)->Shown));
    }
    const auto P = JudgeFolder(Folder);
    for (int i = 0; i < Titles.size(); ++i) {
        QCOMPARE(P[i].size(), 1);
        QCOMPARE(P[i][0].New, Titles[i]);
        QCOMPARE(P[i][0].Kind, TKind::Cp866);
    }
}

// A folder whose files came from different tools: each file keeps its own kind,
// and its Western and sane neighbours stay.
void TstTextFix::mixedFolderFallsBackToFiles() {
    const auto A = Mojibake::Make(TMade::V1Koi8, QStringLiteral("Песня о друге"));
    const auto B = Mojibake::Make(TMade::V1Utf8, QStringLiteral("Братские могилы"));
    const QList<TFileTexts> Folder{One(TSide::Id3v1, A->Shown), One(TSide::Id3v1, B->Shown),
                                   One(TSide::Id3v1, Cp1251::Decode("Motörhead")),
                                   One(TSide::Id3v1, QStringLiteral("Кони привередливые"))};
    const auto P = JudgeFolder(Folder);
    QCOMPARE(P[0].value(0).New, A->Meant);
    QCOMPARE(P[0].value(0).Kind, TKind::Koi8r);
    QCOMPARE(P[1].value(0).New, B->Meant);
    QCOMPARE(P[1].value(0).Kind, TKind::Utf8);
    QVERIFY(P[2].isEmpty());
    QVERIFY(P[3].isEmpty());
}

// The ID3v1 and ID3v2 tags of one file are judged apart: each was written by
// its own tool.
void TstTextFix::fieldsOfTwoKinds() {
    const auto V1 = Mojibake::Make(TMade::V1Cp866, QStringLiteral("Утомлённое солнце"));
    const auto V2 = Mojibake::Make(TMade::V2Cp1251Latin1, QStringLiteral("Утомлённое солнце"));
    const auto P = JudgeFile({{TSide::Id3v1, 0, V1->Shown}, {TSide::Id3v2, 0, V2->Shown}});
    QCOMPARE(P.size(), 2);
    QCOMPARE(P[0].Kind, TKind::Cp866);
    QCOMPARE(P[1].Kind, TKind::Cp1251AsLatin1);
    QCOMPARE(P[0].New, P[1].New);
}

QTEST_GUILESS_MAIN(TstTextFix)
#include "tst_textfix.moc"
