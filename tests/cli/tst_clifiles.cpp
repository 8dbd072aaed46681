// melvarin-cli on file systems and names as they are: paths longer than the
// system takes whole, names that are not UTF-8 or hold a newline, names that
// start with "-", a full disk and a read-only mount (root), and nothing left
// in the temporary folder.

#include "clirun.h"
#include "mountutil.h"
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace TestUtil;

namespace {

// Creates a file named by the bytes Raw in Folder with Data.
bool PutRaw(const QString& Folder, const QByteArray& Raw, const QByteArray& Data) {
    const QByteArray Path = QFile::encodeName(Folder) + "/" + Raw;
    const int Fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0) {
        return false;
    }
    const bool Ok = ::write(Fd, Data.constData(), size_t(Data.size())) == Data.size();
    ::close(Fd);
    return Ok;
}

QList<QJsonObject> JsonLines(const QByteArray& Out) {
    QList<QJsonObject> Objects;
    for (const QByteArray& Line : Out.split('\n')) {
        if (!Line.isEmpty()) {
            Objects << QJsonDocument::fromJson(Line).object();
        }
    }
    return Objects;
}

// Another program's exclusive lock on a file, for as long as this lives.
class TLockedFile {
  public:
    explicit TLockedFile(const QString& Path)
        : Fd(::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (Fd >= 0) {
            ::flock(Fd, LOCK_EX);
        }
    }
    ~TLockedFile() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }

  private:
    int Fd;
};

}  // namespace

class TestCliFiles : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir ConfigHome;
    QScopedPointer<QTemporaryDir> Work;

    TRun Run(const QStringList& Args) { return RunCli(Args, Work->path(), ConfigHome.path()); }
    // Runs the tool through the shell with Glob expanded by it: names that
    // are not UTF-8 reach the tool as their very bytes.
    TRun RunOnGlob(const QStringList& Args, const QString& Glob) {
        return RunProgram(
            QStringLiteral("sh"),
            QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" ") + Glob,
                        QStringLiteral(MELVARIN_CLI)} +
                Args,
            Work->path(), ConfigHome.path());
    }
    // True when bash reads Quoted (as printed) as the name of an existing file.
    bool ShellFinds(const QString& Quoted) {
        return RunProgram(QStringLiteral("bash"), {QStringLiteral("-c"), "test -f " + Quoted},
                          Work->path(), ConfigHome.path())
                   .Status == 0;
    }
    QByteArray Tagged() const { return FixtureBytes(QStringLiteral("tagged.mp3")); }

  private slots:
    void init() {
        Work.reset(new QTemporaryDir);
        QVERIFY(Work->isValid());
    }
    void cleanup() {
        // QDir cannot remove names that are not UTF-8: their bytes go first.
        if (DIR* D = ::opendir(QFile::encodeName(Work->path()).constData())) {
            while (const dirent* E = ::readdir(D)) {
                ::unlinkat(::dirfd(D), E->d_name, 0);
            }
            ::closedir(D);
        }
        Work.reset();
    }

    // A file whose path is longer than PATH_MAX is shown, written and
    // renamed, not reported as missing.
    void longPath() {
        TDeepFolder Deep(Work->path());
        const QString Path = QFile::decodeName(Deep.Put("song.mp3", Tagged()));
        QVERIFY(Path.size() > 4096);
        TRun R = Run({QStringLiteral("show"), QStringLiteral("--json"), Path});
        QCOMPARE(R.Status, 0);
        QCOMPARE(JsonLines(R.RawOut).value(0).value("status").toString(), "ssTagRead");
        R = Run({QStringLiteral("set"), QStringLiteral("--track"), QStringLiteral("9"), Path});
        QVERIFY2(R.Status == 0, qPrintable(R.Err.right(200)));
        Deep.Forget("09.mp3");
        R = Run(
            {QStringLiteral("rename"), QStringLiteral("--template"), QStringLiteral("%7"), Path});
        QVERIFY2(R.Status == 0, qPrintable(R.Err.right(200)));
        QCOMPARE(Deep.Get("09.mp3").size(), Tagged().size());
        QVERIFY(Deep.Get("song.mp3").isEmpty());
    }

    // --files0-from: the names from a list, each ended by a NUL (the last may
    // lack it), from a file or standard input, in order; a name that is not
    // UTF-8 or holds a newline is a name like any other. An empty name, a
    // missing file and a missing list are failures; the list and names on
    // the command line together are a usage error.
    void namesFromAList() {
        QVERIFY(PutRaw(Work->path(), "a.mp3", Tagged()));
        QVERIFY(PutRaw(Work->path(), "b\xff\n.mp3", Tagged()));
        QVERIFY(PutRaw(Work->path(), "c.mp3", Tagged()));
        const QString List = Work->filePath(QStringLiteral("list"));
        QVERIFY(WriteAll(List, QByteArrayLiteral("a.mp3\0b\xff\n.mp3\0gone.mp3\0c.mp3")));
        TRun R = Run({QStringLiteral("show"), QStringLiteral("--json"),
                      QStringLiteral("--files0-from"), List});
        QCOMPARE(R.Status, 1);
        const QList<QJsonObject> Lines = JsonLines(R.RawOut);
        QCOMPARE(Lines.size(), 4);
        QCOMPARE(Lines[0].value("path").toString(), "a.mp3");
        QCOMPARE(QByteArray::fromBase64(Lines[1].value("path_bytes").toString().toLatin1()),
                 QByteArray("b\xff\n.mp3"));
        QCOMPARE(Lines[1].value("genre_number").toInt(), 17);
        QCOMPARE(Lines[2].value("status").toString(), "ssNotFound");
        QCOMPARE(Lines[3].value("path").toString(), "c.mp3");
        QVERIFY2(R.Err.contains("gone.mp3: no such file"), qPrintable(R.Err));

        // From standard input, for a command that writes.
        R = RunProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" < list"),
             QStringLiteral(MELVARIN_CLI), QStringLiteral("set"), QStringLiteral("--track"),
             QStringLiteral("5"), QStringLiteral("--files0-from"), QStringLiteral("-")},
            Work->path(), ConfigHome.path());
        QCOMPARE(R.Status, 1);  // gone.mp3
        R = Run({QStringLiteral("show"), QStringLiteral("--json"), QStringLiteral("c.mp3")});
        QCOMPARE(JsonLines(R.RawOut).value(0).value("track").toInt(), 5);

        QVERIFY(WriteAll(List, QByteArrayLiteral("a.mp3\0\0c.mp3\0")));
        R = Run({QStringLiteral("show"), QStringLiteral("--files0-from"), List});
        QCOMPARE(R.Status, 1);
        QVERIFY2(R.Err.contains("name 2: an empty name"), qPrintable(R.Err));
        QCOMPARE(R.Out.count(QStringLiteral("ssTagRead")), 2);

        QVERIFY(WriteAll(List, QByteArray()));
        R = Run({QStringLiteral("trim"), QStringLiteral("--files0-from"), List});
        QCOMPARE(R.Status, 0);
        QVERIFY(R.Out.isEmpty() && R.Err.isEmpty());

        R = Run(
            {QStringLiteral("show"), QStringLiteral("--files0-from"), QStringLiteral("no-list")});
        QCOMPARE(R.Status, 1);
        QVERIFY2(R.Err.contains("--files0-from: cannot open no-list"), qPrintable(R.Err));

        R = Run({QStringLiteral("show"), QStringLiteral("--files0-from"), List,
                 QStringLiteral("a.mp3")});
        QCOMPARE(R.Status, 2);
        QVERIFY2(R.Err.contains("not both"), qPrintable(R.Err));
    }

    // Files read side by side come out exactly as read one after another: the
    // same bytes on both streams, in the order of the list, for a mix of
    // tagged, untagged, ID3v2, missing and non-MP3 names and a folder.
    void showSideBySideMatchesOneThread() {
        const QByteArray Kinds[] = {Tagged(), FixtureBytes(QStringLiteral("notag.mp3")),
                                    FixtureBytes(QStringLiteral("id3v2.mp3"))};
        QByteArray List;
        QStringList Expected;
        for (int i = 0; i < 400; ++i) {
            QByteArray Name = "f" + QByteArray::number(i);
            switch (i % 7) {
                case 5:
                    Name += ".txt";
                    QVERIFY(PutRaw(Work->path(), Name, Tagged()));
                    break;
                case 6:
                    Name += i % 2 ? "-gone.mp3" : "-folder.mp3";
                    if (i % 2 == 0) {
                        QVERIFY(QDir(Work->path()).mkdir(QString::fromLatin1(Name)));
                    }
                    break;
                default:
                    Name += ".mp3";
                    QVERIFY(PutRaw(Work->path(), Name, Kinds[i % 3]));
            }
            List += Name + '\0';
            Expected << QString::fromLatin1(Name);
        }
        const QString ListFile = Work->filePath(QStringLiteral("list"));
        QVERIFY(WriteAll(ListFile, List));
        QVERIFY(QDir(ConfigHome.path()).mkpath(QStringLiteral("Melvarin")));
        const QString Ini = ConfigHome.filePath(QStringLiteral("Melvarin/Melvarin.ini"));
        for (const bool Json : {true, false}) {
            QStringList Args{QStringLiteral("show"), QStringLiteral("--files0-from"), ListFile};
            if (Json) {
                Args << QStringLiteral("--json");
            }
            QList<TRun> Runs;
            for (const char* Threads : {"1", "16", "0"}) {
                QVERIFY(WriteAll(Ini, QByteArray("[General]\nIoThreads=") + Threads + "\n"));
                Runs << Run(Args);
            }
            QCOMPARE(Runs[0].Status, 1);  // the missing names and the folders
            for (const TRun& R : Runs.mid(1)) {
                QCOMPARE(R.Status, Runs[0].Status);
                QCOMPARE(R.RawOut, Runs[0].RawOut);
                QCOMPARE(R.RawErr, Runs[0].RawErr);
            }
            if (Json) {
                QStringList Paths;
                for (const QJsonObject& Line : JsonLines(Runs[1].RawOut)) {
                    Paths << Line.value("path").toString();
                }
                QCOMPARE(Paths, Expected);
            }
        }
    }

    // The writers prepare their files, and the renames read theirs, side by
    // side: set, fill, trim, remove, sync-v2, v1-from-v2 and rename leave the same bytes
    // in every file and the same names, print the same messages in the same
    // order and end with the same status as with one thread, over a mix with
    // files another program holds, missing names, a folder, non-MP3 names
    // and an ID3v2 tag whose frames do not walk whole.
    void writersSideBySideMatchOneThread_data() {
        QTest::addColumn<QStringList>("Command");
        QTest::newRow("set") << QStringList{"set", "--artist", "Кино", "--track", "7"};
        QTest::newRow("trim") << QStringList{"trim"};
        QTest::newRow("remove") << QStringList{"remove"};
        QTest::newRow("fill") << QStringList{"fill", "--fields", "title", "--template", "%1"};
        QTest::newRow("rename") << QStringList{"rename", "--template", "%1"};
        QTest::newRow("rename, dry run") << QStringList{"rename", "--dry-run", "--template", "%1"};
        QTest::newRow("name") << QStringList{"name", "--template", "%1 %7"};
        QTest::newRow("sync-v2") << QStringList{"sync-v2"};
        QTest::newRow("sync-v2, create") << QStringList{"sync-v2", "--create"};
        QTest::newRow("v1-from-v2") << QStringList{"v1-from-v2"};
        QTest::newRow("v1-from-v2, cut") << QStringList{"v1-from-v2", "--cut"};
    }
    void writersSideBySideMatchOneThread() {
        QFETCH(QStringList, Command);
        // A title frame that claims more bytes than its tag holds.
        const QByteArray Broken = QByteArray("ID3\x03\0\0\0\0\0\x14TIT2\0\0\x10\0\0\0", 20) +
                                  QByteArray(10, '\0') + Tagged();
        const QByteArray Kinds[] = {Tagged(), FixtureBytes(QStringLiteral("notag.mp3")),
                                    FixtureBytes(QStringLiteral("id3v2.mp3")), Broken};
        QVERIFY(QDir(ConfigHome.path()).mkpath(QStringLiteral("Melvarin")));
        const QString Ini = ConfigHome.filePath(QStringLiteral("Melvarin/Melvarin.ini"));
        struct TOutcome {
            TRun Run;
            QList<QByteArray> Files;
        };
        QList<TOutcome> Outcomes;
        for (const char* Threads : {"1", "16"}) {
            const QString Folder = Work->filePath(QString::fromLatin1(Threads));
            QVERIFY(QDir().mkpath(Folder));
            QByteArray List;
            QStringList Names;
            std::vector<std::unique_ptr<TLockedFile>> Held;
            for (int i = 0; i < 300; ++i) {
                QByteArray Name = "f" + QByteArray::number(i);
                if (i % 11 == 10) {
                    Name += i % 2 ? "-gone.mp3" : ".txt";
                    if (i % 2 == 0) {
                        QVERIFY(PutRaw(Folder, Name, Tagged()));
                    }
                } else {
                    Name += ".mp3";
                    QVERIFY(PutRaw(Folder, Name, Kinds[i % 13 == 12 ? 3 : i % 3]));
                }
                if (i % 37 == 5) {
                    Held.push_back(std::make_unique<TLockedFile>(Folder + '/' + Name));
                }
                List += Name + '\0';
                Names << QString::fromLatin1(Name);
            }
            QVERIFY(WriteAll(Folder + QStringLiteral("/list"), List));
            QVERIFY(WriteAll(Ini, QByteArray("[General]\nIoThreads=") + Threads + "\n"));
            TOutcome Outcome;
            Outcome.Run = RunCli(
                Command + QStringList{QStringLiteral("--files0-from"), QStringLiteral("list")},
                Folder, ConfigHome.path());
            for (const QString& Name : Names) {
                Outcome.Files << ReadAll(Folder + QLatin1Char('/') + Name);
            }
            Outcome.Files << QDir(Folder).entryList(QDir::Files, QDir::Name).join('/').toUtf8();
            Outcomes << Outcome;
        }
        QCOMPARE(Outcomes[0].Run.Status, 1);  // the held and missing files
        QVERIFY(Outcomes[0].Run.Err.contains(QStringLiteral("in use")));
        QCOMPARE(Outcomes[1].Run.Status, Outcomes[0].Run.Status);
        QCOMPARE(Outcomes[1].Run.RawErr, Outcomes[0].Run.RawErr);
        QCOMPARE(Outcomes[1].Run.RawOut, Outcomes[0].Run.RawOut);
        QCOMPARE(Outcomes[1].Files, Outcomes[0].Files);
        // The fixtures' tags are trimmed already; name changes nothing; the
        // first file has no ID3v2 tag for a plain sync-v2 to fill, nor any for
        // v1-from-v2 to read.
        if (Command.first() != QLatin1String("trim") && Command.first() != QLatin1String("name") &&
            Command.first() != QLatin1String("v1-from-v2") &&
            !Command.contains(QStringLiteral("--dry-run")) && Command != QStringList{"sync-v2"}) {
            QVERIFY(Outcomes[0].Files[0] != Tagged());
        }
    }

    // Two names of one file in one list (a hard link, the same name again)
    // are one file: every writer writes it under each name as it would one
    // name after another, with no "in use" for a lock of its own making,
    // whether the first name's write is prepared ahead or goes the
    // single-file way (a read-only file, whose permission is lifted there).
    void namesOfOneFileInOneList_data() {
        QTest::addColumn<QStringList>("Command");
        QTest::addColumn<bool>("ReadOnly");
        QTest::addColumn<QByteArray>("Threads");
        const QList<std::pair<const char*, QStringList>> Commands = {
            {"set", {"set", "--artist", "Кино", "--track", "7"}},
            {"trim", {"trim"}},
            {"remove", {"remove"}},
            {"fill", {"fill", "--fields", "title", "--template", "%1"}},
            {"sync-v2", {"sync-v2", "--create"}},
        };
        for (const auto& [Name, Command] : Commands) {
            for (const bool ReadOnly : {false, true}) {
                for (const QByteArray Threads : {"1", "16"}) {
                    QTest::addRow("%s, %s, %s threads", Name, ReadOnly ? "read-only" : "writable",
                                  Threads.constData())
                        << Command << ReadOnly << Threads;
                }
            }
        }
    }
    void namesOfOneFileInOneList() {
        QFETCH(QStringList, Command);
        QFETCH(bool, ReadOnly);
        QFETCH(QByteArray, Threads);
        QByteArray Untrimmed = Tagged();
        Untrimmed.replace(Untrimmed.size() - 125, 30, QByteArray(" x ").leftJustified(30, '\0'));
        QVERIFY(QDir(ConfigHome.path()).mkpath(QStringLiteral("Melvarin")));
        QVERIFY(WriteAll(ConfigHome.filePath(QStringLiteral("Melvarin/Melvarin.ini")),
                         "[General]\nIoThreads=" + Threads + "\n"));
        // What the command makes of the file under one name (a fill takes the
        // last name's title).
        const auto Alone = [&](const QString& Name) {
            const QString Solo = Work->filePath(QStringLiteral("solo"));
            QDir().mkpath(Solo);
            WriteAll(Solo + QLatin1Char('/') + Name, Untrimmed);
            RunCli(Command + QStringList{Name}, Solo, ConfigHome.path());
            return ReadAll(Solo + QLatin1Char('/') + Name);
        };
        TRun R;
        // a.mp3 and b.mp3 are one file; c.mp3 stands between its names.
        const QString A = Work->filePath(QStringLiteral("a.mp3"));
        QVERIFY(WriteAll(A, Untrimmed));
        QVERIFY(WriteAll(Work->filePath(QStringLiteral("c.mp3")), Untrimmed));
        QCOMPARE(::link(QFile::encodeName(A).constData(),
                        QFile::encodeName(Work->filePath(QStringLiteral("b.mp3"))).constData()),
                 0);
        if (ReadOnly) {
            QVERIFY(QFile::setPermissions(A, QFile::ReadOwner | QFile::ReadGroup));
        }
        for (const QStringList& Names :
             {QStringList{"a.mp3", "b.mp3"}, QStringList{"b.mp3", "c.mp3", "a.mp3", "a.mp3"}}) {
            QVERIFY(QFile::setPermissions(A, QFile::ReadOwner | QFile::WriteOwner));
            QVERIFY(WriteAll(A, Untrimmed));
            if (ReadOnly) {
                QVERIFY(QFile::setPermissions(A, QFile::ReadOwner | QFile::ReadGroup));
            }
            R = Run(Command + Names);
            QVERIFY2(R.Status == 0 && R.Err.isEmpty(),
                     qPrintable(Names.join(' ') + QStringLiteral(": ") + R.Err));
            const QByteArray Expected = Alone(Names.last());
            QVERIFY(Expected != Untrimmed);
            QCOMPARE(ReadAll(A), Expected);
            QCOMPARE(bool(QFileInfo(A).permissions() & QFile::WriteOwner), !ReadOnly);
        }
    }

    // Two names that differ only in bytes that are not UTF-8 print the same
    // "path"; "path_bytes" holds their exact bytes. A UTF-8 name has none.
    void jsonGivesTheBytesOfNamesThatAreNotUtf8() {
        QVERIFY(PutRaw(Work->path(), "\xcf\xe5\xf1\xed\xff.mp3", Tagged()));
        QVERIFY(PutRaw(Work->path(), "\xcf\xe5\xf1\xed\xfe.mp3", Tagged()));
        QVERIFY(PutRaw(Work->path(), "\xd0\x96.mp3", Tagged()));
        const TRun R = RunOnGlob({QStringLiteral("show"), QStringLiteral("--json")},
                                 QStringLiteral("./*.mp3"));
        QCOMPARE(R.Status, 0);
        const QList<QJsonObject> Lines = JsonLines(R.RawOut);
        QCOMPARE(Lines.size(), 3);
        QSet<QByteArray> Bytes;
        for (const QJsonObject& O : Lines) {
            const QString Path = O.value("path").toString();
            if (Path == u"./Ж.mp3"_qs) {
                QVERIFY(!O.contains("path_bytes"));
                continue;
            }
            QCOMPARE(Path, u"./\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.mp3"_qs);
            Bytes << QByteArray::fromBase64(O.value("path_bytes").toString().toLatin1());
            QCOMPARE(O.value("status").toString(), "ssTagRead");
        }
        QCOMPARE(Bytes,
                 (QSet<QByteArray>{"./\xcf\xe5\xf1\xed\xff.mp3", "./\xcf\xe5\xf1\xed\xfe.mp3"}));
    }

    // A name with a newline or bytes that are not UTF-8 is printed quoted, on
    // one line, in a form the shell reads back as that very name.
    void plainOutputQuotesNames_data() {
        QTest::addColumn<QByteArray>("Raw");
        QTest::addColumn<QString>("Quoted");
        QTest::newRow("newline") << QByteArray("a\nb.mp3") << "$'./a\\nb.mp3'";
        QTest::newRow("tab and quote") << QByteArray("it's\t.mp3") << "$'./it\\'s\\t.mp3'";
        QTest::newRow("windows-1251") << QByteArray("\xcf\xe5.mp3") << "$'./\\xcf\\xe5.mp3'";
        QTest::newRow("plain") << QByteArray("plain name.mp3") << "./plain name.mp3";
    }
    void plainOutputQuotesNames() {
        QFETCH(QByteArray, Raw);
        QFETCH(QString, Quoted);
        QVERIFY(PutRaw(Work->path(), Raw, Tagged()));
        QVERIFY(PutRaw(Work->path(), Raw + ".txt", Tagged()));  // not MP3: fails
        TRun R = RunOnGlob({QStringLiteral("show")}, QStringLiteral("./*.mp3"));
        QCOMPARE(R.Status, 0);
        QVERIFY2(R.Out.startsWith(Quoted + QStringLiteral("\n  status:  ssTagRead\n")),
                 qPrintable(R.Out));
        R = RunOnGlob({QStringLiteral("set"), QStringLiteral("--track"), QStringLiteral("1")},
                      QStringLiteral("./*.mp3.txt"));
        QCOMPARE(R.Status, 1);
        const QString QuotedTxt =
            Quoted.endsWith(u'\'') ? Quoted.chopped(1) + ".txt'" : Quoted + ".txt";
        QCOMPARE(R.Err,
                 QuotedTxt + QStringLiteral(": not an MP3 file (the name does not end in .mp3)\n"));
        if (Quoted.startsWith(QLatin1String("$'"))) {
            QVERIFY(ShellFinds(Quoted));
        }
        R = RunOnGlob({QStringLiteral("rename"), QStringLiteral("--dry-run"),
                       QStringLiteral("--template"), QStringLiteral("%1")},
                      QStringLiteral("./*.mp3"));
        QCOMPARE(R.Out, Quoted + QStringLiteral(" -> ./Песня.mp3\n"));
    }

    // "--" ends the options: a name that starts with "-" is a file.
    void doubleDashEndsTheOptions() {
        QVERIFY(WriteAll(Work->filePath(QStringLiteral("-intro.mp3")), Tagged()));
        TRun R = Run({QStringLiteral("show"), QStringLiteral("-intro.mp3")});
        QCOMPARE(R.Status, 2);
        R = Run({QStringLiteral("set"), QStringLiteral("--track"), QStringLiteral("3"),
                 QStringLiteral("--"), QStringLiteral("-intro.mp3")});
        QCOMPARE(R.Status, 0);
        R = Run({QStringLiteral("show"), QStringLiteral("--json"), QStringLiteral("--"),
                 QStringLiteral("-intro.mp3")});
        QCOMPARE(R.Status, 0);
        QCOMPARE(JsonLines(R.RawOut).value(0).value("track").toInt(), 3);
        QVERIFY(Run({QStringLiteral("--help")}).Out.contains(QStringLiteral("  --          Ends")));
        QVERIFY(Run({QStringLiteral("set"), QStringLiteral("--help")})
                    .Out.contains(QStringLiteral("\"--\" ends the options")));
    }

    // The tool reads the stored settings where they are: it creates nothing
    // in the temporary folder (a copy there outlived a killed run) and
    // changes nothing in the config folder. Watched while it runs.
    void nothingInTheTemporaryFolder() {
        const QString Tmp = Work->filePath(QStringLiteral("tmp"));
        const QString Cfg = Work->filePath(QStringLiteral("cfg"));
        QVERIFY(QDir().mkpath(Tmp) && QDir().mkpath(Cfg));
        QVERIFY(WriteAll(Cfg + QStringLiteral("/Melvarin.ini"),
                         "[General]\nRenameFileFormat=%2 - %1\n"));
        // Long lists keep the run busy for a while.
        QByteArray List;
        for (int i = 0; i < 200000; ++i) {
            List += "x\r\n";
        }
        QVERIFY(WriteAll(Cfg + QStringLiteral("/ReplF.txt"), List));
        QVERIFY(WriteAll(Cfg + QStringLiteral("/ReplT.txt"), List));
        const QString Song = Work->filePath(QStringLiteral("song.mp3"));
        QVERIFY(WriteAll(Song, Tagged()));
        const QByteArray IniBefore = ReadAll(Cfg + QStringLiteral("/Melvarin.ini"));

        QProcess P;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("TMPDIR"), Tmp);
        P.setProcessEnvironment(Env);
        P.start(QStringLiteral(MELVARIN_CLI),
                {QStringLiteral("rename"), QStringLiteral("--dry-run"),
                 QStringLiteral("--config-dir"), Cfg, Song});
        QVERIFY(P.waitForStarted(10000));
        QStringList Seen;
        QElapsedTimer Clock;
        Clock.start();
        while (!P.waitForFinished(1) && Clock.elapsed() < 60000) {
            Seen += QDir(Tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (!Seen.isEmpty()) {
                P.kill();  // what a killed run leaves behind
            }
        }
        P.waitForFinished(10000);
        Seen += QDir(Tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(Seen.isEmpty(), qPrintable(Seen.join(", ")));
        QCOMPARE(P.exitCode(), 0);
        QCOMPARE(QDir(Cfg).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"Melvarin.ini", "ReplF.txt", "ReplT.txt"}));
        QCOMPARE(ReadAll(Cfg + QStringLiteral("/Melvarin.ini")), IniBefore);
    }

    // On a full disk and on a read-only mount the messages say so.
    void fullDiskAndReadOnlyMountSayWhy() {
        TScratchMount M;
        SKIP_UNLESS_MOUNTED(M.MountTmpfs(QStringLiteral("size=64k")));
        const QString Bare = M.FilePath(QStringLiteral("bare.mp3"));
        const QString Song = M.FilePath(QStringLiteral("song.mp3"));
        QVERIFY(WriteAll(Bare, QByteArray(8192, '\xFF')));
        QVERIFY(WriteAll(Song, Tagged()));
        QVERIFY(M.Fill());
        TRun R = Run({QStringLiteral("set"), QStringLiteral("--track"), QStringLiteral("1"), Bare});
        QCOMPARE(
            R.Err,
            Bare + QStringLiteral(": the tag could not be written: no space left on the device\n"));

        SKIP_UNLESS_MOUNTED(M.Remount(QStringLiteral("remount,ro")));
        R = Run({QStringLiteral("set"), QStringLiteral("--track"), QStringLiteral("1"), Song});
        QCOMPARE(R.Err, Song + QStringLiteral(
                                   ": cannot open the file for writing: read-only file system\n"));
        R = Run({QStringLiteral("remove"), Song});
        QCOMPARE(R.Err,
                 Song + QStringLiteral(": the tag could not be removed: read-only file system\n"));
        R = Run(
            {QStringLiteral("rename"), QStringLiteral("--template"), QStringLiteral("%1"), Song});
        QCOMPARE(R.Err, Song + QStringLiteral(
                                   ": cannot rename to \"Песня.mp3\": read-only file system\n"));
        QCOMPARE(R.Status, 1);
    }
};

QTEST_GUILESS_MAIN(TestCliFiles)
#include "tst_clifiles.moc"
