// The ID3v2 tag as other programs read it. The test makes its own corpus in a
// temporary folder: audio from sox and lame, ID3v2 tags in the shapes found in
// collections written by mutagen (an independent writer), the ID3v1 tag by
// melvarin-cli. After "melvarin-cli sync-v2 --create", mutagen and ffprobe
// (the reader most Linux players share) must read exactly the Cyrillic that
// was written, in every field; pictures, lyrics and replay gain must be as
// they were, and the audio bytes unchanged.

#include "clirun.h"
#include "id3v2util.h"
#include "testutil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace TestUtil;

namespace {

// A tool of the test (sox, lame, python3, ffprobe) or melvarin-cli, in the
// temporary folder; ConfigHome stands for the user's config folder.
TRun Tool(const QString& Program, const QStringList& Args, const QString& ConfigHome) {
    QProcessEnvironment Utf8;
    Utf8.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return RunProgram(Program, Args, QDir::tempPath(), ConfigHome, Utf8);
}

// The text written into every file's ID3v1 tag.
const QString kTitle = u"Звёздная ночь"_qs;
const QString kArtist = u"Группа крови"_qs;
const QString kAlbum = u"Альбом года"_qs;
const QString kYear = u"1988"_qs;
const QString kComment = u"Комментарий"_qs;
const QString kTrack = u"5"_qs;
const QString kGenre = u"Rock"_qs;

}  // namespace

class TestInterop : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void syncReadsRightEverywhere_data();
    void syncReadsRightEverywhere();

  private:
    TRun Cli(const QStringList& Args) {
        return Tool(QStringLiteral(MELVARIN_CLI), Args, ConfigHome.path());
    }
    QJsonObject Mutagen(const QString& Path) {
        const TRun R = Tool(QStringLiteral(MELVARIN_PYTHON3),
                            {QStringLiteral(MELVARIN_INTEROP_PY), "dump", Path}, ConfigHome.path());
        if (R.Status != 0) {
            qWarning("mutagen: %s", qPrintable(R.Err));
        }
        return QJsonDocument::fromJson(R.Out.toUtf8()).object();
    }
    QJsonObject Ffprobe(const QString& Path) {
        const TRun R = Tool(QStringLiteral("ffprobe"),
                            {"-v", "error", "-show_entries", "format_tags", "-of", "json", Path},
                            ConfigHome.path());
        return QJsonDocument::fromJson(R.Out.toUtf8())
            .object()["format"]
            .toObject()["tags"]
            .toObject();
    }

    QTemporaryDir ConfigHome;
    QTemporaryDir Work;
    QString Base;                       // the audio: an MP3 file without tags
    QMap<QString, QJsonObject> Before;  // mutagen's view of each file before the sync
    QMap<QString, QByteArray> Audio;    // each file's audio bytes before the sync
};

void TestInterop::initTestCase() {
    QVERIFY(ConfigHome.isValid() && Work.isValid());
    for (const char* Tool : {"sox", "lame", "ffprobe"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps.sh")
                                .arg(QLatin1String(Tool))));
    }
    const TRun Import =
        Tool(QStringLiteral(MELVARIN_PYTHON3), {"-c", "import mutagen"}, ConfigHome.path());
    QVERIFY2(Import.Status == 0, "python3-mutagen is missing: run scripts/install-deps.sh");

    // Two seconds of stereo audio at 128 kbit/s, the common shape.
    const QString Wav = Work.filePath("tone.wav");
    Base = Work.filePath("base.mp3");
    QCOMPARE(Tool("sox", {"-n", "-r", "44100", "-c", "2", Wav, "synth", "2", "sine", "440"},
                  ConfigHome.path())
                 .Status,
             0);
    QCOMPARE(Tool("lame", {"--quiet", "-b", "128", Wav, Base}, ConfigHome.path()).Status, 0);
    QVERIFY(!ReadAll(Base).startsWith("ID3"));

    // The corpus: ID3v2 tags by mutagen, then the ID3v1 tag by melvarin-cli
    // (which leaves ID3v2 alone with --id3v2 never).
    const QStringList Shapes = {"v1only", "v1only24", "ours",  "v23",
                                "v24",    "latin1",   "media", "tight"};
    QStringList Files;
    for (const QString& Shape : Shapes) {
        const QString Path = Work.filePath(Shape + ".mp3");
        QVERIFY(QFile::copy(Base, Path));
        QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner);
        if (!Shape.startsWith("v1only") && Shape != "ours") {
            const TRun Made =
                Tool(QStringLiteral(MELVARIN_PYTHON3),
                     {QStringLiteral(MELVARIN_INTEROP_PY), "make", Shape, Path}, ConfigHome.path());
            QVERIFY2(Made.Status == 0, qPrintable(Made.Err));
        }
        const TRun Set = Cli({"set", "--id3v2", Shape == "ours" ? "always" : "never", "--title",
                              kTitle, "--artist", kArtist, "--album", kAlbum, "--year", kYear,
                              "--comment", kComment, "--track", kTrack, "--genre", kGenre, Path});
        QVERIFY2(Set.Status == 0, qPrintable(Set.Err));
        Files << Path;
        if (ReadAll(Path).startsWith("ID3")) {
            Before[Shape] = Mutagen(Path);
        }
        Audio[Shape] = Id3v2Util::Audio(ReadAll(Path));
    }
    QCOMPARE(Audio["v23"], Audio["v1only"]);  // the same audio under every tag

    const TRun Sync24 =
        Cli({"sync-v2", "--create", "--version", "2.4", Work.filePath("v1only24.mp3")});
    QVERIFY2(Sync24.Status == 0, qPrintable(Sync24.Err));
    Files.removeAll(Work.filePath("v1only24.mp3"));
    const TRun Sync = Cli(QStringList{"sync-v2", "--create"} + Files);
    QVERIFY2(Sync.Status == 0, qPrintable(Sync.Err));
}

void TestInterop::syncReadsRightEverywhere_data() {
    QTest::addColumn<QString>("Shape");
    QTest::addColumn<QString>("Version");  // of the tag after the sync
    QTest::newRow("ID3v1 only") << "v1only"
                                << "2.3";
    QTest::newRow("ID3v1 only, created as 2.4") << "v1only24"
                                                << "2.4";
    QTest::newRow("written by melvarin") << "ours"
                                         << "2.3";
    QTest::newRow("2.3 UTF-16") << "v23"
                                << "2.3";
    QTest::newRow("2.4 UTF-8") << "v24"
                               << "2.4";
    QTest::newRow("Latin-1-marked Windows-1251") << "latin1"
                                                 << "2.3";
    QTest::newRow("picture and lyrics") << "media"
                                        << "2.3";
    QTest::newRow("no padding") << "tight"
                                << "2.3";
}

void TestInterop::syncReadsRightEverywhere() {
    QFETCH(QString, Shape);
    QFETCH(QString, Version);
    const QString Path = Work.filePath(Shape + ".mp3");

    const QJsonObject M = Mutagen(Path);
    QCOMPARE(M["version"].toString(), Version);
    QCOMPARE(M["TIT2"].toString(), kTitle);
    QCOMPARE(M["TPE1"].toString(), kArtist);
    QCOMPARE(M["TALB"].toString(), kAlbum);
    QCOMPARE(M["TDRC"].toString(), kYear);
    QCOMPARE(M["COMM"].toString(), kComment);
    QCOMPARE(M["TRCK"].toString(), kTrack);
    QCOMPARE(M["TCON"].toString(), kGenre);
    // Unicode: UTF-16 in 2.3, UTF-8 in 2.4. (Plain ASCII may stay Latin-1:
    // TagLib writes the 2.3 genre that way, and every reader agrees on it.)
    const QJsonObject Encodings = M["encodings"].toObject();
    for (const QString& Key : Encodings.keys()) {
        const QString Text = M[Key].toString();
        const bool Ascii =
            std::all_of(Text.begin(), Text.end(), [](QChar C) { return C.unicode() < 0x80; });
        QVERIFY2(Encodings[Key].toInt() == (Version == "2.4" ? 3 : 1) || Ascii, qPrintable(Key));
    }

    const QJsonObject F = Ffprobe(Path);
    QCOMPARE(F["title"].toString(), kTitle);
    QCOMPARE(F["artist"].toString(), kArtist);
    QCOMPARE(F["album"].toString(), kAlbum);
    QCOMPARE(F["date"].toString(), kYear);
    QCOMPARE(F["comment"].toString(), kComment);
    QCOMPARE(F["track"].toString(), kTrack);
    QCOMPARE(F["genre"].toString(), kGenre);

    // What the sync does not write stays: pictures, lyrics, replay gain; the
    // album artist, repaired from Windows-1251, reads right too.
    if (Before.contains(Shape)) {
        for (const char* Key : {"pictures", "lyrics", "txxx"}) {
            QCOMPARE(M[Key].toArray(), Before[Shape][Key].toArray());
        }
    }
    if (Shape == "media") {
        QCOMPARE(M["pictures"].toArray().size(), 1);
        QCOMPARE(F["lyrics-rus"].toString(), u"Слова песни\nвторая строка"_qs);
        QCOMPARE(F["REPLAYGAIN_TRACK_GAIN"].toString(), u"-6.50 dB"_qs);
    }
    if (Shape == "latin1") {
        QCOMPARE(M["TPE2"].toString(), u"Исполнитель альбома"_qs);
        QCOMPARE(F["album_artist"].toString(), u"Исполнитель альбома"_qs);
    }
    QCOMPARE(Id3v2Util::Audio(ReadAll(Path)), Audio[Shape]);

    // melvarin reads back what it wrote, and finds the two tags in agreement.
    const QJsonObject Shown =
        QJsonDocument::fromJson(
            Tool(QStringLiteral(MELVARIN_CLI), {"show", "--json", Path}, ConfigHome.path())
                .Out.toUtf8())
            .object()["id3v2"]
            .toObject();
    QVERIFY(Shown["present"].toBool());
    QVERIFY(Shown["agrees"].toBool());
    QCOMPARE(Shown["title"].toString(), kTitle);
}

QTEST_GUILESS_MAIN(TestInterop)
#include "tst_interop.moc"
