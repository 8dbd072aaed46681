#pragma once
// The file group PanelFile: the shown file's path and size (both read-only)
// and the delete button. Layout only.

#include <QGroupBox>

class QLineEdit;
class QToolButton;

class TFileGroupWidget : public QGroupBox {
    Q_OBJECT
  public:
    explicit TFileGroupWidget(QWidget* Parent = nullptr);

    QLineEdit* FilePathEdit = nullptr;
    QLineEdit* FSizeEdit = nullptr;
    QToolButton* DelBtn = nullptr;
};
