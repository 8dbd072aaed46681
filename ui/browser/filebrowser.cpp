// TFileBrowser: the folder tree, the queries and handlers of the file list,
// and the coalesced request for the tag panel. The fill of the list is in
// filebrowser_fill.cpp, its columns and sorting in filebrowser_columns.cpp.

#include "browser/filebrowser.h"

#include "appsettings.h"
#include "browser/service.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

// Double clicks anywhere on the file list, also below the last item.
class TDblClickFilter : public QObject {
  public:
    TDblClickFilter(QObject* Parent, std::function<void()> OnDblClick)
        : QObject(Parent), Handler(std::move(OnDblClick)) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonDblClick) {
            Handler();
        }
        return QObject::eventFilter(Watched, Event);
    }

  private:
    std::function<void()> Handler;
};

}  // namespace

TFileBrowser::TFileBrowser(TAppSettings& Settings, TFileBrowserWidget* Panel, QObject* Parent)
    : QObject(Parent), Settings(Settings), Panel(Panel) {
    TreeModel = new TFolderTreeModel(this);
    Setup();
}

TFileBrowser::TFileBrowser(TAppSettings& Settings, TFileBrowserWidget* Panel, const TDrives& Drives,
                           QObject* Parent)
    : QObject(Parent), Settings(Settings), Panel(Panel) {
    TreeModel = new TFolderTreeModel(Drives, this);
    FixedDrives = true;
    Setup();
}

// How long the browser's end waits for the walks it has told to stop. A walk
// ends within a folder's read once told; only one stuck on a drive that does
// not answer takes longer, and the program does not wait for it.
constexpr int kEndWaitMs = 500;

TFileBrowser::~TFileBrowser() {
    CancelFill();
    if (Filling) {
        QGuiApplication::restoreOverrideCursor();
    }
    ReapRetired(kEndWaitMs);
    // A walk still stuck in the system's call is let go: it owns its job and
    // touches nothing of the browser, and the process is ending.
    for (TRetiredWalk& Walk : Retired) {
        Walk.Thread.detach();
    }
}

void TFileBrowser::Setup() {
    OpenUrl = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };

    QTreeView* Tree = Panel->DirLB;
    Tree->setModel(TreeModel);
    const QModelIndex Computer = TreeModel->ComputerIndex();
    Tree->expand(Computer);
    Tree->setCurrentIndex(Computer);

    PopupMenu2 = new QMenu(Tree);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    popOpenFolder = PopupMenu2->addAction(QStringLiteral("Открыть папку"));
    popOpenFolder->setObjectName(QStringLiteral("popOpenFolder"));
    connect(popOpenFolder, &QAction::triggered, this, &TFileBrowser::popOpenFolderClick);
    connect(Tree, &QWidget::customContextMenuRequested, this, [this, Tree](const QPoint& Pos) {
        // A right click selects the folder under the pointer first.
        const QModelIndex At = Tree->indexAt(Pos);
        if (At.isValid()) {
            Tree->setCurrentIndex(At);
        }
        PopupMenu2Popup();
        PopupMenu2->exec(Tree->viewport()->mapToGlobal(Pos));
    });

    ListModel = new TFileListModel(this);
    TFileListView* List = Panel->FileLB;
    List->setModel(ListModel);
    connect(List->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFileBrowser::FileLBChange);
    connect(List->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFileBrowser::FileLBChange);
    List->viewport()->installEventFilter(new TDblClickFilter(this, [this] {
        if (SelectedCount() > 0) {
            emit FileLBDblClick();
        }
    }));

    SetupFill();
    SetupColumns();

    ShowInfoTimer = new QTimer(this);
    ShowInfoTimer->setSingleShot(true);
    ShowInfoTimer->setInterval(0);
    connect(ShowInfoTimer, &QTimer::timeout, this, &TFileBrowser::ShowInfoRequested);
}

QItemSelectionModel* TFileBrowser::FileSelection() const {
    return Panel->FileLB->selectionModel();
}

// ---------------------------------------------------------------- the tree

QString TFileBrowser::TreePath() const {
    return TreeModel->PathOf(Panel->DirLB->currentIndex());
}

bool TFileBrowser::SelectFolder(const QString& Path) {
    const QModelIndex Index = TreeModel->IndexOfPath(Path);
    if (!Index.isValid()) {
        return false;
    }
    for (QModelIndex P = Index.parent(); P.isValid(); P = P.parent()) {
        Panel->DirLB->expand(P);
    }
    Panel->DirLB->setCurrentIndex(Index);
    Panel->DirLB->scrollTo(Index);
    return true;
}

void TFileBrowser::ConnectDirLBChange() {
    if (DirLBChangeConnected) {
        return;
    }
    DirLBChangeConnected = true;
    connect(Panel->DirLB->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFileBrowser::DirLBChange);
}

bool TFileBrowser::IsComputerPath(const QString& Folder) {
    return SameSelectName(Folder, QStringLiteral("My Computer"));
}

// ---------------------------------------------------------------- the list

QList<int> TFileBrowser::SelectedRows() const {
    QList<int> Rows;
    const QItemSelection Sel = FileSelection()->selection();
    for (const QItemSelectionRange& R : Sel) {
        for (int Row = R.top(); Row <= R.bottom(); ++Row) {
            Rows.append(Row);
        }
    }
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    return Rows;
}

int TFileBrowser::SelectedCount() const {
    return int(SelectedRows().size());
}

int TFileBrowser::FirstSelected() const {
    int First = -1;
    for (const QItemSelectionRange& R : FileSelection()->selection()) {
        if (R.isValid() && (First < 0 || R.top() < First)) {
            First = R.top();
        }
    }
    return First;
}

QString TFileBrowser::FirstSelectedCaption() const {
    const int Row = FirstSelected();
    return Row >= 0 ? ListModel->Item(Row).Caption() : QString();
}

QString TFileBrowser::FirstSelectedPath() const {
    const int Row = FirstSelected();
    return Row >= 0 ? ListModel->Item(Row).Path : QString();
}

QString TFileBrowser::StandingPath() const {
    QString Path = FirstSelectedPath();
    if (Path.isEmpty() && Filling && !FirstMatchSelected && !FillSelectName.isEmpty() &&
        !IsComputerPath(FillFolder)) {
        Path = JoinPath(FillFolder, FillSelectName);
    }
    return Path;
}

void TFileBrowser::SelectRow(int Row, bool Select) {
    if (Row < 0 || Row >= ListModel->Count()) {
        return;
    }
    FileSelection()->select(ListModel->index(Row),
                            (Select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                QItemSelectionModel::Rows);
}

int TFileBrowser::FindCaption(const QString& Caption, int Start) const {
    for (int Row = qMax(Start, 0); Row < ListModel->Count(); ++Row) {
        if (ListModel->Item(Row).CaptionView().compare(Caption, Qt::CaseInsensitive) == 0) {
            return Row;
        }
    }
    return -1;
}

bool TFileBrowser::SameSelectName(QStringView Caption, QStringView SelectName) {
    if (Caption.size() != SelectName.size()) {
        return false;
    }
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        char16_t A = Caption[i].unicode();
        char16_t B = SelectName[i].unicode();
        if (A == B) {
            continue;
        }
        if (A >= u'A' && A <= u'Z') {
            A = char16_t(A - u'A' + u'a');
        }
        if (B >= u'A' && B <= u'Z') {
            B = char16_t(B - u'A' + u'a');
        }
        if (A != B) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- handlers

void TFileBrowser::DirLBChange() {
    Settings.RecurseFolders = false;
    FillFileList(TreePath(), FirstSelectedCaption());
}

void TFileBrowser::Refresh() {
    const QString Name = FirstSelectedCaption();
    // The tag panel keeps showing the file (and the focus stays where it is)
    // until the list has its entry again or the fill ends.
    HoldNextFill = true;
    FillFileList(TreePath(), Name);
    RequestShowInfo();
}

void TFileBrowser::RecurseBtnClick() {
    Settings.RecurseFolders = true;
    Refresh();
}

void TFileBrowser::FileLBChange() {
    RequestShowInfo();
}

void TFileBrowser::SelectAllClick() {
    if (!WaitForFill() || ListModel->Count() == 0) {
        return;
    }
    const QItemSelection All(ListModel->index(0), ListModel->index(ListModel->Count() - 1));
    FileSelection()->select(All, QItemSelectionModel::Select);
}

void TFileBrowser::PopupMenu2Popup() {
    const QString Path = TreePath();
    QString Shown = Path;
    Shown.replace(QLatin1Char('&'), QLatin1String("&&"));  // no access letters from the path
    popOpenFolder->setText(QStringLiteral("Открыть папку ") + Shown);
    popOpenFolder->setStatusTip(Path);
    popOpenFolder->setData(Path);
}

void TFileBrowser::popOpenFolderClick() {
    const QString Path = popOpenFolder->data().toString();
    // The computer folder has no place in a file manager; failures are not reported.
    if (Path.isEmpty() || IsComputerPath(Path)) {
        return;
    }
    OpenUrl(QUrl::fromLocalFile(Path));
}

void TFileBrowser::RequestShowInfo() {
    if (HoldShowInfo) {
        ShowInfoHeld = true;
        return;
    }
    if (!ShowInfoTimer->isActive()) {
        ShowInfoTimer->start();
    }
}

void TFileBrowser::ReleaseShowInfo() {
    if (!HoldShowInfo) {
        return;
    }
    HoldShowInfo = false;
    if (ShowInfoHeld) {
        ShowInfoHeld = false;
        RequestShowInfo();
    }
}

void TFileBrowser::FlushShowInfo() {
    if (ShowInfoTimer->isActive()) {
        ShowInfoTimer->stop();
        emit ShowInfoRequested();
    }
}
