/*
 * Builds the about box and opens what its link labels stand for. The constructor gives each link
 * label a tag and connects its click to Label4Click, which asks LinkTarget for the address and
 * hands a valid one to Help::OpenUrl. The tags in the constructor and the cases in LinkTarget must
 * therefore agree. The OK button and the closing keys both end in accept, and showEvent centres
 * the box anew at each showing.
 */
#include "dialogs/aboutbox.h"

#include "platform/appcontext.h"
#include "platform/helpcommands.h"
#include "platform/mailer.h"
#include "platform/programicon.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

// Filled by position, so the values must keep the order of the fields in TAboutLinks.
const TAboutLinks kAboutLinks = {
    Mailer::kMakerMailbox,
    QStringLiteral("testing@melvarin.example"),
    QStringLiteral("Melvarin Project"),
    QStringLiteral("www.melvarin.example"),
    QStringLiteral("updates.melvarin.example"),
    QStringLiteral("https://updates.melvarin.example/"),
};

namespace {

// The number is the same gray as one integer: 0xD8 is 216, and 216 * 65793 = 14211288. With three
// equal channels the byte order makes no difference.
const QColor kPanelColor(0xD8, 0xD8, 0xD8);  // 14211288

// Align gives the horizontal part only; vertical centring is added here. The parent widget owns
// the label.
QLabel* MakeLabel(const QString& Text, QWidget* Parent, Qt::Alignment Align = Qt::AlignLeft) {
    auto* L = new QLabel(Text, Parent);
    L->setAlignment(Align | Qt::AlignVCenter);
    L->setFocusPolicy(Qt::NoFocus);
    return L;
}

}  // namespace

TLinkLabel::TLinkLabel(const QString& Caption, int LinkTag, QWidget* Parent)
    : QLabel(Caption, Parent), Tag(LinkTag) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The palette is changed in a copy and set back, because palette() hands out a read-only one.
    // WindowText is the role a QLabel draws its text with.
    QPalette P = palette();
    P.setColor(QPalette::WindowText, Qt::blue);
    setPalette(P);
}

// Reports the click on the press, without waiting for the release. Other buttons only get the base
// class handling.
void TLinkLabel::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) {
        emit clicked();
    }
    QLabel::mousePressEvent(Event);
}

TAboutBox::TAboutBox(TAppContext& Context, QWidget* Parent) : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    // Replaces the default window flags. With the customize hint only the hints named here apply,
    // which leaves a title bar with a close button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFocusPolicy(Qt::StrongFocus);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    // A child widget does not paint its own background by default, so without this the gray set
    // below would not show.
    Panel1->setAutoFillBackground(true);
    QPalette P1 = Panel1->palette();
    P1.setColor(QPalette::Window, kPanelColor);
    Panel1->setPalette(P1);
    // Only a lower limit: the layout makes the panel larger when fonts or texts need it.
    Panel1->setMinimumSize(217, 169);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setFixedSize(36, 36);
    ProgramIcon->setPixmap(ProgramIconPixmap(36));
    ProductName = MakeLabel(QStringLiteral("Melvarin"), Panel1);
    QFont Bold = ProductName->font();
    Bold.setBold(true);
    ProductName->setFont(Bold);
    Version = MakeLabel(QStringLiteral("Версия 1.2"), Panel1, Qt::AlignRight);
    Label5 = MakeLabel(QStringLiteral("Редактор тегов ID3 v1 файлов формата MP3"), Panel1,
                       Qt::AlignHCenter);
    Label5->setWordWrap(true);

    auto* Author1 = MakeLabel(QStringLiteral("Лев Варин — программирование"), Panel1);
    // Caption and target come from the same kAboutLinks entry, so the address shown is the address
    // opened.
    Label4 = new TLinkLabel(QStringLiteral("e-mail: ") + kAboutLinks.AuthorMailbox, 1, Panel1);
    auto* Author2 = MakeLabel(QStringLiteral("Мила Варина — тестирование"), Panel1);
    Comments = new TLinkLabel(QStringLiteral("e-mail: ") + kAboutLinks.SecondMailbox, 2, Panel1);
    Label8 = MakeLabel(QStringLiteral("Обновления"), Panel1);
    Label9 = new TLinkLabel(kAboutLinks.UpdateHost, 4, Panel1);
    auto* Country = MakeLabel(QStringLiteral("Россия"), Panel1, Qt::AlignHCenter);
    // Tag 3, though created after tag 4: LinkTarget goes by the number and not by the order of
    // creation.
    Label6 = new TLinkLabel(kAboutLinks.OrgName, 3, Panel1);
    Label6->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The caption shows only the name, so the tooltip tells where the link leads.
    Label6->setToolTip(kAboutLinks.OrgHost);
    auto* Year = MakeLabel(QStringLiteral("2026"), Panel1, Qt::AlignHCenter);

    auto* Top = new QHBoxLayout;
    Top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    auto* TopText = new QVBoxLayout;
    auto* TopLine = new QHBoxLayout;
    TopLine->addWidget(ProductName);
    TopLine->addStretch();
    TopLine->addWidget(Version);
    TopText->addLayout(TopLine);
    TopText->addWidget(Label5);
    Top->addLayout(TopText, 1);

    auto* Updates = new QHBoxLayout;
    Updates->setSpacing(Label8->fontMetrics().horizontalAdvance(QLatin1Char(' ')));  // a blank
    Updates->addWidget(Label8);
    Updates->addWidget(Label9);
    Updates->addStretch();

    auto* Box = new QVBoxLayout(Panel1);
    Box->setContentsMargins(6, 6, 6, 4);
    Box->setSpacing(0);
    Box->addLayout(Top);
    Box->addSpacing(4);
    for (QWidget* W : std::initializer_list<QWidget*>{Author1, Label4, Author2, Comments}) {
        Box->addWidget(W);
    }
    Box->addSpacing(2);
    Box->addLayout(Updates);
    // Takes up spare height, which keeps the lines below at the bottom of the panel.
    Box->addStretch();
    Box->addWidget(Country);
    Box->addWidget(Label6);
    Box->addWidget(Year);

    // One handler serves the four links. The lambda captures L by value, since the loop variable
    // is gone when a click arrives.
    for (TLinkLabel* L : {Label4, Comments, Label6, Label9}) {
        connect(L, &TLinkLabel::clicked, this, [this, L] { Label4Click(L); });
    }

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    SpeedButton1 = new QToolButton(Panel2);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    // 65 x 22, or larger where the caption needs more.
    const QSize ButtonSize = QSize(65, 22).expandedTo(SpeedButton1->sizeHint());
    // The button is in no layout, so panel and button are given the same size by hand. expandedTo
    // takes the larger value per dimension: a hint of 40 x 28 gives 65 x 28.
    Panel2->setFixedSize(ButtonSize);
    SpeedButton1->setGeometry(QRect(QPoint(0, 0), ButtonSize));
    connect(SpeedButton1, &QToolButton::clicked, this, &TAboutBox::SpeedButton1Click);

    auto* Outer = new QVBoxLayout(this);
    Outer->setContentsMargins(0, 0, 1, 3);
    Outer->setSpacing(6);
    Outer->addWidget(Panel1);
    Outer->addWidget(Panel2, 0, Qt::AlignHCenter);
    // Ties the box to the size its layout asks for, so the user cannot resize it.
    Outer->setSizeConstraint(QLayout::SetFixedSize);
}

// Two entries are bare mailboxes and one a bare host name, so the scheme is added here; the update
// address is already complete. An unknown tag gives an empty QUrl, which is not valid and which
// Label4Click ignores.
QUrl TAboutBox::LinkTarget(int Tag) {
    switch (Tag) {
        case 1:
            return QUrl(QStringLiteral("mailto:") + kAboutLinks.AuthorMailbox);
        case 2:
            return QUrl(QStringLiteral("mailto:") + kAboutLinks.SecondMailbox);
        case 3:
            return QUrl(QStringLiteral("https://") + kAboutLinks.OrgHost);
        case 4:
            return QUrl(kAboutLinks.UpdateUrl);
        default:
            return {};
    }
}

void TAboutBox::Label4Click(TLinkLabel* Sender) {
    const QUrl Target = LinkTarget(Sender->Tag);
    if (Target.isValid()) {
        Help::OpenUrl(Target);
    }
}

void TAboutBox::SpeedButton1Click() {
    accept();
}

// Replaces QDialog's own key handling, so Escape ends with Accepted like the other closing keys
// instead of rejecting. Other keys are marked as ignored and may travel on to the parent.
void TAboutBox::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            accept();
            return;
        default:
            Event->ignore();
    }
}

// Centres the whole frame, title bar included, in the area left free by panels and task bars. A
// frame of 240 x 260 in a free area of 1920 x 1040 at the origin lands at 840, 390. Without a
// screen the position is left alone.
void TAboutBox::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect Frame = frameGeometry();
        Frame.moveCenter(Screen->availableGeometry().center());
        move(Frame.topLeft());
    }
}
