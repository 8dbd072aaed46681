#include "browser/filebrowser.h"

#include "appsettings.h"
#include "browser/service.h"
#include "browser/tagcolumns.h"
#include "platform/waitinput.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

namespace {

const QString kMp3Mask = QStringLiteral("*.mp3");
constexpr int kPollMs = 10;         // how often the window takes what the walk found
constexpr int kMaxBatch = 5000;     // at most this many items are added at one time
constexpr int kHandful = 256;       // the walk hands over found files this many at a time
constexpr int kWaitNoticeMs = 300;  // a wait for the walk shows its notice after this long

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

struct TFileBrowser::TFillJob {
    std::atomic<bool> Cancel{false};
    std::mutex Lock;
    QStringList Found;  // found by the walk, not yet in the list
    bool Done = false;
};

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

int TFileBrowser::ReapRetiredWalks() {
    ReapRetired(0);
    return int(Retired.size());
}

void TFileBrowser::ReapRetired(int WaitMs) {
    QElapsedTimer Clock;
    Clock.start();
    for (;;) {
        std::erase_if(Retired, [](TRetiredWalk& Walk) {
            bool Ended = false;
            {
                std::lock_guard<std::mutex> Guard(Walk.Job->Lock);
                Ended = Walk.Job->Done;
            }
            if (Ended) {
                Walk.Thread.join();  // it has returned, or is just returning
            }
            return Ended;
        });
        if (Retired.empty() || Clock.elapsed() >= WaitMs) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

    WaitLabel = new QLabel(QStringLiteral("Поиск файлов... Esc — отмена"), List->viewport());
    WaitLabel->setObjectName(QStringLiteral("WaitLabel"));
    WaitLabel->setFrameShape(QFrame::Box);
    WaitLabel->setAutoFillBackground(true);
    WaitLabel->setMargin(4);
    WaitLabel->move(4, 4);
    WaitLabel->hide();

    TagWaitLabel = new QLabel(QStringLiteral("Чтение тегов... Esc — отмена"), List->viewport());
    TagWaitLabel->setObjectName(QStringLiteral("TagWaitLabel"));
    TagWaitLabel->setFrameShape(QFrame::Box);
    TagWaitLabel->setAutoFillBackground(true);
    TagWaitLabel->setMargin(4);
    TagWaitLabel->move(4, 4);
    TagWaitLabel->hide();

    SetupColumns();

    PollTimer = new QTimer(this);
    PollTimer->setInterval(kPollMs);
    connect(PollTimer, &QTimer::timeout, this, [this] { TakeFound(false); });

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

// ---------------------------------------------------------------- filling

void TFileBrowser::FillFileList(const QString& Folder, const QString& SelectName) {
    ReleaseShowInfo();
    CancelFill();
    if (!Filling) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        Filling = true;
    }
    HoldShowInfo = std::exchange(HoldNextFill, false);
    if (HoldShowInfo && ShowInfoTimer->isActive()) {
        // A request made before the refresh waits with the rest: sent now,
        // it would show the emptied list and blank the tag panel.
        ShowInfoTimer->stop();
        ShowInfoHeld = true;
    }
    Carried.clear();
    if (std::exchange(CarryNext, false) && Filler && Filler->IsActive()) {
        for (int Row = 0; Row < ListModel->Count(); ++Row) {
            const TFileItem& It = ListModel->Item(Row);
            if (It.Tags && !Touched.contains(It.Path)) {
                Carried.insert(It.Path, It.Tags);
            }
        }
    }
    Touched.clear();  // the new list reads them anyway
    ClearList();
    FillFolder = Folder;
    FillSelectName = SelectName;
    Matches.clear();
    FirstMatchSelected = false;

    auto J = std::make_shared<TFillJob>();
    Job = J;
    const bool Recurse = Settings.RecurseFolders;
    const bool Computer = IsComputerPath(Folder);
    TDrives Drives;
    if (Computer && FixedDrives) {
        Drives = TreeModel->Drives();
    }
    const bool AskDrives = Computer && !FixedDrives;
    const std::function<void()> Gate = WalkGate;
    const int IoSetting = Settings.IoThreads;
    Worker =
        std::thread([J, Folder, Recurse, Computer, AskDrives, Drives, Gate, IoSetting]() mutable {
            // Found files go to the window in handfuls, so the walk and the
            // window do not take turns at the lock for every file: a handful is
            // handed over when it is full, and before every folder is read (which
            // may take long), so no found file waits on a slow drive.
            QStringList Handful;
            const std::function<void()> Hand = [&J, &Handful, &Gate] {
                if (Gate) {
                    Gate();
                }
                if (Handful.isEmpty()) {
                    return;
                }
                std::lock_guard<std::mutex> Guard(J->Lock);
                J->Found.append(std::move(Handful));
                Handful.clear();
            };
            const std::function<void(const QString&)> OnFile = [&](const QString& Path) {
                Handful.append(Path);
                if (Handful.size() >= kHandful) {
                    Hand();
                }
            };
            if (Computer) {
                if (AskDrives) {
                    Drives = GetDrives();
                }
                for (const TDrive& D : Drives) {
                    if (J->Cancel) {
                        break;
                    }
                    // Each drive on its own volume: those mounted inside it are
                    // drives of their own.
                    FindFiles(D.Root, kMp3Mask, Recurse, OnFile, &J->Cancel, Hand,
                              TMounts::StayOnVolume, WalkThreadsFor(D.Root, IoSetting));
                }
            } else {
                FindFiles(Folder, kMp3Mask, Recurse, OnFile, &J->Cancel, Hand, TMounts::Enter,
                          WalkThreadsFor(Folder, IoSetting));
            }
            Hand();
            std::lock_guard<std::mutex> Guard(J->Lock);
            J->Done = true;
        });
    PollTimer->start(kPollMs);
}

void TFileBrowser::CancelFill() {
    PollTimer->stop();
    if (Job) {
        Job->Cancel = true;
    }
    // Never waited for: a walk stuck on a drive that does not answer ends by
    // itself, later. It owns its job; what it finds goes nowhere.
    if (Worker.joinable() && Job) {
        Retired.push_back({std::move(Worker), Job});
    }
    Job.reset();
    ReapRetired(0);
}

void TFileBrowser::EndFillHere() {
    TakeFound(true);  // what the walk has found so far is listed
    CancelFill();
    SelectMatches();
    if (Filling) {
        Filling = false;
        QGuiApplication::restoreOverrideCursor();
    }
}

void TFileBrowser::TakeFound(bool All) {
    if (!Job) {
        return;
    }
    QStringList Batch;
    bool Done = false;
    bool Backlog = false;
    {
        std::lock_guard<std::mutex> Guard(Job->Lock);
        if (All || Job->Found.size() <= kMaxBatch) {
            Batch.swap(Job->Found);
        } else {
            Batch = Job->Found.mid(0, kMaxBatch);
            Job->Found.remove(0, kMaxBatch);
        }
        Done = Job->Done && Job->Found.isEmpty();
        Backlog = !Job->Found.isEmpty();
    }
    // While the walk finds more than one batch per tick, the next batch is
    // taken as soon as the event loop has handled what waits (a zero
    // interval), not a tick later: the list keeps up with the walk and the
    // window still answers between batches.
    const int Interval = Backlog ? 0 : kPollMs;
    if (!Done && PollTimer->interval() != Interval) {
        PollTimer->start(Interval);
    }
    if (!Batch.isEmpty()) {
        const int First = ListModel->Count();
        ListModel->Append(std::move(Batch));
        if (!Carried.isEmpty()) {
            for (int Row = First; Row < ListModel->Count(); ++Row) {
                const auto Kept = Carried.constFind(ListModel->Item(Row).Path);
                if (Kept != Carried.constEnd()) {
                    ListModel->SetTags(Row, *Kept);
                }
            }
            ListModel->EndTagUpdate();
        }
        if (!FillSelectName.isEmpty()) {
            for (int Row = First; Row < ListModel->Count(); ++Row) {
                if (SameSelectName(ListModel->Item(Row).CaptionView(), FillSelectName)) {
                    Matches.append(Row);
                }
            }
            // The first match is selected at once, so the tag panel follows;
            // further ones are selected together when the fill ends.
            if (!FirstMatchSelected && !Matches.isEmpty()) {
                FirstMatchSelected = true;
                const QModelIndex Index = ListModel->index(Matches.takeFirst());
                QItemSelectionModel* Sel = FileSelection();
                Sel->select(Index, QItemSelectionModel::Select);
                if (!Sel->currentIndex().isValid()) {
                    Sel->setCurrentIndex(Index, QItemSelectionModel::NoUpdate);
                }
                ReleaseShowInfo();
            }
        }
    }
    if (Done) {
        FinishFill();
    }
}

void TFileBrowser::FinishFill() {
    PollTimer->stop();
    Carried.clear();
    if (Worker.joinable()) {
        Worker.join();
    }
    Job.reset();
    SelectMatches();
    const int First = FirstSelected();
    if (First >= 0) {
        Panel->FileLB->scrollTo(ListModel->index(First));
    }
    if (Filling) {
        Filling = false;
        QGuiApplication::restoreOverrideCursor();
    }
    ReleaseShowInfo();
    if (SortedBy >= 0) {
        if (!IsTagColumn(SortedBy)) {
            ListModel->Sort(SortedBy, SortedOrder);
        } else if (Filler && Filler->IsActive() && !Filler->AllRead()) {
            SortPending = true;
        } else {
            ListModel->Sort(SortedBy, SortedOrder);
        }
        const int Selected = FirstSelected();
        if (Selected >= 0) {
            Panel->FileLB->scrollTo(ListModel->index(Selected));
        }
    }
    emit FillFinished();
}

void TFileBrowser::SelectMatches() {
    if (Matches.isEmpty()) {
        return;
    }
    // One selection change for all of them: selecting thousands of scattered
    // items one by one costs time that grows with the square of their number.
    // (The list has one column, so items are selected without the Rows flag,
    // whose expansion of many ranges is just as slow.)
    QItemSelection All;
    for (int Row : std::as_const(Matches)) {
        const QModelIndex Index = ListModel->index(Row);
        All.append(QItemSelectionRange(Index, Index));
    }
    Matches.clear();
    FileSelection()->select(All, QItemSelectionModel::Select);
}

bool TFileBrowser::WaitForFill() {
    if (!Filling) {
        return true;
    }
    const auto WalkDone = [this] {
        if (!Job) {
            return true;
        }
        std::lock_guard<std::mutex> Guard(Job->Lock);
        return Job->Done;
    };
    if (!WalkDone()) {
        // The event loop runs while the walk goes on (the window repaints, the
        // found files are listed); only Esc is taken from the user.
        bool Escaped = false;
        QEventLoop Loop;
        TWaitInputFilter Filter([&] {
            Escaped = true;
            Loop.quit();
        });
        QTimer Check;
        Check.setInterval(kPollMs);
        QElapsedTimer Waited;
        Waited.start();
        QObject::connect(&Check, &QTimer::timeout, &Loop, [&] {
            if (!Filling || WalkDone()) {
                Loop.quit();
            } else if (Waited.elapsed() >= kWaitNoticeMs && WaitLabel->isHidden()) {
                WaitLabel->adjustSize();
                WaitLabel->show();
                WaitLabel->raise();
            }
        });
        Check.start();
        Loop.exec();
        WaitLabel->hide();
        if (Escaped) {
            EndFillHere();
            return false;
        }
        if (!Filling) {
            return true;  // finished while the loop ran
        }
    }
    TakeFound(true);
    if (Filling) {
        FinishFill();
    }
    return true;
}

void TFileBrowser::ClearList() {
    const bool HadSelection = FileSelection()->hasSelection();
    ListModel->Clear();
    if (HadSelection) {
        RequestShowInfo();
    }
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

// ---------------------------------------------------------------- columns

void TFileBrowser::SetupColumns() {
    TFileListView* List = Panel->FileLB;
    QHeaderView* Header = List->Header();
    ColumnMenu = new QMenu(QStringLiteral("Столбцы"), List);
    ColumnMenu->setObjectName(QStringLiteral("ColumnMenu"));
    for (int Column = lcTitle; Column < lcCount; ++Column) {
        QAction* A = ColumnMenu->addAction(ColumnTitle(Column));
        A->setObjectName(QStringLiteral("Column_") + ColumnKey(Column));
        A->setCheckable(true);
        A->setData(Column);
        connect(A, &QAction::toggled, this,
                [this, Column](bool On) { SetColumnShown(Column, On); });
    }
    connect(ColumnMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* A : ColumnMenu->actions()) {
            const QSignalBlocker Block(A);
            A->setChecked(Panel->FileLB->IsColumnShown(A->data().toInt()));
        }
    });
    Header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Header, &QWidget::customContextMenuRequested, this,
            [this, Header](const QPoint& Pos) { ColumnMenu->exec(Header->mapToGlobal(Pos)); });
    Header->setSortIndicatorShown(false);
    connect(Header, &QHeaderView::sectionClicked, this, [this](int Column) {
        // The first click sorts A to Z (numbers up), the next one reverses.
        const Qt::SortOrder Order = Column == SortedBy && SortedOrder == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        SortBy(Column, Order);
    });
    const auto Save = [this] {
        if (!RestoringColumns) {
            SaveColumns();
        }
    };
    connect(Header, &QHeaderView::sectionResized, this, Save);
    connect(Header, &QHeaderView::sectionMoved, this, Save);
    RestoreColumns();
}

void TFileBrowser::RestoreColumns() {
    RestoringColumns = true;
    TFileListView* List = Panel->FileLB;
    QHeaderView* Header = List->Header();
    for (int Column = lcTitle; Column < lcCount; ++Column) {
        List->SetColumnShown(Column, false);
    }
    int Visual = 0;
    QList<int> Seen;
    for (const QString& Entry : Settings.ListColumns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype Colon = Entry.indexOf(QLatin1Char(':'));
        const int Column = ColumnOfKey(QStringView(Entry).left(Colon < 0 ? Entry.size() : Colon));
        if (Column < 0 || Seen.contains(Column)) {
            continue;  // unknown, or named twice
        }
        Seen.append(Column);
        List->SetColumnShown(Column, true);
        Header->moveSection(Header->visualIndex(Column), Visual++);
        bool Ok = false;
        const int Width = Colon < 0 ? 0 : Entry.mid(Colon + 1).toInt(&Ok);
        if (Ok && Width >= Header->minimumSectionSize() && Width <= 4000) {
            Header->resizeSection(Column, Width);
        }
    }
    const QString Sort = Settings.ListSort;
    const bool Down = Sort.startsWith(QLatin1Char('-'));
    const int Column = ColumnOfKey(QStringView(Sort).mid(Down ? 1 : 0));
    if (Column >= 0) {
        SortedBy = Column;
        SortedOrder = Down ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    RestoringColumns = false;
    ShowSortIndicator();
    UpdateFillerActive();
}

void TFileBrowser::SaveColumns() {
    TFileListView* List = Panel->FileLB;
    QHeaderView* Header = List->Header();
    QStringList Parts;
    bool Others = false;
    for (int Visual = 0; Visual < Header->count(); ++Visual) {
        const int Column = Header->logicalIndex(Visual);
        if (!List->IsColumnShown(Column)) {
            continue;
        }
        Others = Others || Column != lcName;
        Parts.append(ColumnKey(Column) + QLatin1Char(':') +
                     QString::number(Header->sectionSize(Column)));
    }
    Settings.ListColumns = Others ? Parts.join(QLatin1Char(' ')) : QString();
    Settings.ListSort =
        SortedBy < 0 ? QString()
                     : (SortedOrder == Qt::DescendingOrder ? QStringLiteral("-") : QString()) +
                           ColumnKey(SortedBy);
}

void TFileBrowser::SetColumnShown(int Column, bool Shown) {
    Panel->FileLB->SetColumnShown(Column, Shown);
    // A sort by a column no longer shown stays; its heading is gone, the order is not.
    ShowSortIndicator();
    UpdateFillerActive();
    if (!RestoringColumns) {
        SaveColumns();
    }
}

void TFileBrowser::UpdateFillerActive() {
    if (!Filler) {
        return;
    }
    bool Any = SortedBy >= 0 && IsTagColumn(SortedBy);
    for (int Column = lcTitle; Column < lcCount && !Any; ++Column) {
        Any = IsTagColumn(Column) && Panel->FileLB->IsColumnShown(Column);
    }
    Filler->SetActive(Any);
}

void TFileBrowser::ShowSortIndicator() {
    QHeaderView* Header = Panel->FileLB->Header();
    const QSignalBlocker Block(Header);
    Header->setSortIndicatorShown(SortedBy >= 0);
    Header->setSortIndicator(SortedBy, SortedOrder);
}

void TFileBrowser::SetTagReader(const TTagStore& Tags, int IoThreadSetting) {
    if (Filler) {
        return;
    }
    Filler = new TTagColumnFiller(Tags, ListModel, Panel->FileLB, this);
    Filler->SetThreadSetting(IoThreadSetting);
    connect(Filler, &TTagColumnFiller::AllTagsRead, this, [this] {
        if (SortPending && !Filling && SortedBy >= 0) {
            SortPending = false;
            ListModel->Sort(SortedBy, SortedOrder);
        }
    });
    UpdateFillerActive();
}

void TFileBrowser::NoteTouched(const QString& Path) {
    if (Filler && Filler->IsActive()) {
        Touched.insert(Path);
    }
}

void TFileBrowser::ApplyTouched() {
    if (Touched.isEmpty()) {
        return;
    }
    const QStringList Paths(Touched.begin(), Touched.end());
    Touched.clear();
    FilesChanged(Paths);
}

void TFileBrowser::FilesChanged(const QStringList& Paths) {
    if (Filler && Filler->IsActive()) {
        Filler->Forget(Paths);
    }
}

bool TFileBrowser::WaitForTags() {
    if (!Filler || Filler->AllRead()) {
        return true;
    }
    const bool WasActive = Filler->IsActive();
    Filler->SetActive(true);
    bool Escaped = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        QEventLoop Loop;
        TWaitInputFilter Filter([&] {
            Escaped = true;
            Loop.quit();
        });
        QTimer Check;
        Check.setInterval(kPollMs);
        QElapsedTimer Waited;
        Waited.start();
        QObject::connect(&Check, &QTimer::timeout, &Loop, [&] {
            Filler->Poll();
            if (Filler->AllRead()) {
                Loop.quit();
            } else if (Waited.elapsed() >= kWaitNoticeMs && TagWaitLabel->isHidden()) {
                TagWaitLabel->adjustSize();
                TagWaitLabel->show();
                TagWaitLabel->raise();
            }
        });
        Check.start();
        if (!Filler->AllRead()) {
            Loop.exec();
        }
    }
    TagWaitLabel->hide();
    QGuiApplication::restoreOverrideCursor();
    if (!WasActive) {
        UpdateFillerActive();
    }
    return !Escaped;
}

bool TFileBrowser::SortBy(int Column, Qt::SortOrder Order) {
    if (Column >= lcCount) {
        return false;
    }
    if (Column >= 0) {
        if (!WaitForFill()) {
            ShowSortIndicator();
            return false;
        }
        const int OldBy = SortedBy;
        SortedBy = Column;  // the wait reads the tags of this column too
        if (IsTagColumn(Column) && !WaitForTags()) {
            SortedBy = OldBy;
            ShowSortIndicator();
            UpdateFillerActive();
            return false;  // Esc: the old order stays
        }
        ListModel->Sort(Column, Order);
        const QModelIndex Current = FileSelection()->currentIndex();
        const int Selected = FirstSelected();
        if (Selected >= 0) {
            Panel->FileLB->scrollTo(ListModel->index(Selected));
        } else if (Current.isValid()) {
            Panel->FileLB->scrollTo(Current);
        }
    }
    SortedBy = Column;
    SortedOrder = Order;
    SortPending = false;
    ShowSortIndicator();
    UpdateFillerActive();
    SaveColumns();
    return true;
}
