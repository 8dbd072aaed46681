// The main window's layout on a real X desktop (xdesktop.h): maximised by the
// window manager (wmctrl, as a double click on the title bar does), the
// window gives its extra height to the folder tree as well as to the file
// list, and the next start, maximised again, shows the splitter where it was.
// The tree's height is read from the window's picture: the file list's
// selected first row stands right below the tree and the splitter.
#include "deskcase.h"
#include "testutil.h"
#include "xdesktop.h"

#include <QFile>
#include <QTest>

using namespace Desk;

class TDesktopLayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void maximisedWindowGrowsTheTreeAndKeepsTheSplitter();

  private:
    TDeskCase Case;
    TXDesktop& X() { return Case.Desktop(); }
    void Start() {
        QString Error;
        QVERIFY2(Case.Start({}, Error), qPrintable(Error));
    }
    // The top of the file list's selected row in the main window's picture
    // (-1 when none is seen), once it stands still.
    int SelectedRowTop() {
        int Top = -1;
        int Same = 0;
        WaitFor([&] {
            const QRect Row = SelectedListRow(X().Grab(Case.Main()));
            Same = Row.isValid() && Row.top() == Top ? Same + 1 : 0;
            Top = Row.isValid() ? Row.top() : -1;
            return Same >= 3;
        });
        return Same >= 3 ? Top : -1;
    }
};

void TDesktopLayoutTest::initTestCase() {
    const QStringList Missing = MissingTools();
    QVERIFY2(Missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + Missing.join(", ") +
                                           " (scripts/install-deps.sh installs them)"));
}

void TDesktopLayoutTest::init() {
    QString Error;
    QVERIFY2(Case.SetUp(Error), qPrintable(Error));
}

void TDesktopLayoutTest::cleanup() {
    Case.TearDown();
}

void TDesktopLayoutTest::maximisedWindowGrowsTheTreeAndKeepsTheSplitter() {
    QFile F(Case.Music(QStringLiteral("a.mp3")));
    QVERIFY(F.open(QIODevice::WriteOnly));
    QVERIFY(F.write(TaggedMp3("Title", "Artist")) > 0);
    F.close();
    QVERIFY(Case.SeedFolder(QStringLiteral("a.mp3")));
    Start();
    const int Height = Case.WindowHeight(Case.Main());
    const int RowTop = SelectedRowTop();
    QVERIFY2(RowTop > 0, "the file list shows no selected file");

    X().Tool(QStringLiteral("wmctrl"),
             {"-i", "-r", Case.Main(), "-b", "add,maximized_vert,maximized_horz"});
    QVERIFY2(WaitFor([&] { return Case.WindowHeight(Case.Main()) > Height + 200; }),
             "the window manager did not maximise the window");
    const int Extra = Case.WindowHeight(Case.Main()) - Height;
    const int MaxRowTop = SelectedRowTop();
    // The tree took a share of the extra height: the list's first row moved
    // down with it (at the seeded size the tree has about a fifth of the
    // explorer's height; 84 pixels of 390 or so).
    QVERIFY2(MaxRowTop - RowTop > Extra / 8,
             qPrintable(QStringLiteral("the row moved from %1 to %2, the window grew by %3")
                            .arg(RowTop)
                            .arg(MaxRowTop)
                            .arg(Extra)));
    QVERIFY2(MaxRowTop - RowTop < Extra / 2, "the tree took more than its share");

    QCOMPARE(Case.CloseMain(), 0);
    const TAppSettings Saved = Case.Saved();
    QVERIFY(Saved.IsMaximized);
    QVERIFY(Saved.ExplorerSplit.has_value());
    QVERIFY(Saved.ExplorerSplit->first > 84);

    // The next start is maximised, with the splitter where it was.
    Start();
    QVERIFY(WaitFor([&] { return Case.WindowHeight(Case.Main()) > Height + 200; }));
    QCOMPARE(SelectedRowTop(), MaxRowTop);
    QCOMPARE(Case.CloseMain(), 0);
}

QTEST_GUILESS_MAIN(TDesktopLayoutTest)
#include "tst_desktoplayout.moc"
