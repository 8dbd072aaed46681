// melvarin-cli fix-text: the changes it prints, what it writes into both
// tags (byte for byte), what it leaves alone, text Windows-1251 cannot hold,
// and the undo of a run.

#include "clirun.h"
#include "id3v2util.h"
#include "testutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Id3v2Util;
using namespace TestUtil;

namespace {

QByteArray Encoded(const char* Page, const QString& Text) {
    QStringEncoder E(Page);
    return E(Text);
}

// An ID3v1 tag with the given title and artist bytes (cut to 30), year 1999, track 5.
QByteArray Slot(const QByteArray& Title, const QByteArray& Artist) {
    const auto Field = [](const QByteArray& B) {
        return B.left(30) + QByteArray(30 - qMin<qsizetype>(B.size(), 30), '\0');
    };
    return "TAG" + Field(Title) + Field(Artist) + Field({}) + "1999" + QByteArray(28, '\0') +
           QByteArray("\0\x05\x11", 3);
}

}  // namespace

class TestCliFixText : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    QScopedPointer<QTemporaryDir> Work;
    QByteArray AudioBytes;

    TRun Run(const QStringList& Args) {
        QProcessEnvironment Extra;
        Extra.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        return RunCli(Args, Work->path(), Home.filePath(QStringLiteral("config")), Extra);
    }
    QString File(const QString& Name, const QByteArray& Head, const QByteArray& Tail) {
        const QString Path = Work->filePath(Name);
        WriteAll(Path, Head + AudioBytes + Tail);
        return Path;
    }

  private slots:
    void init() {
        Work.reset(new QTemporaryDir);
        QVERIFY(Work->isValid());
        AudioBytes = ReadAll(CopyFixture(*Work, QStringLiteral("notag.mp3")));
        QFile::remove(Work->filePath(QStringLiteral("notag.mp3")));
    }

    // One folder: KOI8-R in an ID3v1 tag, Windows-1251 read as Latin-1 in an
    // ID3v2.3 UTF-16 title beside a sane ID3v1 tag, and files that must stay
    // (Western text in both tags, plain ASCII, sane Cyrillic).
    void dryRunWriteAndUndo() {
        const QString Koi8 = File(QStringLiteral("01.mp3"), {},
                                  Slot(Encoded("KOI8-R", QStringLiteral("Звезда по имени Солнце")),
                                       Encoded("KOI8-R", QStringLiteral("Кино"))));
        const QByteArray Latin1Frame =
            RawTag(3,
                   {{"TIT2", Utf16Text(QString::fromLatin1(
                                 Encoded("windows-1251", QStringLiteral("Группа крови"))))},
                    {"TPE1", Utf16Text(QStringLiteral("Кино"))}},
                   64);
        const QString V2 = File(QStringLiteral("02.mp3"), Latin1Frame,
                                Slot(Encoded("windows-1251", QStringLiteral("Группа крови")),
                                     Encoded("windows-1251", QStringLiteral("Кино"))));
        const QString Western =
            File(QStringLiteral("03.mp3"),
                 RawTag(3, {{"TIT2", Utf16Text(QStringLiteral("Motörhead"))}}, 16),
                 Slot(QByteArray("Bj\xF6rk"), QByteArray("Caf\xE9 del Mar")));
        const QString Ascii =
            File(QStringLiteral("04.mp3"), {}, Slot("Smoke on the Water", "Deep Purple"));
        const QString Sane = File(QStringLiteral("05.mp3"), {},
                                  Slot(Encoded("windows-1251", QStringLiteral("Червона рута")),
                                       Encoded("windows-1251", QStringLiteral("Софія Ротару"))));
        const QStringList All{Koi8, V2, Western, Ascii, Sane};
        QList<QByteArray> Before;
        for (const QString& P : All) {
            Before.append(ReadAll(P));
        }

        TRun R = Run({QStringLiteral("fix-text"), QStringLiteral("--dry-run"), Koi8, V2, Western,
                      Ascii, Sane});
        QCOMPARE(R.Status, 0);
        const QStringList Lines = R.Out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(Lines.size(), 3);
        QVERIFY(Lines[0].endsWith(QStringLiteral(
            "01.mp3: ID3v1 title: \"ъЧЕЪДБ РП ЙНЕОЙ уПМОГЕ\" -> \"Звезда по имени Солнце\" "
            "(KOI8-R)")));
        QVERIFY(Lines[1].endsWith(
            QStringLiteral("01.mp3: ID3v1 artist: \"лЙОП\" -> \"Кино\" (KOI8-R)")));
        QVERIFY(
            Lines[2].endsWith(QStringLiteral("02.mp3: ID3v2 title: \"Ãðóïïà êðîâè\" -> \"Группа "
                                             "крови\" (Windows-1251 as Latin-1)")));
        for (int i = 0; i < All.size(); ++i) {
            QCOMPARE(ReadAll(All[i]), Before[i]);
        }

        R = Run(
            {QStringLiteral("fix-text"), QStringLiteral("--json"), Koi8, V2, Western, Ascii, Sane});
        QCOMPARE(R.Status, 0);
        const QJsonObject First =
            QJsonDocument::fromJson(R.Out.split(u'\n').front().toUtf8()).object();
        QCOMPARE(First["tag"].toString(), QStringLiteral("id3v1"));
        QCOMPARE(First["field"].toString(), QStringLiteral("title"));
        QCOMPARE(First["new"].toString(), QStringLiteral("Звезда по имени Солнце"));
        QCOMPARE(First["kind"].toString(), QStringLiteral("koi8-r"));

        // The ID3v1 tag now holds Windows-1251, the rest of the slot as it was.
        const QByteArray Fixed = ReadAll(Koi8);
        QCOMPARE(Fixed.right(128),
                 Slot(Encoded("windows-1251", QStringLiteral("Звезда по имени Солнце")),
                      Encoded("windows-1251", QStringLiteral("Кино"))));
        QCOMPARE(Fixed.left(Fixed.size() - 128), AudioBytes);
        // The ID3v2 title is Unicode; the artist frame, the ID3v1 tag and the audio stay.
        const QByteArray FixedV2 = ReadAll(V2);
        QCOMPARE(Frames(FixedV2)["TIT2"].value(0), Utf16Text(QStringLiteral("Группа крови")));
        QCOMPARE(Frames(FixedV2)["TPE1"].value(0), Utf16Text(QStringLiteral("Кино")));
        QCOMPARE(FixedV2.right(128), Before[1].right(128));
        QCOMPARE(Audio(FixedV2), AudioBytes);
        for (int i = 2; i < All.size(); ++i) {
            QCOMPARE(ReadAll(All[i]), Before[i]);
        }
        // A second run finds nothing more.
        QCOMPARE(Run({QStringLiteral("fix-text"), Koi8, V2}).Out, QString());

        R = Run({QStringLiteral("undo")});
        QCOMPARE(R.Status, 0);
        for (int i = 0; i < All.size(); ++i) {
            QCOMPARE(ReadAll(All[i]), Before[i]);
        }
    }

    // UTF-8 in an ID3v1 slot that repairs to a character Windows-1251 lacks
    // (the Ukrainian apostrophe U+02BC): the ID3v1 tag keeps its bytes, and
    // the text goes into an ID3v2 tag made for it.
    void unencodableGoesToId3v2Only() {
        const QString Text = QStringLiteral("Пам\u02BCять");
        const QString Path = File(QStringLiteral("a.mp3"), {}, Slot(Text.toUtf8(), "Band"));
        const QByteArray Before = ReadAll(Path);
        const TRun R = Run(
            {QStringLiteral("fix-text"), QStringLiteral("--version"), QStringLiteral("2.4"), Path});
        QCOMPARE(R.Status, 0);
        QVERIFY2(R.Out.contains(QStringLiteral("-> \"") + Text + QStringLiteral("\" (UTF-8)")),
                 qPrintable(R.Out));
        QVERIFY2(R.Err.contains(QStringLiteral("written to the ID3v2 tag only")),
                 qPrintable(R.Err));
        const QByteArray After = ReadAll(Path);
        QCOMPARE(After.right(128), Before.right(128));
        QCOMPARE(After[3], char(4));
        QCOMPARE(Frames(After)["TIT2"].value(0), Utf8Text(Text));
        QCOMPARE(Audio(After), AudioBytes);
    }

    void refusals() {
        const QString Missing = Work->filePath(QStringLiteral("missing.mp3"));
        TRun R = Run({QStringLiteral("fix-text"), Missing});
        QCOMPARE(R.Status, 1);
        QVERIFY(R.Err.contains(QStringLiteral("missing.mp3")));
        R = Run({QStringLiteral("fix-text"), QStringLiteral("--version"), QStringLiteral("3"),
                 Missing});
        QCOMPARE(R.Status, 2);
        R = Run({QStringLiteral("fix-text"), QStringLiteral("--help")});
        QCOMPARE(R.Status, 0);
        for (const char* Option : {"--dry-run", "--json", "--version", "--files0-from"}) {
            QVERIFY(R.Out.contains(QLatin1String(Option)));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliFixText)
#include "tst_clifixtext.moc"
