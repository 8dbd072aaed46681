// Every writer of melvarin-cli over the corpus of tag shapes other tools
// leave behind (tests/common/id3v2corpus.h): the frames a writer did not
// mean to change keep their bytes and order, the audio never moves or
// changes, a tag that cannot be read whole is left as it is with the cause
// on stderr and exit status 1, and undo gives back the original bytes.

#include "clirun.h"
#include "id3v2corpus.h"
#include "testutil.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Id3v2Corpus;
using namespace TestUtil;

namespace {

// The writers, with the command line each runs on the file "Новое.mp3".
struct TWriter {
    const char* Name;
    QStringList Args;
    bool Id3v2Fields;  // brings the ID3v2 tag in line (may change the seven fields' frames)
    bool AllFields;    // may change every one of the seven fields' frames (the sync)
};

const QList<TWriter>& Writers() {
    static const QList<TWriter> List{
        {"set", {"set", "--title", u"Новое название"_qs}, true, false},
        {"fill", {"fill", "--fields", "title", "--template", "%1"}, true, false},
        {"trim", {"trim"}, false, false},
        {"remove", {"remove"}, false, false},
        {"sync-v2", {"sync-v2"}, true, true},
        {"v1-from-v2", {"v1-from-v2", "--cut"}, false, false},
    };
    return List;
}

// The frame IDs of the seven fields; of the title alone.
const QSet<QByteArray> kSeven{"TIT2", "TPE1", "TALB", "TYER", "TDRC", "TRCK", "TCON", "COMM",
                              "TT2",  "TP1",  "TAL",  "TYE",  "TRK",  "TCO",  "COM"};
const QSet<QByteArray> kTitle{"TIT2", "TT2"};

qsizetype TagLength(const QByteArray& Data) {
    if (!Data.startsWith("ID3") || Data.size() < 10) {
        return 0;
    }
    const auto U = [&Data](int i) { return qsizetype(static_cast<unsigned char>(Data[i])); };
    const bool Footer = Data[3] == 4 && (U(5) & 0x10);
    return 10 + ((U(6) << 21) | (U(7) << 14) | (U(8) << 7) | U(9)) + (Footer ? 10 : 0);
}

}  // namespace

class TestCliShapes : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    QByteArray AudioBytes;

    TRun Run(const QStringList& Args) {
        QProcessEnvironment Extra;
        Extra.insert("XDG_DATA_HOME", Home.filePath("data"));
        return RunCli(Args, Home.path(), Home.filePath("config"), Extra);
    }

  private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        AudioBytes = FixtureBytes("notag.mp3");
        QVERIFY(AudioBytes.size() > 4096);
    }

    void everyWriterOnEveryShape_data() {
        QTest::addColumn<int>("Shape");
        QTest::addColumn<int>("Writer");
        const QList<TShape> All = Shapes(AudioBytes);
        for (int s = 0; s < All.size(); ++s) {
            for (int w = 0; w < Writers().size(); ++w) {
                QTest::addRow("%s: %s", qPrintable(All[s].Name), Writers()[w].Name) << s << w;
            }
        }
    }

    void everyWriterOnEveryShape() {
        QFETCH(int, Shape);
        QFETCH(int, Writer);
        const TShape S = Shapes(AudioBytes)[Shape];
        const TWriter& W = Writers()[Writer];
        // Each row a journal and a folder of its own.
        QVERIFY(QDir(Home.filePath("data")).removeRecursively());
        QTemporaryDir Dir(Home.filePath("w-XXXXXX"));
        QVERIFY(Dir.isValid());
        const QString Path = Dir.filePath(u"Новое название.mp3"_qs);
        const QByteArray Before = S.File();
        QVERIFY(WriteAll(Path, Before));

        const TRun R = Run(W.Args + QStringList{Path});
        QVERIFY2(R.Status >= 0, "the tool did not end");
        const QByteArray After = ReadAll(Path);

        // The audio (and a tag of another format after it) is where it was.
        const qsizetype OldTag = S.Tag.size();
        const qsizetype NewTag = S.Walks ? TagLength(After) : OldTag;
        QCOMPARE(After.mid(NewTag, S.Audio.size() + S.BeforeSlot.size()), S.Audio + S.BeforeSlot);

        const bool Told = R.Err.contains("ID3v2 tag left as it is: ");
        if (!S.Walks) {
            // Left exactly as it is; the writers that would write it say so.
            QCOMPARE(After.left(OldTag), S.Tag);
            QCOMPARE(Told, W.Id3v2Fields);
            const bool Refused = W.Id3v2Fields || QByteArray(W.Name) == "v1-from-v2";
            QCOMPARE(R.Status, Refused ? 1 : 0);
        } else {
            QVERIFY2(!Told, qPrintable(R.Err));
            QVERIFY2(R.Status == 0, qPrintable(R.Err));
            // Every frame the writer did not mean to change, byte for byte and in order.
            const QByteArray NewTagBytes = After.left(NewTag);
            qsizetype From = 10;
            for (const TFrameBytes& F : S.Frames) {
                const bool MayChange =
                    W.Id3v2Fields && (W.AllFields ? kSeven.contains(F.Id) : kTitle.contains(F.Id));
                if (MayChange) {
                    continue;
                }
                const qsizetype At = NewTagBytes.indexOf(F.Bytes, From);
                QVERIFY2(At >= 0, F.Id.constData());
                From = At + F.Bytes.size();
            }
            if (!W.Id3v2Fields) {
                QCOMPARE(NewTagBytes, S.Tag);  // these writers leave the ID3v2 tag alone
            }
        }

        // The ID3v1 side: remove cuts the slot off before another format's tag.
        if (QByteArray(W.Name) == "remove" && !S.Slot.isEmpty()) {
            if (S.BeforeSlot.isEmpty()) {
                QCOMPARE(After.size(), Before.size());
                QVERIFY(After.right(128).startsWith("   "));
            } else {
                QCOMPARE(After, Before.left(Before.size() - 128));
            }
        }

        // Undo gives back every byte.
        if (After != Before) {
            const TRun Undo = Run({"undo"});
            QVERIFY2(Undo.Status == 0, qPrintable(Undo.Err));
            QCOMPARE(ReadAll(Path), Before);
        }
    }

    // What show reads of the odd shapes: the fields behind empty frames, a
    // 2.2 date, a 2.4 TYER, Latin-1 text with a byte-order mark, tags that
    // fill the whole file.
    void showReadsTheShapes_data() {
        QTest::addColumn<QString>("Shape");
        QTest::addColumn<QString>("Field");
        QTest::addColumn<QString>("Value");
        QTest::newRow("empty frames first") << "zero-size frames"
                                            << "artist"
                                            << "Artist";
        QTest::newRow("empty frames first: the comment") << "zero-size frames"
                                                         << "comment"
                                                         << "comment";
        QTest::newRow("2.2 year and day") << "2.2"
                                          << "year"
                                          << "2010-04-03";
        QTest::newRow("2.4 with TYER") << "2.4 with TYER"
                                       << "year"
                                       << "1987";
        QTest::newRow("byte-order mark in Latin-1") << "Latin-1 frame with a byte-order mark"
                                                    << "title"
                                                    << "Title";
        QTest::newRow("extended header, last frame") << "2.4 extended header"
                                                     << "track"
                                                     << "9";
        QTest::newRow("plain sizes in 2.4") << "2.4 plain frame sizes"
                                            << "artist"
                                            << "Artist";
        QTest::newRow("unsynchronised") << "2.3 unsynchronised"
                                        << "artist"
                                        << "Artist";
        QTest::newRow("all tag") << "all tag"
                                 << "artist" << u"Группа"_qs;
        QTest::newRow("60 bytes after the tag") << "60 bytes after the tag"
                                                << "artist" << u"Группа"_qs;
    }
    void showReadsTheShapes() {
        QFETCH(QString, Shape);
        QFETCH(QString, Field);
        QFETCH(QString, Value);
        const QString Path = Put(Shape);
        const QJsonObject V2 = Show(Path)["id3v2"].toObject();
        QVERIFY(!V2["unreadable"].toBool());
        const QJsonValue Got = V2[Field];
        QCOMPARE(Got.isDouble() ? QString::number(Got.toInt()) : Got.toString(), Value);
    }

    // set gives a 2.2 tag back as 2.2, with the title changed.
    void versionKept() {
        const QString Path = Put("2.2");
        QCOMPARE(Run({"set", "--title", "New", Path}).Status, 0);
        const QJsonObject V2 = Show(Path)["id3v2"].toObject();
        QCOMPARE(V2["version"].toString(), "2.2");
        QCOMPARE(V2["title"].toString(), "New");
        QCOMPARE(V2["year"].toString(), "2010-04-03");
    }

    // A 2.3 tag whose extended header carries a checksum gets the checksum of
    // its new frames, as an independent CRC-32 (bit by bit, not the program's
    // table) works it out, so readers that check it keep the tag.
    void checksumFollowsTheFrames() {
        const QString Path = Put("2.3 extended header with checksum");
        QCOMPARE(Run({"set", "--title", u"Новое название"_qs, Path}).Status, 0);
        const QByteArray Data = ReadAll(Path);
        const QByteArray Body = Data.mid(10, TagLength(Data) - 10);
        const auto Be = [&Body](int At) {
            quint32 N = 0;
            for (int i = 0; i < 4; ++i) {
                N = (N << 8) | static_cast<unsigned char>(Body[At + i]);
            }
            return N;
        };
        QVERIFY(Body.size() >= 14 && (static_cast<unsigned char>(Body[4]) & 0x80));
        const qsizetype Frames = 4 + qsizetype(Be(0));  // after the extended header
        const QByteArray FrameBytes = Body.mid(Frames, Body.size() - Frames - Be(6));
        QVERIFY(FrameBytes.startsWith("TIT2") || FrameBytes.contains("TIT2"));
        quint32 Crc = 0xFFFFFFFFu;
        for (const char C : FrameBytes) {
            Crc ^= static_cast<unsigned char>(C);
            for (int k = 0; k < 8; ++k) {
                Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
            }
        }
        QCOMPARE(Be(10), ~Crc);
    }

    // A file with only an ID3v2 tag: set creates the ID3v1 tag with the
    // ID3v2 tag's other fields, and the sync afterwards deletes nothing.
    void newSlotTakesTheId3v2Fields() {
        const QString Path = Put("ID3v2 only");
        QCOMPARE(Run({"set", "--title", "New", Path}).Status, 0);
        const QJsonObject V1 = Show(Path);
        QCOMPARE(V1["title"].toString(), "New");
        QCOMPARE(V1["artist"].toString(), u"Группа"_qs);
        QCOMPARE(V1["album"].toString(), u"Альбом"_qs);
        QCOMPARE(V1["year"].toString(), "2003");
        QCOMPARE(V1["track"].toInt(), 3);
        QCOMPARE(V1["genre"].toString(), "Rock");
        QVERIFY(V1["id3v2"].toObject()["agrees"].toBool());
        const QByteArray Tag = ReadAll(Path);
        QCOMPARE(Run({"sync-v2", Path}).Status, 0);
        QCOMPARE(ReadAll(Path), Tag);  // in agreement: nothing to write
        // The user clears a field: both tags lose it.
        QCOMPARE(Run({"set", "--artist", "", Path}).Status, 0);
        const QJsonObject Cleared = Show(Path);
        QCOMPARE(Cleared["artist"].toString(), "");
        QCOMPARE(Cleared["id3v2"].toObject()["artist"].toString(), "");
        QCOMPARE(Cleared["id3v2"].toObject()["album"].toString(), u"Альбом"_qs);
    }

    // The sync writes an empty ID3v1 field into no frame, and a year into
    // the year frame the tag has.
    void syncKeepsWhatTheSlotLacks() {
        const QString Path = Put("2.4 with TYER");
        QCOMPARE(Run({"set", "--comment", "", "--artist", "", Path}).Status, 0);
        QCOMPARE(Run({"sync-v2", Path}).Status, 0);
        const QByteArray Data = ReadAll(Path);
        const QByteArray Tag = Data.left(TagLength(Data));
        QVERIFY(Tag.contains("TYER"));
        QVERIFY(!Tag.contains("TDRC"));
        QCOMPARE(Show(Path)["id3v2"].toObject()["year"].toString(), "1999");
    }

    // Remove, then set: the removed tag's fields do not come back; with an
    // ID3v2 tag beside it the new tag takes that tag's fields.
    void blankedSlotStartsEmpty_data() {
        QTest::addColumn<QString>("Mode");
        QTest::addColumn<QString>("Artist");
        QTest::newRow("ID3v1 alone") << "never"
                                     << "";
        QTest::newRow("beside the ID3v2 tag") << "update" << u"Группа"_qs;
    }
    void blankedSlotStartsEmpty() {
        QFETCH(QString, Mode);
        QFETCH(QString, Artist);
        const QString Path = Put("2.3 usual");
        QCOMPARE(Run({"remove", Path}).Status, 0);
        QCOMPARE(Run({"set", "--id3v2", Mode, "--title", "New", Path}).Status, 0);
        const QJsonObject V1 = Show(Path);
        QCOMPARE(V1["title"].toString(), "New");
        QCOMPARE(V1["artist"].toString(), Artist);                            // never "Artist v1"
        QCOMPARE(ReadAll(Path).size(), Shapes(AudioBytes)[0].File().size());  // in its slot
    }

  private:
    QString Put(const QString& Shape) {
        for (const TShape& S : Shapes(AudioBytes)) {
            if (S.Name == Shape) {
                const QString Path = Home.filePath(QString::number(++Files) + ".mp3");
                WriteAll(Path, S.File());
                return Path;
            }
        }
        qFatal("no shape %s", qPrintable(Shape));
    }
    QJsonObject Show(const QString& Path) {
        const TRun R = Run({"show", "--json", Path});
        return QJsonDocument::fromJson(R.Out.toUtf8()).object();
    }
    int Files = 0;
};

QTEST_GUILESS_MAIN(TestCliShapes)
#include "tst_clishapes.moc"
