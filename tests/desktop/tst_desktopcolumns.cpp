// The file list's columns in the real program on a real X desktop
// (xdesktop.h): the artist and folder columns shown through the list's and
// the header's context menus with real clicks, a sort by a click on the
// artist heading, and a batch rename over the sorted selection whose names
// the user numbers in turn, so the order the rename met the files in shows
// on disk. What is checked is what the user gets: the files' names on disk
// and the settings saved at the close.
#include "appsettings.h"
#include "deskcase.h"
#include "testutil.h"
#include "xdesktop.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Desk;

namespace {

// The blue of a menu's highlighted item (or the desktop's selection colour).
bool Highlight(QRgb C) {
    return IsSelection(C) || (qBlue(C) > 150 && qRed(C) < 110 && qGreen(C) > 90 && qGreen(C) < 190);
}

// The lowest band of highlighted rows in a picture of a menu: its highlighted
// item. Invalid when there is none.
QRect HighlightedItem(const QImage& Picture) {
    const int Width = Picture.width();
    const auto Lit = [&](int Y, int* Left, int* Right) {
        int Count = 0;
        for (int X = 0; X < Picture.width(); ++X) {
            if (Highlight(Picture.pixel(X, Y))) {
                if (Count++ == 0 && Left) {
                    *Left = X;
                }
                if (Right) {
                    *Right = X;
                }
            }
        }
        return Count > Width / 3;
    };
    for (int Y = Picture.height() - 1; Y >= 0; --Y) {
        int Left = 0, Right = 0;
        if (!Lit(Y, &Left, &Right)) {
            continue;
        }
        int Top = Y;
        while (Top > 0 && Lit(Top - 1, nullptr, nullptr)) {
            --Top;
        }
        // The band reaches as far left as its blue runs on.
        while (Left > 0 && Highlight(Picture.pixel(Left - 1, Y))) {
            --Left;
        }
        return QRect(QPoint(Left, Top), QPoint(Right, Y));
    }
    return {};
}

}  // namespace

class TDesktopColumnsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sortedListRenamedInItsOrder();

  private:
    TDeskCase Case;

    QString Music(const QString& Name = {}) const { return Case.Music(Name); }
    TXDesktop& X() { return Case.Desktop(); }
    TProgram& Program() { return Case.Program(); }
    // The program's pop-up menus on the screen (windows the window manager
    // does not manage).
    QStringList Popups() {
        QStringList Managed;
        for (const TWindow& W : X().Windows()) {
            Managed << W.Id;
        }
        QStringList Found;
        const QString Out = QString::fromLatin1(
            X().Tool(QStringLiteral("xdotool"),
                     {"search", "--onlyvisible", "--pid", QString::number(Program().Pid())}));
        for (const QString& Line : Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString Id =
                QStringLiteral("0x%1").arg(Line.trimmed().toULongLong(), 8, 16, QLatin1Char('0'));
            if (!Managed.contains(Id)) {
                Found << Id;
            }
        }
        return Found;
    }
    // Waits for a pop-up menu that is not one of Old; its id, or empty.
    QString NewPopup(const QStringList& Old) {
        QString New;
        WaitFor([&] {
            for (const QString& Id : Popups()) {
                if (!Old.contains(Id) && !X().Grab(Id).isNull()) {
                    New = Id;
                    return true;
                }
            }
            return false;
        });
        return New;
    }
    void RightClick(const QString& Id, QPoint Pos) {
        X().Tool(QStringLiteral("xdotool"), {"mousemove", "--window", Id, QString::number(Pos.x()),
                                             QString::number(Pos.y()), "click", "3"});
    }
    // Clicks the Nth item (from 1) of a menu whose first item is highlighted:
    // the items of a menu without separators are of one height.
    void ClickItem(const QString& Menu, int N) {
        QRect First;
        WaitFor([&] {
            const QImage Picture = X().Grab(Menu);
            First = Picture.isNull() ? QRect() : HighlightedItem(Picture);
            return First.isValid() && First.height() >= 8;
        });
        QVERIFY2(First.isValid(), "no item of the menu is highlighted");
        X().Click(Menu, QPoint(First.center().x(), First.center().y() + (N - 1) * First.height()));
    }
};

void TDesktopColumnsTest::initTestCase() {
    const QStringList Missing = MissingTools();
    QVERIFY2(Missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + Missing.join(", ") +
                                           " (scripts/install-deps.sh installs them)"));
}

void TDesktopColumnsTest::init() {
    QString Error;
    QVERIFY2(Case.SetUp(Error), qPrintable(Error));
    QVERIFY(QDir().mkpath(Music(QStringLiteral("sub"))));
}

void TDesktopColumnsTest::cleanup() {
    Case.TearDown();
}

void TDesktopColumnsTest::sortedListRenamedInItsOrder() {
    // Four files in two folders; by name a, b, sub/c, sub/d; by artist d, b, c, a.
    const QList<std::pair<QString, QString>> Files = {
        {QStringLiteral("a.mp3"), QStringLiteral("Ясень")},
        {QStringLiteral("b.mp3"), QStringLiteral("Берёза")},
        {QStringLiteral("sub/c.mp3"), QStringLiteral("Клён")},
        {QStringLiteral("sub/d.mp3"), QStringLiteral("Азалия")},
    };
    for (const auto& [Name, Artist] : Files) {
        QVERIFY(TestUtil::WriteAll(Music(Name),
                                   TaggedMp3(Win1251(QStringLiteral("Песня")), Win1251(Artist))));
    }
    QVERIFY(Case.SeedFolder(
        QStringLiteral("a.mp3"),
        [](TAppSettings& S) {
            S.RecurseFolders = true;
            S.RenameFileFormat = QStringLiteral("%2");
            S.IsNeedConfirmRename = false;
            S.IsCanEditName = true;
        },
        QRect(40, 40, 900, 420)));
    QString Error;
    QVERIFY2(Case.Start({}, Error), qPrintable(Error));
    const QString Main = Case.Main();
    // The list of the four files, a.mp3 selected.
    QRect Row;
    QVERIFY2(WaitFor([&] {
                 Row = SelectedListRow(X().Grab(Main));
                 return Row.isValid() && Row.height() >= 8;
             }),
             "the file list shows no selected row");

    // The list's pop-up menu: "Столбцы", its last item, then "Исполнитель",
    // the second of the columns.
    QStringList Before = Popups();
    RightClick(Main, Row.center());
    const QString ListMenu = NewPopup(Before);
    QVERIFY2(!ListMenu.isEmpty(), "the list's pop-up menu did not open");
    X().Key({"Up", "Right"});
    const QString Columns = NewPopup(Before << ListMenu);
    QVERIFY2(!Columns.isEmpty(), "the columns menu did not open");
    ClickItem(Columns, 2);
    QVERIFY2(WaitFor([&] { return Popups().isEmpty(); }), "the menus stayed open");

    // The header stands above the rows now: they move down by its height.
    QRect Shifted;
    QVERIFY2(WaitFor([&] {
                 Shifted = SelectedListRow(X().Grab(Main));
                 return Shifted.isValid() && Shifted.top() > Row.top();
             }),
             "no header came above the rows");
    const int HeaderY = Row.top() + (Shifted.top() - Row.top()) / 2;
    // The header's own menu: "Папка", the ninth column.
    Before = Popups();
    RightClick(Main, QPoint(Row.left() + 60, HeaderY));
    const QString HeaderMenu = NewPopup(Before);
    QVERIFY2(!HeaderMenu.isEmpty(), "the header's menu did not open");
    X().Key({"Down"});
    ClickItem(HeaderMenu, 9);
    QVERIFY2(WaitFor([&] { return Popups().isEmpty(); }), "the header's menu stayed open");

    // A click on the artist's heading (beside the name's, 220 pixels wide)
    // sorts by artist: a.mp3 (Ясень) goes from the first row to the fourth.
    const int RowH = Shifted.height();
    X().Click(Main, QPoint(Shifted.left() + 220 + 40, HeaderY));
    QRect Sorted;
    QVERIFY2(WaitFor([&] {
                 Sorted = SelectedListRow(X().Grab(Main));
                 return Sorted.isValid() && Sorted.top() >= Shifted.top() + 3 * RowH - 3;
             }),
             "the list was not sorted by artist");

    // All selected, renamed in the list's order: each name is numbered in
    // its edit box as the boxes come.
    X().Click(Main, Sorted.center());
    X().Key({"ctrl+a", "ctrl+r"});
    for (int i = 1; i <= 4; ++i) {
        const QString Box = Program().WaitForOtherWindow();
        QVERIFY2(!Box.isEmpty(), qPrintable(QStringLiteral("no edit box for file %1").arg(i)));
        X().Key({"Home"});
        X().Type(QStringLiteral("%1 ").arg(i));
        X().Key({"Return"});
        QVERIFY(WaitFor([&] {
            for (const TWindow& W : Program().OtherWindows()) {
                if (W.Id == Box) {
                    return false;
                }
            }
            return true;
        }));
    }
    QVERIFY(Program().WaitForNoOtherWindow());
    QCOMPARE(Case.CloseMain(), 0);

    QStringList OnDisk;
    for (const QString& Folder : {Music(), Music(QStringLiteral("sub"))}) {
        for (const QString& Name : QDir(Folder).entryList(QDir::Files, QDir::Name)) {
            OnDisk << QDir(Music()).relativeFilePath(Folder + "/" + Name);
        }
    }
    QCOMPARE(OnDisk,
             QStringList({"2 Берёза.mp3", "4 Ясень.mp3", "sub/1 Азалия.mp3", "sub/3 Клён.mp3"}));
    const TAppSettings S = Case.Saved();
    QCOMPARE(S.ListColumns, QStringLiteral("name:220 artist:110 folder:110"));
    QCOMPARE(S.ListSort, QStringLiteral("artist"));
}

QTEST_GUILESS_MAIN(TDesktopColumnsTest)
#include "tst_desktopcolumns.moc"
