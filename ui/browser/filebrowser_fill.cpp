// TFileBrowser's fill of the file list: the walk on its thread, the found
// files taken in batches, the selection of the name to select, the wait for a
// fill, and the walks left behind (filebrowser.h tells the behaviour).

#include "browser/filebrowser.h"

#include "appsettings.h"
#include "browser/listwait.h"
#include "browser/service.h"
#include "browser/tagcolumns.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

namespace {

const QString kMp3Mask = QStringLiteral("*.mp3");
constexpr int kPollMs = 10;      // how often the window takes what the walk found
constexpr int kMaxBatch = 5000;  // at most this many items are added at one time
constexpr int kHandful = 256;    // the walk hands over found files this many at a time

}  // namespace

struct TFileBrowser::TFillJob {
    std::atomic<bool> Cancel{false};
    std::mutex Lock;
    QStringList Found;  // found by the walk, not yet in the list
    bool Done = false;
};

void TFileBrowser::SetupFill() {
    WaitLabel = ListWait::NewNote(Panel->FileLB->viewport(), QStringLiteral("WaitLabel"),
                                  QStringLiteral("Поиск файлов... Esc — отмена"));

    PollTimer = new QTimer(this);
    PollTimer->setInterval(kPollMs);
    connect(PollTimer, &QTimer::timeout, this, [this] { TakeFound(false); });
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
    // The event loop runs while the walk goes on (the window repaints, the
    // found files are listed); only Esc is taken from the user.
    if (!ListWait::Run(WaitLabel, [&] { return !Filling || WalkDone(); })) {
        EndFillHere();
        return false;
    }
    if (!Filling) {
        return true;  // finished while the loop ran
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
