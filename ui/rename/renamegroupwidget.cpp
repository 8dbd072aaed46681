/*
 * Builds a titled group as a two-row grid: the edits above, the example beneath them, and a button
 * beside both rows. All work happens once in the constructor, and the starting texts stand until
 * other code replaces them.
 */
#include "rename/renamegroupwidget.h"

#include "platform/elidedlabel.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

TRenameGroupWidget::TRenameGroupWidget(QWidget* Parent)
    : QGroupBox(QStringLiteral("Переименование"), Parent) {
    setObjectName(QStringLiteral("RenPanel"));

    FileFormatEdit = new QLineEdit(QStringLiteral("%1"));
    FileFormatEdit->setObjectName(QStringLiteral("FileFormatEdit"));
    FileFormatEdit->setToolTip(QStringLiteral("Формат названия файла (правой кнопкой вставить)"));
    // A right click now emits customContextMenuRequested in place of opening the edit's standard
    // menu; a menu appears only if that signal is handled.
    FileFormatEdit->setContextMenuPolicy(Qt::CustomContextMenu);  // FormatPopupMenu

    Label1 = new QLabel(QStringLiteral("Формат файла:"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(FileFormatEdit);

    TrackFormatEdit = new QLineEdit(QStringLiteral("00"));
    TrackFormatEdit->setObjectName(QStringLiteral("TrackFormatEdit"));
    TrackFormatEdit->setMaxLength(3);
    // Password echo changes only what is drawn, so the edit looks like a row of zeros whose length
    // is what counts; text() still returns the characters typed.
    TrackFormatEdit->setEchoMode(QLineEdit::Password);
    TrackFormatEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 48;"));  // "0"
    TrackFormatEdit->setToolTip(QStringLiteral("Формат номера трека (количество знакомест)"));
    // Four zeros wide for at most three characters, plus 8 pixels for the edit's frame and
    // margins.
    TrackFormatEdit->setFixedWidth(
        TrackFormatEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
    // Hidden explicitly, so showing the group does not bring it up; the starting template "%1" has
    // no track number.
    TrackFormatEdit->setVisible(false);

    ExampleLabel = new TElidedLabel(QStringLiteral("ExampleLabel"));
    ExampleLabel->setObjectName(QStringLiteral("ExampleLabel"));

    RenameBtn = new QToolButton;
    RenameBtn->setObjectName(QStringLiteral("RenameBtn"));
    RenameBtn->setAutoRaise(true);
    RenameBtn->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView));
    RenameBtn->setIconSize(QSize(14, 14));
    RenameBtn->setToolTip(QStringLiteral("Переименовать выделенные файлы"));

    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(4, 2, 4, 2);
    Grid->setHorizontalSpacing(4);
    Grid->setVerticalSpacing(1);
    Grid->addWidget(Label1, 0, 0);
    Grid->addWidget(FileFormatEdit, 0, 1);
    Grid->addWidget(TrackFormatEdit, 0, 2);
    Grid->addWidget(RenameBtn, 0, 3, 2, 1, Qt::AlignVCenter);
    Grid->addWidget(ExampleLabel, 1, 0, 1, 3);
    // Spare width goes to the template edit, and the example gains by it too because it spans
    // columns 0 to 2.
    Grid->setColumnStretch(1, 1);
}
