#pragma once
// The preview of "Исправить кодировку…": every change the text repair
// proposes for the selected files (file, tag, field, the text now, the text
// meant, how it was broken), each with a check box, all checked at first.
// "Записать" closes it with the checked changes to be written; "Отмена", Esc
// or the close box write nothing. The window writes; the dialog never
// touches a file. Shown through the prompts interface (IPrompts::ChooseChanges).

#include "platform/prompts.h"

#include <QDialog>
#include <QList>

class QPushButton;
class QTreeWidget;

class TTextFixForm : public QDialog {
    Q_OBJECT
  public:
    TTextFixForm(const QString& Caption, const QList<IPrompts::TChangeRow>& Rows,
                 QWidget* Parent = nullptr);

    // One for each row: its check box is checked.
    QList<bool> Checked() const;

    // Shows the dialog modally over Parent; true for "Записать".
    static bool Choose(QWidget* Parent, const QString& Caption,
                       const QList<IPrompts::TChangeRow>& Rows, QList<bool>& Checked);

    QTreeWidget* List = nullptr;
    QPushButton* WriteBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

  private:
    void UpdateWriteBtn();
};
