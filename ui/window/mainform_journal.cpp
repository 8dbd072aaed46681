// The journal of changes on the main window's side: the undo item of the
// "&Файл" menu and Ctrl+Z, the history dialog, and the undo they run
// (TBatchUndo, batchundo.h) over the context's journal.
#include "batch/batchundo.h"
#include "browser/filebrowser.h"
#include "dialogs/historyform.h"
#include "filesystem.h"
#include "journal.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "platform/journaltext.h"
#include "window/mainform.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>

void TMainForm::InitJournal() {
    connect(Menu.mmUndo, &QAction::triggered, this, &TMainForm::UndoClick);
    connect(Menu.mmHistory, &QAction::triggered, this, &TMainForm::HistoryClick);
    connect(Menu.FileMenu, &QMenu::aboutToShow, this, &TMainForm::UpdateUndoItem);
    UpdateUndoItem();
    if (Ctx.Journal) {
        // The journal hears of every file a command changes: those rows of
        // the file list are read again, and only those.
        Ctx.Journal->SetChangeObserver(
            [this](const TChange& Change) {
                const QString Path = Fs::DecodeName(Change.Path);
                Browser->NoteTouched(Path);
                if (!Change.NewPath.isEmpty() && Change.Kind == TChangeKind::Rename) {
                    const QString NewPath = Fs::DecodeName(Change.NewPath);
                    Browser->NoteTouched(NewPath);
                    if (!UndoFollows.isEmpty() && Path == UndoFollows) {
                        UndoFollows = NewPath;
                    }
                }
            },
            // Read once the command is over and the window's turn comes.
            [this] { QTimer::singleShot(0, Browser, &TFileBrowser::ApplyTouched); });
    }
}

void TMainForm::UpdateUndoItem() {
    // The newest command, also one that cannot be undone: the item names it
    // and its click says why, rather than undoing an older one.
    const std::optional<TOperationInfo> Last = Ctx.Journal ? Ctx.Journal->Newest() : std::nullopt;
    Menu.mmUndo->setText(MenuCaption(JournalText::UndoCaption(Last), 3, QStringLiteral("Ctrl+Z")));
    Menu.mmUndo->setEnabled(Last.has_value());
    Menu.mmHistory->setEnabled(Ctx.Journal != nullptr);
}

void TMainForm::UndoClick() {
    UndoOperation(0);
}

void TMainForm::UndoOperation(qint64 Operation) {
    RunHandler(Ctx.Prompts, [this, Operation] {
        // As the batches do: a running fill of the list is completed first, and
        // Esc on that wait means no undo.
        if (const auto Selection = SelectionOf(*Browser)) {
            // The file selected before stays selected, under the name an undo
            // of its rename gives back (the journal tells each rename before
            // it is made; one that failed leaves the old name in place).
            const QString Before = Selection->IsEmpty() ? QString() : Selection->Items.first().Path;
            UndoFollows = Before;
            const auto Done = qScopeGuard([this] { UndoFollows.clear(); });
            TBatchUndo(BatchEnv(), Ctx.Journal).Run(Operation, NamePart(Before), [this, Before] {
                return NamePart(Fs::StatOf(UndoFollows) ? UndoFollows : Before);
            });
        }
    });
}

void TMainForm::HistoryClick() {
    if (!Ctx.Journal) {
        return;
    }
    TJournal* Journal = Ctx.Journal;
    THistoryForm History(Journal->History(), this,
                         [Journal](qint64 Operation) { return Journal->Files(Operation); });
    if (History.exec() == QDialog::Accepted && History.Chosen() != 0) {
        UndoOperation(History.Chosen());
    }
}
