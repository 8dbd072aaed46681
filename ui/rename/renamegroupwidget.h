#pragma once
// The rename group RenPanel: the template edit, the track-number format edit,
// the example label and the rename button. Layout only.

#include "platform/elidedlabel.h"

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QToolButton;

class TRenameGroupWidget : public QGroupBox {
    Q_OBJECT
  public:
    explicit TRenameGroupWidget(QWidget* Parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* FileFormatEdit = nullptr;
    QLineEdit* TrackFormatEdit = nullptr;  // every character shown as "0"; hidden at start
    TElidedLabel* ExampleLabel = nullptr;  // a long name ends in "…"
    QToolButton* RenameBtn = nullptr;
};
