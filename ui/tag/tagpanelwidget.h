#pragma once
// The tag panel area of the main window: the panel TagPanel with the tag's
// edit boxes, the genre box and three speed buttons, and the check box ID3Check
// placed over the panel's top left corner. ID3Check is a sibling of TagPanel,
// not its child, so it stays usable while the panel is disabled.
// Layout only; the tag panel's behaviour is wired by its own unit.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

class TTagPanelWidget : public QWidget {
    Q_OBJECT
  public:
    explicit TTagPanelWidget(QWidget* Parent = nullptr);

    QFrame* TagPanel = nullptr;
    QCheckBox* ID3Check = nullptr;
    QLineEdit* TrackNumEdit = nullptr;
    QLineEdit* SongEdt = nullptr;
    QLineEdit* GroupEdt = nullptr;
    QLineEdit* AlbumEdt = nullptr;
    QLineEdit* YearEdt = nullptr;
    QComboBox* GenreBox = nullptr;
    QLineEdit* RemEdt = nullptr;
    QToolButton* ChangeArtist = nullptr;
    QToolButton* TrimBtn = nullptr;
    QToolButton* BtnUpd = nullptr;

    QLabel* TrackLabel = nullptr;
    QLabel* SongLabel = nullptr;
    QLabel* GroupLabel = nullptr;
    QLabel* AlbumLabel = nullptr;
    QLabel* YearLabel = nullptr;
    QLabel* GenreLabel = nullptr;
    QLabel* RemLabel = nullptr;
    // Whether the file has an ID3v2 tag and whether it agrees; its hint lists
    // the ID3v2 values.
    QLabel* Id3v2Label = nullptr;

    // The six edit boxes, in the order title, artist, album, year, comment, track.
    QList<QLineEdit*> Edits() const;

  protected:
    void resizeEvent(QResizeEvent* Event) override;

  private:
    void PlaceCheck();
};
