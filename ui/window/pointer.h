#pragma once
// The main window's pointer behaviour:
// - focus follows the pointer (WinCtrlsMouseMove, PanelPlayerMouseMove): a
//   control marked with the dynamic property "Tag" 888 (the tag panel's edit
//   boxes) takes the focus when the pointer moves over it and the setting afInfo
//   is on, one marked 999 (the folder tree and the file list) when afExplorer is
//   on; a move over the player group itself (not over a control in it) gives
//   the position slider the focus when afPlayer is on. The settings are read at
//   every move, so a change in the settings dialog applies from the next move;
// - dragging the window by its background, and a double click there that
//   maximizes or restores it, as on the title bar;
// - the square: a press of any button on it (where it is visible) opens the
//   about box; its step on every tick (StepSquare); it goes back to the top
//   left corner whenever the client area changes its size.
//
// The background is the client area wherever no panel or control covers it:
// the client widget itself and the plain containers that only arrange panels
// (they are see-through, the window's surface shows through them).

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <functional>

class QMouseEvent;
class QWidget;
struct TAppSettings;

// The square's step per tick, in pixels (both 0 at start).
struct TSquareStep {
    int DX = 0;
    int DY = 0;
};

// One tick of the square: Pos is its top left corner, Size its size, Client the
// client area's size. Changes Step at the corners and returns the new corner.
QPoint StepSquare(QPoint Pos, QSize Size, QSize Client, TSquareStep& Step);

class TPointer : public QObject {
    Q_OBJECT
  public:
    explicit TPointer(const TAppSettings& Settings, QObject* Parent = nullptr);

    // Focus follows the pointer over Control by its "Tag" (a scroll area's
    // viewport counts as the control).
    void WatchControl(QWidget* Control);
    // Moves over Panel itself give Slider the focus.
    void WatchPlayerPanel(QWidget* Panel, QWidget* Slider);
    // The background: Client with the see-through Containers on it, and the
    // square lying on Client; SquareMouseDown runs on a press on the square.
    void WatchBackground(QWidget* Client, const QList<QWidget*>& Containers, QWidget* Square,
                         std::function<void()> SquareMouseDown);

    void WinCtrlsMouseMove(QWidget* Control);
    void PanelPlayerMouseMove();

    // The square's step for the next tick.
    TSquareStep SquareStep;
    // One tick: moves the square one step along the edge of the client area.
    void MoveSquare();

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    enum class THit { Control, Background, Square };
    THit HitAt(QPoint ClientPos) const;
    bool BackgroundMouse(QMouseEvent* Event);

    const TAppSettings& Settings;
    QPointer<QWidget> PlayerPanel;
    QPointer<QWidget> TrackBar;
    QPointer<QWidget> Client;
    QPointer<QWidget> Square;
    QList<QPointer<QWidget>> Containers;
    std::function<void()> OnSquareMouseDown;

    // Dragging by the background.
    bool Pressed = false;  // left button went down on the background
    bool Moving = false;   // the window follows the pointer itself
    QPoint PressGlobal;
    QPoint WindowStart;
};
