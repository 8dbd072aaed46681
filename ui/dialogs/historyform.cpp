/*
 * Fills a list with one row for each operation and lets the user pick one to undo. Rows are added
 * in the order of the operations and never sorted, so a row's index is also its index in the
 * member Operations; both slots depend on this. The dialog only records the chosen Id and closes,
 * leaving the undo itself to its caller.
 */
#include "dialogs/historyform.h"

#include "platform/journaltext.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

THistoryForm::THistoryForm(const QList<TOperationInfo>& Operations, QWidget* Parent)
    : QDialog(Parent), Operations(Operations) {
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("Журнал изменений"));

    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("HistoryList"));
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setHeaderLabels({QStringLiteral("Время"), QStringLiteral("Команда"),
                           QStringLiteral("Файлов"), QStringLiteral("Состояние")});
    for (const TOperationInfo& Op : Operations) {
        QString Command = JournalText::OperationName(Op);
        if (Op.Source == QLatin1String("melvarin-cli")) {
            Command += QStringLiteral(" (melvarin-cli)");
        }
        auto* Row = new QTreeWidgetItem(
            List, {QDateTime::fromMSecsSinceEpoch(Op.Started)
                       .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                   Command, QString::number(Op.Files), JournalText::StateText(Op)});
        Row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int Column = 0; Column < List->columnCount(); ++Column) {
        List->resizeColumnToContents(Column);
    }

    UndoBtn = new QPushButton(QStringLiteral("Отменить"), this);
    UndoBtn->setObjectName(QStringLiteral("UndoBtn"));
    // Stays disabled for an empty list, where no row is ever selected.
    UndoBtn->setEnabled(false);
    CloseBtn = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(UndoBtn);
    Buttons->addWidget(CloseBtn);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(List, 1);
    Layout->addLayout(Buttons);
    // The header's length plus 40, but at least 560: a length of 600 gives 640, while 500 would
    // give 540 and so becomes 560.
    resize(std::max(560, List->header()->length() + 40), 360);

    connect(List, &QTreeWidget::itemSelectionChanged, this, &THistoryForm::ListSelectionChanged);
    connect(List, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (UndoBtn->isEnabled()) {
            UndoBtnClick();
        }
    });
    connect(UndoBtn, &QPushButton::clicked, this, &THistoryForm::UndoBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Must follow the connections: selecting the first row emits itemSelectionChanged, which sets
    // the state of UndoBtn for that row.
    if (List->topLevelItemCount() > 0) {
        List->setCurrentItem(List->topLevelItem(0));
    }
}

void THistoryForm::ListSelectionChanged() {
    // Without a current item the index is -1, which fails the range check before Operations is
    // read.
    const int Row = List->indexOfTopLevelItem(List->currentItem());
    UndoBtn->setEnabled(Row >= 0 && Row < Operations.size() && Operations[Row].Undoable);
}

void THistoryForm::UndoBtnClick() {
    const int Row = List->indexOfTopLevelItem(List->currentItem());
    if (Row < 0 || Row >= Operations.size() || !Operations[Row].Undoable) {
        return;
    }
    // Set before accept(), so that Chosen() already holds the Id when the dialog ends; closing
    // through reject() leaves it 0.
    ChosenId = Operations[Row].Id;
    accept();
}
