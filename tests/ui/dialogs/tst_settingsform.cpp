// The settings dialog: the page opened by Ctrl+O / Ctrl+P and the menu, the
// controls filled at every showing with the handlers keeping the two rules,
// the four boxes that act at once, every way of closing taking the values
// over, the rename group's edits, and the replacement-list memos.
#include "cp1251.h"
#include "dialogs/settingsform.h"
#include "fakeprompts.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "testutil.h"
#include "window/mainform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

// Drives the settings dialog with real widgets and compares the settings, lists and host calls it
// leaves behind. A test builds its objects with one of two helpers: CreateAlone gives the dialog a
// host that only logs into Calls, CreateWithMainForm wires it to a real main window. The usual
// path is to put values into the context, Show() so the dialog reads them, work the controls,
// Close() so it writes them back, then check the context, the log or the files. Values set after
// Show() are not what the controls were filled from, so the order matters. Modal runs block, so
// their steps are queued on a timer beforehand.
class TSettingsFormTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void pageOpened_data();
    void pageOpened();
    void innerPageKept();
    void layout();
    void formShowFillsTheControls();
    void handlersRunOnlyForChangedBoxes();
    void caseType4RoundTrip();
    void caseOptions_data();
    void caseOptions();
    void immediateBoxes();
    void blendingAndMenuActOnTheMainWindowAtOnce();
    void closingTakesTheValuesOver_data();
    void closingTakesTheValuesOver();
    void bothEditsChangedThenClosed();
    void memoLines_data();
    void memoLines();
    void clearedMemosWriteEmptyLists();
    void typedListsReplaceALoneListFile();
    void untouchedListsKeepEveryCharacter_data();
    void untouchedListsKeepEveryCharacter();
    void editedListKeepsNoBreakSpaces();
    void exampleFollowsAtClose();
    void id3v2SettingReachesTheTagStore();

  private:
    // Stand in for the two directories the store is given, so no test reads or writes the user's
    // own settings. A new pair is made for each test function and data row.
    std::unique_ptr<QTemporaryDir> ConfigDir, ProgDir;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TFakePrompts> Prompts;
    // Built on Store and Prompts, so both have to exist before it and outlive it.
    std::unique_ptr<TAppContext> Ctx;
    std::unique_ptr<TMainForm> Main;
    std::unique_ptr<TSettingsForm> Form;
    QStringList Calls;  // what the dialog asked of the main window

    // The dialog alone, with a host that records its calls.
    void CreateAlone() {
        // The settings and lists are loaded before the form is made, so a list file that a test
        // wants read has to be on disk before this call.
        Store = std::make_unique<TSettingsStore>(ConfigDir->path(), ProgDir->path());
        Ctx = std::make_unique<TAppContext>(*Store, *Prompts);
        Store->LoadSettings(Ctx->Settings, Ctx->ReplFrom, Ctx->ReplTo);
        Form = std::make_unique<TSettingsForm>(*Ctx);
        TSettingsHost Host;
        Host.ShowMainMenu = [this](bool On) { Calls << QStringLiteral("ShowMainMenu %1").arg(On); };
        Host.SetBlending = [this](bool On) { Calls << QStringLiteral("SetBlending %1").arg(On); };
        Host.AppEvntsActivate = [this] { Calls << QStringLiteral("AppEvntsActivate"); };
        Host.SetSquareVisible = [this](bool On) { Calls << QStringLiteral("Square %1").arg(On); };
        // The two-argument arg() fills both places in one pass, so a template that itself contains
        // %1 is logged untouched: "%1" and "00" give "Formats %1 00". Two chained arg() calls
        // would put the 00 into the template's own %1.
        Host.SetRenameFormats = [this](const QString& T, const QString& F) {
            Calls << QStringLiteral("Formats %1 %2").arg(T, F);
        };
        Form->SetHost(Host);
    }
    // The main window and the dialog as the program makes them.
    void CreateWithMainForm() {
        // Ctx->MainForm is set before the dialog is made, and the dialog gets the window in its
        // constructor, so this order cannot be swapped. No recording host is installed here, so
        // Calls stays empty and tests look at the window itself.
        Store = std::make_unique<TSettingsStore>(ConfigDir->path(), ProgDir->path());
        Ctx = std::make_unique<TAppContext>(*Store, *Prompts);
        Ctx->GenreDir = QStringLiteral(MELVARIN_TEST_DATA "/../../data");
        Main = std::make_unique<TMainForm>(*Ctx);
        Ctx->MainForm = Main.get();
        Form = std::make_unique<TSettingsForm>(*Ctx, Main.get());
        Ctx->SettingsForm = Form.get();
    }
    void Show() {
        // Cleared before the showing, so the log holds what filling the controls triggers plus all
        // that follows, but nothing from an earlier showing.
        Calls.clear();
        Form->show();
        // A failed QVERIFY returns from this helper only; the test is marked as failed but its
        // body runs on.
        QVERIFY(Form->isVisible());
    }
    void Close() {
        Form->SpeedButton1->click();
        QVERIFY(!Form->isVisible());
    }
};

// Qt Test runs this before every test function and every data row. The application keeps a plain
// pointer to the fake prompts, while the fixture owns them.
void TSettingsFormTest::init() {
    ConfigDir = std::make_unique<QTemporaryDir>();
    ProgDir = std::make_unique<QTemporaryDir>();
    Prompts = std::make_unique<TFakePrompts>();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(Prompts.get());
    Calls.clear();
}

// Takes things down against the order of construction: the dialog goes before the main window it
// was given, and both before the context and the store. The application's pointer to the prompts
// is cleared before they are deleted, so it never dangles.
void TSettingsFormTest::cleanup() {
    Form.reset();
    Main.reset();
    Ctx.reset();
    Store.reset();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(nullptr);
    Prompts.reset();
}

// Page is the index in the outer tab control, 0 for the interface and 1 for renaming. How is
// matched against literals in the test body, where an unknown word falls through to the
// mmInterface branch.
void TSettingsFormTest::pageOpened_data() {
    QTest::addColumn<QString>("How");
    QTest::addColumn<int>("Page");
    QTest::newRow("Ctrl+O") << QStringLiteral("Ctrl+O") << 1;
    QTest::newRow("Ctrl+P") << QStringLiteral("Ctrl+P") << 0;
    QTest::newRow("Ctrl+Щ (O under the Russian layout)") << QStringLiteral("Ctrl+Cyrillic O") << 1;
    QTest::newRow("menu Переименование") << QStringLiteral("mmRename") << 1;
    QTest::newRow("menu Интерфейс") << QStringLiteral("mmInterface") << 0;
}

void TSettingsFormTest::pageOpened() {
    QFETCH(QString, How);
    QFETCH(int, Page);
    CreateWithMainForm();
    // Open the other page first, so the page must change.
    Form->PageControl1->setCurrentIndex(1 - Page);
    Main->ShowMainMenu(false);  // the keys work without the menu bar too

    int Seen = -1;
    bool Modal = false;
    // The key or menu call further down does not return while the modal dialog is open, so the
    // look at the dialog has to be queued first. It runs inside the dialog's own event loop,
    // stores its findings and closes the dialog, which lets the blocked call return.
    QTimer::singleShot(0, this, [&] {
        Seen = Form->PageControl1->currentIndex();
        Modal = Form->isVisible() && QApplication::activeModalWidget() == Form.get();
        Form->close();
    });
    QTimer Guard;  // never hang on a dialog left open
    connect(&Guard, &QTimer::timeout, Form.get(), &QDialog::reject);
    Guard.start(10000);

    // Focus in an ordinary edit is the hard case: the edit gets the key first, and the shortcut
    // still has to open the dialog.
    QWidget* Edit = Main->TagArea->SongEdt;
    if (How == QLatin1String("Ctrl+O")) {
        QTest::keyClick(Edit, Qt::Key_O, Qt::ControlModifier);
    } else if (How == QLatin1String("Ctrl+P")) {
        QTest::keyClick(Edit, Qt::Key_P, Qt::ControlModifier);
    } else if (How == QLatin1String("Ctrl+Cyrillic O")) {
        // The key code is that of the Cyrillic letter, so a comparison with Qt::Key_O cannot
        // match. What still identifies the shortcut is the text: control character 0x0F is 15, and
        // O is the 15th Latin letter.
        QKeyEvent Press(QEvent::KeyPress, 0x0429, Qt::ControlModifier, QStringLiteral("\x0f"));
        QApplication::sendEvent(Edit, &Press);
    } else if (How == QLatin1String("mmRename")) {
        Main->Menu.mmRename->trigger();
    } else {
        Main->Menu.mmInterface->trigger();
    }
    // Seen is still -1 if the dialog never opened, so this also fails when the key or menu item
    // did nothing.
    QCOMPARE(Seen, Page);
    QVERIFY(Modal);
    QCOMPARE(Form->PageControl1->tabText(Page),
             Page == 0 ? QStringLiteral("Интерфейс") : QStringLiteral("Переименование"));
}

// Execute picks the outer page, but the inner tab of the rename page must stay where the user left
// it, across a close and a new modal run.
void TSettingsFormTest::innerPageKept() {
    CreateAlone();
    Show();
    Form->PageControl2->setCurrentIndex(1);
    Close();
    // Queued before Execute because Execute blocks until the dialog is closed.
    QTimer::singleShot(0, this, [this] { Form->close(); });
    Form->Execute(1);
    QCOMPARE(Form->PageControl2->currentIndex(), 1);
    QCOMPARE(Form->PageControl2->currentWidget(), Form->TabSheet4);
}

// Pins sizes and positions in pixels, so a change to fonts, margins or the style shows up here
// first.
void TSettingsFormTest::layout() {
    CreateAlone();
    Show();
    QCOMPARE(Form->windowTitle(), QStringLiteral("Настройки"));
    QCOMPARE(Form->height(), 259);
    QVERIFY(Form->width() >= 264);
    QCOMPARE(Form->minimumSize(), Form->maximumSize());  // not resizable
    // "Закрыть" at the bottom right corner.
    QCOMPARE(Form->SpeedButton1->text(), QStringLiteral("Закрыть"));
    // bottomRight() is the last pixel inside the rectangle. In a form 259 high the last row is
    // 258, so 257 leaves one free row under the button, and width - 2 leaves one free column
    // beside it.
    QCOMPARE(Form->SpeedButton1->geometry().bottomRight(), QPoint(Form->width() - 2, 257));
    QCOMPARE(Form->PageControl2->tabPosition(), QTabWidget::East);
    QCOMPARE(Form->PageControl2->tabText(0), QStringLiteral("Форматирование"));
    QCOMPARE(Form->PageControl2->tabText(1), QStringLiteral("Опции"));
    QVERIFY(!Form->SquareViewCheck->isVisibleTo(Form.get()));
    QCOMPARE(Form->SquareViewCheck->text(), QStringLiteral("Включить квадрат"));
    QCOMPARE(Form->TrackFormatEdit->maxLength(), 3);
    // Password echo is used with a zero as the mask character, so the edit shows as many zeros as
    // characters were typed: "ab" is shown as "00".
    QCOMPARE(Form->TrackFormatEdit->echoMode(), QLineEdit::Password);
    Form->TrackFormatEdit->setText(QStringLiteral("ab"));
    QCOMPARE(Form->TrackFormatEdit->displayText(), QStringLiteral("00"));
    // With GRAB set in the environment, the rename page is also saved as a picture for checking by
    // eye. processEvents lets the page change take effect before the picture is taken.
    if (qEnvironmentVariableIsSet("GRAB")) {
        Form->PageControl1->setCurrentIndex(1);
        Form->PageControl2->setCurrentIndex(0);
        QApplication::processEvents();
        Form->grab().save(QStringLiteral("/tmp/settingsui_2.png"));
    }
    // The controls of each page stay inside it.
    for (QWidget* Page : {Form->TabSheet1, Form->TabSheet3, Form->TabSheet4}) {
        // geometry() is relative to the direct parent, so only direct children can be compared
        // with the page's own rectangle; deeper widgets would be measured in other coordinates.
        for (QWidget* W : Page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (W->isVisibleTo(Form.get())) {
                QVERIFY2(Page->rect().contains(W->geometry()),
                         qPrintable(W->objectName() + QStringLiteral(" %1 %2 %3 %4 in %5x%6")
                                                          .arg(W->x())
                                                          .arg(W->y())
                                                          .arg(W->width())
                                                          .arg(W->height())
                                                          .arg(Page->width())
                                                          .arg(Page->height())));
            }
        }
    }
    Close();
}

// Gives the settings values that the controls can be told apart by, checks them control by
// control, then closes without an edit to show that reading and writing back are exact inverses.
void TSettingsFormTest::formShowFillsTheControls() {
    CreateAlone();
    // A reference to the live settings: assignments before Show() are what the dialog reads, and
    // after Close() the same name sees what it wrote.
    TAppSettings& S = Ctx->Settings;
    S.IsNeedConfirmExit = true;
    S.IsShowSquare = true;
    S.IsNeedConfirmRename = false;
    S.AutoFocus.Set(afPlayer, true);
    S.RenameFileFormat = QStringLiteral("%2 - %1");
    S.TrackNumFormat = QStringLiteral("000");
    S.IsCanEditName = true;
    S.WhatIsCaseType = 1;
    S.AutoNextFile = false;
    S.MainMenu = false;
    S.CapAfter = QStringLiteral("_(");
    S.Blending = false;
    // An empty entry in the middle and an entry of a single blank are the ones easily lost. The
    // first list becomes the text "&", an empty line, and a line holding one blank, with no line
    // break after the last entry.
    Ctx->ReplFrom = {QStringLiteral("&"), QString(), QStringLiteral(" ")};
    Ctx->ReplTo = {QStringLiteral("and"), QStringLiteral("x"), QStringLiteral("_")};
    Show();
    QVERIFY(Form->NeedConfirmCheck->isChecked());
    QVERIFY(Form->SquareViewCheck->isChecked());
    QVERIFY(!Form->RenameCheck->isChecked());
    QVERIFY(!Form->afExplorerCheck->isChecked());
    QVERIFY(Form->afPlayerCheck->isChecked());
    QVERIFY(!Form->afInfoCheck->isChecked());
    QCOMPARE(Form->FileFormatEdit->text(), QStringLiteral("%2 - %1"));
    QCOMPARE(Form->TrackFormatEdit->text(), QStringLiteral("000"));
    QVERIFY(Form->NameEditionCheck->isChecked());
    QVERIFY(Form->CaseCheck->isChecked());
    QCOMPARE(Form->RadioCaseIndex(), 1);
    // The capital-after group belongs to option 2 alone, so option 1 hides it. isHidden() reads
    // the widget's own flag, so the answer does not depend on which tab page is in front.
    QVERIFY(Form->CapitalAfterGroup->isHidden());
    QVERIFY(!Form->AutoNextFileCheck->isChecked());
    QVERIFY(!Form->MainMenuCheck->isChecked());
    QCOMPARE(Form->ReplFromMemo->toPlainText(), QStringLiteral("&\n\n "));
    QCOMPARE(Form->ReplToMemo->toPlainText(), QStringLiteral("and\nx\n_"));
    QCOMPARE(Form->CapAfterEdit->text(), QStringLiteral("_("));
    QVERIFY(!Form->BlendingCheck->isChecked());
    // Closing unchanged keeps every setting and both lists.
    const TAppSettings Before = S;
    // Copies, not references, since closing may assign to the originals.
    const QStringList From = Ctx->ReplFrom, To = Ctx->ReplTo;
    Close();
    QVERIFY(S == Before);
    QCOMPARE(Ctx->ReplFrom, From);
    QCOMPARE(Ctx->ReplTo, To);
}

// Rests on check boxes reporting a change only when their state really changes. Filling a box with
// the value it already has is silent, so only differing settings reach the host.
void TSettingsFormTest::handlersRunOnlyForChangedBoxes() {
    CreateAlone();
    // The boxes start at the defaults: an unchanged first showing calls nothing
    // on the main window.
    Show();
    QCOMPARE(Calls, QStringList());
    Close();
    // A box that FormShow changes runs its handler, which writes back the value just read.
    Ctx->Settings.Blending = false;
    Ctx->Settings.MainMenu = false;
    Ctx->Settings.IsShowSquare = true;
    Show();
    // The log also fixes the order in which the boxes are filled: square, menu, fading. Switching
    // fading off brings no AppEvntsActivate; that call comes only with switching it on, as
    // immediateBoxes shows.
    QCOMPARE(Calls, (QStringList{QStringLiteral("Square 1"), QStringLiteral("ShowMainMenu 0"),
                                 QStringLiteral("SetBlending 0")}));
    QVERIFY(!Ctx->Settings.Blending);
    QVERIFY(!Ctx->Settings.MainMenu);
    QVERIFY(Ctx->Settings.IsShowSquare);
    Close();
    // Closing touches only the rename group's edits.
    QCOMPARE(Calls.last(), QStringLiteral("Formats %1 00"));
}

// Stored value 4 means that the case change is off. It names no radio option, so the dialog leaves
// the previously selected one in place, greyed out, and must still write 4 back rather than that
// option.
void TSettingsFormTest::caseType4RoundTrip() {
    CreateAlone();
    // This first showing only serves to select option 1, so the showing with 4 has an earlier
    // choice to keep.
    Ctx->Settings.WhatIsCaseType = 1;
    Show();
    Close();
    Ctx->Settings.WhatIsCaseType = 4;
    Show();
    QVERIFY(!Form->CaseCheck->isChecked());
    QVERIFY(!Form->RadioCase->isEnabled());
    QCOMPARE(Form->RadioCaseIndex(), 1);  // the option selected before
    QVERIFY(Form->CapitalAfterGroup->isHidden());
    Close();
    QCOMPARE(Ctx->Settings.WhatIsCaseType, quint8(4));
    // And from 4 with option 2 kept: the group shows although the case is off.
    Ctx->Settings.WhatIsCaseType = 2;
    Show();
    Close();
    Ctx->Settings.WhatIsCaseType = 4;
    Show();
    QCOMPARE(Form->RadioCaseIndex(), 2);
    // The group's visibility follows the selected option and not the check box, so option 2 keeps
    // it visible even while the radio group is disabled.
    QVERIFY(!Form->CapitalAfterGroup->isHidden());
    QVERIFY(!Form->RadioCase->isEnabled());
    Close();
    QCOMPARE(Ctx->Settings.WhatIsCaseType, quint8(4));
}

// The outcome is the selected option while the case box is checked, and 4 once it is unchecked.
// Rows with an option to click all leave the box checked, because a disabled radio button ignores
// click().
void TSettingsFormTest::caseOptions_data() {
    QTest::addColumn<int>("Stored");
    QTest::addColumn<bool>("CaseOn");  // CaseCheck as the user leaves it
    QTest::addColumn<int>("Option");   // the option the user clicks (-1: none)
    QTest::addColumn<bool>("GroupVisible");
    QTest::addColumn<int>("Result");
    // Starts with the box off. The test checks it, which enables the options, then picks 0, so the
    // stored 4 becomes 0.
    QTest::newRow("4, case checked, option 0") << 4 << true << 0 << false << 0;
    QTest::newRow("2, option 0") << 2 << true << 0 << false << 0;
    QTest::newRow("0, option 2") << 0 << true << 2 << true << 2;
    QTest::newRow("3, option 1") << 3 << true << 1 << false << 1;
    QTest::newRow("2 kept") << 2 << true << -1 << true << 2;
    // A stored value beyond the known ones is shown as option 3, and closing then stores 3: the
    // value is normalised even without an edit.
    QTest::newRow("stored 7 shows option 3") << 7 << true << -1 << false << 3;
    QTest::newRow("1, case unchecked") << 1 << false << -1 << false << 4;
    // Unchecking the box does not unselect option 2, so the group stays visible while the stored
    // result becomes 4.
    QTest::newRow("2, case unchecked") << 2 << false << -1 << true << 4;
}

void TSettingsFormTest::caseOptions() {
    QFETCH(int, Stored);
    QFETCH(bool, CaseOn);
    QFETCH(int, Option);
    QFETCH(bool, GroupVisible);
    QFETCH(int, Result);
    CreateAlone();
    Ctx->Settings.WhatIsCaseType = quint8(Stored);
    Show();
    Form->PageControl1->setCurrentIndex(1);
    Form->PageControl2->setCurrentIndex(1);
    // click() toggles, so it is sent only if the box differs from the wanted state; a box filled
    // correctly from the stored value needs no click.
    if (Form->CaseCheck->isChecked() != CaseOn) {
        Form->CaseCheck->click();
    }
    QCOMPARE(Form->RadioCase->isEnabled(), CaseOn);
    if (Option >= 0) {
        Form->RadioCaseItem[Option]->click();
    }
    QCOMPARE(!Form->CapitalAfterGroup->isHidden(), GroupVisible);
    Close();
    QCOMPARE(int(Ctx->Settings.WhatIsCaseType), Result);
}

// These boxes write their setting in the click handler, so the values are checked before the
// dialog is closed. All but the square start checked, hence the first click on them switches off.
void TSettingsFormTest::immediateBoxes() {
    CreateAlone();
    Show();
    Form->AutoNextFileCheck->click();
    QVERIFY(!Ctx->Settings.AutoNextFile);
    Form->MainMenuCheck->click();
    QVERIFY(!Ctx->Settings.MainMenu);
    Form->BlendingCheck->click();
    QVERIFY(!Ctx->Settings.Blending);
    Form->BlendingCheck->click();
    QVERIFY(Ctx->Settings.Blending);
    Form->SquareViewCheck->setChecked(true);  // unreachable by the user; its handler works
    QVERIFY(Ctx->Settings.IsShowSquare);
    // AutoNextFile leaves no entry, as it changes a setting without asking anything of the main
    // window. Switching fading back on makes two calls, first SetBlending and then
    // AppEvntsActivate.
    QCOMPARE(Calls, (QStringList{QStringLiteral("ShowMainMenu 0"), QStringLiteral("SetBlending 0"),
                                 QStringLiteral("SetBlending 1"),
                                 QStringLiteral("AppEvntsActivate"), QStringLiteral("Square 1")}));
    // FormClose leaves these four alone, even when they changed meanwhile elsewhere.
    Ctx->Settings.AutoNextFile = true;
    // Both settings now contradict their boxes: the AutoNextFile box is off while its setting is
    // on, and the fading box is on while its setting is off. If closing copied the boxes, the
    // checks below would find the opposite values.
    Ctx->Settings.Blending = false;
    Close();
    QVERIFY(Ctx->Settings.AutoNextFile);
    QVERIFY(!Ctx->Settings.Blending);
    QVERIFY(!Ctx->Settings.MainMenu);
    QVERIFY(Ctx->Settings.IsShowSquare);
}

// The same boxes as in immediateBoxes, but against the real window, to see that the calls have
// their effect while the dialog is still open.
void TSettingsFormTest::blendingAndMenuActOnTheMainWindowAtOnce() {
    CreateWithMainForm();
    QVERIFY(Main->AlphaBlend);  // fading on by default: nearly transparent until activated
    Show();
    Form->BlendingCheck->click();
    QVERIFY(!Main->AlphaBlend);
    QCOMPARE(Main->AlphaBlendValue, 255);
    QCOMPARE(Main->windowOpacity(), 1.0);
    Form->MainMenuCheck->click();
    // isVisibleTo asks whether the bar would be seen if the main window were, so the answer does
    // not depend on the window being on screen.
    QVERIFY(!Main->Menu.Bar->isVisibleTo(Main.get()));
    QVERIFY(Form->isVisible());  // before the dialog closes
    // Fading on again: the window fades back in at once (25 steps) and ends opaque.
    Main->FadeSteps = 0;
    Form->BlendingCheck->click();
    // The counter was reset just before the click, and no event loop is run in between by the
    // test, so the whole fade has to finish inside the click handler.
    QCOMPARE(Main->FadeSteps, 25);
    QVERIFY(!Main->AlphaBlend);
    QVERIFY(!Main->Fading);
    Form->MainMenuCheck->click();
    QVERIFY(Main->Menu.Bar->isVisibleTo(Main.get()));
    Close();
    QVERIFY(Ctx->Settings.Blending);
    QVERIFY(Ctx->Settings.MainMenu);
}

// Each row is another way out of the dialog. All of them must store the edits; there is no way of
// closing that discards them.
void TSettingsFormTest::closingTakesTheValuesOver_data() {
    QTest::addColumn<QString>("How");
    QTest::newRow("Закрыть") << QStringLiteral("button");
    QTest::newRow("title bar close") << QStringLiteral("close");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("modal, title bar close") << QStringLiteral("modal");
}

void TSettingsFormTest::closingTakesTheValuesOver() {
    QFETCH(QString, How);
    CreateAlone();
    // Shared by all rows and relative to the defaults: click() flips a box, so the expected values
    // further down are the opposites of what a fresh settings object holds.
    auto Edit = [this] {
        Form->NeedConfirmCheck->click();
        Form->afInfoCheck->click();
        Form->RenameCheck->click();
        Form->NameEditionCheck->click();
        Form->CapAfterEdit->setText(QStringLiteral("-"));
        Form->FileFormatEdit->setText(QStringLiteral("%3"));
        Form->ReplFromMemo->setPlainText(QStringLiteral("a\nb"));
        // The break after the last line ends that line and does not start another, so this reads
        // as two entries, c and d.
        Form->ReplToMemo->setPlainText(QStringLiteral("c\nd\n"));
    };
    if (How == QLatin1String("modal")) {
        // Execute blocks, so the edits and the close are queued and run inside its loop. The close
        // event is sent straight to the form instead of going through close().
        QTimer::singleShot(0, this, [&] {
            Edit();
            QCloseEvent E;
            QApplication::sendEvent(Form.get(), &E);
        });
        Form->Execute(0);
    } else {
        Show();
        Edit();
        if (How == QLatin1String("button")) {
            Form->SpeedButton1->click();
        } else if (How == QLatin1String("close")) {
            Form->close();
        } else {
            // The key goes to a child edit, as it would for a user who is typing; the edit does
            // not use Escape, so the event travels up to the dialog.
            QTest::keyClick(Form->CapAfterEdit, Qt::Key_Escape);
        }
    }
    QVERIFY(!Form->isVisible());
    const TAppSettings& S = Ctx->Settings;
    QVERIFY(S.IsNeedConfirmExit);
    QVERIFY(S.AutoFocus.Has(afInfo));
    QVERIFY(!S.AutoFocus.Has(afExplorer));
    QVERIFY(!S.IsNeedConfirmRename);
    QVERIFY(S.IsCanEditName);
    QCOMPARE(S.CapAfter, QStringLiteral("-"));
    QCOMPARE(S.RenameFileFormat, QStringLiteral("%3"));
    QCOMPARE(Ctx->ReplFrom, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(Ctx->ReplTo, (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    // Exactly one call is wanted. None would leave the rename group behind, and two would mean
    // that one closing took the values over twice.
    QCOMPARE(Calls.count(QStringLiteral("Formats %3 00")), 1);
}

// The rename group has its own pair of edits for the same two settings. Changing both at once
// shows that passing on one value does not bring back the old text of the other.
void TSettingsFormTest::bothEditsChangedThenClosed() {
    CreateWithMainForm();
    Show();
    Form->FileFormatEdit->setText(QStringLiteral("%2 - %1"));
    Form->TrackFormatEdit->setText(QStringLiteral("000"));
    Close();
    QCOMPARE(Ctx->Settings.RenameFileFormat, QStringLiteral("%2 - %1"));
    QCOMPARE(Ctx->Settings.TrackNumFormat, QStringLiteral("000"));
    QCOMPARE(Main->RenPanel->FileFormatEdit->text(), QStringLiteral("%2 - %1"));
    QCOMPARE(Main->RenPanel->TrackFormatEdit->text(), QStringLiteral("000"));
    // The track-number edit is hidden because the template has no %7, yet its text was updated, so
    // it is right when a later template reveals it.
    QVERIFY(!Main->RenPanel->TrackFormatEdit->isVisibleTo(Main.get()));

    // A template with %7 shows the track-number edit in the rename group.
    Show();
    Form->FileFormatEdit->setText(QStringLiteral("%7. %1"));
    Form->TrackFormatEdit->setText(QStringLiteral("0"));
    Close();
    QCOMPARE(Ctx->Settings.RenameFileFormat, QStringLiteral("%7. %1"));
    QCOMPARE(Ctx->Settings.TrackNumFormat, QStringLiteral("0"));
    QVERIFY(Main->RenPanel->TrackFormatEdit->isVisibleTo(Main.get()));
    QCOMPARE(Main->RenPanel->TrackFormatEdit->text(), QStringLiteral("0"));
}

// A line break ends a line rather than separating two, so one final break adds nothing: "a" and
// "a" with a break both give one entry. A lone break gives one empty entry, while the empty text
// gives no entries at all.
void TSettingsFormTest::memoLines_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QStringList>("Lines");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one") << QStringLiteral("a") << QStringList{QStringLiteral("a")};
    QTest::newRow("final line break") << QStringLiteral("a\n") << QStringList{QStringLiteral("a")};
    QTest::newRow("empty line in the middle")
        << QStringLiteral("a\n\nb")
        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("one empty line") << QStringLiteral("\n") << QStringList{QString()};
    QTest::newRow("two line breaks at the end")
        << QStringLiteral("a\n\n") << QStringList{QStringLiteral("a"), QString()};
    QTest::newRow("blanks kept") << QStringLiteral(" \n\t")
                                 << QStringList{QStringLiteral(" "), QStringLiteral("\t")};
}

// MemoText has to undo MemoLines also for a last entry that is empty. A list of one empty entry
// must not become the empty text, since that would read back as an empty list.
void TSettingsFormTest::memoLines() {
    QFETCH(QString, Text);
    QFETCH(QStringList, Lines);
    QCOMPARE(TSettingsForm::MemoLines(Text), Lines);
    // Shown again, the lines read back the same.
    QCOMPARE(TSettingsForm::MemoLines(TSettingsForm::MemoText(Lines)), Lines);
}

// Clearing a memo must yield a list with no entries, not one with a single empty entry. The save
// still writes both files, each with zero bytes, rather than leaving the old contents in place.
void TSettingsFormTest::clearedMemosWriteEmptyLists() {
    CreateAlone();
    Ctx->ReplFrom = {QStringLiteral("&"), QStringLiteral("?")};
    Ctx->ReplTo = {QStringLiteral("and"), QString()};
    Show();
    Form->ReplFromMemo->clear();
    Form->ReplToMemo->clear();
    Close();
    QVERIFY(Ctx->ReplFrom.isEmpty());
    QVERIFY(Ctx->ReplTo.isEmpty());
    QVERIFY(Store->SaveSettings(Ctx->Settings, Ctx->ReplFrom, Ctx->ReplTo, TWindowState()).Ok());
    QVERIFY(QFile::exists(Store->ReplFromPath()));
    QVERIFY(QFile::exists(Store->ReplToPath()));
    QCOMPARE(TestUtil::ReadAll(Store->ReplFromPath()), QByteArray());
    QCOMPARE(TestUtil::ReadAll(Store->ReplToPath()), QByteArray());
}

void TSettingsFormTest::typedListsReplaceALoneListFile() {
    // A list file whose partner is missing is kept at close unless the user
    // edited the lists; typing them in the dialog counts.
    QDir().mkpath(ConfigDir->path());
    // The fixture's own store comes into being only in CreateAlone, which loads at once. This
    // second store on the same directories serves to learn the file path beforehand.
    TSettingsStore Probe(ConfigDir->path(), ProgDir->path());
    QVERIFY(TestUtil::WriteAll(Probe.ReplFromPath(), QByteArrayLiteral("q\r\n")));
    CreateAlone();
    // The file holds an entry, but without its partner it is not taken into the list, so the
    // dialog opens with empty memos.
    QVERIFY(Ctx->ReplFrom.isEmpty());
    Show();
    Form->ReplFromMemo->setPlainText(QStringLiteral("a"));
    Form->ReplToMemo->setPlainText(QStringLiteral("b"));
    Close();
    QVERIFY(Store->SaveSettings(Ctx->Settings, Ctx->ReplFrom, Ctx->ReplTo, TWindowState()).Ok());
    // The old entry q is gone and both files now exist, with each entry ended by a carriage return
    // and a line feed.
    QCOMPARE(TestUtil::ReadAll(Store->ReplFromPath()), QByteArrayLiteral("a\r\n"));
    QCOMPARE(TestUtil::ReadAll(Store->ReplToPath()), QByteArrayLiteral("b\r\n"));
}

void TSettingsFormTest::untouchedListsKeepEveryCharacter_data() {
    QTest::addColumn<QStringList>("From");
    QTest::addColumn<QStringList>("To");
    // Characters that a memo shows but whose plain text differs: a no-break
    // space (0xA0 in Windows-1251) comes back as a blank, the line and
    // paragraph separators as line breaks.
    QTest::newRow("no-break space")
        << QStringList{QStringLiteral("a\u00A0b"), QStringLiteral("\u00A0")}
        << QStringList{QStringLiteral("a b"), QStringLiteral("_")};
    QTest::newRow("line separator")
        << QStringList{QStringLiteral("x\u2028y")} << QStringList{QStringLiteral("-")};
    QTest::newRow("paragraph separator")
        << QStringList{QStringLiteral("p\u2029q")} << QStringList{QStringLiteral("pq")};
    QTest::newRow("soft hyphen, zero-width and tab")
        << QStringList{QStringLiteral("\u00AD"), QStringLiteral("\u200B"), QStringLiteral("\t")}
        << QStringList{QString(), QString(), QStringLiteral(" ")};
    // The lists differ in length, and one begins and ends with an empty entry. Neither may be
    // padded, trimmed or paired off to match the other.
    QTest::newRow("empty entries")
        << QStringList{QString(), QStringLiteral("a"), QString()} << QStringList{QString()};
}

// Opening and closing the dialog without an edit changes neither list, and the
// files written at the close are the files read at the start.
void TSettingsFormTest::untouchedListsKeepEveryCharacter() {
    QFETCH(QStringList, From);
    QFETCH(QStringList, To);
    QDir().mkpath(ConfigDir->path());
    TSettingsStore Probe(ConfigDir->path(), ProgDir->path());
    QVERIFY(TestUtil::WriteAll(Probe.ReplFromPath(), RenderListText(From)));
    QVERIFY(TestUtil::WriteAll(Probe.ReplToPath(), RenderListText(To)));
    CreateAlone();
    // Checked before the dialog is shown, so a difference found after closing can only come from
    // the dialog and not from loading.
    QCOMPARE(Ctx->ReplFrom, From);
    QCOMPARE(Ctx->ReplTo, To);
    Show();
    Close();
    QCOMPARE(Ctx->ReplFrom, From);
    QCOMPARE(Ctx->ReplTo, To);
    QVERIFY(Store->SaveSettings(Ctx->Settings, Ctx->ReplFrom, Ctx->ReplTo, TWindowState()).Ok());
    // Compares bytes with the same rendering that produced the files at the start, so a change in
    // line ends or encoding would show as well.
    QCOMPARE(TestUtil::ReadAll(Store->ReplFromPath()), RenderListText(From));
    QCOMPARE(TestUtil::ReadAll(Store->ReplToPath()), RenderListText(To));
}

// A memo the user edits is read raw: the no-break spaces of its other lines stay.
void TSettingsFormTest::editedListKeepsNoBreakSpaces() {
    CreateAlone();
    Ctx->ReplFrom = {QStringLiteral("a\u00A0b"), QStringLiteral("c")};
    Ctx->ReplTo = {QStringLiteral("\u00A0"), QStringLiteral("d")};
    Show();
    // Works on the memo's document to append one line and leave the others as they were filled.
    // setPlainText would replace the whole text and so prove nothing about the untouched lines.
    QTextCursor End(Form->ReplFromMemo->document());
    End.movePosition(QTextCursor::End);
    End.insertText(QStringLiteral("\ne"));
    Close();
    QCOMPARE(Ctx->ReplFrom,
             (QStringList{QStringLiteral("a\u00A0b"), QStringLiteral("c"), QStringLiteral("e")}));
    // This memo was not edited, so its list covers the other case next to the edited one: the lone
    // no-break space must not turn into a blank.
    QCOMPARE(Ctx->ReplTo, (QStringList{QStringLiteral("\u00A0"), QStringLiteral("d")}));
}

// The rename group's example shows the dialog's new case rule, capital-after
// characters and lists as soon as the dialog closes.
void TSettingsFormTest::exampleFollowsAtClose() {
    CreateWithMainForm();
    // Tag texts are held as Windows-1251 bytes, hence the conversion from QString.
    Main->CurrentSong.Title.setText(Cp1251::EncodeLossy(QStringLiteral("один-два три")));
    Main->Settings.RenameFileFormat = QStringLiteral("%1");
    Main->Settings.WhatIsCaseType = 0;
    Main->UpdateRenameExample();
    // The starting point: rule 0 leaves the title as it is, so every difference in the second
    // comparison stems from the dialog.
    QCOMPARE(Main->RenPanel->ExampleLabel->text(), QStringLiteral("один-два три.mp3"));

    Show();
    Form->RadioCaseItem[2]->setChecked(true);
    Form->CapAfterEdit->setText(QStringLiteral("-"));
    Form->ReplFromMemo->setPlainText(QStringLiteral(" "));
    Form->ReplToMemo->setPlainText(QStringLiteral("_"));
    Close();
    // Traced by hand: the first letter becomes a capital, the letter after "-" does too because
    // "-" was typed as a capital-after character, and the blank becomes "_". The last word stays
    // small, since neither the blank nor "_" is in that field. The test does not call
    // UpdateRenameExample again, so closing has to refresh the label.
    QCOMPARE(Main->RenPanel->ExampleLabel->text(), QStringLiteral("Один-Два_три.mp3"));
    QCOMPARE(Prompts->Count(TFakePrompts::kError), 0);
}

// The application object must be of this class, because init and cleanup cast qApp to it without a
// check.
int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TSettingsFormTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_settingsform.moc"

// The ID3v2 boxes show the settings, and their choice reaches the settings and
// the tag store when the dialog closes.
void TSettingsFormTest::id3v2SettingReachesTheTagStore() {
    CreateAlone();
    QCOMPARE(Form->Id3v2ModeBox->count(), 3);
    Ctx->Settings.Id3v2Mode = 2;
    Ctx->Settings.Id3v2Version = 4;
    Show();
    QCOMPARE(Form->Id3v2ModeBox->currentIndex(), 2);
    QCOMPARE(Form->Id3v2VersionBox->currentIndex(), 1);
    QCOMPARE(Form->Id3v2Group->title(), QStringLiteral("ID3v2 (Юникод)"));
    // The group has to end above the lower edge of its page; the form has a fixed height, so
    // anything lower would be cut off.
    QVERIFY(Form->Id3v2Group->geometry().bottom() < Form->TabSheet1->height());
    Form->Id3v2ModeBox->setCurrentIndex(0);
    Form->Id3v2VersionBox->setCurrentIndex(0);
    Close();
    QCOMPARE(int(Ctx->Settings.Id3v2Mode), 0);
    QCOMPARE(int(Ctx->Settings.Id3v2Version), 3);
    // The tag store keeps its own copy of the options, so storing the settings alone would not be
    // enough; closing must hand both values to it.
    QCOMPARE(Ctx->Tags.Id3v2Options(), (TId3v2Options{TId3v2Mode::Never, 3}));
}
