/*
 * Builds the tag panel's controls and keeps the check box lying over the panel's top edge. The
 * constructor makes the boxes first, because the labels take them as buddies, and then lays
 * everything out in a grid of four columns inside TagPanel. The check box belongs to no layout, so
 * PlaceCheck positions it by hand, once at construction and again on each resize. Values and
 * reactions to the controls come from outside.
 */
#include "tag/tagpanelwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCheckLeft = 24;  // ID3Check's left edge over the panel
// The check box sits at 0 and the panel at 7, so the panel's top edge runs behind the caption.
constexpr int kPanelTop = 7;    // the panel starts this far below the check box's top

QLineEdit* MakeEdit(const char* Name, int MaxLength) {
    auto* E = new QLineEdit;
    E->setObjectName(QLatin1String(Name));
    // QLineEdit applies this limit to text set by the program too, cutting off what is longer.
    E->setMaxLength(MaxLength);
    E->setProperty("Tag", 888);
    return E;
}

QLabel* MakeLabel(const QString& Text, QWidget* Buddy) {
    auto* L = new QLabel(Text);
    L->setBuddy(Buddy);
    return L;
}

QToolButton* MakeSpeedButton(const char* Name, QStyle::StandardPixmap Icon, const QString& Hint) {
    auto* B = new QToolButton;
    B->setObjectName(QLatin1String(Name));
    B->setAutoRaise(true);
    B->setIcon(QApplication::style()->standardIcon(Icon));
    B->setIconSize(QSize(14, 14));
    B->setToolTip(Hint);
    B->setProperty("Tag", 888);
    return B;
}

}  // namespace

TTagPanelWidget::TTagPanelWidget(QWidget* Parent) : QWidget(Parent) {
    TagPanel = new QFrame(this);
    TagPanel->setObjectName(QStringLiteral("TagPanel"));
    TagPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TagPanel->setProperty("Tag", 888);
    // sizePolicy() returns a copy, so the change takes effect only once it is set back below.
    QSizePolicy Keep = TagPanel->sizePolicy();
    Keep.setRetainSizeWhenHidden(true);  // hidden without a selection, the groups below stay put
    TagPanel->setSizePolicy(Keep);

    TrackNumEdit = MakeEdit("TrackNumEdit", 3);
    // ID3v1 gives 30 bytes to title, artist and album and 4 to the year; at one byte per
    // Windows-1251 character, the limits in characters match those sizes.
    SongEdt = MakeEdit("SongEdt", 30);
    GroupEdt = MakeEdit("GroupEdt", 30);
    AlbumEdt = MakeEdit("AlbumEdt", 30);
    YearEdt = MakeEdit("YearEdt", 4);
    RemEdt = MakeEdit("RemEdt", 30);
    GenreBox = new QComboBox;
    GenreBox->setObjectName(QStringLiteral("GenreBox"));
    GenreBox->setEditable(true);
    // Without this, pressing Enter on a typed genre would add it to the list.
    GenreBox->setInsertPolicy(QComboBox::NoInsert);
    GenreBox->setMaxVisibleItems(20);

    TrackLabel = MakeLabel(QStringLiteral("Трек №"), TrackNumEdit);
    SongLabel = MakeLabel(QStringLiteral("Название:"), SongEdt);
    GroupLabel = MakeLabel(QStringLiteral("Исполнитель:"), GroupEdt);
    AlbumLabel = MakeLabel(QStringLiteral("Альбом:"), AlbumEdt);
    YearLabel = MakeLabel(QStringLiteral("Год:"), YearEdt);
    GenreLabel = MakeLabel(QStringLiteral("Жанр:"), GenreBox);
    RemLabel = MakeLabel(QStringLiteral("Комментарий:"), RemEdt);

    ChangeArtist = MakeSpeedButton("ChangeArtist", QStyle::SP_FileDialogDetailedView,
                                   QStringLiteral("Заполнить выделенные файлы информацией"));
    TrimBtn = MakeSpeedButton("TrimBtn", QStyle::SP_DialogResetButton,
                              QStringLiteral("Побрить выделенные файлы (удалить лишние пробелы)"));
    BtnUpd = MakeSpeedButton("BtnUpd", QStyle::SP_DialogSaveButton,
                             QStringLiteral("Обновить информацию в файле"));
    // Nothing has been edited yet.
    BtnUpd->setEnabled(false);

    // Wide enough for five digits plus 8 pixels, one digit more than a year needs. The track box
    // takes the same width so that the two match.
    const int YearWidth = YearEdt->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8;
    YearEdt->setFixedWidth(YearWidth);
    TrackNumEdit->setFixedWidth(YearWidth);

    auto* Grid = new QGridLayout(TagPanel);
    Grid->setContentsMargins(4, 3, 4, 2);
    Grid->setHorizontalSpacing(4);
    Grid->setVerticalSpacing(2);

    auto* TrackRow = new QHBoxLayout;
    TrackRow->setSpacing(4);
    // The stretch in front pushes the track number to the right end of the row, which spans all
    // four columns.
    TrackRow->addStretch(1);
    TrackRow->addWidget(TrackLabel);
    TrackRow->addWidget(TrackNumEdit);
    Grid->addLayout(TrackRow, 0, 0, 1, 4);

    Grid->addWidget(SongLabel, 1, 0);
    // The text boxes span columns 1 to 3; only row 4 uses the columns singly, for the year and the
    // genre with their labels.
    Grid->addWidget(SongEdt, 1, 1, 1, 3);
    Grid->addWidget(GroupLabel, 2, 0);
    Grid->addWidget(GroupEdt, 2, 1, 1, 3);
    Grid->addWidget(AlbumLabel, 3, 0);
    Grid->addWidget(AlbumEdt, 3, 1, 1, 3);
    Grid->addWidget(YearLabel, 4, 0);
    Grid->addWidget(YearEdt, 4, 1);
    Grid->addWidget(GenreLabel, 4, 2);
    Grid->addWidget(GenreBox, 4, 3);
    Grid->addWidget(RemLabel, 5, 0);
    Grid->addWidget(RemEdt, 5, 1, 1, 3);

    Id3v2Label = new QLabel;
    Id3v2Label->setObjectName(QStringLiteral("Id3v2Label"));
    Id3v2Label->setProperty("Tag", 888);

    auto* Buttons = new QHBoxLayout;
    Buttons->setSpacing(0);
    Buttons->addWidget(Id3v2Label);
    // Keeps the ID3v2 line at the left and the buttons at the right, whatever the length of its
    // text.
    Buttons->addStretch(1);
    Buttons->addWidget(ChangeArtist);
    Buttons->addWidget(TrimBtn);
    Buttons->addWidget(BtnUpd);
    Grid->addLayout(Buttons, 6, 0, 1, 4);
    // Spare width goes to column 3, so the genre box and the wide text boxes grow while the year
    // keeps its fixed width.
    Grid->setColumnStretch(3, 1);

    auto* Outer = new QVBoxLayout(this);
    // The top margin leaves the strip into which the upper part of the check box reaches.
    Outer->setContentsMargins(0, kPanelTop, 0, 0);
    Outer->setSpacing(0);
    Outer->addWidget(TagPanel);

    ID3Check = new QCheckBox(QStringLiteral("Тег ID3 v1"), this);
    ID3Check->setObjectName(QStringLiteral("ID3Check"));
    ID3Check->setToolTip(QStringLiteral("Можно добавить или удалить тег, щелкнув сюда"));
    ID3Check->setAutoFillBackground(true);  // hides the panel's edge behind the caption
    PlaceCheck();
}

// The genre box's inner edit is not included, so code looping over this list has to handle the
// genre separately.
QList<QLineEdit*> TTagPanelWidget::Edits() const {
    return {SongEdt, GroupEdt, AlbumEdt, YearEdt, RemEdt, TrackNumEdit};
}

void TTagPanelWidget::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    PlaceCheck();
}

// No layout manages the check box, so its size is taken from its hint here. Raising it keeps it
// above TagPanel, which covers part of the same area.
void TTagPanelWidget::PlaceCheck() {
    ID3Check->resize(ID3Check->sizeHint());
    ID3Check->move(kCheckLeft, 0);
    ID3Check->raise();
}
