#pragma once
// The history of the journal of changes, "Журнал изменений": the newest
// operations first, each with its time, its command (and where it ran:
// the window or melvarin-cli), its number of files and its state. The button
// "Отменить" undoes the chosen operation (the window runs the undo when the
// dialog has closed: Chosen()); it is enabled only for an operation that can
// be undone. "Закрыть" closes the dialog.
//
// The dialog is made for each showing (it reads the journal as it opens), and
// it never writes the journal itself.

#include "journal.h"

#include <QDialog>
#include <QList>

class QPushButton;
class QTreeWidget;

class THistoryForm : public QDialog {
    Q_OBJECT
  public:
    THistoryForm(const QList<TOperationInfo>& Operations, QWidget* Parent = nullptr);

    // The operation the user asked to undo (0: none; the dialog was closed).
    qint64 Chosen() const { return ChosenId; }

    QTreeWidget* List = nullptr;
    QPushButton* UndoBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

  private:
    void ListSelectionChanged();
    void UndoBtnClick();

    QList<TOperationInfo> Operations;
    qint64 ChosenId = 0;
};
