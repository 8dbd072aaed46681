#include "browser/filebrowserwidget.h"

#include "browser/filelistview.h"

#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The selection stays visible when the view loses the focus.
void KeepSelectionVisible(QWidget* W) {
    QPalette P = W->palette();
    for (QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText}) {
        P.setColor(QPalette::Inactive, Role, P.color(QPalette::Active, Role));
    }
    W->setPalette(P);
}

}  // namespace

TFileBrowserWidget::TFileBrowserWidget(QWidget* Parent) : QFrame(Parent) {
    setObjectName(QStringLiteral("PanelExplorer"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);

    DirLB = new QTreeView;
    DirLB->setObjectName(QStringLiteral("DirLB"));
    DirLB->setHeaderHidden(true);
    DirLB->setRootIsDecorated(false);  // the computer node has no expand button of its own
    DirLB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DirLB->setSelectionMode(QAbstractItemView::SingleSelection);
    DirLB->setContextMenuPolicy(Qt::CustomContextMenu);
    DirLB->setUniformRowHeights(true);
    DirLB->setMinimumHeight(1);
    DirLB->setProperty("Tag", 999);
    KeepSelectionVisible(DirLB);

    FileLB = new TFileListView;
    FileLB->setObjectName(QStringLiteral("FileLB"));
    FileLB->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileLB->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileLB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileLB->setFrameShape(QFrame::NoFrame);
    FileLB->setContextMenuPolicy(Qt::CustomContextMenu);
    FileLB->setMinimumHeight(0);
    FileLB->setProperty("Tag", 999);
    KeepSelectionVisible(FileLB);

    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setOpaqueResize(true);  // the list follows while the splitter is dragged
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(DirLB);
    Splitter1->addWidget(FileLB);
    Splitter1->setCollapsible(1, true);
    // Both grow and shrink with the panel, each in proportion to its height
    // (the main window sets the designed or the remembered heights).
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({kTreeHeight, kListHeight});
    Splitter1->handle(1)->setToolTip(QStringLiteral("Тяни вверх-вниз"));

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(1, 1, 1, 1);
    Layout->setSpacing(0);
    Layout->addWidget(Splitter1);
}
