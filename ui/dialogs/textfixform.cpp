/*
 * Turns proposed text changes into a checkable table and gives back one bool per row. Choose
 * builds the dialog, runs it modally and reads the boxes only after acceptance. The check states
 * live in the tree items alone, and item order is what ties an answer to its row, so sorting the
 * list would break the match.
 */
#include "dialogs/textfixform.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TTextFixForm::TTextFixForm(const QString& Caption, const QList<IPrompts::TChangeRow>& Rows,
                           QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("TextFixForm"));
    setWindowTitle(Caption);

    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("TextFixList"));
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Тег"), QStringLiteral("Поле"),
                           QStringLiteral("Сейчас"), QStringLiteral("Будет"),
                           QStringLiteral("Кодировка")});
    for (const IPrompts::TChangeRow& R : Rows) {
        auto* Item = new QTreeWidgetItem(List, {R.File, R.Tag, R.Field, R.Old, R.New, R.Kind});
        Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
        Item->setCheckState(0, Qt::Checked);
    }
    // Runs after the rows are in, because the widths come from their contents.
    for (int Column = 0; Column < List->columnCount(); ++Column) {
        List->resizeColumnToContents(Column);
    }

    WriteBtn = new QPushButton(QStringLiteral("Записать"), this);
    WriteBtn->setObjectName(QStringLiteral("WriteBtn"));
    WriteBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(WriteBtn);
    Buttons->addWidget(CancelBtn);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(List, 1);
    Layout->addLayout(Buttons);
    // A header length of 700 gives a width of 740; 300 is raised to 600 and 1200 is cut to 1000.
    resize(std::min(1000, std::max(600, List->header()->length() + 40)), 400);

    // Connected after the filling, so the initial setCheckState calls do not run the slot; the
    // direct call below sets the button's first state.
    connect(List, &QTreeWidget::itemChanged, this, &TTextFixForm::UpdateWriteBtn);
    connect(WriteBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    UpdateWriteBtn();
}

QList<bool> TTextFixForm::Checked() const {
    QList<bool> Out;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        Out.append(List->topLevelItem(i)->checkState(0) == Qt::Checked);
    }
    return Out;
}

// Nothing checked: nothing to write.
void TTextFixForm::UpdateWriteBtn() {
    // With no rows the list is empty, so the button is disabled too.
    WriteBtn->setEnabled(Checked().contains(true));
}

bool TTextFixForm::Choose(QWidget* Parent, const QString& Caption,
                          const QList<IPrompts::TChangeRow>& Rows, QList<bool>& Checked) {
    TTextFixForm Form(Caption, Rows, Parent);
    if (Form.exec() != QDialog::Accepted) {
        return false;
    }
    // Assigned only on acceptance: after a cancel the caller's list keeps its old contents.
    Checked = Form.Checked();
    return true;
}
