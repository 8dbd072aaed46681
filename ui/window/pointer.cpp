#include "window/pointer.h"

// Decisions of this unit (its interface is in pointer.h):
// - Dragging starts once the pointer has travelled the platform's drag
//   distance with the left button held, not at the press itself, so that the
//   press of a double click does not hand the pointer to the window manager.
//   Then QWindow::startSystemMove() moves the window where the platform offers
//   it; where it returns false (X11 without a window manager, offscreen) the
//   window follows the pointer's travel until the button is released.
// - Only the left button drags and double-clicks, as on a title bar.
// - The square also goes back to (0, 0) when the client area alone changes its
//   size (the menu bar shown or hidden), so it never runs outside the area.

#include "appsettings.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// Moves one pixel along the edge, counterclockwise, and turns only in a corner; between corners
// Step keeps its direction, so the caller must pass the same Step again. With a 100x80 client and
// a 10x10 square, (0,0) turns down, (0,70) right, (90,70) up and (90,0) left. Corners are found by
// exact equality, which works because a step of one pixel cannot jump over them.
QPoint StepSquare(QPoint Pos, QSize Size, QSize Client, TSquareStep& Step) {
    const int L = Pos.x();
    const int T = Pos.y();
    const bool AtBottom = T + Size.height() == Client.height();
    const bool AtRight = L + Size.width() == Client.width();
    if (AtBottom && L == 0) {
        Step = {1, 0};
    } else if (AtRight && AtBottom) {
        Step = {0, -1};
    } else if (AtRight && T == 0) {
        Step = {-1, 0};
    } else if (L == 0 && T == 0) {
        Step = {0, 1};
    }
    return {L + Step.DX, T + Step.DY};
}

TPointer::TPointer(const TAppSettings& Settings, QObject* Parent)
    : QObject(Parent), Settings(Settings) {}

void TPointer::WatchControl(QWidget* Control) {
    Control->setMouseTracking(true);
    Control->installEventFilter(this);
    // Mouse events over a scroll area's contents go to its viewport, a separate widget, so that
    // needs tracking and the filter as well.
    if (auto* Area = qobject_cast<QAbstractScrollArea*>(Control)) {
        Area->viewport()->setMouseTracking(true);
        Area->viewport()->installEventFilter(this);
    }
}

void TPointer::WatchPlayerPanel(QWidget* Panel, QWidget* Slider) {
    PlayerPanel = Panel;
    TrackBar = Slider;
    Panel->setMouseTracking(true);
    Panel->installEventFilter(this);
}

void TPointer::WatchBackground(QWidget* ClientArea, const QList<QWidget*>& SeeThrough,
                               QWidget* TheSquare, std::function<void()> SquareMouseDown) {
    Client = ClientArea;
    Square = TheSquare;
    for (QWidget* W : SeeThrough) {
        Containers.append(W);
    }
    OnSquareMouseDown = std::move(SquareMouseDown);
    Client->installEventFilter(this);
}

// Control must carry a numeric dynamic property "Tag": 888 follows the afInfo option, 999
// afExplorer. A missing or non-numeric tag, or another number, leaves the focus where it is.
void TPointer::WinCtrlsMouseMove(QWidget* Control) {
    bool IsTagged = false;
    const int Tag = Control->property("Tag").toInt(&IsTagged);
    if (!IsTagged) {
        return;
    }
    if ((Tag == 888 && Settings.AutoFocus.Has(afInfo)) ||
        (Tag == 999 && Settings.AutoFocus.Has(afExplorer))) {
        Control->setFocus(Qt::MouseFocusReason);
    }
}

void TPointer::PanelPlayerMouseMove() {
    if (Settings.AutoFocus.Has(afPlayer) && !TrackBar.isNull()) {
        TrackBar->setFocus(Qt::MouseFocusReason);
    }
}

void TPointer::MoveSquare() {
    if (Square.isNull() || Client.isNull()) {
        return;
    }
    Square->move(StepSquare(Square->pos(), Square->size(), Client->size(), SquareStep));
}

// The square is tested by its geometry because a see-through container may lie over it, and
// childAt then returns the container. A real control on top of the square still wins and gives
// Control. The geometry test needs ClientPos in the coordinates of the square's parent.
TPointer::THit TPointer::HitAt(QPoint ClientPos) const {
    QWidget* Hit = Client->childAt(ClientPos);
    const bool SeeThrough =
        Hit == nullptr || std::any_of(Containers.begin(), Containers.end(),
                                      [Hit](const QPointer<QWidget>& W) { return W == Hit; });
    if (!Square.isNull() && Square->isVisible() && Square->geometry().contains(ClientPos) &&
        (SeeThrough || Hit == Square)) {
        return THit::Square;
    }
    return SeeThrough ? THit::Background : THit::Control;
}

// Returning true consumes the event. Presses that child widgets ignore also arrive here, passed up
// by Qt, which is why each press is checked with HitAt first.
bool TPointer::BackgroundMouse(QMouseEvent* Event) {
    QWidget* Window = Client->window();
    switch (Event->type()) {
        case QEvent::MouseButtonPress: {
            const THit Hit = HitAt(Event->position().toPoint());
            if (Hit == THit::Square) {
                if (OnSquareMouseDown) {
                    OnSquareMouseDown();
                }
                return true;
            }
            if (Hit != THit::Background || Event->button() != Qt::LeftButton) {
                return false;
            }
            Pressed = true;
            Moving = false;
            // Both starting points stay fixed during the drag, in global coordinates, since client
            // positions shift as the window moves.
            PressGlobal = Event->globalPosition().toPoint();
            WindowStart = Window->pos();
            return true;
        }
        case QEvent::MouseMove: {
            if (!Pressed) {
                return false;
            }
            // The release never arrived here, so the drag is dropped; otherwise the window would
            // stick to the pointer.
            if (!Event->buttons().testFlag(Qt::LeftButton)) {
                Pressed = Moving = false;
                return false;
            }
            const QPoint Travel = Event->globalPosition().toPoint() - PressGlobal;
            if (!Moving) {
                // Small jitter in a click must not move the window: with a drag distance of 10, a
                // travel of (4,5) counts 9 and is swallowed.
                if (Travel.manhattanLength() < QApplication::startDragDistance()) {
                    return true;
                }
                // Tried once per drag: on success Pressed is cleared, since the release may not
                // reach the window; on refusal Moving skips this block from then on.
                QWindow* Handle = Window->windowHandle();
                if (Handle != nullptr && Handle->startSystemMove()) {
                    Pressed = false;  // the window manager moves the window now
                    return true;
                }
                Moving = true;
            }
            // A window at (200,100) and a travel of (20,10) give (220,110), always counted from
            // the start, so errors do not add up.
            Window->move(WindowStart + Travel);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!Pressed || Event->button() != Qt::LeftButton) {
                return false;
            }
            Pressed = Moving = false;
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            if (Event->button() != Qt::LeftButton) {
                return false;
            }
            const THit Hit = HitAt(Event->position().toPoint());
            if (Hit == THit::Square) {
                return true;  // the press has opened the about box already
            }
            if (Hit != THit::Background) {
                return false;
            }
            // Qt delivers the second press as the double click itself, so the release that follows
            // finds Pressed false and is passed on.
            Pressed = Moving = false;
            if (Window->isMaximized()) {
                Window->showNormal();
            } else {
                Window->showMaximized();
            }
            return true;
        }
        default:
            return false;
    }
}

bool TPointer::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type Type = Event->type();
    if (!Client.isNull() && Watched == Client) {
        if (Type == QEvent::Resize) {
            // After a resize the square may be off the edge and miss the corner tests; at (0,0)
            // the next step turns down whatever the old direction was.
            if (!Square.isNull()) {
                Square->move(0, 0);
            }
            return false;
        }
        if (Type == QEvent::MouseButtonPress || Type == QEvent::MouseMove ||
            Type == QEvent::MouseButtonRelease || Type == QEvent::MouseButtonDblClick) {
            return BackgroundMouse(static_cast<QMouseEvent*>(Event));
        }
        return false;
    }
    if (Type != QEvent::MouseMove || !Watched->isWidgetType()) {
        return false;
    }
    auto* Widget = static_cast<QWidget*>(Watched);
    if (!PlayerPanel.isNull() && Widget == PlayerPanel) {
        // Only moves over the group itself, not those a control in it passed on.
        const QPoint Pos = static_cast<QMouseEvent*>(Event)->position().toPoint();
        if (PlayerPanel->childAt(Pos) == nullptr) {
            PanelPlayerMouseMove();
        }
        return false;
    }
    // A scroll area's viewport stands for its control.
    if (auto* Area = qobject_cast<QAbstractScrollArea*>(Widget->parentWidget());
        Area != nullptr && Area->viewport() == Widget) {
        Widget = Area;
    }
    // The tag is read from the control, so an unmapped viewport would be looked up by its own
    // properties. Returning false lets the control handle the move as usual.
    WinCtrlsMouseMove(Widget);
    return false;
}
