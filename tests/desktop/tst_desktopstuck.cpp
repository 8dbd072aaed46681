// The real program on a real X desktop (xdesktop.h, deskcase.h) over a drive
// that stops answering: the music folder is a small FUSE file system
// (hangfs.py) on which one file's open, read and write, or one folder's
// listing, wait in the kernel until the test lets them go, as a stuck disk or
// a network share gone away does.
//
// A trim, a fill or an ID3v2 write over the folder names the stuck file in
// the window's note after a second, the window keeps repainting meanwhile
// (it follows a resize), Esc skips the file, whose message says "Диск не
// отвечает", and the other files are written; the skipped file stays as it
// was when it answers at last, and the command runs once. A file that
// answers before Esc is written with the rest. A folder walk stuck in a
// sub-folder's listing shows its wait note when a command waits for it, and
// Esc ends the wait. Closed meanwhile, the window goes at once.
//
// Needs root (the mount) and /dev/fuse; skipped with the reason otherwise.
#include "deskcase.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

using namespace Desk;

namespace {

// Whether Point is a mount point now (/proc/self/mounts).
bool IsMounted(const QString& Point) {
    QFile F(QStringLiteral("/proc/self/mounts"));
    if (!F.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& Line : F.readAll().split('\n')) {
        const QList<QByteArray> Fields = Line.split(' ');
        if (Fields.size() > 1 && QString::fromUtf8(Fields[1]) == Point) {
            return true;
        }
    }
    return false;
}

// Whether the main thread of process Pid has ended (a zombie, the process
// held by another thread), or the whole process.
bool MainThreadEnded(qint64 Pid) {
    QFile F(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!F.open(QIODevice::ReadOnly)) {
        return true;
    }
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const QByteArray Stat = F.readAll();
    const qsizetype Close = Stat.lastIndexOf(')');
    return Close < 0 || Stat.mid(Close + 2, 1) == "Z";
}

bool RunQuietly(const QString& Program, const QStringList& Args) {
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(Program, Args);
    return P.waitForFinished(10000) && P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
}

// The drive: hangfs.py serving Source at Point, one entry of it stuck until
// Release(). Ended with the object: the stuck calls are let go, the file
// system unmounted (lazily when busy) and its process ended.
class THangDrive {
  public:
    THangDrive(QString Source, QString Point, QString Control)
        : Source(std::move(Source)), Point(std::move(Point)), Control(std::move(Control)) {}
    ~THangDrive() { Stop(); }
    THangDrive(const THangDrive&) = delete;
    THangDrive& operator=(const THangDrive&) = delete;

    bool Start(const QString& Stuck, QString& Error) {
        QDir().mkpath(Point);
        QDir().mkpath(Control);
        Fs.setProcessChannelMode(QProcess::MergedChannels);
        Fs.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MELVARIN_HANGFS), Source, Point, Control, Stuck});
        if (!WaitFor([&] { return IsMounted(Point) || Fs.state() == QProcess::NotRunning; }) ||
            !IsMounted(Point)) {
            Fs.waitForFinished(1000);
            Error = QStringLiteral("the FUSE file system did not mount: ") +
                    QString::fromLocal8Bit(Fs.readAll());
            return false;
        }
        return true;
    }
    void Release() const { TestUtil::WriteAll(Control + QStringLiteral("/release"), {}); }
    // Whether a call of Operation ("open", "readdir") on the stuck entry has
    // begun to wait, or has gone on after the release.
    bool Waiting(const QString& Operation) const {
        return QFile::exists(Control + QStringLiteral("/waiting-") + Operation);
    }
    bool Passed(const QString& Operation) const {
        return QFile::exists(Control + QStringLiteral("/passed-") + Operation);
    }
    // Whether the program has closed the stuck file after opening it.
    bool Closed() const { return QFile::exists(Control + QStringLiteral("/closed")); }
    void Stop() {
        if (Fs.state() == QProcess::NotRunning) {
            return;
        }
        Release();
        if (!RunQuietly(QStringLiteral("fusermount"), {"-u", Point})) {
            RunQuietly(QStringLiteral("umount"), {"-l", Point});
        }
        if (!Fs.waitForFinished(5000)) {
            Fs.kill();
            Fs.waitForFinished(3000);
        }
    }

  private:
    QString Source;
    QString Point;
    QString Control;
    QProcess Fs;
};

// The window's wait note in a picture of the main window: a box framed in
// black on the file list (a dark line at least 150 pixels long, another one
// 12 to 45 pixels below it from the same place); empty when none is seen.
QRect NoteBox(const QImage& Picture) {
    const QImage Img = Picture.convertToFormat(QImage::Format_RGB32);
    auto Dark = [](QRgb P) { return qMax(qRed(P), qMax(qGreen(P), qBlue(P))) < 100; };
    QList<QRect> Lines;
    for (int Y = 0; Y < Img.height(); ++Y) {
        for (int X = 0, Run = 0; X <= Img.width(); ++X) {
            if (X < Img.width() && Dark(Img.pixel(X, Y))) {
                ++Run;
                continue;
            }
            if (Run >= 150) {
                Lines << QRect(X - Run, Y, Run, 1);
            }
            Run = 0;
        }
    }
    for (const QRect& Top : Lines) {
        for (const QRect& Bottom : Lines) {
            const int Height = Bottom.y() - Top.y();
            if (Height >= 12 && Height <= 45 && qAbs(Bottom.x() - Top.x()) <= 2 &&
                qAbs(Bottom.width() - Top.width()) <= 4) {
                return QRect(Top.topLeft(), Bottom.bottomRight());
            }
        }
    }
    return {};
}

}  // namespace

class TDesktopStuckTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stuckFileOfABatch_data();
    void stuckFileOfABatch();
    void stuckFolderOfTheWalk();

  private:
    TDeskCase Case;
    std::unique_ptr<THangDrive> Drive;

    TXDesktop& X() { return Case.Desktop(); }
    // The files as the drive holds them, read past the file system.
    QString Disk(const QString& Name = {}) const {
        return Case.HomePath(QStringLiteral("disk")) + (Name.isEmpty() ? QString() : "/" + Name);
    }
    // Serves the disk as the music folder with Stuck stuck.
    bool MountDrive(const QString& Stuck) {
        Drive = std::make_unique<THangDrive>(Disk(), Case.Music(), Case.HomePath("control"));
        QString Error;
        if (!Drive->Start(Stuck, Error)) {
            qWarning("%s", qPrintable(Error));
            return false;
        }
        return true;
    }
    void Start() {
        QString Error;
        QVERIFY2(Case.Start({}, Error), qPrintable(Error));
    }
    // Whether the window answers while its note (at Note) shows: made wider,
    // it is painted anew at its new size (the folder tree's current folder,
    // highlighted across the tree, reaches into the new strip), the note
    // still on it.
    bool RepaintsWider(const QRect& Note) {
        const QString Main = Case.Main();
        const QImage Before = X().Grab(Main);
        const int Wider = Before.width() + 120;
        X().Tool(QStringLiteral("xdotool"),
                 {"windowsize", QString::number(Main.toULongLong(nullptr, 16)),
                  QString::number(Wider), QString::number(Before.height())});
        return WaitFor([&] {
            const QImage Now = X().Grab(Main).convertToFormat(QImage::Format_RGB32);
            if (Now.width() != Wider || NoteBox(Now).topLeft() != Note.topLeft()) {
                return false;
            }
            for (int Y = 0; Y < Now.height(); ++Y) {
                if (IsSelection(Now.pixel(Wider - 60, Y))) {
                    return true;
                }
            }
            return false;
        });
    }
    // A picture of the screen kept beside the failures' pictures, to be
    // looked at; its path.
    QString Keep(const QString& Name) {
        QDir().mkpath(QStringLiteral(MELVARIN_SHOTS));
        const QString Path = QStringLiteral(MELVARIN_SHOTS "/") + Name + QStringLiteral(".png");
        X().Screenshot(Path);
        return Path;
    }
};

void TDesktopStuckTest::initTestCase() {
    if (::geteuid() != 0) {
        QSKIP("skipped: mounting the FUSE file system needs root");
    }
    if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
        QSKIP("skipped: no /dev/fuse on this machine");
    }
    QStringList Missing = MissingTools();
    for (const char* Tool : {"fusermount"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty()) {
            Missing << QString::fromLatin1(Tool);
        }
    }
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import fusepy"}) != 0) {
        Missing << QStringLiteral("python3-fusepy");
    }
    QVERIFY2(Missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + Missing.join(", ") +
                                           " (scripts/install-deps.sh installs them)"));
}

void TDesktopStuckTest::init() {
    QString Error;
    QVERIFY2(Case.SetUp(Error), qPrintable(Error));
    QVERIFY(QDir().mkpath(Disk()));
}

void TDesktopStuckTest::cleanup() {
    // The drive is let go before the program ends: a process in a call the
    // file system has not answered cannot end, not even when killed.
    Case.TearDown([&] { Drive.reset(); });
}

// ---------------------------------------------------------------- batch

void TDesktopStuckTest::stuckFileOfABatch_data() {
    QTest::addColumn<QString>("Command");
    QTest::addColumn<bool>("Escape");
    QTest::addColumn<bool>("CloseStuck");
    QTest::newRow("trim, Esc skips the file") << "trim" << true << false;
    QTest::newRow("fill, Esc skips the file") << "fill" << true << false;
    QTest::newRow("ID3v2 write, Esc skips the file") << "id3v2" << true << false;
    QTest::newRow("trim, the file answers before Esc") << "trim" << false << false;
    QTest::newRow("fill, closed while the skipped file hangs") << "fill" << true << true;
}

// Five files, the third stuck: the trim (Ctrl+B), "Заполнить ID3v1 из
// ID3v2" or "Записать ID3v2 из ID3v1" over all of them.
void TDesktopStuckTest::stuckFileOfABatch() {
    QFETCH(QString, Command);
    QFETCH(bool, Escape);
    QFETCH(bool, CloseStuck);
    const bool Fill = Command == QLatin1String("fill");
    const bool Id3v2 = Command == QLatin1String("id3v2");
    QStringList Names;
    for (int i = 1; i <= 5; ++i) {
        Names << QStringLiteral("0%1.mp3").arg(i);
        const QString Title = QStringLiteral("Песня %1").arg(i);
        QVERIFY(TestUtil::WriteAll(
            Disk(Names.last()),
            Fill    ? Id3v2Mp3(Title)
            : Id3v2 ? TaggedMp3(Win1251(Title), "Band")
                    : TaggedMp3(Win1251(QStringLiteral("  ") + Title + "  "), "Band")));
    }
    const QString Stuck = Names[2];
    const QByteArray StuckBytes = TestUtil::ReadAll(Disk(Stuck));
    QVERIFY(MountDrive(Stuck));
    QVERIFY(Case.SeedFolder(Names[0]));
    Start();
    const QString Main = Case.Main();

    QVERIFY2(Case.ClickSelectedRow(), "the file list shows no selected file");
    QStringList Known{Main};
    if (Fill || Id3v2) {
        // "Заполнить ID3v1 из ID3v2" or "Записать ID3v2 из ID3v1" in "Файл"
        X().Key({"ctrl+a", "alt+Cyrillic_ef"});
        QVERIFY2(Case.Program().WaitForPopup(), "the file menu did not open");
        X().Key(QStringList(Fill ? 5 : 4, QStringLiteral("Down")) << QStringLiteral("Return"));
        const QString Confirm = Case.WaitForNewBox(Known);
        QVERIFY2(!Confirm.isEmpty(), "the fill asked for no confirmation");
        Known << Confirm;
        X().Key({"Return"});
    } else {
        X().Key({"ctrl+a", "ctrl+b"});
    }
    QVERIFY2(WaitFor([&] { return Drive->Waiting(QStringLiteral("open")); }),
             "the command did not open the stuck file");

    // The note comes on the file list after a second.
    QRect Note;
    QVERIFY2(WaitFor([&] { return (Note = NoteBox(X().Grab(Main))).isValid(); }),
             "no note on the file list");
    Keep(QStringLiteral("stuck-note-") + Command);
    QVERIFY2(RepaintsWider(Note), "the window did not repaint at its new size");
    Keep(QStringLiteral("stuck-note-wider-") + Command);

    // Whether the note still stands where it stood.
    const auto NoteShown = [&] {
        const QRect Now = NoteBox(X().Grab(Main));
        return Now.isValid() && (Now.topLeft() - Note.topLeft()).manhattanLength() <= 4;
    };
    int ToldHeight = 0;
    if (Escape) {
        // "Файл <путь> недоступен. Причина: Диск не отвечает", with Abort and
        // Ignore: a box of three lines or more.
        X().Key({"Escape"});
        const QString Told = Case.WaitForNewBox(Known);
        QVERIFY2(!Told.isEmpty(), "Esc brought no message about the stuck file");
        Keep(QStringLiteral("stuck-told-") + Command);
        ToldHeight = Case.WindowHeight(Told);
        QVERIFY2(!NoteShown(), "the note stayed");
        Known << Told;
        X().Key({"Escape"});  // Ignore: on with the rest
    } else {
        Drive->Release();
        QVERIFY2(WaitFor([&] { return !NoteShown(); }), "the note stayed after the file answered");
    }
    const QString Done = Case.WaitForNewBox(Known);  // "Выполнено"
    QVERIFY2(!Done.isEmpty(), "the command did not end");
    if (Escape) {
        QVERIFY2(ToldHeight >= Case.WindowHeight(Done) + 25,
                 qPrintable(QStringLiteral("the message about the stuck file is %1 pixels high, "
                                           "the last one %2")
                                .arg(ToldHeight)
                                .arg(Case.WindowHeight(Done))));
    }
    X().Key({"Return"});
    QVERIFY(Case.Program().WaitForNoOtherWindow());

    if (CloseStuck) {
        // The program ends but for the thread the kernel holds in the open
        // of the skipped file; once that answers, it is gone.
        const qint64 Pid = Case.Program().Pid();
        X().CloseWindow(Main);
        QVERIFY2(WaitFor([&] { return MainThreadEnded(Pid); }),
                 "the program did not end while the skipped file hung");
        Drive->Release();
        QCOMPARE(Case.Program().WaitForExit(), 0);
    } else {
        // The skipped file answers at last: its late read writes nothing.
        Drive->Release();
        QVERIFY(WaitFor([&] { return Drive->Passed(QStringLiteral("open")); }));
        QVERIFY(WaitFor([&] { return Drive->Closed(); }));
        // Nothing more comes: the command ran once.
        QVERIFY2(Case.WaitForNewBox({Main}, 1500).isEmpty(), "another message came");
        QCOMPARE(Case.CloseMain(), 0);
    }
    for (const QString& Name : Names) {
        if (Escape && Name == Stuck) {
            QCOMPARE(TestUtil::ReadAll(Disk(Name)), StuckBytes);
            continue;
        }
        const TTag Tag = ReadTag(Disk(Name));
        QVERIFY2(Tag.Present, qPrintable(Name));
        QVERIFY2(!Id3v2 || TestUtil::ReadAll(Disk(Name)).startsWith("ID3"), qPrintable(Name));
        QCOMPARE(Tag.Title, QStringLiteral("Песня %1").arg(Name.mid(1, 1)));
    }
}

// ---------------------------------------------------------------- walk

// "Искать во вложенных" on, and the listing of a sub-folder stuck: the list
// shows the files found so far while the walk waits. Ctrl+B waits for the
// walk with its note ("Поиск файлов... Esc — отмена") and the window
// answering; Esc ends the wait, and the trim is not run. Closed with the walk
// still stuck, the program ends at once but for that walk's thread, which
// the kernel holds in its call until the drive answers (no process can end
// before that, not even killed); then it is gone with status 0.
void TDesktopStuckTest::stuckFolderOfTheWalk() {
    const QByteArray Padded = TaggedMp3(Win1251(QStringLiteral("  Песня  ")), "Band");
    QVERIFY(QDir().mkpath(Disk(QStringLiteral("sub"))));
    for (const char* Name : {"a.mp3", "b.mp3", "sub/c.mp3"}) {
        QVERIFY(TestUtil::WriteAll(Disk(QString::fromLatin1(Name)), Padded));
    }
    QVERIFY(MountDrive(QStringLiteral("sub")));
    QVERIFY(
        Case.SeedFolder(QStringLiteral("a.mp3"), [](TAppSettings& S) { S.RecurseFolders = true; }));
    Start();
    const QString Main = Case.Main();
    QVERIFY2(WaitFor([&] { return Drive->Waiting(QStringLiteral("readdir")); }),
             "the walk did not list the stuck folder");

    X().Key({"ctrl+b"});
    QRect Note;
    QVERIFY2(WaitFor([&] { return (Note = NoteBox(X().Grab(Main))).isValid(); }),
             "no note on the file list");
    Keep(QStringLiteral("stuck-walk-note"));
    QVERIFY2(RepaintsWider(Note), "the window did not repaint at its new size");
    X().Key({"Escape"});
    QVERIFY2(WaitFor([&] { return !NoteBox(X().Grab(Main)).isValid(); }),
             "the note stayed after Esc");
    QVERIFY2(Case.WaitForNewBox({Main}, 1500).isEmpty(), "the trim ran after Esc");
    QVERIFY(!Drive->Passed(QStringLiteral("readdir")));

    const qint64 Pid = Case.Program().Pid();
    X().CloseWindow(Main);
    QVERIFY2(WaitFor([&] { return MainThreadEnded(Pid); }),
             "the program did not end while the walk was stuck");
    QVERIFY(Case.Program().Running());  // the stuck thread still holds it
    Drive->Release();
    QCOMPARE(Case.Program().WaitForExit(), 0);
    for (const char* Name : {"a.mp3", "b.mp3", "sub/c.mp3"}) {
        QCOMPARE(TestUtil::ReadAll(Disk(QString::fromLatin1(Name))), Padded);
    }
}

QTEST_GUILESS_MAIN(TDesktopStuckTest)
#include "tst_desktopstuck.moc"
