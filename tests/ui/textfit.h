#pragma once
// The text-fit check: walks a shown window's widget tree and reports every
// place where the user would not read a whole text.
//
// For every visible control:
//   - a label, check box, radio button, button, tab bar or menu bar is at least
//     as large as its size hint (a word-wrapped label: as high as its text
//     needs at its width, as wide as its longest word); a group box at least as
//     large as its minimum size hint, which holds its title; an edit box or a
//     combo box at least as high as its text, and a closed combo box wide
//     enough to show its longest item;
//   - a list of lines that do not wrap (the settings' replacement lists)
//     holds its longest line beside its scroll bars;
//   - a label that shortens its text by design (TElidedLabel) shows either
//     the whole text or a shortened one that ends in "…" and fits;
//   - it lies inside its parent;
//   - it does not overlap a visible sibling, unless the pair is listed as
//     overlapping by design, and two captions side by side on one line do not
//     run into each other (a gap of at least two pixels between them).
// Hidden controls and their children are skipped. Composite controls (edit
// boxes, lists, combo boxes, sliders, buttons) are checked as a whole, not
// their inner parts; of a page control only the current page is walked.
//
// CheckTitle reports a window narrower than the window manager's title bar
// needs to show its title whole: the title in bold plus room for the
// window's icon and its three buttons with their padding: seven lines'
// heights in all, as a desktop's default title bar takes them.
//
// CheckLists opens the drop-down list of every visible combo box of a window
// and reports a list narrower than its longest item.
//
// CheckContrast reports the current item of an item view (a list, a tree)
// or of an open drop-down list whose text cannot be read on its background:
// the item is drawn as the user sees it and the pixels are measured. The
// background is the colour most of the item's pixels have, the text the
// colour that differs most from it among the glyphs' solid pixels (those of
// the colour at least a few pixels share); their WCAG contrast ratio must
// be at least 4.5 to 1, the ratio for body text.
//
// CheckHeaders reports a heading of a shown header (the file list's
// columns) cut by its section: each section is at least as wide as its
// heading needs (the text, its margins and, where shown, the sort mark).
//
// Each violation is one line naming the control (object name, class), its
// text, its geometry in its parent and its size hint.

#include "platform/elidedlabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSet>
#include <QStackedWidget>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QWidget>

#include <cmath>

namespace TextFit {

// Sibling pairs that lie over each other by design, by object name.
using TOverlaps = QList<QPair<QString, QString>>;

inline QString TextOf(const QWidget* W) {
    if (const auto* L = qobject_cast<const QLabel*>(W)) {
        return L->text();
    }
    if (const auto* B = qobject_cast<const QAbstractButton*>(W)) {
        return B->text();
    }
    if (const auto* G = qobject_cast<const QGroupBox*>(W)) {
        return G->title();
    }
    if (const auto* E = qobject_cast<const QLineEdit*>(W)) {
        return E->text();
    }
    if (const auto* C = qobject_cast<const QComboBox*>(W)) {
        return C->currentText();
    }
    if (const auto* T = qobject_cast<const QTabBar*>(W)) {
        QStringList Tabs;
        for (int i = 0; i < T->count(); ++i) {
            Tabs << T->tabText(i);
        }
        return Tabs.join(QLatin1Char('|'));
    }
    return {};
}

inline QString Describe(const QWidget* W) {
    // (Built piece by piece: a text may hold "%1" itself.)
    const QRect G = W->geometry();
    const QSize Hint = W->sizeHint();
    const QString Name = W->objectName().isEmpty() ? QStringLiteral("-") : W->objectName();
    return Name + QStringLiteral(" (") + QString::fromLatin1(W->metaObject()->className()) +
           QStringLiteral(") \"") + TextOf(W) + QStringLiteral("\" at ") + QString::number(G.x()) +
           QLatin1Char(',') + QString::number(G.y()) + QLatin1Char(' ') +
           QString::number(G.width()) + QLatin1Char('x') + QString::number(G.height()) +
           QStringLiteral(", hint ") + QString::number(Hint.width()) + QLatin1Char('x') +
           QString::number(Hint.height());
}

// The size the control needs to show its text; an invalid size: no demand.
inline QSize Need(const QWidget* W) {
    if (const auto* L = qobject_cast<const QLabel*>(W)) {
        if (L->text().isEmpty() || qobject_cast<const TElidedLabel*>(W)) {
            return {};
        }
        if (L->wordWrap()) {
            return {L->minimumSizeHint().width(), L->heightForWidth(L->width())};
        }
        return L->sizeHint();
    }
    if (qobject_cast<const QAbstractButton*>(W) || qobject_cast<const QTabBar*>(W) ||
        qobject_cast<const QMenuBar*>(W)) {
        return W->sizeHint();
    }
    if (qobject_cast<const QGroupBox*>(W)) {
        return W->minimumSizeHint();
    }
    if (const auto* E = qobject_cast<const QLineEdit*>(W); E && E->maxLength() <= 4) {
        // A short field shows all its characters: their width and the frame
        // and margins the edit box adds to any text.
        const QFontMetrics M = E->fontMetrics();
        const int Frame = E->sizeHint().width() - 17 * M.horizontalAdvance(QLatin1Char('x'));
        return {M.horizontalAdvance(QString(E->maxLength(), QLatin1Char('0'))) + Frame,
                E->minimumSizeHint().height()};
    }
    if (const auto* C = qobject_cast<const QComboBox*>(W); C && C->count() > 0) {
        // Closed, the box shows any of its items whole: the longest fits its
        // edit field, less what an edit box adds to its text (its size hint
        // is 17 "x" wide plus that) or the two-pixel margins a label keeps.
        int Longest = 0;
        for (int i = 0; i < C->count(); ++i) {
            Longest = qMax(Longest, C->fontMetrics().horizontalAdvance(C->itemText(i)));
        }
        int Field = 0;
        int Frame = 4;
        if (const QLineEdit* E = C->lineEdit()) {
            Field = E->width();
            Frame =
                E->sizeHint().width() - 17 * E->fontMetrics().horizontalAdvance(QLatin1Char('x'));
        } else {
            QStyleOptionComboBox Opt;
            Opt.initFrom(C);
            Opt.frame = C->hasFrame();
            Field = C->style()
                        ->subControlRect(QStyle::CC_ComboBox, &Opt, QStyle::SC_ComboBoxEditField, C)
                        .width();
        }
        return {C->width() - Field + Longest + Frame, C->minimumSizeHint().height()};
    }
    if (const auto* T = qobject_cast<const QPlainTextEdit*>(W);
        T && T->lineWrapMode() == QPlainTextEdit::NoWrap) {
        // A list of lines that do not wrap: its viewport (what the scroll
        // bars leave of it) holds its longest line.
        int Longest = 0;
        for (const QString& Line : T->toPlainText().split(QLatin1Char('\n'))) {
            Longest = qMax(Longest, T->fontMetrics().horizontalAdvance(Line));
        }
        const int Margins = 2 * int(T->document()->documentMargin()) + 2;
        return {T->width() - T->viewport()->width() + Longest + Margins, 0};
    }
    if (qobject_cast<const QLineEdit*>(W) || qobject_cast<const QComboBox*>(W) ||
        qobject_cast<const QAbstractSpinBox*>(W)) {
        return {0, W->minimumSizeHint().height()};
    }
    return {};
}

// Controls whose inner parts are their own business.
inline bool IsLeaf(const QWidget* W) {
    return qobject_cast<const QLabel*>(W) || qobject_cast<const QAbstractButton*>(W) ||
           qobject_cast<const QLineEdit*>(W) || qobject_cast<const QComboBox*>(W) ||
           qobject_cast<const QAbstractScrollArea*>(W) || qobject_cast<const QAbstractSlider*>(W) ||
           qobject_cast<const QAbstractSpinBox*>(W) || qobject_cast<const QTabBar*>(W) ||
           qobject_cast<const QMenuBar*>(W);
}

// Whether the control shows a caption of its own.
inline bool HasCaption(const QWidget* W) {
    return (qobject_cast<const QLabel*>(W) || qobject_cast<const QAbstractButton*>(W)) &&
           !TextOf(W).isEmpty();
}

// Two captions on one line with less than two pixels between them.
inline bool RunTogether(const QWidget* A, const QWidget* B) {
    if (!HasCaption(A) || !HasCaption(B)) {
        return false;
    }
    const QRect Ra = A->geometry();
    const QRect Rb = B->geometry();
    const bool SameLine = Ra.top() <= Rb.bottom() && Rb.top() <= Ra.bottom();
    const int Gap = qMax(Rb.left() - Ra.right() - 1, Ra.left() - Rb.right() - 1);
    return SameLine && Gap >= 0 && Gap < 2;
}

inline bool MayOverlap(const QWidget* A, const QWidget* B, const TOverlaps& Allowed) {
    for (const auto& Pair : Allowed) {
        if ((A->objectName() == Pair.first && B->objectName() == Pair.second) ||
            (A->objectName() == Pair.second && B->objectName() == Pair.first)) {
            return true;
        }
    }
    return false;
}

inline void CheckOne(const QWidget* W, QStringList& Faults) {
    if (const auto* E = qobject_cast<const TElidedLabel*>(W)) {
        const QString Shown = E->ShownText();
        const int Room = E->contentsRect().width();
        if (E->fontMetrics().horizontalAdvance(Shown) > Room) {
            Faults << QStringLiteral("shown text \"%1\" wider than its room: ").arg(Shown) +
                          Describe(W);
        } else if (Shown != E->text() && !Shown.contains(QChar(0x2026))) {
            Faults << QStringLiteral("shortened without \"…\" to \"%1\": ").arg(Shown) +
                          Describe(W);
        }
        if (E->sizeHint().height() > E->height()) {
            Faults << QStringLiteral("text cut: ") + Describe(W);
        }
        return;
    }
    const QSize N = Need(W);
    if (N.isValid() && (N.width() > W->width() || N.height() > W->height())) {
        Faults << QStringLiteral("text cut: ") + Describe(W);
    }
}

// The children of a container that the walk looks at.
inline QList<QWidget*> Children(const QWidget* W) {
    if (const auto* Tabs = qobject_cast<const QTabWidget*>(W)) {
        QList<QWidget*> Parts;
        if (QWidget* Bar = Tabs->tabBar(); Bar && Bar->isVisible()) {
            Parts << Bar;
        }
        return Parts;
    }
    QList<QWidget*> Visible;
    for (QWidget* C : W->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!C->isWindow() && C->isVisible()) {
            Visible << C;
        }
    }
    return Visible;
}

inline void Walk(const QWidget* W, const TOverlaps& Allowed, QStringList& Faults) {
    const QList<QWidget*> Kids = Children(W);
    for (int i = 0; i < Kids.size(); ++i) {
        const QWidget* C = Kids[i];
        CheckOne(C, Faults);
        if (!W->rect().contains(C->geometry())) {
            Faults << QStringLiteral("outside %1 (%2x%3): ")
                              .arg(W->objectName().isEmpty()
                                       ? QString::fromLatin1(W->metaObject()->className())
                                       : W->objectName())
                              .arg(W->width())
                              .arg(W->height()) +
                          Describe(C);
        }
        for (int j = i + 1; j < Kids.size(); ++j) {
            const QWidget* D = Kids[j];
            if (MayOverlap(C, D, Allowed)) {
                continue;
            }
            if (C->geometry().intersects(D->geometry())) {
                Faults << QStringLiteral("overlap: ") + Describe(C) + QStringLiteral(" / ") +
                              Describe(D);
            } else if (RunTogether(C, D)) {
                Faults << QStringLiteral("no room between: ") + Describe(C) +
                              QStringLiteral(" / ") + Describe(D);
            }
        }
        if (!IsLeaf(C)) {
            Walk(C, Allowed, Faults);
        }
    }
    // A page control: its current page, inside the page area.
    if (const auto* Tabs = qobject_cast<const QTabWidget*>(W)) {
        if (QWidget* Page = Tabs->currentWidget()) {
            Walk(Page, Allowed, Faults);
        }
    }
}

// Every violation in the shown window Window, one line each.
inline QStringList Check(const QWidget* Window, const TOverlaps& Allowed = {}) {
    QStringList Faults;
    Walk(Window, Allowed, Faults);
    return Faults;
}

inline QStringList CheckTitle(const QWidget* Window) {
    QFont Bold = Window->font();
    Bold.setBold(true);
    const QFontMetrics M(Bold);
    const int Need = M.horizontalAdvance(Window->windowTitle()) + 7 * M.height();
    if (Window->width() < Need) {
        return {QStringLiteral("title \"") + Window->windowTitle() +
                QStringLiteral("\" cut: the window is %1 wide, its title bar needs %2")
                    .arg(Window->width())
                    .arg(Need)};
    }
    return {};
}

// Every combo box of the shown window whose open drop-down list is narrower
// than its longest item, one line each.
inline QStringList CheckLists(QWidget* Window) {
    QStringList Faults;
    for (QComboBox* Box : Window->findChildren<QComboBox*>()) {
        if (!Box->isVisible() || Box->count() == 0) {
            continue;
        }
        Box->showPopup();
        QApplication::processEvents();
        const QAbstractItemView* View = Box->view();
        const int Need = View->sizeHintForColumn(0);
        if (View->viewport()->width() < Need) {
            Faults << QStringLiteral("drop-down list %1 wide, its longest item needs %2: ")
                              .arg(View->viewport()->width())
                              .arg(Need) +
                          Describe(Box);
        }
        Box->hidePopup();
        QApplication::processEvents();
    }
    return Faults;
}

// Every shown header of the window with a section narrower than its
// heading needs, one line each.
inline QStringList CheckHeaders(QWidget* Window) {
    QStringList Faults;
    for (QHeaderView* Header : Window->findChildren<QHeaderView*>()) {
        if (!Header->isVisible() || Header->window() != Window || Header->model() == nullptr) {
            continue;
        }
        for (int Section = 0; Section < Header->count(); ++Section) {
            if (Header->isSectionHidden(Section)) {
                continue;
            }
            QStyleOptionHeader Opt;
            Opt.initFrom(Header);
            Opt.orientation = Header->orientation();
            Opt.section = Section;
            Opt.text = Header->model()
                           ->headerData(Section, Header->orientation(), Qt::DisplayRole)
                           .toString();
            Opt.fontMetrics = Header->fontMetrics();
            if (Header->isSortIndicatorShown() && Header->sortIndicatorSection() == Section) {
                Opt.sortIndicator = Header->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? QStyleOptionHeader::SortDown
                                        : QStyleOptionHeader::SortUp;
            }
            const int Need = Header->style()
                                 ->sizeFromContents(QStyle::CT_HeaderSection, &Opt, QSize(), Header)
                                 .width();
            if (Header->sectionSize(Section) < Need) {
                Faults << QStringLiteral("heading \"") + Opt.text +
                              QStringLiteral("\" cut: its section is %1 wide, it needs %2%3: ")
                                  .arg(Header->sectionSize(Section))
                                  .arg(Need)
                                  .arg(Opt.sortIndicator != QStyleOptionHeader::None
                                           ? QStringLiteral(" with the sort mark")
                                           : QString()) +
                              Describe(Header);
            }
        }
    }
    return Faults;
}

// The WCAG contrast ratio of two colours (1 to 21).
inline double Contrast(QRgb A, QRgb B) {
    const auto Luminance = [](QRgb C) {
        const auto Linear = [](int V) {
            const double X = V / 255.0;
            return X <= 0.04045 ? X / 12.92 : std::pow((X + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * Linear(qRed(C)) + 0.7152 * Linear(qGreen(C)) + 0.0722 * Linear(qBlue(C));
    };
    const double La = Luminance(A);
    const double Lb = Luminance(B);
    return (qMax(La, Lb) + 0.05) / (qMin(La, Lb) + 0.05);
}

inline QString RgbText(QRgb C) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(C)).arg(qGreen(C)).arg(qBlue(C));
}

// The contrast of the text of View's current item as painted; empty when it
// is readable, else the fault. What stands for the view in the message: Who.
inline QString CurrentItemContrast(QAbstractItemView* View, QWidget* Who) {
    const QModelIndex Index = View->currentIndex();
    if (!Index.isValid() || Index.data(Qt::DisplayRole).toString().isEmpty()) {
        return {};
    }
    View->scrollTo(Index);
    QApplication::processEvents();
    QRect Item = View->visualRect(Index) & View->viewport()->rect();
    // The text only: past the item's picture, within the text's width, and
    // inside the focus frame some styles draw along the item's edges.
    const QString Text = Index.data(Qt::DisplayRole).toString();
    int Left = Item.left() + 2;
    if (!Index.data(Qt::DecorationRole).isNull()) {
        const int Icon = View->iconSize().isValid()
                             ? View->iconSize().width()
                             : View->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, View);
        Left += Icon + 6;
    }
    const int Right =
        qMin(Item.right() - 2, Left + View->fontMetrics().horizontalAdvance(Text) + 8);
    const QRect Area(QPoint(Left, Item.top() + 2), QPoint(Right, Item.bottom() - 2));
    if (Area.width() < 4 || Area.height() < 4) {
        return QStringLiteral("current item not in sight: ") + Describe(Who);
    }
    // Drawn without antialiasing, so that the glyphs' pixels have the text's
    // own colour (small antialiased text never reaches it); then as before.
    // (A drop-down list draws in its combo box's font.)
    QWidget* FontOwner = Who;
    const bool OwnFont = FontOwner->testAttribute(Qt::WA_SetFont);
    const QFont Before = FontOwner->font();
    QFont Sharp = Before;
    Sharp.setStyleStrategy(QFont::NoAntialias);
    FontOwner->setFont(Sharp);
    QApplication::processEvents();
    const QImage Picture =
        View->viewport()->grab(Area).toImage().convertToFormat(QImage::Format_RGB32);
    FontOwner->setFont(OwnFont ? Before : QFont());
    QApplication::processEvents();
    QHash<QRgb, int> Counts;
    for (int y = 0; y < Picture.height(); ++y) {
        for (int x = 0; x < Picture.width(); ++x) {
            ++Counts[Picture.pixel(x, y)];
        }
    }
    QRgb Back = 0;
    int Most = -1;
    for (auto It = Counts.cbegin(); It != Counts.cend(); ++It) {
        if (It.value() > Most) {
            Most = It.value();
            Back = It.key();
        }
    }
    QRgb Ink = Back;
    double Best = 1;
    for (auto It = Counts.cbegin(); It != Counts.cend(); ++It) {
        if (It.value() >= 3 && Contrast(It.key(), Back) > Best) {
            Best = Contrast(It.key(), Back);
            Ink = It.key();
        }
    }
    if (Best >= 4.5) {
        return {};
    }
    return QStringLiteral("current item \"") + Text + QStringLiteral("\" is ") + RgbText(Ink) +
           QStringLiteral(" on ") + RgbText(Back) +
           QStringLiteral(", contrast %1 < 4.5: ").arg(Best, 0, 'f', 2) + Describe(Who);
}

// Every item view of the shown window and every drop-down list of its combo
// boxes whose current item is hard to read, one line each.
inline QStringList CheckContrast(QWidget* Window) {
    QStringList Faults;
    for (QAbstractItemView* View : Window->findChildren<QAbstractItemView*>()) {
        if (View->isVisible() && View->window() == Window && !qobject_cast<QHeaderView*>(View)) {
            if (const QString Fault = CurrentItemContrast(View, View); !Fault.isEmpty()) {
                Faults << Fault;
            }
        }
    }
    for (QComboBox* Box : Window->findChildren<QComboBox*>()) {
        if (!Box->isVisible() || Box->count() == 0) {
            continue;
        }
        if (Box->currentIndex() < 0) {
            Box->setCurrentIndex(0);
        }
        Box->showPopup();
        QApplication::processEvents();
        if (const QString Fault = CurrentItemContrast(Box->view(), Box); !Fault.isEmpty()) {
            Faults << QStringLiteral("drop-down list: ") + Fault;
        }
        Box->hidePopup();
        QApplication::processEvents();
    }
    return Faults;
}

}  // namespace TextFit
