#pragma once
// The player group PanelPlayer: the position slider, the time labels and the
// play, pause and stop buttons (one radio group; StopBtn down at start).
// Layout only; the player's behaviour is wired by its own unit.

#include <QGroupBox>

class QButtonGroup;
class QLabel;
class QSlider;
class QToolButton;

class TPlayerGroupWidget : public QGroupBox {
    Q_OBJECT
  public:
    explicit TPlayerGroupWidget(QWidget* Parent = nullptr);

    // The group's caption ("Проигрыватель", or what plays): shown as it is
    // ("&" no access key), a caption too long for the group ending in "…".
    void SetCaption(const QString& Text);
    QString Caption() const { return FullCaption; }

    QSlider* TrackBar1 = nullptr;
    QLabel* CurTimeLabel = nullptr;
    QLabel* Label15 = nullptr;  // "/", visible while a file is loaded
    QLabel* AllTimeLabel = nullptr;
    QToolButton* PlayBtn = nullptr;
    QToolButton* PauseBtn = nullptr;
    QToolButton* StopBtn = nullptr;
    QButtonGroup* PlayerButtons = nullptr;  // group index 213: exactly one button down

  protected:
    void resizeEvent(QResizeEvent* Event) override;

  private:
    void ShowCaption();
    QString FullCaption;
};
