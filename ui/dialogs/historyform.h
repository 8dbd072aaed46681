#pragma once
// The history of the journal of changes, "Журнал изменений": the newest
// operations first, each with its time, its command (and where it ran:
// the window or melvarin-cli), its number of files and its state. The button
// "Отменить" undoes the chosen operation (the window runs the undo when the
// dialog has closed: Chosen()); it is enabled only for an operation that can
// be undone. "Закрыть" closes the dialog.
//
// Below the list, the chosen operation's folder and number of files
// ("Папка: /home/u/Музыка   Файлов: 2000") and its first files (at most 100,
// named inside that folder; a rename as "old → new"), then how many more
// there are ("… и ещё 1900 файлов"). They are read from the journal when the
// row is chosen (FilesOf), so the dialog opens at once also over large
// batches; without FilesOf (or when the journal has none of them) the place
// says that the files are not known.
//
// The dialog is made for each showing (it reads the journal as it opens), and
// it never writes the journal itself.

#include "journal.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

class THistoryForm : public QDialog {
    Q_OBJECT
  public:
    using TFilesOf = std::function<TOperationFiles(qint64 Operation)>;
    THistoryForm(const QList<TOperationInfo>& Operations, QWidget* Parent = nullptr,
                 TFilesOf FilesOf = {});

    // The operation the user asked to undo (0: none; the dialog was closed).
    qint64 Chosen() const { return ChosenId; }

    QTreeWidget* List = nullptr;
    QLabel* DetailsLabel = nullptr;  // the folder and the number of files
    QListWidget* FileList = nullptr;
    QPushButton* UndoBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

  private:
    void ListSelectionChanged();
    void UndoBtnClick();

    void ShowFiles(int Row);

    QList<TOperationInfo> Operations;
    TFilesOf FilesOf;
    qint64 ChosenId = 0;
};
