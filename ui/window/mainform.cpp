#include "window/mainform.h"

#include "batch/stucknote.h"
#include "browser/filebrowserwidget.h"
#include "browser/filelistview.h"
#include "datafiles.h"
#include "filesystem.h"
#include "journal.h"
#include "platform/programfont.h"
#include "platform/prompts.h"
#include "platform/textroom.h"
#include "tag/tagpanel.h"
#include "window/appcursor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QColor kWindowColour(216, 216, 216);
const QColor kEditColour(240, 240, 240);

// The button is created without a parent; the layout that takes it gives it one, and with it an
// owner.
QToolButton* MakeFlatButton(const char* Name, const QString& Caption, const QString& Hint) {
    auto* B = new QToolButton;
    B->setObjectName(QLatin1String(Name));
    B->setAutoRaise(true);
    B->setText(Caption);
    B->setToolTip(Hint);
    return B;
}

}  // namespace

// Ctx and Settings are references into the caller's context, which must outlive the window. The
// order of the steps matters: WireMenus uses pointers set by BuildLayout, Menu.Build and
// Popups.Build, and FormCreate selects a folder through Browser.
TMainForm::TMainForm(TAppContext& Context, QWidget* Parent)
    : QMainWindow(Parent), Ctx(Context), Settings(Context.Settings) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Melvarin"));
    if (QApplication::font() != ProgramFont()) {
        QApplication::setFont(ProgramFont());
    }
    setFont(ProgramFont());
    // Asked once, at start; HideClick relies on this answer for the window's whole life.
    TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();

    BuildLayout();
    ApplyStyle();

    Menu.Build(this);
    setMenuBar(Menu.Bar);
    Popups.Build(this);

    // Created but not shown: HideClick shows the icon when the window goes away.
    abfTrayIcon1 = new QSystemTrayIcon(this);
    abfTrayIcon1->setObjectName(QStringLiteral("abfTrayIcon1"));
    // A tray icon needs some picture to be seen, so a standard one of the style stands in when the
    // window has none.
    abfTrayIcon1->setIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MediaVolume)
                                                : windowIcon());
    abfTrayIcon1->setToolTip(QStringLiteral("Melvarin"));
    abfTrayIcon1->setContextMenu(Popups.TrayPopup);
    connect(abfTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason Reason) {
                // A double click runs the tray menu's default item; a left click does nothing.
                if (Reason == QSystemTrayIcon::DoubleClick) {
                    // The pointer is used untested, so Popups.Build must have given the tray menu
                    // a default action.
                    Popups.TrayPopup->defaultAction()->trigger();
                }
            });

    // The one timer of the window: the player's clock and the square's step.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();

    Browser = new TFileBrowser(Settings, PanelExplorer, this);
    connect(Browser, &TFileBrowser::ShowInfoRequested, this, &TMainForm::ShowInfoClick);
    connect(Browser, &TFileBrowser::FileLBDblClick, this, &TMainForm::FileLBDblClick);

    WireMenus();
    FormCreate();

    InitTagPanel();
    InitRename();
    InitBatch();
    InitJournal();
    InitPlayer();
    InitKeyboard();
    InitHelp();
}

TMainForm::~TMainForm() {
    if (AppStateConnection) {
        disconnect(AppStateConnection);
    }
    if (Ctx.Journal) {
        Ctx.Journal->SetChangeObserver(nullptr);  // the journal outlives the window
    }
}

// ---------------------------------------------------------------- building

void TMainForm::BuildLayout() {
    Client = new QWidget;
    Client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(Client);

    // The square lies on the window's own surface, under every panel.
    Square = new QLabel(Client);
    Square->setObjectName(QStringLiteral("Square"));
    Square->setGeometry(0, 0, 10, 10);
    Square->setAutoFillBackground(true);
    Square->setBackgroundRole(QPalette::Button);
    Square->lower();

    TagArea = new TTagPanelWidget;
    RenPanel = new TRenameGroupWidget;
    PanelFile = new TFileGroupWidget;
    PanelPlayer = new TPlayerGroupWidget;

    LeftColumn = new QWidget;
    LeftColumn->setObjectName(QStringLiteral("LeftColumn"));
    auto* Left = new QVBoxLayout(LeftColumn);
    Left->setContentsMargins(0, 0, 0, 0);
    Left->setSpacing(0);
    Left->addWidget(TagArea);
    Left->addWidget(RenPanel);
    Left->addWidget(PanelFile);
    Left->addSpacing(2);
    Left->addWidget(PanelPlayer);
    Left->addStretch(1);

    SplitBtn = MakeFlatButton("SplitBtn", {}, QStringLiteral("Развернуть/Свернуть список файлов"));
    SplitBtn->setCheckable(true);
    SplitBtn->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    SplitBtn->setIconSize(QSize(10, 10));
    SplitPanel = new QWidget;
    SplitPanel->setObjectName(QStringLiteral("SplitPanel"));
    auto* SplitRow = new QHBoxLayout(SplitPanel);
    SplitRow->setContentsMargins(0, 0, 0, 0);
    SplitRow->addWidget(SplitBtn);

    RecurseBtn = MakeFlatButton(
        "RecurseBtn", QStringLiteral("Искать во вложенных"),
        QStringLiteral("Просмотреть все вложенные папки начиная с текущей выделенной"));
    RecursePanel = new QWidget;
    RecursePanel->setObjectName(QStringLiteral("RecursePanel"));
    auto* RecurseRow = new QHBoxLayout(RecursePanel);
    RecurseRow->setContentsMargins(0, 0, 0, 0);
    RecurseRow->addWidget(RecurseBtn);

    PanelExplorer = new TFileBrowserWidget;

    auto* TopRow = new QHBoxLayout;
    TopRow->setContentsMargins(0, 0, 0, 0);
    TopRow->setSpacing(10);
    TopRow->addStretch(1);
    TopRow->addWidget(SplitPanel);
    TopRow->addWidget(RecursePanel);

    auto* Right = new QVBoxLayout;
    Right->setContentsMargins(0, 0, 0, 0);
    Right->setSpacing(1);
    Right->addLayout(TopRow);
    Right->addWidget(PanelExplorer, 1);

    auto* Columns = new QHBoxLayout(Client);
    Columns->setContentsMargins(0, 0, 2, 2);
    Columns->setSpacing(3);
    Columns->addWidget(LeftColumn);
    Columns->addLayout(Right, 1);

    connect(SplitBtn, &QToolButton::clicked, this, &TMainForm::SplitBtnClick);
}

void TMainForm::ApplyStyle() {
    QPalette P = palette();
    P.setColor(QPalette::Window, kWindowColour);
    setPalette(P);
    setAutoFillBackground(true);

    // Flat edit fields with a lowered inner bevel; the tag fields in maroon.
    // The rule reaches the dialogs as well (they are this window's children).
    // A combo box's drop-down is a plain list ("combobox-popup: 0"): drawn
    // as a menu, its current item would take the box's light gray from this
    // rule as its background, under the palette's white HighlightedText; as a
    // list it stands in the palette's Highlight, as in every other list.
    const QString Bevel = QStringLiteral(
        "background-color: rgb(240,240,240);"
        "border: 1px solid; border-color: rgb(128,128,128) rgb(255,255,255) rgb(255,255,255) "
        "rgb(128,128,128);"
        "padding: 0px 1px;");
    setStyleSheet(
        QStringLiteral("QLineEdit { %1 } QComboBox { %1 combobox-popup: 0; } "
                       "#SongEdt, #GroupEdt, #AlbumEdt, #YearEdt, #RemEdt, #TrackNumEdit, "
                       "#GenreBox { color: rgb(128,0,0); }")
            .arg(Bevel));
}

void TMainForm::WireMenus() {
    // File
    connect(Menu.N1, &QAction::triggered, this, &TMainForm::SelectAllClick);
    connect(Menu.N28, &QAction::triggered, this, &TMainForm::RecurseBtnClick);
    connect(Menu.N13, &QAction::triggered, this, &TMainForm::RnmBtnClick);
    connect(Menu.N14, &QAction::triggered, this, &TMainForm::DelBtnClick);
    connect(Menu.mmWriteId3v2, &QAction::triggered, this, &TMainForm::WriteId3v2Click);
    connect(Menu.mmFixText, &QAction::triggered, this, &TMainForm::FixTextClick);
    connect(Menu.mmFillId3v1, &QAction::triggered, this, &TMainForm::FillId3v1Click);
    connect(Menu.N3, &QAction::triggered, this, &TMainForm::N3Click);
    // Information
    connect(Menu.N11, &QAction::triggered, this, &TMainForm::BtnUpdateClick);
    connect(Menu.N12, &QAction::triggered, this, &TMainForm::FillAllFieldsClick);
    connect(Menu.N16, &QAction::triggered, this, &TMainForm::TrimBtnClick);
    // Player
    connect(Menu.N22, &QAction::triggered, this, &TMainForm::PlayBtnClick);
    connect(Menu.N23, &QAction::triggered, this, &TMainForm::PauseBtnClick);
    connect(Menu.N25, &QAction::triggered, this, &TMainForm::StopBtnClick);
    // View
    connect(Menu.RefreshItem, &QAction::triggered, this, &TMainForm::RefreshItemClick);
    connect(Menu.N32, &QAction::triggered, this, &TMainForm::HideClick);
    // Settings
    connect(Menu.mmInterface, &QAction::triggered, this, [this] { SettingsClick(0); });
    connect(Menu.mmRename, &QAction::triggered, this, [this] { SettingsClick(1); });
    // Help
    connect(Menu.N4, &QAction::triggered, this, &TMainForm::HelpInstructionClick);
    connect(Menu.N2, &QAction::triggered, this, &TMainForm::N2Click);
    connect(Menu.Windows1, &QAction::triggered, this, &TMainForm::Windows1Click);
    connect(Menu.N5, &QAction::triggered, this, &TMainForm::N5Click);
    connect(Menu.N17, &QAction::triggered, this, &TMainForm::N17Click);

    // File list pop-up
    TFileListView* FileLB = PanelExplorer->FileLB;
    connect(Popups.N20, &QAction::triggered, this, &TMainForm::SelectAllClick);
    connect(Popups.N18, &QAction::triggered, this, &TMainForm::FindPlayingClick);
    connect(Popups.N24, &QAction::triggered, this, &TMainForm::PlayBtnClick);
    FileLB->addAction(Popups.N18);  // its Alt+D works while the list has the focus
    connect(FileLB, &QWidget::customContextMenuRequested, this, [this, FileLB](const QPoint& Pos) {
        Popups.FilePopMenu->exec(FileLB->viewport()->mapToGlobal(Pos));
    });
    // Template edit pop-up
    for (QAction* A : Popups.FormatItems) {
        connect(A, &QAction::triggered, this, &TMainForm::FormatMenuItemClick);
    }
    QLineEdit* Format = RenPanel->FileFormatEdit;
    connect(Format, &QWidget::customContextMenuRequested, this, [this, Format](const QPoint& Pos) {
        Popups.FormatPopupMenu->exec(Format->mapToGlobal(Pos));
    });
    // Tray pop-up
    connect(Popups.N33, &QAction::triggered, this, &TMainForm::N33Click);
    connect(Popups.N37, &QAction::triggered, this, &TMainForm::PlayBtnClick);
    connect(Popups.N38, &QAction::triggered, this, &TMainForm::PauseBtnClick);
    connect(Popups.N39, &QAction::triggered, this, &TMainForm::StopBtnClick);
    connect(Popups.N34, &QAction::triggered, this, &TMainForm::N34Click);

    // Buttons
    connect(RecurseBtn, &QToolButton::clicked, this, &TMainForm::RecurseBtnClick);
    connect(TagArea->ChangeArtist, &QToolButton::clicked, this, &TMainForm::FillAllFieldsClick);
    connect(TagArea->TrimBtn, &QToolButton::clicked, this, &TMainForm::TrimBtnClick);
    connect(TagArea->BtnUpd, &QToolButton::clicked, this, &TMainForm::BtnUpdateClick);
    connect(RenPanel->RenameBtn, &QToolButton::clicked, this, &TMainForm::RnmBtnClick);
    connect(PanelFile->DelBtn, &QToolButton::clicked, this, &TMainForm::DelBtnClick);
    connect(PanelPlayer->PlayBtn, &QToolButton::clicked, this, &TMainForm::PlayBtnClick);
    connect(PanelPlayer->PauseBtn, &QToolButton::clicked, this, &TMainForm::PauseBtnClick);
    connect(PanelPlayer->StopBtn, &QToolButton::clicked, this, &TMainForm::StopBtnClick);
}

// ---------------------------------------------------------------- lifecycle

void TMainForm::InitFileColumns() {
    // The list's ID3v2 and size cells say what the tag panel says, without
    // the panel's "ID3v2: " (the column's heading says it).
    TFileListModel* Model = Browser->FileModel();
    Model->Id3v2Text = [](TId3v2Cell Cell) {
        TId3v2Info Info;
        switch (Cell) {
            case TId3v2Cell::Unknown:
                return QString();
            case TId3v2Cell::Absent:
                Info.State = TId3v2State::Absent;
                break;
            case TId3v2Cell::Unreadable:
                Info.State = TId3v2State::Unreadable;
                break;
            case TId3v2Cell::Agrees:
            case TId3v2Cell::Differs:
                Info.State = TId3v2State::Present;
                break;
        }
        QString Text = TTagPanel::Id3v2Text(Info, Cell == TId3v2Cell::Agrees);
        const QString Prefix = QStringLiteral("ID3v2: ");
        return Text.startsWith(Prefix) ? Text.mid(Prefix.size()) : Text;
    };
    Model->SizeText = [](double SizeMB) { return TTagPanel::FormatSize(SizeMB); };
    Browser->SetTagReader(Ctx.Tags, Settings.IoThreads);
    Browser->RestoreColumns();
    Popups.FilePopMenu->addSeparator();
    Popups.FilePopMenu->addMenu(Browser->ColumnsMenu());
}

void TMainForm::FormCreate() {
    ShowingInfo = false;
    Ctx.Store.LoadSettings(Settings, Ctx.ReplFrom, Ctx.ReplTo);

    // The genres first: the genre box's width is part of the window's smallest size.
    const QString GenreDir =
        Ctx.GenreDir.isEmpty() ? DataFiles::DirOf(QStringLiteral("Genres.ini")) : Ctx.GenreDir;
    Ctx.GenreItems = Ctx.GenreTable.LoadGenres(GenreDir);
    TagArea->GenreBox->clear();
    TagArea->GenreBox->addItems(Ctx.GenreItems);
    TagArea->GenreBox->setCurrentIndex(-1);
    // The genre box shows its longest name whole, closed as well as open.
    FitBoxToItems(TagArea->GenreBox);
    FitPopupToItems(TagArea->GenreBox);
    // The left column keeps its designed width unless its captions or the
    // genre names need more.
    LeftColumn->setFixedWidth(qMax(kLeftColumnWidth, LeftColumn->minimumSizeHint().width()));

    Ctx.Tags.SetId3v2Options(Settings.Id3v2Options());
    InitFileColumns();
    PlaceWindow();
    PlaceSplitter();

    // A first start opens the user's music folder where there is one
    // (xdg-user-dir MUSIC), not the computer node and an empty list.
    if (TFileBrowser::IsComputerPath(Settings.DefaultDir) && !Ctx.Store.HasStoredFolder()) {
        if (const QString Music = UserMusicFolder(); !Music.isEmpty()) {
            Settings.DefaultDir = Music;
        }
    }
    // The remembered folder, selected without filling the list (the tree's
    // change event is connected at the first activation).
    if (!TFileBrowser::IsComputerPath(Settings.DefaultDir) &&
        Fs::DirectoryExists(Settings.DefaultDir)) {
        Browser->SelectFolder(Settings.DefaultDir);
    }

    Square->setVisible(Settings.IsShowSquare);
    ShowMainMenu(Settings.MainMenu);
    SetBlending(Settings.Blending);
    SetAppCursor();

    if (Ctx.Arguments.size() == 1) {
        OpenStartArgument(Ctx.Arguments.first());
    }

    // (The player's time unit: milliseconds throughout; nothing to set.)

    RenPanel->FileFormatEdit->setText(Settings.RenameFileFormat);
    RenPanel->TrackFormatEdit->setText(Settings.TrackNumFormat);
    RenPanel->TrackFormatEdit->setVisible(Settings.RenameFileFormat.contains(QLatin1String("%7")));
}

QString TMainForm::UserMusicFolder() {
    // Qt reads the user's XDG_MUSIC_DIR (user-dirs.dirs) here; the home folder
    // itself, or a folder that does not exist, is no music folder.
    const QString Music =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    if (Music.isEmpty() || Music == QDir::cleanPath(QDir::homePath()) ||
        !Fs::DirectoryExists(Music)) {
        return {};
    }
    return Music;
}

// Works each dimension out separately and takes the larger. With a left column of 300, a client
// minimum of 520 x 330 and a menu bar of 540 x 22, the designed part is 511 + 300 - 285 = 526 by
// 346, the needed part 540 by 352, and the result 540 x 352. The local names Client and Menu hide
// the members of the same name.
QSize TMainForm::SmallestSize() const {
    // The designed size, wider by what the left column takes beyond its
    // designed width so that the folder tree and the list keep theirs; at
    // least the client area's own minimum under the menu bar, and the menu bar
    // with all its menus on one line.
    const QSize Client = centralWidget()->minimumSizeHint();
    const QSize Menu = menuBar()->sizeHint();
    return QSize(kDesignedWidth + LeftColumn->minimumWidth() - kLeftColumnWidth, kDesignedHeight)
        .expandedTo(QSize(qMax(Client.width(), Menu.width()), Client.height() + Menu.height()));
}

void TMainForm::OpenStartArgument(const QString& Argument) {
    // A bare name: the file of that name in the remembered folder.
    if (!Argument.contains(QLatin1Char('/'))) {
        Settings.DefaultFile = Argument;
        return;
    }
    QString Path = Argument;
    if (!Path.startsWith(QLatin1Char('/'))) {
        Path = QDir::currentPath() + QLatin1Char('/') + Path;
    }
    Path = QDir::cleanPath(Path);
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    const QString Folder = Slash > 0 ? Path.left(Slash) : QStringLiteral("/");
    QString OpenFolder;
    Settings.DefaultFile.clear();
    switch (Fs::PathKind(Path)) {
        case Fs::TPathKind::Directory:
            OpenFolder = Path;
            break;
        case Fs::TPathKind::RegularFile:
            OpenFolder = Folder;
            Settings.DefaultFile = Path;
            break;
        case Fs::TPathKind::Missing:
        case Fs::TPathKind::Other:
            // Nothing to select; the list shows the folder it would be in.
            if (Fs::DirectoryExists(Folder)) {
                OpenFolder = Folder;
            }
            break;
    }
    // Opening a folder is choosing it in the tree: the list is not recursive.
    if (!OpenFolder.isEmpty() && Browser->SelectFolder(OpenFolder)) {
        StartOverride = TStartOverride{Browser->TreePath(), Settings.RecurseFolders};
        Settings.RecurseFolders = false;
    }
}

void TMainForm::PlaceWindow() {
    const QSize Smallest = SmallestSize();
    setMinimumSize(Smallest);
    // FormClose records the size the window has at that moment, which for a maximized window is
    // the maximized one. The smallest size is used instead, as the size to return to when the
    // window is restored.
    const int W =
        Settings.IsMaximized ? Smallest.width() : Settings.Width.value_or(Smallest.width());
    const int H =
        Settings.IsMaximized ? Smallest.height() : Settings.Height.value_or(Smallest.height());
    // A stored size may be below today's minimum, for instance after a change of font, so the
    // larger value is taken.
    resize(qMax(W, Smallest.width()), qMax(H, Smallest.height()));
    const QScreen* Screen = QGuiApplication::primaryScreen();
    const QRect Desk = Screen ? Screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Without a stored position the window is centred in the free desktop area: 1920 pixels and a
    // window of 511 give (1920 - 511) / 2 = 704. The resize must come first, as width() is read
    // here.
    const int X = Settings.PositionX.value_or(Desk.x() + (Desk.width() - width()) / 2);
    const int Y = Settings.PositionY.value_or(Desk.y() + (Desk.height() - height()) / 2);
    move(X, Y);
    if (Settings.IsMaximized) {
        // Set last, after the normal size and place, and added to the other state flags instead of
        // replacing them.
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TMainForm::PlaceSplitter() {
    QSplitter* Split = PanelExplorer->Splitter1;
    if (const auto& Saved = Settings.ExplorerSplit) {
        Split->setSizes({Saved->first, Saved->second});
        return;
    }
    // The window is not shown yet: lay it out at its first (unmaximised)
    // size to learn what the designed 84 pixels of tree leave to the list.
    for (QWidget* W : {static_cast<QWidget*>(this), Client, static_cast<QWidget*>(PanelExplorer)}) {
        if (W->layout()) {
            W->layout()->activate();
        }
    }
    const int Tree = TFileBrowserWidget::kTreeHeight;
    const int List = Split->height() - Split->handleWidth() - Tree;
    Split->setSizes({Tree, List > 0 ? List : TFileBrowserWidget::kListHeight});
}

void TMainForm::ShowMainMenu(bool Show) {
    Menu.Bar->setVisible(Show);
}

void TMainForm::SetBlending(bool On) {
    // Drops the earlier connection first, so that switching fading on twice does not leave two
    // connections and fade twice at one activation.
    if (AppStateConnection) {
        disconnect(AppStateConnection);
        AppStateConnection = {};
    }
    if (On) {
        AppStateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                     [this](Qt::ApplicationState State) {
                                         // Other states, such as hidden or suspended, change
                                         // nothing.
                                         if (State == Qt::ApplicationActive) {
                                             AppEvntsActivate();
                                         } else if (State == Qt::ApplicationInactive) {
                                             AppEvntsDeactivate();
                                         }
                                     });
        // The window starts nearly invisible, at 5/255 or about 2 percent, and the next change to
        // the active state fades it in.
        AlphaBlendValue = 5;
        AlphaBlend = true;
    } else {
        AlphaBlendValue = 255;
        AlphaBlend = false;
    }
    ApplyTransparency();
}

void TMainForm::ApplyTransparency() {
    // The value counts only while AlphaBlend is on: 128 gives about 0.5, but with AlphaBlend off
    // the window is opaque whatever the value.
    setWindowOpacity(AlphaBlend ? AlphaBlendValue / 255.0 : 1.0);
}

// Fades in from 5 to 255 in steps of 10, which makes (255 - 5) / 10 = 25 steps. There is no pause
// between them, so the duration depends on how long the events of each step take.
void TMainForm::AppEvntsActivate() {
    Fading = true;
    AlphaBlend = true;
    FadeSteps = 0;
    // The loop counts in a local variable because AppEvntsDeactivate, run from processEvents, may
    // set AlphaBlendValue back to 5; the next step then simply writes its own value over it.
    int V = 5;
    while (V < 255) {
        V += 10;
        AlphaBlendValue = V;
        ApplyTransparency();
        ++FadeSteps;
        // Lets the new opacity reach the screen. It also delivers other waiting events, so further
        // slots can run in the middle of the fade, with Fading still true.
        QCoreApplication::processEvents();
    }
    // Ends fully opaque through the switch, not through the value.
    AlphaBlend = false;
    ApplyTransparency();
    Fading = false;
}

// Drops to nearly invisible in one step, without a fade. While a fade-in is running, AlphaBlend is
// left to that loop, which sets it itself.
void TMainForm::AppEvntsDeactivate() {
    AlphaBlendValue = 5;
    if (!Fading) {
        AlphaBlend = true;
    }
    ApplyTransparency();
}

void TMainForm::FormShow() {
    // Keeps the rule that the icon and the window are not on show together; HideClick depends on
    // it when it takes a visible icon to mean a hidden window.
    abfTrayIcon1->hide();
}

void TMainForm::FormActivate() {
    if (WasActivated) {
        return;
    }
    // Set before the work starts, so that an activation arriving during the fill does not begin a
    // second one.
    WasActivated = true;
    // The order matters: the list is filled first, then the tag panel shows what is selected in
    // it. The tree's change event is connected last, so that these first steps do not set off
    // another fill.
    Browser->FillFileList(Browser->TreePath(), NamePart(Settings.DefaultFile));
    ShowInfoClick();
    Browser->ConnectDirLBChange();
}

void TMainForm::FormResize() {
    // No layout moves the square, so a resize puts it back to the top left corner of the client
    // area.
    Square->move(0, 0);
}

void TMainForm::FormClose(bool& CanClose) {
    if (Settings.IsNeedConfirmExit &&
        Ctx.Prompts.Confirmation(QStringLiteral("Выйти?"), IPrompts::Yes | IPrompts::No) ==
            IPrompts::No) {
        CanClose = false;
        return;
    }
    TWindowState State;
    const QRect Frame = frameGeometry();
    State.Left = Frame.x();
    State.Top = Frame.y();
    State.Width = width();
    State.Height = height();
    State.Maximized = isMaximized();
    State.Folder = Browser->TreePath();
    State.SelectedFile = Browser->StandingPath();  // also while the list is being filled
    TAppSettings ToSave = Settings;
    if (WasShown) {
        const QList<int> Heights = PanelExplorer->Splitter1->sizes();
        if (Heights.size() == 2 && Heights[0] + Heights[1] > 0) {
            ToSave.ExplorerSplit = std::pair{Heights[0], Heights[1]};
        }
    }
    if (StartOverride && State.Folder == StartOverride->OpenedFolder && !Settings.RecurseFolders) {
        // Still where the start's argument put the window: the recursive mode
        // was left by the start, not by the user.
        ToSave.RecurseFolders = StartOverride->Recurse;
    }
    const TSaveResult Saved = Ctx.Store.SaveSettings(ToSave, Ctx.ReplFrom, Ctx.ReplTo, State);
    if (!Saved.Ok()) {
        Ctx.Prompts.Warning(QStringLiteral("Не удалось сохранить: ") +
                            Saved.FailureTexts().join(QStringLiteral(", ")));
    }
    CanClose = true;
}

void TMainForm::HideClick() {
    // Three cases in this order: no tray, so minimize; icon already shown, so the window is in the
    // tray and comes back; otherwise go into the tray.
    if (!TrayAvailable) {
        showMinimized();
        return;
    }
    if (abfTrayIcon1->isVisible()) {
        N33Click();
        return;
    }
    // The icon comes first, so there is a way back before the window disappears.
    abfTrayIcon1->show();
    hide();
}

void TMainForm::N33Click() {
    if (isMinimized()) {
        // Clears just the minimized flag, so a window that was maximized returns maximized.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    // Showing a hidden window leads through showEvent to FormShow, which removes the tray icon.
    // The two calls after it bring the window to the front and ask for the focus.
    show();
    raise();
    activateWindow();
}

void TMainForm::N34Click() {
    // Goes through closeEvent like the window's own close button, so the question and the saving
    // apply here too.
    close();
}

void TMainForm::N3Click() {
    close();
}

// Shares the splitter's height between its two panes. With a height of 300 and a handle of 5, a
// checked button gives 1 and 294, an unchecked one 295 and 0. A size of 0 collapses a pane, while
// 1 keeps it in view at its minimum height. The qMax calls prevent negative sizes while the
// splitter has no height yet.
void TMainForm::SplitBtnClick() {
    QSplitter* S = PanelExplorer->Splitter1;
    const int Total = S->height();
    const int Handle = S->handleWidth();
    if (SplitBtn->isChecked()) {
        S->setSizes({1, qMax(Total - Handle - 1, 0)});
    } else {
        S->setSizes({qMax(Total - Handle, 1), 0});
    }
}

// ---------------------------------------------------------------- events

bool TMainForm::event(QEvent* Event) {
    // The base class handles the event first, so the window's own activation is complete before
    // the list is filled.
    const bool Result = QMainWindow::event(Event);
    if (Event->type() == QEvent::WindowActivate && !WasActivated) {
        FormActivate();
    }
    return Result;
}

void TMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    WasShown = true;
    if (!Event->spontaneous()) {
        FormShow();
    }
    // Where the window system activates no window by itself (an X display
    // without a window manager), the first showing stands in for the first
    // activation, so the list is filled all the same.
    if (!WasActivated) {
        QTimer::singleShot(0, this, [this] {
            if (!WasActivated && isVisible()) {
                FormActivate();
            }
        });
    }
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    FormResize();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    bool CanClose = true;
    FormClose(CanClose);
    if (!CanClose) {
        // Ignoring the event keeps the window open, and Closed is not emitted.
        Event->ignore();
        return;
    }
    Event->accept();
    // Closing from the tray menu arrives here with the icon still shown, since FormShow has not
    // run.
    abfTrayIcon1->hide();
    emit Closed();
}

// ---------------------------------------------------------------- file browser

void TMainForm::FillFileList(const QString& Folder, const QString& SelectName) {
    // This slot and those below hand over to Browser, which does the work on the tree and list.
    // They may be called only once the constructor has created it.
    Browser->FillFileList(Folder, SelectName);
}

void TMainForm::DirLBChange() {
    Browser->DirLBChange();
}

void TMainForm::RecurseBtnClick() {
    Browser->RecurseBtnClick();
}

void TMainForm::FileLBChange() {
    Browser->FileLBChange();
}

void TMainForm::SelectAllClick() {
    Browser->SelectAllClick();
}

void TMainForm::PopupMenu2Popup() {
    Browser->PopupMenu2Popup();
}

void TMainForm::popOpenFolderClick() {
    Browser->popOpenFolderClick();
}
