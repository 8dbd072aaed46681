// The real program on a real X desktop (xdesktop.h, deskcase.h), where a user
// has to trust it: Ctrl+Z undoes the newest command and nothing older, a
// delete goes to the desktop's trash and comes back, a delete where no trash
// can be used says it is for good, "Open with" leaves the saved settings
// alone, and a question that comes in the middle of a command stands above
// the main window and the progress box with the keyboard focus, as the
// window manager keeps them (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW).
#include "deskcase.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Desk;

namespace {

// The names in a folder (files and folders, hidden ones too).
QStringList Names(const QString& Folder) {
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

// A scratch tmpfs mounted at a folder for one test, unmounted at its end.
class TScratchMount {
  public:
    explicit TScratchMount(QString Folder) : Point(std::move(Folder)) {
        QDir().mkpath(Point);
        Mounted = Run({"mount", "-t", "tmpfs", "-o", "size=4m,mode=0755", "tmpfs", Point});
    }
    ~TScratchMount() {
        if (Mounted) {
            Run({"umount", "-l", Point});
        }
    }
    TScratchMount(const TScratchMount&) = delete;
    TScratchMount& operator=(const TScratchMount&) = delete;
    bool Ok() const { return Mounted; }
    bool RemountReadOnly() { return Run({"mount", "-o", "remount,ro", Point}); }

  private:
    static bool Run(QStringList Args) {
        QProcess P;
        P.setProcessChannelMode(QProcess::MergedChannels);
        const QString Program = Args.takeFirst();
        P.start(Program, Args);
        return P.waitForFinished(10000) && P.exitStatus() == QProcess::NormalExit &&
               P.exitCode() == 0;
    }
    QString Point;
    bool Mounted = false;
};

// Another program holding a file: flock(1) with the file's exclusive lock,
// ended with Holder. False when flock is missing or did not take the lock.
bool HoldFile(QProcess& Holder, const QString& Path) {
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) {
        return false;
    }
    Holder.start(QStringLiteral("flock"), {"-x", Path, "sleep", "300"});
    return WaitFor([&] {
        return QProcess::execute(QStringLiteral("flock"), {"-n", "-x", Path, "true"}) != 0;
    });
}

}  // namespace

class TDesktopTrustTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void undoTakesTheNewestCommandOnly();
    void deleteGoesToTheTrashAndComesBack_data();
    void deleteGoesToTheTrashAndComesBack();
    void deleteWithoutATrashSaysItIsForGood();
    void openWithLeavesTheSavedSettings();
    void questionsStandAboveTheirCommand_data();
    void questionsStandAboveTheirCommand();
    void writeId3v2AsksAboveTheProgressBox();

  private:
    TDeskCase Case;

    QString Music(const QString& Name = {}) const { return Case.Music(Name); }
    TXDesktop& X() { return Case.Desktop(); }
    void Start(const QStringList& Arguments = {}) {
        QString Error;
        QVERIFY2(Case.Start(Arguments, Error), qPrintable(Error));
    }
    // Waits for the program's next message box to take the focus; its id.
    QString NextWindow() {
        const QString Id = Case.WaitForNewBox({Case.Main()});
        if (Id.isEmpty()) {
            qWarning("no box of the program came with the focus");
        }
        return Id;
    }
    // Selects every file, chooses the item Downs below the first of the
    // "&Файл" menu (Alt+Ф) and takes the command's OK / Cancel question with
    // Enter; the question's id.
    QString RunFromFileMenu(int Downs) {
        if (!Case.ClickSelectedRow()) {
            qWarning("the file list shows no selected file");
            return {};
        }
        X().Key({"ctrl+a", "alt+Cyrillic_ef"});
        if (!Case.Program().WaitForPopup()) {
            qWarning("the file menu did not open");
            return {};
        }
        X().Key(QStringList(Downs, QStringLiteral("Down")) << QStringLiteral("Return"));
        const QString Confirm = NextWindow();
        X().Key({"Return"});
        return Confirm;
    }
    // The question stands above every other window of the program and has
    // the keyboard focus.
    void CheckOnTop(const QString& Question) {
        QVERIFY2(Case.IsTopOfProgram(Question),
                 qPrintable(QStringLiteral("stacking %1, question %2")
                                .arg(StackingOrder(X()).join(' '), Question)));
        QVERIFY(StackingOrder(X()).indexOf(Question) > StackingOrder(X()).indexOf(Case.Main()));
        QVERIFY2(
            X().HasFocus(Question),
            qPrintable(QStringLiteral("active %1, question %2").arg(X().ActiveWindow(), Question)));
    }
    // Answers the window with Keys and waits until only the main window is left.
    bool Answer(const QStringList& Keys) {
        X().Key(Keys);
        return Case.Program().WaitForNoOtherWindow();
    }
};

void TDesktopTrustTest::initTestCase() {
    const QStringList Missing = MissingTools();
    QVERIFY2(Missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + Missing.join(", ") +
                                           " (scripts/install-deps.sh installs them)"));
}

void TDesktopTrustTest::init() {
    QString Error;
    QVERIFY2(Case.SetUp(Error), qPrintable(Error));
}

void TDesktopTrustTest::cleanup() {
    Case.TearDown();
}

// ---------------------------------------------------------------- undo

// Three files trimmed, then a fourth deleted to the trash: Ctrl+Z brings the
// deleted file back and leaves the trimmed ones as the trim left them. At the
// next run a delete for good (the setting "Удалять в корзину" off) is the
// newest command: Ctrl+Z says it cannot be undone and touches nothing older,
// neither the trim nor the first delete's undo.
void TDesktopTrustTest::undoTakesTheNewestCommandOnly() {
    const QByteArray Padded = TaggedMp3(Win1251(QStringLiteral("  Песня  ")), "Band");
    for (const char* Name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QVERIFY(TestUtil::WriteAll(Music(Name), Padded));
    }
    const QByteArray Fourth = TaggedMp3("Fourth", "Band");
    QVERIFY(TestUtil::WriteAll(Music("d.mp3"), Fourth));
    QVERIFY(Case.SeedFolder(QStringLiteral("a.mp3")));
    Start();

    QVERIFY2(Case.ClickSelectedRow(), "the file list shows no selected file");
    X().Key({"shift+Down", "shift+Down", "ctrl+b"});
    QVERIFY(!NextWindow().isEmpty());  // "Выполнено"
    QVERIFY(Answer({"Return"}));
    const QByteArray Trimmed = TestUtil::ReadAll(Music("a.mp3"));
    for (const char* Name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QCOMPARE(ReadTag(Music(Name)).Title, QStringLiteral("Песня"));
        QCOMPARE(TestUtil::ReadAll(Music(Name)), Trimmed);
    }

    const QString Trash = Case.DataDir() + QStringLiteral("/Trash");
    X().Key({"End", "shift+Delete"});
    QVERIFY(!NextWindow().isEmpty());  // "Удалить файл ...?"
    QVERIFY(Answer({"Cyrillic_de"}));  // "&Да"
    QVERIFY(WaitFor([&] { return !QFile::exists(Music("d.mp3")); }));
    QCOMPARE(TestUtil::ReadAll(Trash + QStringLiteral("/files/d.mp3")), Fourth);

    X().Key({"ctrl+z"});
    QVERIFY2(WaitFor([&] { return TestUtil::ReadAll(Music("d.mp3")) == Fourth; }),
             "Ctrl+Z did not bring the deleted file back");
    QVERIFY(Case.Program().WaitForNoOtherWindow());  // a full success says nothing
    QCOMPARE(Names(Trash + QStringLiteral("/files")), QStringList());
    QCOMPARE(Names(Trash + QStringLiteral("/info")), QStringList());
    for (const char* Name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QCOMPARE(TestUtil::ReadAll(Music(Name)), Trimmed);
    }
    QCOMPARE(Case.CloseMain(), 0);

    // The next run deletes a fifth file for good.
    QVERIFY(TestUtil::WriteAll(Music("e.mp3"), TaggedMp3("Fifth", "Band")));
    QVERIFY(
        Case.SeedFolder(QStringLiteral("e.mp3"), [](TAppSettings& S) { S.DeleteToTrash = false; }));
    Start();
    QVERIFY(Case.ClickSelectedRow());
    X().Key({"shift+Delete"});
    QVERIFY(!NextWindow().isEmpty());
    QVERIFY(Answer({"Cyrillic_de"}));
    QVERIFY(WaitFor([&] { return !QFile::exists(Music("e.mp3")); }));
    QCOMPARE(Names(Trash + QStringLiteral("/files")), QStringList());

    // "Последнюю команду отменить нельзя: Удаление файлов (...)"
    X().Key({"ctrl+z"});
    QVERIFY2(!NextWindow().isEmpty(), "Ctrl+Z said nothing about the delete for good");
    QVERIFY(Answer({"Return"}));
    QCOMPARE(Case.CloseMain(), 0);
    for (const char* Name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QCOMPARE(TestUtil::ReadAll(Music(Name)), Trimmed);
    }
    QCOMPARE(TestUtil::ReadAll(Music("d.mp3")), Fourth);
    QVERIFY(!QFile::exists(Music("e.mp3")));
    QCOMPARE(Names(Trash + QStringLiteral("/files")), QStringList());
}

// ---------------------------------------------------------------- trash

void TDesktopTrustTest::deleteGoesToTheTrashAndComesBack_data() {
    QTest::addColumn<bool>("OtherVolume");
    QTest::addColumn<bool>("Emptied");
    QTest::newRow("home trash") << false << false;
    QTest::newRow("the volume's own trash") << true << false;
    QTest::newRow("emptied before the undo") << false << true;
}

// The delete through the real window puts the file into the trash with its
// record (the original path, percent-encoded; from the volume's top for a
// volume's own trash), and Ctrl+Z puts it back and removes the record. Where
// the user has emptied the trash meanwhile, Ctrl+Z says so in a box (naming
// the file) and makes nothing up.
void TDesktopTrustTest::deleteGoesToTheTrashAndComesBack() {
    QFETCH(bool, OtherVolume);
    QFETCH(bool, Emptied);
    std::unique_ptr<TScratchMount> Mount;
    QString Folder = Music();
    QString Trash = Case.DataDir() + QStringLiteral("/Trash");
    if (OtherVolume) {
        if (::geteuid() != 0) {
            QSKIP("skipped: needs root");
        }
        Folder = Case.HomePath(QStringLiteral("stick"));
        Mount = std::make_unique<TScratchMount>(Folder);
        if (!Mount->Ok()) {
            QSKIP("a tmpfs could not be mounted");
        }
        Trash = Folder + QStringLiteral("/.Trash-%1").arg(::getuid());
    }
    const QString Name = QStringLiteral("Песня 1.mp3");
    const QString Path = Folder + QLatin1Char('/') + Name;
    const QByteArray Bytes = TaggedMp3("Song", "Band");
    QVERIFY(TestUtil::WriteAll(Path, Bytes));
    QVERIFY(Case.SeedFolder({}));
    Start({Path});  // as "Open with" does: its folder opens, the file selected

    QVERIFY(Case.ClickSelectedRow());
    X().Key({"shift+Delete"});
    QVERIFY(!NextWindow().isEmpty());
    QVERIFY(Answer({"Cyrillic_de"}));
    QVERIFY(WaitFor([&] { return !QFile::exists(Path); }));
    QCOMPARE(TestUtil::ReadAll(Trash + QStringLiteral("/files/") + Name), Bytes);
    const QByteArray Record =
        TestUtil::ReadAll(Trash + QStringLiteral("/info/") + Name + QStringLiteral(".trashinfo"));
    const QByteArray Recorded =
        (OtherVolume ? Name : Path).toUtf8().toPercentEncoding(QByteArrayLiteral("/"));
    QVERIFY2(Record.startsWith("[Trash Info]\nPath=" + Recorded + "\nDeletionDate="),
             Record.constData());

    if (Emptied) {  // as a file manager empties the trash
        QVERIFY(QFile::remove(Trash + QStringLiteral("/files/") + Name));
        QVERIFY(
            QFile::remove(Trash + QStringLiteral("/info/") + Name + QStringLiteral(".trashinfo")));
        X().Key({"ctrl+z"});
        QVERIFY2(!NextWindow().isEmpty(), "Ctrl+Z said nothing of the file emptied from the trash");
        QVERIFY(Answer({"Return"}));
        QVERIFY(!QFile::exists(Path));
        QCOMPARE(Names(Trash + QStringLiteral("/files")), QStringList());
        QCOMPARE(Case.CloseMain(), 0);
        return;
    }
    X().Key({"ctrl+z"});
    QVERIFY2(WaitFor([&] { return TestUtil::ReadAll(Path) == Bytes; }),
             "Ctrl+Z did not bring the file back");
    QCOMPARE(Names(Trash + QStringLiteral("/files")), QStringList());
    QCOMPARE(Names(Trash + QStringLiteral("/info")), QStringList());
    QCOMPARE(Case.CloseMain(), 0);
}

// A file on a read-only mount has no trash to go to: its question is the
// delete question with the line that it goes for good, so it stands a line
// taller than the same question about a file that has a trash. No keeps it.
void TDesktopTrustTest::deleteWithoutATrashSaysItIsForGood() {
    if (::geteuid() != 0) {
        QSKIP("skipped: needs root");
    }
    // "cdrom" is as long as "music": both paths wrap alike in the question.
    const QString Folder = Case.HomePath(QStringLiteral("cdrom"));
    TScratchMount Mount(Folder);
    if (!Mount.Ok()) {
        QSKIP("a tmpfs could not be mounted");
    }
    const QByteArray Bytes = TaggedMp3("Song", "Band");
    const QString Stuck = Folder + QStringLiteral("/a.mp3");
    QVERIFY(TestUtil::WriteAll(Stuck, Bytes));
    QVERIFY(Mount.RemountReadOnly());
    const QString Free = Music("a.mp3");
    QVERIFY(TestUtil::WriteAll(Free, Bytes));
    QVERIFY(Case.SeedFolder({}));

    // The same question about each file; its height tells its lines.
    QList<int> Heights;
    for (const QString& Path : {Free, Stuck}) {
        Start({Path});
        QVERIFY(Case.ClickSelectedRow());
        X().Key({"shift+Delete"});
        const QString Question = NextWindow();
        QVERIFY(!Question.isEmpty());
        Heights << Case.WindowHeight(Question);
        QVERIFY(Answer({"Escape"}));  // No
        QCOMPARE(Case.CloseMain(), 0);
        QCOMPARE(TestUtil::ReadAll(Path), Bytes);
    }
    QVERIFY2(
        Heights[0] > 0 && Heights[1] >= Heights[0] + 10,
        qPrintable(QStringLiteral("question heights %1 and %2").arg(Heights[0]).arg(Heights[1])));
}

// ---------------------------------------------------------------- open with

// A start with a file path, "Искать во вложенных" on in the saved settings,
// and a close: every saved setting is as the run before left it, the
// recursive mode included. The remembered folder and file are where the
// window was: the folder the path opened and its file.
void TDesktopTrustTest::openWithLeavesTheSavedSettings() {
    QVERIFY(TestUtil::WriteAll(Music("old.mp3"), TaggedMp3("Old", "Band")));
    const QString Other = Case.HomePath(QStringLiteral("Входящие"));
    QVERIFY(QDir().mkpath(Other + QStringLiteral("/sub")));
    const QString Opened = Other + QStringLiteral("/Песня.mp3");
    QVERIFY(TestUtil::WriteAll(Opened, TaggedMp3("New", "Band")));
    QVERIFY(TestUtil::WriteAll(Other + QStringLiteral("/sub/x.mp3"), TaggedMp3("X", "Band")));
    QVERIFY(Case.SeedFolder(QStringLiteral("old.mp3"), [](TAppSettings& S) {
        S.RecurseFolders = true;
        S.RenameFileFormat = QStringLiteral("%2 - %1");
        S.IsNeedConfirmRename = false;
        S.DeleteToTrash = false;
        S.TrackNumFormat = QStringLiteral("0");
    }));
    // A plain start and close first, so that the settings hold everything the
    // window saves of itself (the splitter's place, say), as a user's do.
    auto StartAndClose = [&](const QStringList& Arguments) {
        Start(Arguments);
        QVERIFY2(WaitFor([&] { return SelectedListRow(X().Grab(Case.Main())).isValid(); }),
                 "no file is selected");
        QCOMPARE(Case.CloseMain(), 0);
    };
    StartAndClose({});
    TAppSettings Before = Case.Saved();
    QVERIFY(Before.RecurseFolders);
    QCOMPARE(Before.DefaultFile, Music("old.mp3"));

    StartAndClose({Opened});
    const TAppSettings After = Case.Saved();
    QCOMPARE(After.DefaultDir, Other);
    QCOMPARE(After.DefaultFile, Opened);
    QVERIFY(After.RecurseFolders);
    Before.DefaultDir = After.DefaultDir;
    Before.DefaultFile = After.DefaultFile;
    QVERIFY2(After == Before, "a saved setting changed");
}

// ---------------------------------------------------------------- questions

void TDesktopTrustTest::questionsStandAboveTheirCommand_data() {
    QTest::addColumn<bool>("Held");
    QTest::newRow("a title Windows-1251 cannot hold") << false;
    QTest::newRow("a file another program holds") << true;
}

// "Заполнить ID3v1 из ID3v2" over five files: the first one's title is too
// long for the ID3v1 tag (a question at 0 %, while the progress box has not
// shown yet); the second one's title cannot be written in Windows-1251, or
// another program holds the file (an Abort / Ignore question once the
// progress box shows). Each question stands above every other window of the
// program, the progress box coming meanwhile included, and has the keyboard
// focus; the rest of the files are filled.
void TDesktopTrustTest::questionsStandAboveTheirCommand() {
    QFETCH(bool, Held);
    QVERIFY(TestUtil::WriteAll(Music("01.mp3"), Id3v2Mp3(QString(40, QLatin1Char('x')))));
    QVERIFY(TestUtil::WriteAll(
        Music("02.mp3"), Id3v2Mp3(Held ? QStringLiteral("Песня 2") : QStringLiteral("日本の歌"))));
    for (int i = 3; i <= 5; ++i) {
        QVERIFY(TestUtil::WriteAll(Music(QStringLiteral("0%1.mp3").arg(i)),
                                   Id3v2Mp3(QStringLiteral("Песня %1").arg(i))));
    }
    QProcess Holder;
    const auto EndHolder = qScopeGuard([&] {
        Holder.kill();
        Holder.waitForFinished(3000);
    });
    if (Held) {
        QVERIFY2(HoldFile(Holder, Music("02.mp3")), "flock (util-linux) did not hold the file");
    }
    QVERIFY(Case.SeedFolder(QStringLiteral("01.mp3")));
    Start();
    const QString Main = Case.Main();
    const QString Confirm = RunFromFileMenu(5);  // "Заполнить ID3v1 из ID3v2"
    QVERIFY(!Confirm.isEmpty());

    // The first question; the progress box's time to show passes while it waits.
    const QString TooLong = Case.WaitForNewBox({Main, Confirm});
    QVERIFY(!TooLong.isEmpty());
    CheckOnTop(TooLong);
    QTest::qWait(1500);
    CheckOnTop(TooLong);
    X().Key({"Escape"});  // No: the file is passed over

    // The second question comes with the progress box on the screen.
    const QString Second = Case.WaitForNewBox({Main, Confirm, TooLong});
    QVERIFY(!Second.isEmpty());
    QVERIFY2(Case.ProgramWindows().size() >= 3, "the progress box is not shown");
    CheckOnTop(Second);
    QTest::qWait(500);
    CheckOnTop(Second);
    // The user brings the progress box, then the main window, to the front
    // (its task bar entry, Alt+Tab): the question stays above both.
    const QStringList Shown = Case.ProgramWindows();
    QString ProgressBox;
    for (const QString& Id : Shown) {
        if (Id != Main && Id != Second) {
            ProgressBox = Id;
        }
    }
    for (const QString& Front : {ProgressBox, Main}) {
        X().Activate(Front);
        QVERIFY2(!WaitFor([&] { return !Case.IsTopOfProgram(Second); }, 1000),
                 qPrintable(QStringLiteral("stacking %1, question %2 below %3")
                                .arg(StackingOrder(X()).join(' '), Second, Front)));
    }
    X().Activate(Second);
    QVERIFY(WaitFor([&] { return X().HasFocus(Second); }));
    X().Key({"Escape"});  // Ignore: on with the next file

    QVERIFY(!Case.WaitForNewBox(Shown).isEmpty());  // "Выполнено"
    QVERIFY(Answer({"Return"}));
    QCOMPARE(Case.CloseMain(), 0);
    QVERIFY(!ReadTag(Music("01.mp3")).Present);
    QVERIFY(!ReadTag(Music("02.mp3")).Present);
    for (int i = 3; i <= 5; ++i) {
        QCOMPARE(ReadTag(Music(QStringLiteral("0%1.mp3").arg(i))).Title,
                 QStringLiteral("Песня %1").arg(i));
    }
}

// "Записать ID3v2 из ID3v1" over eleven files, the second held by another
// program: its Abort / Ignore question comes with the progress at 9 % (one
// of eleven), before the progress box has shown, and stays above the main
// window with the focus while the box's time to show passes. The files
// around it get their ID3v2 tag.
void TDesktopTrustTest::writeId3v2AsksAboveTheProgressBox() {
    QStringList Files;
    for (int i = 1; i <= 11; ++i) {
        Files << Music(QStringLiteral("%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(TestUtil::WriteAll(Files.last(), TaggedMp3("Song", "Band")));
    }
    QProcess Holder;
    const auto EndHolder = qScopeGuard([&] {
        Holder.kill();
        Holder.waitForFinished(3000);
    });
    QVERIFY2(HoldFile(Holder, Files[1]), "flock (util-linux) did not hold the file");
    QVERIFY(Case.SeedFolder(QStringLiteral("01.mp3")));
    Start();
    const QString Main = Case.Main();
    const QString Confirm = RunFromFileMenu(4);  // "Записать ID3v2 из ID3v1"
    QVERIFY(!Confirm.isEmpty());

    const QString Question = Case.WaitForNewBox({Main, Confirm});
    QVERIFY(!Question.isEmpty());
    CheckOnTop(Question);
    QTest::qWait(1500);
    CheckOnTop(Question);
    const QStringList Shown = Case.ProgramWindows();
    X().Key({"Escape"});                            // Ignore: on with the next file
    QVERIFY(!Case.WaitForNewBox(Shown).isEmpty());  // "Выполнено"
    QVERIFY(Answer({"Return"}));
    QCOMPARE(Case.CloseMain(), 0);
    for (int i = 0; i < Files.size(); ++i) {
        QCOMPARE(TestUtil::ReadAll(Files[i]).startsWith("ID3"), i != 1);
    }
}

QTEST_GUILESS_MAIN(TDesktopTrustTest)
#include "tst_desktoptrust.moc"
