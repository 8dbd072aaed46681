/*
 * Binds a TPlayer to the window's widgets, the file browser's list and the application context.
 * Output runs from the player through TPlayerWindowView to the labels, buttons, slider, captions
 * and tray; entries come back through TFileListPlayList, and slider movements through a signal
 * connected in TPlayerGroup. The adapters hold their widgets in QPointer, so a widget destroyed
 * earlier reads as null. TPlayerGroup ties the lifetimes together: it registers the player once it
 * is complete and withdraws it before closing the device.
 */
#include "playback/playergroup.h"

#include "browser/filebrowser.h"
#include "mpgsdldevice.h"
#include "platform/appcontext.h"
#include "platform/apptitle.h"
#include "platform/plainhint.h"
#include "playback/playergroupwidget.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTreeView>

namespace {

const QString kEllipsis = QStringLiteral("...");

// Moves a cut point off the second half of a surrogate pair.
qsizetype CharBoundary(const QString& Text, qsizetype At) {
    // Stepping back rather than forward keeps the left part within its share. Positions 0 and
    // Text.size() split nothing and stay as they are.
    if (At > 0 && At < Text.size() && Text.at(At).isLowSurrogate()) {
        --At;
    }
    return At;
}

// Text shortened to at most Max characters by replacing its middle with "...";
// two thirds of what is kept come from the end.
QString ElideMiddle(const QString& Text, qsizetype Max) {
    if (Text.size() <= Max) {
        return Text;
    }
    // With Max 127, Keep is 124, Right 82 and Left 42, and 42 + 3 + 82 gives 127 again. A cut
    // inside a surrogate pair moves left on the left side and right on the right side, so the
    // result can only get shorter. TrayHintText passes a Max of at least 63.
    const qsizetype Keep = qMax<qsizetype>(Max - kEllipsis.size(), 0);
    const qsizetype Right = Keep * 2 / 3;
    const qsizetype Left = CharBoundary(Text, Keep - Right);
    const qsizetype RightStart = Text.size() - Right;
    const qsizetype From = Text.at(RightStart).isLowSurrogate() ? RightStart + 1 : RightStart;
    return Text.left(Left) + kEllipsis + Text.mid(From);
}

// Text cut at its end to at most Max characters, marked with "...".
QString ElideRight(const QString& Text, qsizetype Max) {
    if (Text.size() <= Max) {
        return Text;
    }
    return Text.left(CharBoundary(Text, qMax<qsizetype>(Max - kEllipsis.size(), 0))) + kEllipsis;
}

}  // namespace

QString TrayHintText(const QString& Hint) {
    QString Text = Hint;
    // The pair goes first; otherwise "\r\n" would turn into two line breaks. Doing this before the
    // length check also counts each break as one character.
    Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (Text.size() <= kTrayHintMax) {
        return Text;
    }
    const qsizetype Break = Text.lastIndexOf(QLatin1Char('\n'));
    // Without a line break the whole hint is shortened as a path is.
    if (Break < 0) {
        return ElideMiddle(Text, kTrayHintMax);
    }
    QString Head = Text.left(Break);
    // Half the limit is 63: a head of exactly 63 characters stays whole, a longer one keeps at
    // most 60 and the dots.
    if (Head.size() > kTrayHintMax / 2) {
        Head = ElideRight(Head, kTrayHintMax / 2);
    }
    // The break is added before the remainder is worked out, so it counts towards the limit. A
    // head of 63 becomes 64 and leaves 63 for the path; a head of 20 leaves 106.
    Head += QLatin1Char('\n');
    return Head + ElideMiddle(Text.mid(Break + 1), kTrayHintMax - Head.size());
}

// ---------------------------------------------------------------- the view

TPlayerWindowView::TPlayerWindowView(TPlayerGroupWidget* Panel, QWidget* Window,
                                     QSystemTrayIcon* Tray, std::function<void()> ShowInfo)
    : Panel(Panel), Window(Window), Tray(Tray), ShowInfoFn(std::move(ShowInfo)) {}

void TPlayerWindowView::SetPlayerCaption(const QString& Text) {
    if (Panel) {
        Panel->SetCaption(Text);
    }
}

void TPlayerWindowView::SetWindowCaption(const QString& Text) {
    if (Window) {
        Window->setWindowTitle(Text);
    }
}

// The leading :: selects the free function; without it the method would call itself without end.
void TPlayerWindowView::SetApplicationTitle(const QString& Text) {
    ::SetApplicationTitle(Text);
}

// Shortening comes before PlainHint, so the limit applies to the hint's own characters.
void TPlayerWindowView::SetTrayHint(const QString& Text) {
    if (Tray) {
        Tray->setToolTip(PlainHint(TrayHintText(Text)));
    }
}

void TPlayerWindowView::SetCurTime(const QString& Text) {
    if (Panel) {
        Panel->CurTimeLabel->setText(Text);
    }
}

void TPlayerWindowView::SetAllTime(const QString& Text) {
    if (Panel) {
        Panel->AllTimeLabel->setText(Text);
    }
}

void TPlayerWindowView::SetSeparatorVisible(bool Visible) {
    if (Panel) {
        Panel->Label15->setVisible(Visible);
    }
}

// A new value emits valueChanged, which runs the player's TrackBar1Change before this call
// returns; an unchanged value emits nothing.
void TPlayerWindowView::SetSliderPosition(int Position) {
    if (Panel) {
        Panel->TrackBar1->setValue(Position);
    }
}

// In Qt, setChecked emits toggled but not clicked, so showing a state here does not act as a press
// of the button.
void TPlayerWindowView::SetButtonDown(TPlayerButton Button) {
    if (!Panel) {
        return;
    }
    switch (Button) {
        case TPlayerButton::Play:
            Panel->PlayBtn->setChecked(true);
            break;
        case TPlayerButton::Pause:
            Panel->PauseBtn->setChecked(true);
            break;
        case TPlayerButton::Stop:
            Panel->StopBtn->setChecked(true);
            break;
    }
}

void TPlayerWindowView::ShowInfo() {
    if (ShowInfoFn) {
        ShowInfoFn();
    }
}

// ---------------------------------------------------------------- the list

TFileListPlayList::TFileListPlayList(TFileBrowser* Browser) : Browser(Browser) {}

int TFileListPlayList::Count() const {
    return Browser ? Browser->Count() : 0;
}

// Index must lie between 0 and Count() - 1, here and in FullPath. Count is 0 once the browser is
// gone, which leaves no valid index.
QString TFileListPlayList::Caption(int Index) const {
    return Browser->Item(Index).Caption();
}

QString TFileListPlayList::FullPath(int Index) const {
    return Browser->Item(Index).Path;
}

int TFileListPlayList::FirstSelected() const {
    return Browser ? Browser->FirstSelected() : -1;
}

// An index outside the list, such as the -1 of FirstSelected, is ignored. NoUpdate moves the
// current entry alone, and EnsureVisible scrolls no further than needed.
void TFileListPlayList::FocusEntry(int Index) {
    if (!Browser || Index < 0 || Index >= Browser->Count()) {
        return;
    }
    const QModelIndex At = Browser->FileModel()->index(Index);
    Browser->FileSelection()->setCurrentIndex(At, QItemSelectionModel::NoUpdate);
    Browser->FileLB()->scrollTo(At, QAbstractItemView::EnsureVisible);
}

// ---------------------------------------------------------------- the binding

TPlayerGroup::TPlayerGroup(TAppContext& Ctx, TPlayerGroupWidget* Panel, QWidget* Window,
                           QSystemTrayIcon* Tray, TFileBrowser* Browser,
                           std::function<void()> ShowInfo, QObject* Parent)
    : QObject(Parent), Ctx(Ctx), View(Panel, Window, Tray, std::move(ShowInfo)), List(Browser) {
    setObjectName(QStringLiteral("PlayerBinding"));
    // A device handed in stays the property of its giver and must outlive this object, whose
    // destructor still closes it.
    if (Ctx.MediaDevice != nullptr) {
        TheDevice = Ctx.MediaDevice;
    } else {
        OwnDevice = std::make_unique<TMpgSdlDevice>();
        TheDevice = OwnDevice.get();
    }
    // The player works on the device and both adapters, so they must exist first. ThePlayer is
    // declared after them in the class and is therefore destroyed before them.
    ThePlayer = std::make_unique<TPlayer>(*TheDevice, View, List, Ctx.Settings, Ctx.GenreTable);
    // Every change of the slider's position, by the user or by the program.
    connect(Panel->TrackBar1, &QSlider::valueChanged, this,
            [this](int Value) { ThePlayer->TrackBar1Change(Value); });
    Ctx.SetPlayer(ThePlayer.get());
}

TPlayerGroup::~TPlayerGroup() {
    // The context is cleared only while it still points to this player, so that a player
    // registered later by someone else keeps its place.
    if (Ctx.PlayerRelay.Target() == ThePlayer.get()) {
        Ctx.SetPlayer(nullptr);
    }
    // The device closes (and releases its file) before the player goes.
    TheDevice->Close();
}
