// The real program on a real X desktop (xdesktop.h): keys that must not type
// into the boxes, the refresh that keeps the focus, the titles the window
// manager shows, "Open with" paths, the replacement lists through the settings
// dialog, a tag typed in Cyrillic, a rename answered in the real message box,
// and the close that saves the settings. What is checked is what a user sees
// or gets: window titles, files on disk, the saved settings.
#include "appsettings.h"
#include "deskcase.h"
#include "testutil.h"
#include "xdesktop.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

using namespace Desk;

namespace {

// The tag panel's title box and the rename group's template box in a picture
// of the main window. The tag panel's four text boxes (title, artist, album,
// comment) share their left and right edges; the title box is the first of
// them, and the template box is the first box below the comment box.
struct TMainBoxes {
    QRect Title;
    QRect Template;
    bool TitleShown = false;  // the tag panel shows a file's tag
};

TMainBoxes FindBoxes(const QImage& Picture) {
    const QList<QRect> Boxes = EditBoxes(Picture);
    TMainBoxes B;
    for (const QRect& R : Boxes) {
        if (R.width() < 120) {
            continue;
        }
        QList<QRect> Column;
        for (const QRect& O : Boxes) {
            if (O.left() == R.left() && O.right() == R.right()) {
                Column.append(O);
            }
        }
        if (Column.size() < 4) {
            continue;
        }
        B.Title = Column[0];
        const QRect Comment = Column[3];
        for (const QRect& O : Boxes) {
            if (O.top() > Comment.bottom()) {
                B.Template = O;
                break;
            }
        }
        B.TitleShown = B.Template.isValid() && HasTagText(Picture, B.Title);
        break;
    }
    return B;
}

}  // namespace

class TDesktopTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playerTitles_data();
    void playerTitles();
    void dialogTitles();
    void altKeysTypeNothing();
    void refreshKeepsTheFocus();
    void ctrlZUndoesTheUpdateOrTheTyping();
    void enterOnAFileWithoutATagWritesNothing();
    void openWith_data();
    void openWith();
    void listsKeepEveryCharacter_data();
    void listsKeepEveryCharacter();
    void renameInTheRealBox_data();
    void renameInTheRealBox();
    void closeSavesTheSettings_data();
    void closeSavesTheSettings();

  private:
    TDeskCase Case;

    QString Music(const QString& Name = {}) const { return Case.Music(Name); }
    QString ConfigDir() const { return Case.ConfigDir(); }
    TXDesktop& X() { return Case.Desktop(); }
    TProgram& Program() { return Case.Program(); }
    void CopyFixture(const QString& Fixture, const QString& Name) {
        Case.CopyFixture(Fixture, Name);
    }

    // The settings as a previous run left them: the music folder remembered,
    // File selected in it, the window of 511 x 346 at 60, 60.
    void SeedFolder(const QString& File, const std::function<void(TAppSettings&)>& Edit = {}) {
        QVERIFY(Case.SeedFolder(File, Edit, QRect(60, 60, 511, 346)));
    }
    TAppSettings Saved() const { return Case.Saved(); }

    void Start(const QStringList& Arguments = {}) {
        QString Error;
        QVERIFY2(Case.Start(Arguments, Error), qPrintable(Error));
    }
    // Waits until the main window shows the selected file's tag; its boxes.
    TMainBoxes ShownBoxes() {
        TMainBoxes B;
        const bool Shown = WaitFor([&] {
            B = FindBoxes(X().Grab(Program().MainWindow()));
            return B.TitleShown;
        });
        if (!Shown) {
            qWarning("the tag panel did not show a file's tag");
        }
        return B;
    }
    bool TitleIs(const QString& Id, const QString& Title) {
        return WaitFor([&] { return X().WindowName(Id) == Title; });
    }
    // Waits for the program's next window (a dialog, a message box) and
    // checks the title the window manager shows; its id.
    QString ExpectWindow(const QString& Title) {
        const QString Id = Program().WaitForOtherWindow();
        if (Id.isEmpty()) {
            qWarning("no window came");
            return {};
        }
        if (!TitleIs(Id, Title)) {
            qWarning("the window's title is \"%s\", not \"%s\"", qPrintable(X().WindowName(Id)),
                     qPrintable(Title));
            return {};
        }
        return Id;
    }
    // Closes the main window with its close box and waits for the program to end.
    void CloseMain() { QCOMPARE(Case.CloseMain(), 0); }
};

void TDesktopTest::initTestCase() {
    const QStringList Missing = MissingTools();
    QVERIFY2(Missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + Missing.join(", ") +
                                           " (scripts/install-deps.sh installs them)"));
}

void TDesktopTest::init() {
    QString Error;
    QVERIFY2(Case.SetUp(Error), qPrintable(Error));
}

void TDesktopTest::cleanup() {
    Case.TearDown();
}

// ---------------------------------------------------------------- titles

void TDesktopTest::playerTitles_data() {
    QTest::addColumn<QString>("Fixture");
    QTest::addColumn<QString>("Playing");
    QTest::newRow("tagged") << "tagged.mp3"
                            << "Группа - Песня - Melvarin";
    QTest::newRow("untagged") << "notag.mp3"
                              << " -  - Melvarin";
}

// The title the window manager shows is the program's caption, nothing added.
void TDesktopTest::playerTitles() {
    QFETCH(QString, Fixture);
    QFETCH(QString, Playing);
    CopyFixture(Fixture, QStringLiteral("music/") + Fixture);
    SeedFolder(Fixture);
    Start();
    const QString Main = Program().MainWindow();
    QVERIFY(TitleIs(Main, QStringLiteral("Melvarin")));
    X().Key({"alt+x"});
    QVERIFY2(TitleIs(Main, Playing), qPrintable(X().WindowName(Main)));
    // wmctrl reads the same title.
    bool Listed = false;
    for (const TWindow& W : X().Windows()) {
        Listed = Listed || (W.Id == Main && W.Title == Playing);
    }
    QVERIFY(Listed);
    X().Key({"alt+v"});
    QVERIFY(TitleIs(Main, QStringLiteral("Melvarin")));
    CloseMain();
}

// Each dialog shows its own caption and no more.
void TDesktopTest::dialogTitles() {
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/a.mp3"));
    SeedFolder(QStringLiteral("a.mp3"));
    Start();
    ShownBoxes();
    // The keys that open each dialog: a short cut, or the help menu "&Помощь"
    // (Alt+П) and then an item of it: "О &программе" by its letter, "Анкета"
    // as the third item below "Инструкция".
    struct TDialog {
        QStringList Keys;
        QStringList MenuKeys;  // pressed once the menu is shown
        QString Title;
    };
    const QList<TDialog> Dialogs = {
        {{"ctrl+p"}, {}, QStringLiteral("Настройки")},
        {{"ctrl+d"}, {}, QStringLiteral("Заполнение файлов информацией")},
        {{"alt+Cyrillic_pe"}, {"Cyrillic_pe"}, QStringLiteral("О программе")},
        {{"alt+Cyrillic_pe"}, {"Down", "Down", "Down", "Return"}, QStringLiteral("Анкета")},
    };
    for (const TDialog& D : Dialogs) {
        X().Key(D.Keys);
        if (!D.MenuKeys.isEmpty()) {
            QVERIFY2(Program().WaitForPopup(), "the help menu did not open");
            X().Key(D.MenuKeys);
        }
        QVERIFY2(!ExpectWindow(D.Title).isEmpty(), qPrintable(D.Title));
        X().Key({"Escape"});
        QVERIFY2(Program().WaitForNoOtherWindow(), qPrintable(D.Title));
        QVERIFY(Program().WaitForMainFocus());
    }
    CloseMain();
}

// ---------------------------------------------------------------- keys

// Alt+X, Alt+C, Alt+V and Alt+W act and type nothing, in the title box and in
// the template box; a Cyrillic title typed on the keyboard is written by Enter.
void TDesktopTest::altKeysTypeNothing() {
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/a.mp3"));
    SeedFolder(QStringLiteral("a.mp3"),
               [](TAppSettings& S) { S.RenameFileFormat = QStringLiteral("%7. %2 - %1"); });
    Start();
    const QString Main = Program().MainWindow();
    const TMainBoxes B = ShownBoxes();
    QVERIFY(B.TitleShown);

    X().Click(Main, B.Title.center());
    X().Key({"ctrl+a"});
    X().Type(QStringLiteral("Солнце"));
    X().Key({"alt+c", "alt+v"});  // pause and stop: neither refreshes the panel
    X().Key({"Return"});
    QVERIFY2(WaitFor([&] { return ReadTag(Music("a.mp3")).Title == QStringLiteral("Солнце"); }),
             qPrintable(ReadTag(Music("a.mp3")).Title));
    X().Key({"alt+x"});
    QVERIFY(TitleIs(Main, QStringLiteral("Группа - Солнце - Melvarin")));

    X().Click(Main, B.Template.center());
    X().Key({"End", "alt+c", "alt+v", "alt+x"});
    QVERIFY(TitleIs(Main, QStringLiteral("Группа - Солнце - Melvarin")));
    // Alt+W hides the window (minimizes it where the desktop has no tray).
    X().Key({"alt+w"});
    QVERIFY(WaitFor([&] { return X().ActiveWindow() != Main; }));
    X().Activate(Main);
    QVERIFY(Program().WaitForMainFocus());
    CloseMain();
    QCOMPARE(Saved().RenameFileFormat, QStringLiteral("%7. %2 - %1"));
    QCOMPARE(ReadTag(Music("a.mp3")).Title, QStringLiteral("Солнце"));
}

// F5 with the cursor in the title box: typing afterwards still goes there.
void TDesktopTest::refreshKeepsTheFocus() {
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/a.mp3"));
    CopyFixture(QStringLiteral("notag.mp3"), QStringLiteral("music/b.mp3"));
    SeedFolder(QStringLiteral("a.mp3"));
    Start();
    const TMainBoxes B = ShownBoxes();
    QVERIFY(B.TitleShown);
    X().Click(Program().MainWindow(), B.Title.center());
    X().Key({"End", "F5"});
    // A round trip through the settings dialog: the refresh has long ended
    // when the main window is active again.
    X().Key({"ctrl+p"});
    QVERIFY(!ExpectWindow(QStringLiteral("Настройки")).isEmpty());
    X().Key({"Escape"});
    QVERIFY(Program().WaitForNoOtherWindow());
    QVERIFY(Program().WaitForMainFocus());
    // The refresh read the tag again, which puts the cursor at the start.
    X().Key({"End"});
    X().Type(QStringLiteral("Заря"));
    X().Key({"Return"});
    QVERIFY2(WaitFor([&] { return ReadTag(Music("a.mp3")).Title == QStringLiteral("ПесняЗаря"); }),
             qPrintable(ReadTag(Music("a.mp3")).Title));
    CloseMain();
    QCOMPARE(Saved().RenameFileFormat, QStringLiteral("%1"));
}

// Ctrl+Z as the X server delivers it: after the tag panel has written the
// title it undoes that update (through the journal); in the title box with
// typing in it, it undoes the typing and leaves the file alone.
void TDesktopTest::ctrlZUndoesTheUpdateOrTheTyping() {
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/a.mp3"));
    const QByteArray Before = TestUtil::ReadAll(Music("a.mp3"));
    SeedFolder(QStringLiteral("a.mp3"));
    Start();
    const QString Main = Program().MainWindow();
    const TMainBoxes B = ShownBoxes();
    QVERIFY(B.TitleShown);

    X().Click(Main, B.Title.center());
    X().Key({"ctrl+a"});
    X().Type(QStringLiteral("Солнце"));
    X().Key({"Return"});
    QVERIFY(WaitFor([&] { return ReadTag(Music("a.mp3")).Title == QStringLiteral("Солнце"); }));
    X().Key({"ctrl+z"});
    QVERIFY2(WaitFor([&] { return TestUtil::ReadAll(Music("a.mp3")) == Before; }),
             qPrintable(ReadTag(Music("a.mp3")).Title));

    QVERIFY(ShownBoxes().TitleShown);
    X().Click(Main, B.Title.center());
    X().Key({"End"});
    X().Type(QStringLiteral("Заря"));
    X().Key({"ctrl+z", "End"});
    X().Type(QStringLiteral("Луна"));
    X().Key({"Return"});
    QVERIFY2(WaitFor([&] { return ReadTag(Music("a.mp3")).Title == QStringLiteral("ПесняЛуна"); }),
             qPrintable(ReadTag(Music("a.mp3")).Title));
    CloseMain();
}

// Enter with the tag panel greyed out (a file without a tag): a real key
// press reaches the window's key table and writes nothing. The close after it
// is handled after the key, so the file is looked at once the program is gone.
void TDesktopTest::enterOnAFileWithoutATagWritesNothing() {
    CopyFixture(QStringLiteral("notag.mp3"), QStringLiteral("music/a.mp3"));
    const QByteArray Before = TestUtil::ReadAll(Music("a.mp3"));
    SeedFolder(QStringLiteral("a.mp3"));
    Start();
    X().Key({"Return"});
    X().Key({"KP_Enter"});
    CloseMain();
    QCOMPARE(TestUtil::ReadAll(Music("a.mp3")), Before);
}

// ---------------------------------------------------------------- open with

void TDesktopTest::openWith_data() {
    // "$O" is another folder, "$M" the remembered music folder; an empty
    // Remembered means a first start.
    QTest::addColumn<bool>("FirstStart");
    QTest::addColumn<QString>("Argument");
    QTest::addColumn<QString>("Folder");
    QTest::addColumn<QString>("Selected");
    QTest::newRow("a file, first start") << true << "$O/01 Песня.mp3"
                                         << "$O"
                                         << "$O/01 Песня.mp3";
    QTest::newRow("a file in another folder") << false << "$O/01 Песня.mp3"
                                              << "$O"
                                              << "$O/01 Песня.mp3";
    QTest::newRow("a folder") << false << "$O"
                              << "$O"
                              << "";
    QTest::newRow("a bare name") << false << "old.mp3"
                                 << "$M"
                                 << "$M/old.mp3";
    QTest::newRow("a file that does not exist") << false << "$O/gone.mp3"
                                                << "$O"
                                                << "";
    QTest::newRow("a folder that does not exist, first start")
        << true << "/nonexistent-melvarin/x.mp3"
        << "My Computer"
        << "";
}

// The folder and the file the program opens, as the settings saved at the
// close tell them (the tree's folder and the first selected file).
void TDesktopTest::openWith() {
    QFETCH(bool, FirstStart);
    QFETCH(QString, Argument);
    QFETCH(QString, Folder);
    QFETCH(QString, Selected);
    const QString Other = Case.HomePath(QStringLiteral("Моя музыка"));
    auto Expand = [&](QString Text) {
        return Text.replace(QLatin1String("$O"), Other).replace(QLatin1String("$M"), Music());
    };
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/old.mp3"));
    QVERIFY(QDir().mkpath(Other));
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("Моя музыка/01 Песня.mp3"));
    CopyFixture(QStringLiteral("notag.mp3"), QStringLiteral("Моя музыка/02.mp3"));
    if (!FirstStart) {
        SeedFolder(QStringLiteral("old.mp3"));
    }
    Start({Expand(Argument)});
    if (!Expand(Selected).isEmpty()) {
        QVERIFY(ShownBoxes().TitleShown);
    }
    CloseMain();
    const TAppSettings S = Saved();
    QCOMPARE(S.DefaultDir, Expand(Folder));
    QCOMPARE(S.DefaultFile, Expand(Selected));
}

// ---------------------------------------------------------------- lists

void TDesktopTest::listsKeepEveryCharacter_data() {
    QTest::addColumn<QString>("Close");
    QTest::newRow("Esc") << "Escape";
    QTest::newRow("close box") << "";
}

// Opening and closing the settings dialog leaves the replacement lists as they
// were, no-break spaces included.
void TDesktopTest::listsKeepEveryCharacter() {
    QFETCH(QString, Close);
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/a.mp3"));
    SeedFolder(QStringLiteral("a.mp3"));
    const QByteArray From = QStringLiteral("a\u00A0b\r\n\u00A0\r\n\u2028\r\n").toUtf8();
    const QByteArray To = QStringLiteral("a b\r\n_\r\n-\r\n").toUtf8();
    QVERIFY(TestUtil::WriteAll(ConfigDir() + QStringLiteral("/ReplF.txt"), From));
    QVERIFY(TestUtil::WriteAll(ConfigDir() + QStringLiteral("/ReplT.txt"), To));
    Start();
    X().Key({"ctrl+o"});
    const QString Dialog = ExpectWindow(QStringLiteral("Настройки"));
    QVERIFY(!Dialog.isEmpty());
    if (Close.isEmpty()) {
        X().CloseWindow(Dialog);
    } else {
        X().Key({Close});
    }
    QVERIFY(Program().WaitForNoOtherWindow());
    CloseMain();
    QCOMPARE(TestUtil::ReadAll(ConfigDir() + QStringLiteral("/ReplF.txt")), From);
    QCOMPARE(TestUtil::ReadAll(ConfigDir() + QStringLiteral("/ReplT.txt")), To);
}

// ---------------------------------------------------------------- rename

void TDesktopTest::renameInTheRealBox_data() {
    QTest::addColumn<QString>("Answer");
    QTest::addColumn<bool>("Renamed");
    QTest::newRow("Enter: Yes") << "Return" << true;
    QTest::newRow("Esc: No") << "Escape" << false;
}

void TDesktopTest::renameInTheRealBox() {
    QFETCH(QString, Answer);
    QFETCH(bool, Renamed);
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/a.mp3"));
    SeedFolder(QStringLiteral("a.mp3"), [](TAppSettings& S) {
        S.RenameFileFormat = QStringLiteral("%2 - %1");
        S.IsNeedConfirmRename = true;
    });
    Start();
    QVERIFY(ShownBoxes().TitleShown);
    X().Key({"ctrl+r"});
    QVERIFY(!ExpectWindow(QStringLiteral("Melvarin")).isEmpty());
    X().Key({Answer});
    QVERIFY(Program().WaitForNoOtherWindow());
    CloseMain();
    const QString NewPath = Music(QStringLiteral("Группа - Песня.mp3"));
    QCOMPARE(QFile::exists(NewPath), Renamed);
    QCOMPARE(QFile::exists(Music(QStringLiteral("a.mp3"))), !Renamed);
    // The list was filled again with the file under its name.
    QCOMPARE(Saved().DefaultFile, Renamed ? NewPath : Music(QStringLiteral("a.mp3")));
}

// ---------------------------------------------------------------- close

void TDesktopTest::closeSavesTheSettings_data() {
    QTest::addColumn<bool>("Ask");
    QTest::addColumn<bool>("FirstNo");
    QTest::newRow("no question") << false << false;
    QTest::newRow("Выйти? Enter") << true << false;
    QTest::newRow("Выйти? Esc, then Enter") << true << true;
}

void TDesktopTest::closeSavesTheSettings() {
    QFETCH(bool, Ask);
    QFETCH(bool, FirstNo);
    CopyFixture(QStringLiteral("tagged.mp3"), QStringLiteral("music/a.mp3"));
    QVERIFY(QDir().mkpath(Music(QStringLiteral("sub"))));
    CopyFixture(QStringLiteral("notag.mp3"), QStringLiteral("music/sub/b.mp3"));
    SeedFolder(QStringLiteral("a.mp3"), [&](TAppSettings& S) { S.IsNeedConfirmExit = Ask; });
    Start();
    QVERIFY(ShownBoxes().TitleShown);
    X().Key({"ctrl+f"});  // search in sub-folders: a setting saved at the close
    const QString Main = Program().MainWindow();
    if (FirstNo) {
        X().CloseWindow(Main);
        QVERIFY(!ExpectWindow(QStringLiteral("Melvarin")).isEmpty());
        X().Key({"Escape"});
        QVERIFY(Program().WaitForNoOtherWindow());
        QVERIFY(Program().Running());
        QVERIFY(!Saved().RecurseFolders);  // nothing saved
        QVERIFY(Program().WaitForMainFocus());
    }
    X().CloseWindow(Main);
    if (Ask) {
        QVERIFY(!ExpectWindow(QStringLiteral("Melvarin")).isEmpty());
        X().Key({"Return"});
    }
    QCOMPARE(Program().WaitForExit(), 0);
    const TAppSettings S = Saved();
    QVERIFY(S.RecurseFolders);
    QCOMPARE(S.DefaultDir, Music());
    QCOMPARE(S.DefaultFile, Music(QStringLiteral("a.mp3")));
    QCOMPARE(S.IsNeedConfirmExit, Ask);
}

QTEST_GUILESS_MAIN(TDesktopTest)
#include "tst_desktop.moc"
