// melvarin-cli and the ID3v2 tag: show's "id3v2" object, the writers under
// --id3v2 and the stored setting, sync-v2 and v1-from-v2 with their refusals.

#include "clirun.h"
#include "id3v2util.h"
#include "testutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Id3v2Util;
using namespace TestUtil;

namespace {

// Encodes text as one Windows-1251 byte per character, to build tags that hold such bytes. А to я
// (U+0410 to U+044F) map in one run onto 0xC0 to 0xFF, so П, U+041F, becomes 0xCF. Ё and ё lie
// outside that run and have bytes of their own. Anything else above ASCII turns into '?', so test
// text has to stay within these ranges.
QByteArray Cp1251(const QString& Text) {
    QByteArray Out;
    for (QChar Ch : Text) {
        const ushort U = Ch.unicode();
        if (U < 0x80) {
            Out += char(U);
        } else if (U >= 0x410 && U <= 0x44F) {
            Out += char(U - 0x410 + 0xC0);
        } else if (U == 0x401 || U == 0x451) {
            Out += char(U == 0x401 ? 0xA8 : 0xB8);
        } else {
            Out += '?';
        }
    }
    return Out;
}

}  // namespace

// Each test writes MP3 files with File, runs the tool on them with Run, and checks the exit
// status, stderr, the bytes on disk and what show reads back through V2Of. Work is new for every
// test and data row, while ConfigHome lasts for the whole run, so init has to clear the settings
// that one row could leave for the next.
class TestCliId3v2 : public QObject {
    Q_OBJECT

    QTemporaryDir ConfigHome;
    // A pointer, so that init can replace the folder; dropping the old QTemporaryDir deletes its
    // files as well.
    QScopedPointer<QTemporaryDir> Work;
    QByteArray AudioBytes;

    TRun Run(const QStringList& Args) { return RunCli(Args, Work->path(), ConfigHome.path()); }
    // A file in the work folder: Tag, the fixture's audio, and (with V1) the
    // ID3v1 tag of tagged.mp3 (title "Песня", artist "Группа", album "Альбом",
    // year 2003, comment "Тест", track 3, Rock).
    QString File(const QString& Name, const QByteArray& Tag, bool V1 = true) {
        const QString Path = Work->filePath(Name);
        const QByteArray Tagged = FixtureBytes("tagged.mp3");
        // An ID3v1 tag is the last 128 bytes of a file, so the fixture's tail can be put behind
        // other audio.
        WriteAll(Path, Tag + AudioBytes + (V1 ? Tagged.right(128) : QByteArray()));
        return Path;
    }
    // When the output is not JSON or has no "id3v2" key, the object comes back empty and its keys
    // read as false or "". A check that expects false therefore says little by itself; comparing
    // the whole object, as for none.mp3, is stricter.
    QJsonObject V2Of(const QString& Path) {
        const TRun R = Run({"show", "--json", Path});
        return QJsonDocument::fromJson(R.Out.toUtf8()).object()["id3v2"].toObject();
    }

  private slots:
    void initTestCase() {
        QVERIFY(ConfigHome.isValid());
        // File appends these bytes and the tests compare against them, so an empty fixture must
        // stop the run here.
        AudioBytes = FixtureBytes("notag.mp3");
        QVERIFY(!AudioBytes.isEmpty());
    }
    void init() {
        Work.reset(new QTemporaryDir);
        QVERIFY(Work->isValid());
        // Without this, an Id3v2Mode stored by one row would still apply in the next, which may
        // expect the default.
        QFile::remove(ConfigHome.filePath("Melvarin/Melvarin.ini"));
    }

    void showJsonId3v2() {
        const QString None = File("none.mp3", QByteArray());
        const QString Same =
            File("same.mp3", RawTag(4,
                                    {{"TIT2", Utf8Text(u"Песня"_qs)},
                                     {"TPE1", Utf8Text(u"Группа"_qs)},
                                     {"TALB", Utf8Text(u"Альбом"_qs)},
                                     {"TDRC", Utf8Text("2003-04-05")},
                                     {"COMM", CommPayload('\3', "rus", "", u"Тест"_qs.toUtf8())},
                                     {"TRCK", Utf8Text("3/10")},
                                     {"TCON", Utf8Text("17")}},
                                    32));
        const QString Latin =
            File("latin.mp3", RawTag(3, {{"TIT2", Latin1Text(Cp1251(u"Песня"_qs))}}, 32));
        const QString Cut = Work->filePath("cut.mp3");
        // The length is given because the text holds zero bytes, at the first of which a plain C
        // string would end. The header's size bytes 00 10 00 00 carry seven bits each and claim
        // 0x10 << 14 = 262144 bytes, but only the four of "TIT2" follow.
        WriteAll(Cut, QByteArray("ID3\x03\x00\x00\x00\x10\x00\x00TIT2", 14));

        QCOMPARE(V2Of(None), QJsonObject({{"present", false}}));
        const QJsonObject S = V2Of(Same);
        QCOMPARE(S["version"].toString(), "2.4");
        QCOMPARE(S["title"].toString(), u"Песня"_qs);
        QCOMPARE(S["year"].toString(), "2003-04-05");
        QCOMPARE(S["track"].toInt(), 3);
        QCOMPARE(S["genre"].toString(), "Rock");
        QCOMPARE(S["comment"].toString(), u"Тест"_qs);
        // Agreement goes by meaning, not by equal text: the full date matches the ID3v1 year 2003,
        // "3/10" matches track 3 and "17" matches Rock.
        QVERIFY(S["agrees"].toBool());
        QVERIFY(!S["latin1_cyrillic"].toBool());
        // Pins the set of keys: adding one to the object or dropping one fails here and needs this
        // count changed.
        QCOMPARE(S.keys().size(), 11);
        const QJsonObject L = V2Of(Latin);
        QCOMPARE(L["title"].toString(), u"Песня"_qs);
        QVERIFY(L["latin1_cyrillic"].toBool());
        QVERIFY(!L["agrees"].toBool());  // the artist, album ... are missing
        QCOMPARE(V2Of(Cut), QJsonObject({{"present", true},
                                         {"unreadable", true},
                                         {"cause",
                                          "its size claims more bytes than the file "
                                          "holds"}}));

        const TRun Plain = Run({"show", Latin});
        QVERIFY2(Plain.Out.contains("id3v2:   2.3, differs from the tag, Windows-1251 text "
                                    "marked Latin-1"),
                 qPrintable(Plain.Out));
        QVERIFY(Plain.Out.contains(u"  title: Песня"_qs));
    }

    // set, fill and trim follow --id3v2, or else the stored setting.
    void writersFollowTheMode_data() {
        QTest::addColumn<QString>("Stored");  // Id3v2Mode in the settings file, "" for none
        QTest::addColumn<QString>("Option");  // --id3v2, "" for none
        QTest::addColumn<bool>("HadTag");
        QTest::addColumn<bool>("HasTag");  // an ID3v2 tag with the new title afterwards
        QTest::newRow("default updates") << ""
                                         << "" << true << true;
        QTest::newRow("default creates none") << ""
                                              << "" << false << false;
        QTest::newRow("stored never") << "0"
                                      << "" << true << false;
        QTest::newRow("stored always") << "2"
                                       << "" << false << true;
        QTest::newRow("option over stored") << "2"
                                            << "never" << false << false;
        QTest::newRow("option always") << ""
                                       << "always" << false << true;
    }
    void writersFollowTheMode() {
        QFETCH(QString, Stored);
        QFETCH(QString, Option);
        QFETCH(bool, HadTag);
        QFETCH(bool, HasTag);
        // An empty Stored leaves no settings file at all, which is how the rows for the default
        // are made.
        if (!Stored.isEmpty()) {
            QDir().mkpath(ConfigHome.filePath("Melvarin"));
            WriteAll(ConfigHome.filePath("Melvarin/Melvarin.ini"),
                     "[General]\nId3v2Mode=" + Stored.toUtf8() + "\n");
        }
        const QByteArray Tag =
            HadTag ? RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 64) : QByteArray();
        const QStringList Mode = Option.isEmpty() ? QStringList() : QStringList{"--id3v2", Option};
        struct TCase {
            QStringList Args;
            QString Title;
        };
        const QList<TCase> Cases = {
            {QStringList{"set", "--title", u"Новая"_qs}, u"Новая"_qs},
            {QStringList{"fill", "--template", "%1", "--fields", "title"}, u"Имя файла"_qs},
            {QStringList{"trim"}, u"С пробелами"_qs},
        };
        for (const TCase& C : Cases) {
            // Written afresh for each writer, so that a title left by the one before cannot pass
            // for this one's result.
            const QString Path = File(u"Имя файла.mp3"_qs, Tag);
            if (C.Args.first() == "trim") {
                QByteArray Data = ReadAll(Path);
                // The ID3v1 title is 30 bytes long and starts after the three bytes "TAG", at size
                // - 128 + 3 = size - 125. The text takes 13 bytes and zeros fill the other 17, so
                // the file keeps its length.
                Data.replace(Data.size() - 125, 30,
                             (Cp1251(u" С пробелами "_qs) + QByteArray(30, '\0')).left(30));
                WriteAll(Path, Data);
            }
            const TRun R = Run(C.Args + Mode + QStringList{Path});
            QVERIFY2(R.Status == 0, qPrintable(R.Err));
            const QJsonObject V2 = V2Of(Path);
            // A writer told to leave ID3v2 alone does not delete a tag: with "stored never" the
            // old one is still present, and the next check finds that it lacks the new title.
            QCOMPARE(V2["present"].toBool(), HadTag || HasTag);
            QCOMPARE(V2["title"].toString() == C.Title, HasTag);
            QCOMPARE(Audio(ReadAll(Path)), AudioBytes);
        }
    }

    void removeLeavesId3v2() {
        const QByteArray Tag = RawTag(3, {{"TIT2", Utf16Text(u"Песня"_qs)}}, 0);
        const QString Path = File("rm.mp3", Tag);
        QCOMPARE(Run({"remove", "--id3v2", "always", Path}).Status, 2);  // no such option
        QCOMPARE(Run({"remove", Path}).Status, 0);
        QVERIFY(ReadAll(Path).startsWith(Tag + AudioBytes));
        // The slot is blanked in place, with spaces where "TAG" stood, and not cut off the file.
        QCOMPARE(ReadAll(Path).right(128).left(3), QByteArray("   "));
    }

    void syncV2() {
        const QString V1Only = File("v1.mp3", QByteArray());
        const QString NoTags = File("none.mp3", QByteArray(), false);
        const QString Latin =
            File("latin.mp3", RawTag(3, {{"TIT2", Latin1Text(Cp1251(u"Песня"_qs))}}, 256));

        // Files that lack one of the tags are reported and passed over: the status stays 0 and the
        // third file is still synced.
        TRun R = Run({"sync-v2", V1Only, NoTags, Latin});
        QCOMPARE(R.Status, 0);
        QVERIFY2(R.Err.contains(V1Only + ": no ID3v2 tag (--create makes one)"), qPrintable(R.Err));
        QVERIFY(R.Err.contains(NoTags + ": no ID3v1 tag"));
        QCOMPARE(V2Of(V1Only)["present"].toBool(), false);
        QJsonObject L = V2Of(Latin);
        QVERIFY(L["agrees"].toBool());
        QVERIFY(!L["latin1_cyrillic"].toBool());
        // The first byte of a text frame names its encoding, and 1 is UTF-16 with a byte-order
        // mark. The title was thus written anew and not left as bytes marked Latin-1.
        QCOMPARE(Frames(ReadAll(Latin))["TIT2"].value(0).at(0), '\x01');

        // Relies on the run above having left V1Only without an ID3v2 tag, so that --create has
        // one to make.
        R = Run({"sync-v2", "--create", "--version", "2.4", V1Only});
        QCOMPARE(R.Status, 0);
        const QJsonObject C = V2Of(V1Only);
        QCOMPARE(C["version"].toString(), "2.4");
        QVERIFY(C["agrees"].toBool());
        QCOMPARE(Audio(ReadAll(V1Only)), AudioBytes);

        QCOMPARE(Run({"sync-v2", "--version", "2.5", V1Only}).Status, 2);

        // Names from a list are synced like names on the command line.
        const QString Listed = File("listed.mp3", QByteArray());
        const QString List = Work->filePath(QStringLiteral("list"));
        // Each name in the list ends with a zero byte, and encodeName gives it the bytes the file
        // system uses.
        QVERIFY(WriteAll(List, QFile::encodeName(Listed) + '\0'));
        QCOMPARE(Run({"sync-v2", "--create", "--files0-from", List}).Status, 0);
        QVERIFY(V2Of(Listed)["present"].toBool());
    }

    // A file another program holds is not written, and the run says so.
    void syncV2HeldFileFails() {
        const QString Path = File("held.mp3", QByteArray());
        const QByteArray Before = ReadAll(Path);
        // The lock belongs to this open file, so the tool's own open of the path meets it as a
        // stranger's. O_CLOEXEC keeps the descriptor out of the child process.
        const int Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0);
        // The lock must be held for the whole run. It is released before the checks because a
        // failed check returns from the function at once and would leave the descriptor open.
        const TRun R = Run({"sync-v2", "--create", Path});
        ::close(Fd);
        QCOMPARE(R.Status, 1);
        QVERIFY2(R.Err.startsWith(Path + ": cannot open the file"), qPrintable(R.Err));
        QCOMPARE(ReadAll(Path), Before);
    }

    void v1FromV2_data() {
        QTest::addColumn<QString>("Title");
        QTest::addColumn<bool>("Cut");
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("Message");  // on stderr; "" for none
        QTest::addColumn<QString>("SlotTitle");
        const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
        QTest::newRow("fits") << u"Звезда"_qs << false << 0 << "" << u"Звезда"_qs;
        QTest::newRow("too long")
            << Long << false << 1
            << "the ID3v2 title is longer than its ID3v1 field; nothing written (--cut cuts it)"
            << u"Песня"_qs;
        // Long has 41 characters, one byte each in Windows-1251, so --cut keeps the first 30, up
        // to "ч" of "часть".
        QTest::newRow("too long, cut") << Long << true << 0 << "" << Long.left(30);
        // Cut is set here to show that --cut only helps with length: a character without a
        // Windows-1251 byte is still refused, and the slot keeps its old title.
        QTest::newRow("not in Windows-1251")
            << u"Ночь ☆"_qs << true << 1
            << "the ID3v2 title holds the character U+2606, which Windows-1251 lacks; nothing "
               "written"
            << u"Песня"_qs;
    }
    void v1FromV2() {
        QFETCH(QString, Title);
        QFETCH(bool, Cut);
        QFETCH(int, Status);
        QFETCH(QString, Message);
        QFETCH(QString, SlotTitle);
        const QByteArray Tag = RawTag(3, {{"TIT2", Utf16Text(Title)}}, 64);
        const QString Path = File("f.mp3", Tag);
        const QString Bare = File("bare.mp3", QByteArray());
        QStringList Args{"v1-from-v2"};
        if (Cut) {
            Args << "--cut";
        }
        // Bare comes second, so its message also shows that a refusal of the first file does not
        // end the run. Having no ID3v2 tag does not raise the status, as the rows expecting 0
        // prove.
        const TRun R = Run(Args + QStringList{Path, Bare});
        QCOMPARE(R.Status, Status);
        // Every string contains "", so a row without a message looks for the word "note" instead.
        QVERIFY2(R.Err.contains(Message.isEmpty() ? "note" : Path + ": " + Message),
                 qPrintable(R.Err));
        QVERIFY(R.Err.contains(Bare + ": no ID3v2 tag; nothing written"));
        const QJsonObject Shown =
            QJsonDocument::fromJson(Run({"show", "--json", Path}).Out.toUtf8()).object();
        // The top-level title is the ID3v1 one; the ID3v2 title sits inside "id3v2".
        QCOMPARE(Shown["title"].toString(), SlotTitle);
        QVERIFY(ReadAll(Path).startsWith(Tag + AudioBytes));
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc include has to
// follow, since the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCliId3v2)
#include "tst_cliid3v2.moc"
