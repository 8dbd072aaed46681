/*
 * Builds a one-row group of two read-only fields and a button, all in the constructor and with no
 * behaviour attached.
 */
#include "tag/filegroupwidget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

TFileGroupWidget::TFileGroupWidget(QWidget* Parent) : QGroupBox(QStringLiteral("Файл"), Parent) {
    setObjectName(QStringLiteral("PanelFile"));

    FilePathEdit = new QLineEdit(QStringLiteral("*.mp3"));
    FilePathEdit->setObjectName(QStringLiteral("FilePathEdit"));
    // Read-only rather than disabled, so the path can still be selected and copied.
    FilePathEdit->setReadOnly(true);

    FSizeEdit = new QLineEdit;
    FSizeEdit->setObjectName(QStringLiteral("FSizeEdit"));
    FSizeEdit->setReadOnly(true);
    // Measured from a sample text in the edit's own font, so the field keeps its width whatever
    // size it shows.
    FSizeEdit->setFixedWidth(
        FSizeEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000,0 MB")) + 8);

    DelBtn = new QToolButton;
    DelBtn->setObjectName(QStringLiteral("DelBtn"));
    DelBtn->setAutoRaise(true);
    DelBtn->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    DelBtn->setIconSize(QSize(14, 14));
    DelBtn->setToolTip(QStringLiteral("Удалить выделенные файлы"));

    // A layout set on the group makes it the parent of the widgets added, so they are deleted with
    // it.
    auto* Row = new QHBoxLayout(this);
    Row->setContentsMargins(4, 1, 4, 2);
    Row->setSpacing(4);
    Row->addWidget(FilePathEdit, 1);
    Row->addWidget(FSizeEdit);
    Row->addWidget(DelBtn);
}
