// Every window and dialog of the program shows its whole text (textfit.h): the
// main window, the settings dialog on each of its pages, the fill dialog in
// its modes, the about box, the questionnaire, and the message and input
// boxes of the prompts. In each window the current item of every list, tree
// and drop-down list is readable on its background, and every heading of the
// file list's header fits its section.
//
// One process checks one font setting, since the scale is fixed when the
// application starts; ctest runs this test at the program's own font, with
// MELVARIN_TEST_FONT_SIZE=11 (the program's font at 11 points), with Qt's
// scaling at 150 % and on a screen of 144 dots per inch with Qt's scaling off
// (tests/ui/CMakeLists.txt).
//
// A new window or a new state of a window is one more row in Windows().
#include "browser/filelistmodel.h"
#include "browser/filelistview.h"
#include "dialogs/aboutbox.h"
#include "dialogs/anketaform.h"
#include "dialogs/fillform.h"
#include "dialogs/historyform.h"
#include "dialogs/settingsform.h"
#include "fakeprompts.h"
#include "modalbox.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "platform/programfont.h"
#include "platform/prompts.h"
#include "platform/sysinfo.h"
#include "tag/tagpanel.h"
#include "testutil.h"
#include "textfit.h"
#include "window/mainform.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

// A name longer than any control shows whole.
const QString kLongName = QStringLiteral(
    "Очень длинное имя файла с песней, которое не помещается никуда - часть вторая.mp3");

// The program's five windows as main makes them, over a folder with one tagged
// file with a long name, selected in the list.
struct TWindows {
    QTemporaryDir ConfigDir, ProgDir, Music;
    TFakePrompts Prompts;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TAppContext> Ctx;
    std::unique_ptr<TMainForm> Main;
    std::unique_ptr<TSettingsForm> Settings;
    std::unique_ptr<TFillForm> Fill;
    std::unique_ptr<TAboutBox> About;
    std::unique_ptr<TAnketaForm> Anketa;
    std::unique_ptr<THistoryForm> History;

    TWindows() {
        const QString Song = TestUtil::CopyFixture(Music, QStringLiteral("tagged.mp3"), kLongName);
        Store = std::make_unique<TSettingsStore>(ConfigDir.path(), ProgDir.path());
        Ctx = std::make_unique<TAppContext>(*Store, Prompts);
        Ctx->GenreDir = QStringLiteral(MELVARIN_TEST_DATA "/../../data");
        Main = std::make_unique<TMainForm>(*Ctx);
        Main->SetBlending(false);  // the offscreen platform has no window opacity
        Ctx->MainForm = Main.get();
        // Replacement lists with a word and more lines than they show at once.
        Ctx->ReplFrom = QStringList{"Смесь", "_", "%20", "ё", "  ", "--", "...", "feat."};
        Ctx->ReplTo = QStringList{"Сборник", " ", " ", "е", " ", "-", "…", "ft."};
        Settings = std::make_unique<TSettingsForm>(*Ctx, Main.get());
        Ctx->SettingsForm = Settings.get();
        Fill = std::make_unique<TFillForm>(*Ctx, Main.get());
        Ctx->FillForm = Fill.get();
        About = std::make_unique<TAboutBox>(*Ctx, Main.get());
        Ctx->AboutBox = About.get();
        Anketa = std::make_unique<TAnketaForm>(*Ctx, Main.get());
        Ctx->AnketaForm = Anketa.get();
        // The history with its longest texts.
        const qint64 At = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)).toMSecsSinceEpoch();
        History = std::make_unique<THistoryForm>(
            QList<TOperationInfo>{
                {3, "undo", "melvarin-cli", At, 10000, TOperationState::Done, 2, "rename", 0, true},
                {2, "rename", "melvarin", At, 10000, TOperationState::Interrupted, 0, {}, 3, false},
                {1, "delete", "melvarin", At, 1, TOperationState::Done, 0, {}, 0, false}},
            Main.get());

        // The rename template with every field, so the example name is long.
        Ctx->Settings.RenameFileFormat = QStringLiteral("%7. %2 - %1 (%3, %4)");
        Main->RenPanel->FileFormatEdit->setText(Ctx->Settings.RenameFileFormat);
        Main->show();
        Main->FormActivate();
        Main->Browser->FillFileList(Music.path(), kLongName);
        Main->Browser->WaitForFill();
        Main->ShowInfoClick();
        Main->FormatEditsChange();
        Main->hide();
    }
    ~TWindows() {
        // The dialogs go before the window that owns them.
        History.reset();
        Anketa.reset();
        About.reset();
        Fill.reset();
        Settings.reset();
        Main.reset();
    }
};

// One row: how to bring a window into the state to check, the window, and the
// controls that lie over each other by design.
struct TWindowCase {
    const char* Name;
    std::function<QWidget*(TWindows&)> Arrange;
    TextFit::TOverlaps Overlaps = {};
};

const TextFit::TOverlaps kMainOverlaps = {
    // The check box lies over the tag panel's top edge.
    {QStringLiteral("ID3Check"), QStringLiteral("TagPanel")},
};
// The file's name takes the heading's place in the template mode.
const TextFit::TOverlaps kFillOverlaps = {
    {QStringLiteral("FileExLabel"), QStringLiteral("Label1")},
};

QWidget* SettingsPage(TWindows& W, int Outer, int Inner) {
    W.Settings->PageControl1->setCurrentIndex(Outer);
    W.Settings->PageControl2->setCurrentIndex(Inner);
    return W.Settings.get();
}

const QList<TWindowCase>& Windows() {
    static const QList<TWindowCase> Cases = {
        {"main window",
         [](TWindows& W) -> QWidget* {
             W.Main->RenPanel->TrackFormatEdit->setVisible(true);
             return W.Main.get();
         },
         kMainOverlaps},
        {"main window, nothing selected",
         [](TWindows& W) -> QWidget* {
             W.Main->Browser->FileLB()->clearSelection();
             W.Main->ShowInfoClick();
             return W.Main.get();
         },
         kMainOverlaps},
        {"main window, each ID3v2 line",
         [](TWindows& W) -> QWidget* {
             // The longest of the line's texts.
             QString Longest;
             for (TId3v2State State :
                  {TId3v2State::Absent, TId3v2State::Unreadable, TId3v2State::Present}) {
                 TId3v2Info Info;
                 Info.State = State;
                 for (bool Agrees : {false, true}) {
                     const QString Text = TTagPanel::Id3v2Text(Info, Agrees);
                     Longest = Text.size() > Longest.size() ? Text : Longest;
                 }
             }
             W.Main->findChild<QLabel*>(QStringLiteral("Id3v2Label"))->setText(Longest);
             return W.Main.get();
         },
         kMainOverlaps},
        {"main window, every column of the file list",
         [](TWindows& W) -> QWidget* {
             // Every column at its default width, sorted by the one with the
             // longest heading, which then carries the sort mark as well.
             TFileBrowser* Browser = W.Main->Browser;
             int Longest = lcName;
             for (int Column = lcTitle; Column < lcCount; ++Column) {
                 Browser->SetColumnShown(Column, true);
                 const QFontMetrics M = Browser->FileLB()->Header()->fontMetrics();
                 if (M.horizontalAdvance(ColumnTitle(Column)) >
                     M.horizontalAdvance(ColumnTitle(Longest))) {
                     Longest = Column;
                 }
             }
             Browser->SortBy(Longest, Qt::AscendingOrder);
             return W.Main.get();
         },
         kMainOverlaps},
        {"settings, interface", [](TWindows& W) { return SettingsPage(W, 0, 0); }},
        {"settings, formatting", [](TWindows& W) { return SettingsPage(W, 1, 0); }},
        {"settings, options", [](TWindows& W) { return SettingsPage(W, 1, 1); }},
        {"fill dialog",
         [](TWindows& W) -> QWidget* {
             W.Fill->ByTemplateCheck->setChecked(false);
             W.Fill->TrackNumCheck->setCheckState(Qt::Checked);  // shows "Автонумерация"
             return W.Fill.get();
         },
         kFillOverlaps},
        {"fill dialog, template mode",
         [](TWindows& W) -> QWidget* {
             W.Fill->FileExLabel->setText(kLongName);
             W.Fill->ByTemplateCheck->setChecked(true);
             return W.Fill.get();
         },
         kFillOverlaps},
        {"about box", [](TWindows& W) -> QWidget* { return W.About.get(); }},
        {"questionnaire", [](TWindows& W) -> QWidget* { return W.Anketa.get(); }},
        {"journal of changes", [](TWindows& W) -> QWidget* { return W.History.get(); }},
    };
    return Cases;
}

// One message or input box as the prompts show it.
struct TPromptCase {
    const char* Name;
    std::function<void(IPrompts&)> Ask;
};

const QList<TPromptCase>& Prompts() {
    static const QList<TPromptCase> Cases = {
        {"information",
         [](IPrompts& P) {
             P.Information(QStringLiteral("Файл \"") + kLongName +
                           QStringLiteral("\" не имеет тега.\rПеред тем как переименовывать "
                                          "файл, заполните тег информацией."));
         }},
        {"question with four buttons",
         [](IPrompts& P) {
             P.Confirmation(QStringLiteral("Удалить файл ") + kLongName + QStringLiteral("?"),
                            IPrompts::Yes | IPrompts::No | IPrompts::Cancel | IPrompts::YesToAll);
         }},
        {"abort, retry, ignore",
         [](IPrompts& P) {
             P.Confirmation(QStringLiteral("Файл ") + kLongName + QStringLiteral(" недоступен"),
                            IPrompts::Abort | IPrompts::Retry | IPrompts::Ignore);
         }},
        {"warning",
         [](IPrompts& P) { P.Warning(QStringLiteral("Выйти?"), IPrompts::Yes | IPrompts::No); }},
        {"error", [](IPrompts& P) { P.Error(QStringLiteral("Неизвестная ошибка")); }},
        // The shortest text of all: the box is no wider than its title needs.
        {"done", [](IPrompts& P) { P.Information(QStringLiteral("Выполнено")); }},
        {"input box",
         [](IPrompts& P) {
             QString Name = kLongName;
             P.InputBox(QStringLiteral("Переименование"),
                        QStringLiteral("\"") + kLongName + QStringLiteral("\" переименовать в"),
                        Name);
         }},
        {"system information", [](IPrompts& P) { P.Information(SysInfo::AboutText()); }},
    };
    return Cases;
}

// Each fault on a line of its own (a failure message would be cut short).
QByteArray Report(const QStringList& Faults) {
    for (const QString& F : Faults) {
        qInfo().noquote() << "  " << F;
    }
    return QByteArray::number(Faults.size()) + " faults, listed above";
}

}  // namespace

class TTextFitTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void windows_data();
    void windows();
    void prompts_data();
    void prompts();

  private:
    std::unique_ptr<TWindows> W;
};

void TTextFitTest::initTestCase() {
    // The fonts are those of a Debian desktop: what the offscreen platform
    // measures is what an X server shows.
    const QString Family = QFontInfo(ProgramFont()).family();
    QVERIFY2(Family == QStringLiteral("DejaVu Sans"),
             qPrintable(QStringLiteral("the program's font is ") + Family +
                        QStringLiteral(", not DejaVu Sans (fonts-dejavu-core)")));
    // The text is as large in pixels as the setting asks.
    const QScreen* Screen = QGuiApplication::primaryScreen();
    const int Pixels = QFontInfo(ProgramFont()).pixelSize();
    QCOMPARE(Pixels, qRound(ProgramFont().pointSize() * Screen->logicalDotsPerInch() / 72.0));
    qInfo("font: %s %d pt, %d pixels at %g dots per inch, scale %g", qPrintable(Family),
          ProgramFont().pointSize(), Pixels, Screen->logicalDotsPerInch(),
          Screen->devicePixelRatio());
    W = std::make_unique<TWindows>();
}

void TTextFitTest::windows_data() {
    QTest::addColumn<int>("Index");
    for (int i = 0; i < Windows().size(); ++i) {
        QTest::newRow(Windows()[i].Name) << i;
    }
}

void TTextFitTest::windows() {
    QFETCH(int, Index);
    const TWindowCase& Case = Windows()[Index];
    QWidget* Window = Case.Arrange(*W);
    Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(Window));
    QApplication::processEvents();
    const QStringList Faults = TextFit::Check(Window, Case.Overlaps) + TextFit::CheckLists(Window) +
                               TextFit::CheckTitle(Window) + TextFit::CheckContrast(Window) +
                               TextFit::CheckHeaders(Window);
    Window->hide();
    QVERIFY2(Faults.isEmpty(), Report(Faults).constData());
}

void TTextFitTest::prompts_data() {
    QTest::addColumn<int>("Index");
    for (int i = 0; i < Prompts().size(); ++i) {
        QTest::newRow(Prompts()[i].Name) << i;
    }
}

void TTextFitTest::prompts() {
    QFETCH(int, Index);
    TMessagePrompts Real;
    QStringList Faults;
    bool Seen = false;
    ModalBox::Next([&](QWidget* Box) {
        Seen = true;
        Faults = TextFit::Check(Box) + TextFit::CheckTitle(Box);
        qobject_cast<QDialog*>(Box)->done(0);
    });
    Prompts()[Index].Ask(Real);
    QVERIFY(Seen);
    QVERIFY2(Faults.isEmpty(), Report(Faults).constData());
}

int main(int argc, char** argv) {
    if (const int Points = qEnvironmentVariableIntValue("MELVARIN_TEST_FONT_SIZE"); Points > 0) {
        SetProgramFontSize(Points);
    }
    TMelvarinApplication App(argc, argv);
    TTextFitTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_textfit.moc"
