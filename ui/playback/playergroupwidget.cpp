/*
 * Builds a single row of slider, time labels and three checkable buttons inside a group box, and
 * keeps the box's title fitted to its width. The constructor creates and lays out the children;
 * after that only the title is managed here. A new caption and a new width both end in
 * ShowCaption, which derives the visible title from the stored full text, so a shortened title
 * grows back when the group widens.
 */
#include "playback/playergroupwidget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>

namespace {

// The button has no parent yet; the caller must put it into a layout, which gives it one. It is
// checkable so that it can stay down as a member of an exclusive group.
QToolButton* MakeButton(const char* Name, QStyle::StandardPixmap Icon) {
    auto* B = new QToolButton;
    B->setObjectName(QLatin1String(Name));
    B->setAutoRaise(true);
    B->setCheckable(true);
    B->setIcon(QApplication::style()->standardIcon(Icon));
    B->setIconSize(QSize(12, 12));
    return B;
}

}  // namespace

TPlayerGroupWidget::TPlayerGroupWidget(QWidget* Parent) : QGroupBox(Parent) {
    setObjectName(QStringLiteral("PanelPlayer"));
    SetCaption(QStringLiteral("Проигрыватель"));

    TrackBar1 = new QSlider(Qt::Horizontal);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(0);
    TrackBar1->setPageStep(10);
    TrackBar1->setTickInterval(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);

    // Room for six characters in the group's font plus 2 pixels. As a minimum width it keeps short
    // times from shifting the row, while a longer text can still widen its label.
    const int TimeWidth = fontMetrics().horizontalAdvance(QStringLiteral("000:00")) + 2;
    CurTimeLabel = new QLabel;
    CurTimeLabel->setObjectName(QStringLiteral("CurTimeLabel"));
    CurTimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CurTimeLabel->setMinimumWidth(TimeWidth);
    Label15 = new QLabel(QStringLiteral("/"));
    Label15->setObjectName(QStringLiteral("Label15"));
    // Hidden at start; it keeps its place so the times do not jump when it shows.
    QSizePolicy Keep = Label15->sizePolicy();
    Keep.setRetainSizeWhenHidden(true);
    Label15->setSizePolicy(Keep);
    Label15->setVisible(false);
    AllTimeLabel = new QLabel;
    AllTimeLabel->setObjectName(QStringLiteral("AllTimeLabel"));
    AllTimeLabel->setMinimumWidth(TimeWidth);

    PlayBtn = MakeButton("PlayBtn", QStyle::SP_MediaPlay);
    PauseBtn = MakeButton("PauseBtn", QStyle::SP_MediaPause);
    StopBtn = MakeButton("StopBtn", QStyle::SP_MediaStop);
    PlayerButtons = new QButtonGroup(this);
    PlayerButtons->setExclusive(true);
    PlayerButtons->addButton(PlayBtn);
    PlayerButtons->addButton(PauseBtn);
    PlayerButtons->addButton(StopBtn);
    // An exclusive group does not check a button by itself, so one is set here; from then on a
    // click can only move the check to another button.
    StopBtn->setChecked(true);

    auto* Row = new QHBoxLayout(this);
    Row->setContentsMargins(4, 0, 4, 1);
    Row->setSpacing(1);
    Row->addWidget(TrackBar1, 1);
    Row->addWidget(CurTimeLabel);
    Row->addWidget(Label15);
    Row->addWidget(AllTimeLabel);
    Row->addSpacing(2);
    Row->addWidget(PlayBtn);
    Row->addWidget(PauseBtn);
    Row->addWidget(StopBtn);
}

void TPlayerGroupWidget::SetCaption(const QString& Text) {
    FullCaption = Text;
    ShowCaption();
}

void TPlayerGroupWidget::resizeEvent(QResizeEvent* Event) {
    QGroupBox::resizeEvent(Event);
    ShowCaption();
}

void TPlayerGroupWidget::ShowCaption() {
    // The room the style leaves for a title in a group of this width.
    QStyleOptionGroupBox Option;
    initStyleOption(&Option);
    const QFontMetrics Metrics = fontMetrics();
    // The style is asked how wide a group box around one space would be, and that total is set
    // aside. If it answers 20 in a group 200 wide, 180 pixels are left for the title.
    const int Frame =
        style()
            ->sizeFromContents(QStyle::CT_GroupBox, &Option,
                               QSize(Metrics.horizontalAdvance(QLatin1Char(' ')), 0), this)
            .width();
    const int Room = qMax(width() - Frame, 0);
    QString Shown = Metrics.elidedText(FullCaption, Qt::ElideRight, Room);
    // Doubled only after eliding: "A & B" is measured as it is drawn, and the cut cannot fall
    // between the two signs of a pair.
    Shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (title() != Shown) {
        setTitle(Shown);
    }
}
