// The main window's layout beyond its designed size: the extra height goes to
// the folder tree and the file list (not to the tag panel), in proportion to
// their heights, and the splitter between them is remembered across starts.
#include "browser/filebrowserwidget.h"
#include "browser/filelistview.h"
#include "fakeprompts.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "testutil.h"
#include "window/mainform.h"

#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>

class TWindowLayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void designedLookAtTheDesignedSize();
    void extraHeightGoesToTreeAndList_data();
    void extraHeightGoesToTreeAndList();
    void draggedSplitterIsSavedAndRestored_data();
    void draggedSplitterIsSavedAndRestored();
    void badSavedSplitIsIgnored_data();
    void badSavedSplitIsIgnored();

  private:
    std::unique_ptr<QTemporaryDir> ConfigDir, ProgDir;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TFakePrompts> Prompts;
    std::unique_ptr<TAppContext> Ctx;
    std::unique_ptr<TMainForm> Form;

    void WriteIni(const QByteArray& Text) {
        QVERIFY(TestUtil::WriteAll(ConfigDir->filePath(QStringLiteral("Melvarin.ini")), Text));
    }
    void Start() {
        Form.reset();
        Ctx.reset();
        Store = std::make_unique<TSettingsStore>(ConfigDir->path(), ProgDir->path());
        Ctx = std::make_unique<TAppContext>(*Store, *Prompts);
        Ctx->GenreDir = QStringLiteral(MELVARIN_TEST_DATA "/../../data");
        Form = std::make_unique<TMainForm>(*Ctx);
        Form->SetBlending(false);
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        Form->FormActivate();
        Form->Browser->WaitForFill();
    }
    void CloseAndReload(TAppSettings& Saved) {
        QVERIFY(Form->close());
        TSettingsStore Again(ConfigDir->path(), ProgDir->path());
        QStringList From, To;
        Again.LoadSettings(Saved, From, To);
    }
    // Resizes the window and waits until the explorer panel has followed.
    void ResizeTo(QSize Size) {
        const int Before = Panel()->height();
        Form->resize(Size);
        QTRY_VERIFY(Panel()->height() != Before);
    }
    TFileBrowserWidget* Panel() const { return Form->PanelExplorer; }
    int TreeHeight() const { return Panel()->DirLB->height(); }
    int ListHeight() const { return Panel()->FileLB->height(); }
};

void TWindowLayoutTest::init() {
    ConfigDir = std::make_unique<QTemporaryDir>();
    ProgDir = std::make_unique<QTemporaryDir>();
    Prompts = std::make_unique<TFakePrompts>();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(Prompts.get());
}

void TWindowLayoutTest::cleanup() {
    Form.reset();
    Ctx.reset();
    Store.reset();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(nullptr);
    Prompts.reset();
}

void TWindowLayoutTest::designedLookAtTheDesignedSize() {
    Start();
    // The tree keeps its designed height; the list takes the rest.
    QCOMPARE(TreeHeight(), TFileBrowserWidget::kTreeHeight);
    QSplitter* Split = Panel()->Splitter1;
    QCOMPARE(TreeHeight() + Split->handleWidth() + ListHeight(), Split->height());
    QVERIFY(ListHeight() > TreeHeight());
}

void TWindowLayoutTest::extraHeightGoesToTreeAndList_data() {
    QTest::addColumn<bool>("Maximise");
    QTest::addColumn<int>("ExtraHeight");
    QTest::newRow("resized 400 pixels taller") << false << 400;
    QTest::newRow("resized 1000 pixels taller") << false << 1000;
    QTest::newRow("maximised") << true << 0;
}

void TWindowLayoutTest::extraHeightGoesToTreeAndList() {
    QFETCH(bool, Maximise);
    QFETCH(int, ExtraHeight);
    Start();
    const int Tree = TreeHeight();
    const int List = ListHeight();
    const int Tag = Form->TagArea->height();
    const int PanelHeight = Panel()->height();
    if (Maximise) {
        // The offscreen screen is larger than the designed window.
        Form->showMaximized();
        QTRY_VERIFY(Form->isMaximized() && Panel()->height() > PanelHeight + 100);
    } else {
        ResizeTo(Form->size() + QSize(200, ExtraHeight));
        QTRY_COMPARE(Panel()->height(), PanelHeight + ExtraHeight);
    }
    const int Extra = Panel()->height() - PanelHeight;
    // All of it goes to the tree and the list, shared as their heights were:
    // the tree is no longer stuck at its designed height.
    QCOMPARE(TreeHeight() + ListHeight(), Tree + List + Extra);
    const double Share = double(Tree) / (Tree + List);
    QVERIFY2(qAbs(TreeHeight() - (Tree + Share * Extra)) <= 2,
             qPrintable(QStringLiteral("tree %1, list %2, extra %3")
                            .arg(TreeHeight())
                            .arg(ListHeight())
                            .arg(Extra)));
    QVERIFY(ListHeight() > List);
    // The tag panel keeps its designed height.
    QCOMPARE(Form->TagArea->height(), Tag);

    // Back at the first size, the designed look again.
    Form->showNormal();
    ResizeTo(Form->minimumSize());
    QTRY_COMPARE(TreeHeight(), Tree);
    QCOMPARE(ListHeight(), List);
}

void TWindowLayoutTest::draggedSplitterIsSavedAndRestored_data() {
    QTest::addColumn<int>("Drag");         // pixels the splitter is dragged down
    QTest::addColumn<int>("SplitClicks");  // clicks on the split button after the drag
    QTest::newRow("dragged down") << 90 << 0;
    QTest::newRow("dragged up") << -60 << 0;
    QTest::newRow("list folded by the split button") << 0 << 2;
    QTest::newRow("tree folded by the split button") << 0 << 1;
}

void TWindowLayoutTest::draggedSplitterIsSavedAndRestored() {
    QFETCH(int, Drag);
    QFETCH(int, SplitClicks);
    Start();
    QSplitter* Split = Panel()->Splitter1;
    if (Drag != 0) {
        // The user drags the handle with the mouse.
        QWidget* Handle = Split->handle(1);
        const QPoint Grip = Handle->rect().center();
        QTest::mousePress(Handle, Qt::LeftButton, {}, Grip);
        QTest::mouseMove(Handle, Grip + QPoint(0, Drag));
        // (The handle has moved with the pointer.)
        QTest::mouseRelease(Handle, Qt::LeftButton, {}, Grip);
        QTRY_COMPARE(TreeHeight(), TFileBrowserWidget::kTreeHeight + Drag);
    }
    for (int i = 0; i < SplitClicks; ++i) {
        Form->SplitBtn->click();
    }
    const QList<int> Heights = Split->sizes();
    const QSize Size = Form->size();

    TAppSettings Saved;
    CloseAndReload(Saved);
    QVERIFY(Saved.ExplorerSplit.has_value());
    QCOMPARE(Saved.ExplorerSplit->first, Heights[0]);
    QCOMPARE(Saved.ExplorerSplit->second, Heights[1]);

    // The next start, at the same size: the same heights.
    Start();
    QCOMPARE(Form->size(), Size);
    QCOMPARE(Panel()->Splitter1->sizes(), Heights);
    // A larger window keeps the proportion.
    ResizeTo(Size + QSize(0, 300));
    const QList<int> Grown = Panel()->Splitter1->sizes();
    QCOMPARE(Grown[0] + Grown[1], Heights[0] + Heights[1] + 300);
    QVERIFY(qAbs(Grown[0] - Heights[0] * (Grown[0] + Grown[1]) / double(Heights[0] + Heights[1])) <=
            2);
}

void TWindowLayoutTest::badSavedSplitIsIgnored_data() {
    QTest::addColumn<QByteArray>("Value");
    QTest::newRow("text") << QByteArray("abc");
    QTest::newRow("one number") << QByteArray("84");
    QTest::newRow("three numbers") << QByteArray("84 181 5");
    QTest::newRow("negative") << QByteArray("-5 181");
    QTest::newRow("both zero") << QByteArray("0 0");
    QTest::newRow("beyond any screen") << QByteArray("100001 5");
    QTest::newRow("a list, as commas give") << QByteArray("84,181");
    QTest::newRow("not whole numbers") << QByteArray("84.5 181");
    QTest::newRow("empty") << QByteArray("");
}

void TWindowLayoutTest::badSavedSplitIsIgnored() {
    QFETCH(QByteArray, Value);
    WriteIni("[General]\nExplorerSplit=" + Value + "\n");
    Start();
    // The designed look, as on a first start.
    QCOMPARE(TreeHeight(), TFileBrowserWidget::kTreeHeight);
    // The close saves the heights the window had, in place of the bad value.
    const QList<int> Heights = Panel()->Splitter1->sizes();
    TAppSettings Saved;
    CloseAndReload(Saved);
    QVERIFY(Saved.ExplorerSplit.has_value());
    QCOMPARE(Saved.ExplorerSplit->first, Heights[0]);
    QCOMPARE(Saved.ExplorerSplit->second, Heights[1]);
}

int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TWindowLayoutTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_windowlayout.moc"
