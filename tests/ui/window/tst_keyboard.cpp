// The main window's key table and pointer behaviour: the letters under a
// Russian layout, the modifiers, the key still reaching the focused control,
// the commands on the main window, the focus that follows the pointer,
// dragging by the background, and the square's walk around the client area.
#include "cp1251.h"
#include "fakemediadevice.h"
#include "fakeprompts.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "testutil.h"
#include "window/keyboard.h"
#include "window/mainform.h"
#include "window/mainform_keyboard.h"
#include "window/pointer.h"

#include <QAbstractButton>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

Q_DECLARE_METATYPE(TKeyCommand)

namespace {

// Sends a key press (and its release) the way the platform does: to Receiver,
// through the application's event filters and on to the parents while ignored.
void Press(QWidget* Receiver, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier,
           const QString& Text = {}) {
    QKeyEvent Down(QEvent::KeyPress, Key, Modifiers, Text);
    QApplication::sendEvent(Receiver, &Down);
    QKeyEvent Up(QEvent::KeyRelease, Key, Modifiers, Text);
    QApplication::sendEvent(Receiver, &Up);
}

void Mouse(QWidget* Receiver, QEvent::Type Type, QPoint Local, Qt::MouseButton Button,
           Qt::MouseButtons Buttons) {
    QMouseEvent E(Type, QPointF(Local), QPointF(Receiver->mapToGlobal(Local)), Button, Buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(Receiver, &E);
}

void MoveOver(QWidget* Receiver, QPoint Local = {3, 3}) {
    Mouse(Receiver, QEvent::MouseMove, Local, Qt::NoButton, Qt::NoButton);
}

}  // namespace

class TKeyboardTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    // The table
    void keyLetter_data();
    void keyLetter();
    void keyCommand_data();
    void keyCommand();

    // The filter on its own
    void keyActsOnceAndGoesOn();
    void keysOfOtherWindowsAreIgnored();
    void modalCommandDoesNotRepeatTheKey();
    void samePressDeliveredAgainRunsOnce();
    void commandCharactersInsertNothing_data();
    void commandCharactersInsertNothing();

    // On the main window
    void ctrlAInEditSelectsTheListAndReachesTheEdit();
    void shiftDeleteWithoutSelection();
    void enterWithUpdateButtonDisabled();
    void altXPlays();
    void altKeysTypeNothingIntoTheBoxes();
    void f5OnEmptyList();
    void f5KeepsTheFocus();
    void refreshItemHandsF5ToTheKeyHandler();
    void focusFollowsThePointer();
    void playerPanelFocusesTheSlider();

    // Square and background
    void squareWalksTheEdge();
    void squareResetsOnResize();
    void squareOnMainWindow();
    void dragByBackground();
    void doubleClickMaximizesAndRestores();
    void pressOnVisibleSquare();

  private:
    std::unique_ptr<QTemporaryDir> ConfigDir, ProgDir, Music;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TFakePrompts> Prompts;
    std::unique_ptr<TFakeMediaDevice> Device;
    std::unique_ptr<TAppContext> Ctx;
    std::unique_ptr<TMainForm> Form;

    // A main window over a folder holding Files (fixture copies), list filled.
    void CreateMainForm(const QStringList& Files = {});
    void SelectFiles(const QList<int>& Rows) {
        Form->Browser->FileSelection()->clearSelection();
        for (int Row : Rows) {
            Form->Browser->SelectRow(Row);
        }
        Form->Browser->FlushShowInfo();
    }
};

void TKeyboardTest::init() {
    ConfigDir = std::make_unique<QTemporaryDir>();
    ProgDir = std::make_unique<QTemporaryDir>();
    Music = std::make_unique<QTemporaryDir>();
    Prompts = std::make_unique<TFakePrompts>();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(Prompts.get());
}

void TKeyboardTest::cleanup() {
    Form.reset();
    Ctx.reset();
    Device.reset();
    Store.reset();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(nullptr);
    Prompts.reset();
}

void TKeyboardTest::CreateMainForm(const QStringList& Files) {
    for (const QString& Name : Files) {
        TestUtil::CopyFixture(*Music, Name);
    }
    {
        // The music folder is the remembered one; no confirmation at exit.
        TSettingsStore Previous(ConfigDir->path(), ProgDir->path());
        TAppSettings S;
        QStringList From, To;
        Previous.LoadSettings(S, From, To);
        S.Blending = false;
        TWindowState W;
        W.Folder = Music->path();
        QVERIFY(Previous.SaveSettings(S, From, To, W).Ok());
    }
    Store = std::make_unique<TSettingsStore>(ConfigDir->path(), ProgDir->path());
    Ctx = std::make_unique<TAppContext>(*Store, *Prompts);
    Ctx->GenreDir = QStringLiteral(MELVARIN_TEST_DATA "/../../data");
    Device = std::make_unique<TFakeMediaDevice>();
    Ctx->MediaDevice = Device.get();
    Form = std::make_unique<TMainForm>(*Ctx);
    Ctx->MainForm = Form.get();
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Form->FormActivate();
    Form->Browser->WaitForFill();
    QCOMPARE(Form->Browser->Count(), Files.size());
}

// ---------------------------------------------------------------- the table

void TKeyboardTest::keyLetter_data() {
    QTest::addColumn<int>("Key");
    QTest::addColumn<char>("Letter");
    QTest::newRow("Latin A") << int(Qt::Key_A) << 'A';
    QTest::newRow("Latin Z") << int(Qt::Key_Z) << 'Z';
    // The Russian layout's letters on the keys of the table.
    QTest::newRow("Ф is A") << int(0x0424) << 'A';
    QTest::newRow("ф lower case is A") << int(0x0444) << 'A';
    QTest::newRow("И is B") << int(0x0418) << 'B';
    QTest::newRow("С is C") << int(0x0421) << 'C';
    QTest::newRow("В is D") << int(0x0412) << 'D';
    QTest::newRow("А is F") << int(0x0410) << 'F';
    QTest::newRow("Щ is O") << int(0x0429) << 'O';
    QTest::newRow("З is P") << int(0x0417) << 'P';
    QTest::newRow("К is R") << int(0x041A) << 'R';
    QTest::newRow("М is V") << int(0x041C) << 'V';
    QTest::newRow("Ц is W") << int(0x0426) << 'W';
    QTest::newRow("Ч is X") << int(0x0427) << 'X';
    QTest::newRow("Й is Q") << int(0x0419) << 'Q';
    QTest::newRow("Я is Z") << int(0x042F) << 'Z';
    QTest::newRow("Ukrainian І is S") << int(0x0406) << 'S';
    QTest::newRow("Belarusian Ў is O") << int(0x040E) << 'O';
    // Keys that carry no Latin letter.
    QTest::newRow("Х (the [ key)") << int(0x0425) << char(0);
    QTest::newRow("Ё") << int(0x0401) << char(0);
    QTest::newRow("digit") << int(Qt::Key_1) << char(0);
    QTest::newRow("F5") << int(Qt::Key_F5) << char(0);
}

void TKeyboardTest::keyLetter() {
    QFETCH(int, Key);
    QFETCH(char, Letter);
    QCOMPARE(KeyLetter(Key), Letter);
}

void TKeyboardTest::keyCommand_data() {
    QTest::addColumn<int>("Key");
    QTest::addColumn<int>("Modifiers");
    QTest::addColumn<TKeyCommand>("Command");
    const int None = Qt::NoModifier, Ctrl = Qt::ControlModifier, Alt = Qt::AltModifier,
              Shift = Qt::ShiftModifier;
    QTest::newRow("Enter") << int(Qt::Key_Return) << None << TKeyCommand::Update;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << None << TKeyCommand::Update;
    QTest::newRow("Ctrl+Alt+Enter") << int(Qt::Key_Return) << (Ctrl | Alt) << TKeyCommand::Update;
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << Shift << TKeyCommand::Delete;
    QTest::newRow("Ctrl+Shift+Delete")
        << int(Qt::Key_Delete) << (Ctrl | Shift) << TKeyCommand::Delete;
    QTest::newRow("Delete alone") << int(Qt::Key_Delete) << None << TKeyCommand::None;
    QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << Ctrl << TKeyCommand::None;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << Ctrl << TKeyCommand::SelectAll;
    QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << (Ctrl | Shift) << TKeyCommand::SelectAll;
    QTest::newRow("Ctrl+Ф") << 0x0424 << Ctrl << TKeyCommand::SelectAll;
    QTest::newRow("A alone") << int(Qt::Key_A) << None << TKeyCommand::None;
    QTest::newRow("Alt+A") << int(Qt::Key_A) << Alt << TKeyCommand::None;
    QTest::newRow("Ctrl+B") << int(Qt::Key_B) << Ctrl << TKeyCommand::Trim;
    QTest::newRow("Ctrl+D") << int(Qt::Key_D) << Ctrl << TKeyCommand::Fill;
    QTest::newRow("Ctrl+F") << int(Qt::Key_F) << Ctrl << TKeyCommand::Recurse;
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << Ctrl << TKeyCommand::RenameSettings;
    QTest::newRow("Ctrl+P") << int(Qt::Key_P) << Ctrl << TKeyCommand::InterfaceSettings;
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << Ctrl << TKeyCommand::Rename;
    QTest::newRow("Ctrl+К") << 0x041A << Ctrl << TKeyCommand::Rename;
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << Ctrl << TKeyCommand::Undo;
    QTest::newRow("Ctrl+Я") << 0x042F << Ctrl << TKeyCommand::Undo;
    QTest::newRow("Z alone") << int(Qt::Key_Z) << None << TKeyCommand::None;
    QTest::newRow("Alt+C") << int(Qt::Key_C) << Alt << TKeyCommand::Pause;
    QTest::newRow("Ctrl+C is not pause") << int(Qt::Key_C) << Ctrl << TKeyCommand::None;
    QTest::newRow("Alt+V") << int(Qt::Key_V) << Alt << TKeyCommand::Stop;
    QTest::newRow("Alt+W") << int(Qt::Key_W) << Alt << TKeyCommand::Hide;
    QTest::newRow("Alt+X") << int(Qt::Key_X) << Alt << TKeyCommand::Play;
    QTest::newRow("Alt+Ч") << 0x0427 << Alt << TKeyCommand::Play;
    QTest::newRow("Alt+Shift+X") << int(Qt::Key_X) << (Alt | Shift) << TKeyCommand::Play;
    QTest::newRow("Ctrl+X is not play") << int(Qt::Key_X) << Ctrl << TKeyCommand::None;
    QTest::newRow("Ctrl+Alt+O") << int(Qt::Key_O) << (Ctrl | Alt) << TKeyCommand::RenameSettings;
    QTest::newRow("F1") << int(Qt::Key_F1) << None << TKeyCommand::Manual;
    QTest::newRow("F5") << int(Qt::Key_F5) << None << TKeyCommand::Refresh;
    QTest::newRow("Ctrl+F5") << int(Qt::Key_F5) << Ctrl << TKeyCommand::Refresh;
    QTest::newRow("F2") << int(Qt::Key_F2) << None << TKeyCommand::None;
}

void TKeyboardTest::keyCommand() {
    QFETCH(int, Key);
    QFETCH(int, Modifiers);
    QFETCH(TKeyCommand, Command);
    const auto Mods = Qt::KeyboardModifiers(Modifiers);
    QCOMPARE(KeyCommand(Key, Mods, KeyLetter(Key)), Command);
    const QKeyEvent Event(QEvent::KeyPress, Key, Mods);
    QCOMPARE(KeyCommand(Event), Command);
}

// ---------------------------------------------------------------- the filter

void TKeyboardTest::keyActsOnceAndGoesOn() {
    QWidget Window;
    auto* Panel = new QFrame(&Window);
    auto* Edit = new QLineEdit(QStringLiteral("Песня"), Panel);
    QList<TKeyCommand> Ran;
    TKeyboard Keys(&Window, [&](TKeyCommand C) { Ran.append(C); });

    // Ctrl+A: the command runs, and the edit box selects its text as always.
    Edit->deselect();
    Press(Edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Ran, QList<TKeyCommand>{TKeyCommand::SelectAll});
    QCOMPARE(Edit->selectedText(), Edit->text());

    // F5 is ignored by the edit and passed on to its parents: one command.
    Ran.clear();
    Press(Edit, Qt::Key_F5);
    QCOMPARE(Ran, QList<TKeyCommand>{TKeyCommand::Refresh});

    // The same key pressed again acts again, also when it goes to the window itself.
    Press(Edit, Qt::Key_F5);
    Press(&Window, Qt::Key_F5);
    QCOMPARE(Ran.size(), 3);

    // Delete without Shift: nothing here, and the edit deletes as always.
    Ran.clear();
    Edit->setText(QStringLiteral("ab"));
    Edit->setCursorPosition(0);
    Press(Edit, Qt::Key_Delete);
    QVERIFY(Ran.isEmpty());
    QCOMPARE(Edit->text(), QStringLiteral("b"));
    // Shift+Delete: the command, and the key still reaches the edit (it cuts the selection).
    Edit->selectAll();
    Press(Edit, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(Ran, QList<TKeyCommand>{TKeyCommand::Delete});
    QCOMPARE(Edit->text(), QString());
}

void TKeyboardTest::keysOfOtherWindowsAreIgnored() {
    QWidget Window, Other;
    auto* OtherEdit = new QLineEdit(&Other);
    QList<TKeyCommand> Ran;
    TKeyboard Keys(&Window, [&](TKeyCommand C) { Ran.append(C); });
    Press(OtherEdit, Qt::Key_F5);
    Press(&Other, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(Ran.isEmpty());
}

void TKeyboardTest::modalCommandDoesNotRepeatTheKey() {
    // A command that runs a dialog sees the dialog's keys pass the filter
    // meanwhile; the key that started it still acts only once when it goes on
    // to the parents of its control.
    QWidget Window, Dialog;
    auto* Edit = new QLineEdit(&Window);
    auto* DialogEdit = new QLineEdit(&Dialog);
    QList<TKeyCommand> Ran;
    TKeyboard Keys(&Window, [&](TKeyCommand C) {
        Ran.append(C);
        Press(DialogEdit, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    });
    Press(Edit, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(Ran, QList<TKeyCommand>{TKeyCommand::InterfaceSettings});
    QCOMPARE(DialogEdit->text(), QStringLiteral("x"));
}

// On X, a press whose command ran the event loop for long (a batch waiting
// on a file that does not answer) reaches the same widget once more after the
// command, with the same time stamp: the command runs once. A new press of
// the key (a later time stamp) runs it again.
void TKeyboardTest::samePressDeliveredAgainRunsOnce() {
    QWidget Window;
    auto* List = new QFrame(&Window);
    QList<TKeyCommand> Ran;
    TKeyboard Keys(&Window, [&](TKeyCommand C) { Ran.append(C); });
    const auto Deliver = [&](quint64 Timestamp) {
        QKeyEvent Down(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
        Down.setTimestamp(Timestamp);
        QApplication::sendEvent(List, &Down);
    };
    Deliver(1000);
    Deliver(1000);
    QCOMPARE(Ran, QList<TKeyCommand>{TKeyCommand::Trim});
    Deliver(1250);
    QCOMPARE(Ran, (QList<TKeyCommand>{TKeyCommand::Trim, TKeyCommand::Trim}));
}

void TKeyboardTest::commandCharactersInsertNothing_data() {
    QTest::addColumn<int>("Key");
    QTest::addColumn<int>("Modifiers");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("Inserted");
    const int Alt = Qt::AltModifier;
    const int Ctrl = Qt::ControlModifier;
    const int Shift = Qt::ShiftModifier;
    QTest::newRow("Alt+X") << int(Qt::Key_X) << Alt << QStringLiteral("x") << false;
    QTest::newRow("Alt+C") << int(Qt::Key_C) << Alt << QStringLiteral("c") << false;
    QTest::newRow("Alt+V") << int(Qt::Key_V) << Alt << QStringLiteral("v") << false;
    QTest::newRow("Alt+W") << int(Qt::Key_W) << Alt << QStringLiteral("w") << false;
    QTest::newRow("Alt+Shift+X") << int(Qt::Key_X) << (Alt | Shift) << QStringLiteral("X") << false;
    QTest::newRow("Alt+Ч, Russian layout") << 0x0427 << Alt << QStringLiteral("ч") << false;
    QTest::newRow("Alt+1") << int(Qt::Key_1) << Alt << QStringLiteral("1") << false;
    QTest::newRow("Alt+Space") << int(Qt::Key_Space) << Alt << QStringLiteral(" ") << false;
    QTest::newRow("Ctrl+Alt+C") << int(Qt::Key_C) << (Ctrl | Alt) << QStringLiteral("c") << false;
    // Without Alt or Ctrl the character is text as always.
    QTest::newRow("x") << int(Qt::Key_X) << 0 << QStringLiteral("x") << true;
    QTest::newRow("Shift+Ч") << 0x0427 << Shift << QStringLiteral("Ч") << true;
}

// A printable character typed with Alt or Ctrl held is never inserted: not in
// the main window, not in another window of the program.
void TKeyboardTest::commandCharactersInsertNothing() {
    QFETCH(int, Key);
    QFETCH(int, Modifiers);
    QFETCH(QString, Text);
    QFETCH(bool, Inserted);
    QWidget Window, Dialog;
    auto* Edit = new QLineEdit(QStringLiteral("ab"), &Window);
    auto* DialogEdit = new QLineEdit(QStringLiteral("ab"), &Dialog);
    TKeyboard Keys(&Window, [](TKeyCommand) {});
    const QString Expected = Inserted ? QStringLiteral("ab") + Text : QStringLiteral("ab");
    Press(Edit, Key, Qt::KeyboardModifiers(Modifiers), Text);
    QCOMPARE(Edit->text(), Expected);
    Press(DialogEdit, Key, Qt::KeyboardModifiers(Modifiers), Text);
    QCOMPARE(DialogEdit->text(), Expected);
}

// ---------------------------------------------------------------- the main window

void TKeyboardTest::ctrlAInEditSelectsTheListAndReachesTheEdit() {
    CreateMainForm({QStringLiteral("tagged.mp3"), QStringLiteral("notag.mp3")});
    const int Tagged = Form->Browser->FindCaption(QStringLiteral("tagged.mp3"));
    SelectFiles({Tagged});
    QVERIFY(Form->TagArea->SongEdt->isEnabled());
    QLineEdit* Song = Form->TagArea->SongEdt;
    Song->setText(QStringLiteral("Песня"));
    Song->setFocus();
    Song->deselect();
    Press(Song, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Form->Browser->SelectedCount(), 2);
    QCOMPARE(Song->selectedText(), Song->text());
    // The same under the Russian layout.
    SelectFiles({Tagged});
    QCOMPARE(Form->Browser->SelectedCount(), 1);
    Press(Song, 0x0444, Qt::ControlModifier, QStringLiteral("\x01"));
    QCOMPARE(Form->Browser->SelectedCount(), 2);
}

void TKeyboardTest::shiftDeleteWithoutSelection() {
    CreateMainForm({QStringLiteral("tagged.mp3")});
    SelectFiles({});
    Press(Form->PanelExplorer->FileLB, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(Prompts->LastText(), QStringLiteral("Нет выбранных файлов"));
    QVERIFY(QFile::exists(Music->filePath(QStringLiteral("tagged.mp3"))));
}

void TKeyboardTest::enterWithUpdateButtonDisabled() {
    CreateMainForm({QStringLiteral("tagged.mp3")});
    SelectFiles({0});
    QLineEdit* Song = Form->TagArea->SongEdt;
    {
        // A new title while the update button stays disabled.
        const QSignalBlocker Block(Song);
        Song->setText(QStringLiteral("Другая"));
    }
    Form->TagArea->BtnUpd->setEnabled(false);
    Press(Song, Qt::Key_Return);
    const TSongInfo Song2 = Ctx->Tags.ReadSongInfo(Music->filePath(QStringLiteral("tagged.mp3")));
    QCOMPARE(Cp1251::Decode(Song2.Title.text()), QStringLiteral("Другая"));
}

void TKeyboardTest::altXPlays() {
    CreateMainForm({QStringLiteral("tagged.mp3")});
    SelectFiles({0});
    Press(Form->PanelExplorer->FileLB, Qt::Key_X, Qt::AltModifier);
    QCOMPARE(Device->Mode(), TMediaMode::Playing);
    QVERIFY(Form->isVisible());  // it does not close the window
    // Alt+V stops.
    Press(Form->PanelExplorer->FileLB, 0x041C, Qt::AltModifier);
    QVERIFY(Device->Mode() != TMediaMode::Playing);
}

void TKeyboardTest::altKeysTypeNothingIntoTheBoxes() {
    CreateMainForm({QStringLiteral("tagged.mp3")});
    SelectFiles({0});
    QLineEdit* Song = Form->TagArea->SongEdt;
    QLineEdit* Format = Form->RenPanel->FileFormatEdit;
    const QString Title = Song->text();
    const QString Template = Format->text();
    Press(Song, Qt::Key_X, Qt::AltModifier, QStringLiteral("x"));
    QCOMPARE(Device->Mode(), TMediaMode::Playing);
    Press(Song, Qt::Key_C, Qt::AltModifier, QStringLiteral("c"));
    QCOMPARE(Device->Mode(), TMediaMode::Paused);
    Press(Format, Qt::Key_V, Qt::AltModifier, QStringLiteral("v"));
    QVERIFY(Device->Mode() != TMediaMode::Playing);
    QCOMPARE(Song->text(), Title);
    QCOMPARE(Format->text(), Template);
    QCOMPARE(Ctx->Settings.RenameFileFormat, Template);
    // Nothing was typed, so the next Enter has nothing new to write.
    QVERIFY(!Form->TagArea->BtnUpd->isEnabled());
}

void TKeyboardTest::f5OnEmptyList() {
    CreateMainForm();
    QCOMPARE(Form->Browser->Count(), 0);
    TestUtil::CopyFixture(*Music, QStringLiteral("tagged.mp3"));
    Press(Form->PanelExplorer->FileLB, Qt::Key_F5);
    Form->Browser->WaitForFill();
    QCOMPARE(Form->Browser->Count(), 1);
    QCOMPARE(Form->Browser->SelectedCount(), 0);
}

// The refresh keeps the focus in the box where it was, and no other box takes
// it (with its text selected) on the way.
void TKeyboardTest::f5KeepsTheFocus() {
    CreateMainForm({QStringLiteral("tagged.mp3"), QStringLiteral("notag.mp3")});
    SelectFiles({Form->Browser->FindCaption(QStringLiteral("tagged.mp3"))});
    QApplication::setActiveWindow(Form.get());
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    QLineEdit* Song = Form->TagArea->SongEdt;
    Song->setFocus();
    QCOMPARE(QApplication::focusWidget(), Song);
    QList<QWidget*> Focused;
    QObject Watch;  // the connection ends with this test
    connect(qApp, &QApplication::focusChanged, &Watch,
            [&](QWidget*, QWidget* Now) { Focused.append(Now); });

    Press(Song, Qt::Key_F5);
    QTRY_VERIFY(!Form->Browser->IsFilling());
    Form->Browser->FlushShowInfo();
    QCOMPARE(Form->Browser->FirstSelectedCaption(), QStringLiteral("tagged.mp3"));
    QCOMPARE(QApplication::focusWidget(), Song);
    QVERIFY(Focused.isEmpty());
    QCOMPARE(Form->RenPanel->FileFormatEdit->selectedText(), QString());
}

void TKeyboardTest::refreshItemHandsF5ToTheKeyHandler() {
    CreateMainForm({QStringLiteral("tagged.mp3"), QStringLiteral("notag.mp3")});
    const int Row = Form->Browser->FindCaption(QStringLiteral("notag.mp3"));
    SelectFiles({Row});
    TestUtil::CopyFixture(*Music, QStringLiteral("id3v2.mp3"));
    Form->Menu.RefreshItem->trigger();
    Form->Browser->WaitForFill();
    QCOMPARE(Form->Browser->Count(), 3);
    QCOMPARE(Form->Browser->SelectedCount(), 1);
    QCOMPARE(Form->Browser->FirstSelectedCaption(), QStringLiteral("notag.mp3"));
}

void TKeyboardTest::focusFollowsThePointer() {
    CreateMainForm({QStringLiteral("tagged.mp3")});
    SelectFiles({0});  // the tag panel's boxes are enabled
    TFileListView* FileLB = Form->PanelExplorer->FileLB;
    QLineEdit* Song = Form->TagArea->SongEdt;
    QLineEdit* Year = Form->TagArea->YearEdt;
    Form->RenPanel->FileFormatEdit->setFocus();
    QWidget* Before = Form->focusWidget();
    QCOMPARE(Before, Form->RenPanel->FileFormatEdit);

    // afInfo off, afExplorer on: the title box leaves the focus where it was,
    // the file list takes it.
    Form->Settings.AutoFocus = {};
    Form->Settings.AutoFocus.Set(afExplorer, true);
    MoveOver(Song);
    QCOMPARE(Form->focusWidget(), Before);
    MoveOver(FileLB->viewport());
    QCOMPARE(Form->focusWidget(), FileLB);
    MoveOver(Form->PanelExplorer->DirLB->viewport());
    QCOMPARE(Form->focusWidget(), Form->PanelExplorer->DirLB);

    // The settings are read at every move.
    Form->Settings.AutoFocus.Set(afInfo, true);
    MoveOver(Year);
    QCOMPARE(Form->focusWidget(), Year);
    Form->Settings.AutoFocus = {};
    MoveOver(FileLB->viewport());
    QCOMPARE(Form->focusWidget(), Year);
    // The tag panel and its buttons carry 888 too, without effect.
    Form->Settings.AutoFocus.Set(afInfo, true);
    MoveOver(Form->TagArea->TrimBtn);
    QCOMPARE(Form->focusWidget(), Year);
}

void TKeyboardTest::playerPanelFocusesTheSlider() {
    CreateMainForm();
    TPlayerGroupWidget* Panel = Form->PanelPlayer;
    Form->RenPanel->FileFormatEdit->setFocus();
    // A point of the group itself, not covered by a control.
    QPoint Empty(-1, -1);
    for (int y = Panel->height() - 1; y > 0 && Empty.x() < 0; --y) {
        for (int x = 1; x < Panel->width(); ++x) {
            if (Panel->childAt(x, y) == nullptr) {
                Empty = QPoint(x, y);
                break;
            }
        }
    }
    QVERIFY(Empty.x() >= 0);
    Form->Settings.AutoFocus = {};
    MoveOver(Panel, Empty);
    QCOMPARE(Form->focusWidget(), Form->RenPanel->FileFormatEdit);
    Form->Settings.AutoFocus.Set(afPlayer, true);
    MoveOver(Panel, Empty);
    QCOMPARE(Form->focusWidget(), Panel->TrackBar1);
}

// ---------------------------------------------------------------- square and background

void TKeyboardTest::squareWalksTheEdge() {
    QWidget Client;
    Client.resize(503, 292);
    auto* Square = new QLabel(&Client);
    Square->setGeometry(0, 0, 10, 10);
    TAppSettings Settings;
    TPointer Pointer(Settings);
    Pointer.WatchBackground(&Client, {}, Square, {});
    auto Ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Pointer.MoveSquare();
        }
    };
    Ticks(282);
    QCOMPARE(Square->pos(), QPoint(0, 282));  // bottom left
    Ticks(493);
    QCOMPARE(Square->pos(), QPoint(493, 282));  // bottom right, 775 ticks in all
    Ticks(282);
    QCOMPARE(Square->pos(), QPoint(493, 0));  // top right
    Ticks(493);
    QCOMPARE(Square->pos(), QPoint(0, 0));  // round
    Ticks(1);
    QCOMPARE(Square->pos(), QPoint(0, 1));
}

void TKeyboardTest::squareResetsOnResize() {
    QWidget Client;
    Client.resize(503, 292);
    auto* Square = new QLabel(&Client);
    Square->setGeometry(0, 0, 10, 10);
    TAppSettings Settings;
    TPointer Pointer(Settings);
    Pointer.WatchBackground(&Client, {}, Square, {});
    Client.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Client));
    Square->move(0, 0);
    for (int i = 0; i < 300; ++i) {
        Pointer.MoveSquare();
    }
    QCOMPARE(Square->pos(), QPoint(18, 282));
    Client.resize(600, 400);
    QCOMPARE(Square->pos(), QPoint(0, 0));
    // The step is kept; the corner rule turns it downwards at the next tick.
    Pointer.MoveSquare();
    QCOMPARE(Square->pos(), QPoint(0, 1));
}

void TKeyboardTest::squareOnMainWindow() {
    CreateMainForm();
    // The window's own Timer1 would move the square too; the test takes the steps.
    Form->Timer1->stop();
    MoveSquare(*Form);
    MoveSquare(*Form);
    QCOMPARE(Form->Square->pos(), QPoint(0, 2));
    Form->resize(Form->width() + 40, Form->height() + 30);
    QCOMPARE(Form->Square->pos(), QPoint(0, 0));
    // Hiding the menu bar changes the client area alone.
    MoveSquare(*Form);
    Form->ShowMainMenu(false);
    QTRY_COMPARE(Form->Square->pos(), QPoint(0, 0));
}

namespace {

// A window whose client holds a control on its left half and a see-through
// container on its right half, and the square at the top left.
struct TBackgroundFixture {
    QWidget Window;
    QWidget* Client = nullptr;
    QFrame* Control = nullptr;
    QWidget* Container = nullptr;
    QLabel* Square = nullptr;
    TAppSettings Settings;
    TPointer Pointer{Settings};
    int SquarePresses = 0;

    TBackgroundFixture() {
        auto* Layout = new QVBoxLayout(&Window);
        Layout->setContentsMargins(0, 0, 0, 0);
        Client = new QWidget;
        Layout->addWidget(Client);
        Window.resize(300, 200);
        Window.move(100, 100);
        Square = new QLabel(Client);
        Square->setGeometry(0, 0, 10, 10);
        Control = new QFrame(Client);
        Control->setGeometry(0, 20, 100, 100);
        Container = new QWidget(Client);
        Container->setGeometry(150, 0, 150, 200);
        Pointer.WatchBackground(Client, {Container}, Square, [this] { ++SquarePresses; });
        Window.show();
        Client->resize(300, 200);
    }
};

}  // namespace

void TKeyboardTest::dragByBackground() {
    TBackgroundFixture F;
    QVERIFY(QTest::qWaitForWindowExposed(&F.Window));
    const QPoint Start = F.Window.pos();
    // Drag on the client's bare surface (offscreen has no system move: the
    // window follows the pointer).
    QPoint P(120, 150);
    Mouse(F.Client, QEvent::MouseButtonPress, P, Qt::LeftButton, Qt::LeftButton);
    Mouse(F.Client, QEvent::MouseMove, P + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    Mouse(F.Client, QEvent::MouseButtonRelease, P + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(F.Window.pos(), Start + QPoint(30, 20));

    // Through a see-through container: the same.
    const QPoint Mid = F.Window.pos();
    P = QPoint(20, 30);
    Mouse(F.Container, QEvent::MouseButtonPress, P, Qt::LeftButton, Qt::LeftButton);
    Mouse(F.Container, QEvent::MouseMove, P + QPoint(-15, 40), Qt::NoButton, Qt::LeftButton);
    Mouse(F.Container, QEvent::MouseButtonRelease, P, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(F.Window.pos(), Mid + QPoint(-15, 40));

    // On a control (which ignores the press): no drag. Nor with the right button.
    Mouse(F.Control, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    Mouse(F.Control, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
    Mouse(F.Control, QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton, Qt::NoButton);
    Mouse(F.Client, QEvent::MouseButtonPress, QPoint(120, 150), Qt::RightButton, Qt::RightButton);
    Mouse(F.Client, QEvent::MouseMove, QPoint(160, 190), Qt::NoButton, Qt::RightButton);
    QCOMPARE(F.Window.pos(), Mid + QPoint(-15, 40));
    QCOMPARE(F.SquarePresses, 0);
}

void TKeyboardTest::doubleClickMaximizesAndRestores() {
    TBackgroundFixture F;
    QVERIFY(QTest::qWaitForWindowExposed(&F.Window));
    Mouse(F.Client, QEvent::MouseButtonDblClick, QPoint(120, 150), Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(F.Window.isMaximized());
    Mouse(F.Client, QEvent::MouseButtonDblClick, QPoint(120, 150), Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(!F.Window.isMaximized());
    // Not on a control.
    Mouse(F.Control, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!F.Window.isMaximized());
}

void TKeyboardTest::pressOnVisibleSquare() {
    TBackgroundFixture F;
    QVERIFY(QTest::qWaitForWindowExposed(&F.Window));
    const QPoint Start = F.Window.pos();
    // Any button on the visible square opens the about box; no drag.
    Mouse(F.Square, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    Mouse(F.Square, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::NoButton);
    Mouse(F.Square, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    Mouse(F.Square, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    Mouse(F.Square, QEvent::MouseButtonRelease, QPoint(40, 40), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(F.SquarePresses, 2);
    QCOMPARE(F.Window.pos(), Start);

    // Under a see-through container the square still takes the press.
    F.Square->move(160, 50);
    Mouse(F.Container, QEvent::MouseButtonPress, QPoint(12, 52), Qt::LeftButton, Qt::LeftButton);
    Mouse(F.Container, QEvent::MouseButtonRelease, QPoint(12, 52), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(F.SquarePresses, 3);

    // Hidden, its place is background.
    F.Square->hide();
    Mouse(F.Container, QEvent::MouseButtonPress, QPoint(12, 52), Qt::LeftButton, Qt::LeftButton);
    Mouse(F.Container, QEvent::MouseMove, QPoint(42, 52), Qt::NoButton, Qt::LeftButton);
    Mouse(F.Container, QEvent::MouseButtonRelease, QPoint(42, 52), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(F.SquarePresses, 3);
    QCOMPARE(F.Window.pos(), Start + QPoint(30, 0));
}

int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TKeyboardTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_keyboard.moc"
