/*
 * Shows recorded operations in a list and lets the user pick one to undo; the undo itself is left
 * to the caller. The constructor builds one row per operation in the order given, so a row's
 * number is also its index in Operations, and the other methods rely on that. Each selection
 * change sets the state of the undo button and refills the details through the FilesOf callback.
 * Confirming stores the operation's id and accepts the dialog, while the close button rejects it
 * and leaves the id at 0.
 */
#include "dialogs/historyform.h"

#include "platform/journaltext.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A path inside the operation's folder as the list shows it.
QString Inside(const QString& Folder, const QString& Path) {
    // Without this test an empty folder would make QDir stand for the current directory, and the
    // path would come out relative to that. With folder /music, /music/a/b.mp3 becomes a/b.mp3,
    // and /other/c.mp3 becomes ../other/c.mp3.
    if (Folder.isEmpty() || Path.isEmpty()) {
        return Path;
    }
    return QDir(Folder).relativeFilePath(Path);
}

}  // namespace

THistoryForm::THistoryForm(const QList<TOperationInfo>& Operations, QWidget* Parent,
                           TFilesOf FilesOf)
    : QDialog(Parent), Operations(Operations), FilesOf(std::move(FilesOf)) {
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("Журнал изменений"));

    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("HistoryList"));
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setHeaderLabels({QStringLiteral("Время"), QStringLiteral("Команда"),
                           QStringLiteral("Файлов"), QStringLiteral("Состояние")});
    // Rows must be added in the order of Operations and the list left unsorted; otherwise a row
    // would show, and undo, another operation.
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

    DetailsLabel = new QLabel(this);
    DetailsLabel->setObjectName(QStringLiteral("DetailsLabel"));
    DetailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DetailsLabel->setWordWrap(true);
    FileList = new QListWidget(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setUniformItemSizes(true);
    FileList->setSelectionMode(QAbstractItemView::NoSelection);

    UndoBtn = new QPushButton(QStringLiteral("Отменить"), this);
    UndoBtn->setObjectName(QStringLiteral("UndoBtn"));
    // Stays disabled when there are no operations, since then no row gets selected below.
    UndoBtn->setEnabled(false);
    CloseBtn = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(UndoBtn);
    Buttons->addWidget(CloseBtn);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(List, 3);
    Layout->addWidget(DetailsLabel);
    Layout->addWidget(FileList, 2);
    Layout->addLayout(Buttons);
    // The columns must have been fitted to their contents by now: a header 600 pixels long gives a
    // width of 640, a short one the minimum of 560.
    resize(std::max(560, List->header()->length() + 40), 480);

    connect(List, &QTreeWidget::itemSelectionChanged, this, &THistoryForm::ListSelectionChanged);
    connect(List, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click obeys the same rule as the button, so a row that cannot be undone ignores
        // it.
        if (UndoBtn->isEnabled()) {
            UndoBtnClick();
        }
    });
    connect(UndoBtn, &QPushButton::clicked, this, &THistoryForm::UndoBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    if (List->topLevelItemCount() > 0) {
        // Comes after the connections and after all controls exist, because selecting the row runs
        // ListSelectionChanged, which fills the details and sets the button for the first
        // operation.
        List->setCurrentItem(List->topLevelItem(0));
    }
}

void THistoryForm::ListSelectionChanged() {
    // With no current item the index is -1, which disables the button and leaves the details
    // blank.
    const int Row = List->indexOfTopLevelItem(List->currentItem());
    UndoBtn->setEnabled(Row >= 0 && Row < Operations.size() && Operations[Row].Undoable);
    ShowFiles(Row);
}

void THistoryForm::ShowFiles(int Row) {
    // Cleared before the range check, so an invalid row does not keep the previous operation's
    // files on display.
    FileList->clear();
    DetailsLabel->clear();
    if (Row < 0 || Row >= Operations.size()) {
        return;
    }
    const TOperationInfo& Op = Operations[Row];
    // Calling an empty std::function would throw, hence the test.
    const TOperationFiles Files = FilesOf ? FilesOf(Op.Id) : TOperationFiles{};
    // The count shown here comes from the operation's own entry, as the file record has nothing to
    // offer.
    if (!Files.Found || Files.Files == 0) {
        DetailsLabel->setText(
            QStringLiteral("Файлов: %1. Их список в журнале не сохранился.").arg(Op.Files));
        return;
    }
    DetailsLabel->setText(QStringLiteral("Папка: %1    Файлов: %2")
                              .arg(QDir::toNativeSeparators(Files.Folder))
                              .arg(Files.Files));
    // A rename shows both names; a file moved into the trash only its own.
    const bool Renames =
        Op.Command == QLatin1String("rename") ||
        (Op.Command == QLatin1String("undo") && Op.UndoOfCommand == QLatin1String("rename"));
    for (const TOperationFiles::TFile& File : Files.First) {
        QString Text = Inside(Files.Folder, File.Path);
        if (Renames && !File.NewPath.isEmpty()) {
            Text += QStringLiteral(" → ") + Inside(Files.Folder, File.NewPath);
        }
        FileList->addItem(Text);
    }
    // With 130 files and 100 of them in First, the last line speaks of 30 more.
    if (Files.Files > Files.First.size()) {
        FileList->addItem(QStringLiteral("… и ещё ") +
                          JournalText::Files(Files.Files - int(Files.First.size())));
    }
}

void THistoryForm::UndoBtnClick() {
    const int Row = List->indexOfTopLevelItem(List->currentItem());
    if (Row < 0 || Row >= Operations.size() || !Operations[Row].Undoable) {
        return;
    }
    // Stored before accept() so that the id is ready when the modal call returns.
    ChosenId = Operations[Row].Id;
    accept();
}
