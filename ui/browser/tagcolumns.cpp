/*
 * Fills the tag cells of a file list in the background. On each timer tick the object applies the
 * results that pool threads have left in the shared state, sends out new batches of unread rows,
 * and updates a progress note over the view. Rows are asked for by serial number and results
 * matched back the same way, while a generation number tells results of the present list from
 * those of an earlier one. The pool's jobs touch only the shared state, so the model, the view and
 * the per-row states need no lock.
 */
#include "browser/tagcolumns.h"

#include "browser/filelistview.h"
#include "iopool.h"
#include "tagstore.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// A row goes from kUnread to kAsked when Dispatch puts it in a batch, and to kRead when Apply
// stores its tags; Forget sets it back to kUnread.
constexpr quint8 kUnread = 0, kAsked = 1, kRead = 2;

// The end entry has Serial 0 and an empty Path, so Tags must be tested before either is used.
struct TResult {
    quint32 Generation = 0;
    quint32 Serial = 0;
    QString Path;
    std::shared_ptr<TRowTags> Tags;  // null: the end of a batch
};

// Only a tag that is present gets compared with the song record; the other states map straight to
// a cell.
TId3v2Cell CellOf(const TId3v2Info& Info, const TSongInfo& Song, const TGenreTable& Genres) {
    switch (Info.State) {
        case TId3v2State::Unknown:
            return TId3v2Cell::Unknown;
        case TId3v2State::Absent:
            return TId3v2Cell::Absent;
        case TId3v2State::Unreadable:
            return TId3v2Cell::Unreadable;
        case TId3v2State::Present:
            break;
    }
    return Id3v2::Agrees(Info, Song, Genres) ? TId3v2Cell::Agrees : TId3v2Cell::Differs;
}

// Runs on pool threads with the shared reader, and from Apply with the filler's own store.
std::shared_ptr<TRowTags> ReadRow(const TTagStore& Store, const QString& Path) {
    auto Row = std::make_shared<TRowTags>();
    TId3v2Info Info;
    TReadFacts Facts;
    Store.ReadSongInfo(Path, Row->Song, Info, nullptr, &Facts);
    Row->Size = Facts.Size;
    Row->Id3v2 = CellOf(Info, Row->Song, Store.Genres());
    return Row;
}

}  // namespace

// Each job holds this by a shared pointer, so it outlives the filler for as long as a job runs. M
// guards Done; Generation is atomic because jobs check it without the lock.
struct TTagColumnFiller::TShared {
    TShared(const TGenreTable& Genres) : Reader(Genres, NoPlayer) {}
    TNoPlayer NoPlayer;
    TTagStore Reader;  // the threads' store: it never asks the player
    std::atomic<quint32> Generation{0};
    std::mutex M;
    std::vector<TResult> Done;
    std::unique_ptr<IoPool::TWorkers> Workers;
};

TTagColumnFiller::TTagColumnFiller(const TTagStore& Tags, TFileListModel* Model,
                                   TFileListView* View, QObject* Parent)
    : QObject(Parent), Tags(Tags), Model(Model), View(View) {
    Shared = std::make_shared<TShared>(Tags.Genres());
    // The timer starts at the first call, so the values mean something only as differences, which
    // is how Apply uses them.
    Clock = [Steady = std::make_shared<QElapsedTimer>()] {
        if (!Steady->isValid()) {
            Steady->start();
        }
        return Steady->elapsed();
    };
    Timer = new QTimer(this);
    Timer->setInterval(kTickMs);
    connect(Timer, &QTimer::timeout, this, &TTagColumnFiller::Poll);
    Note = new QLabel(View->viewport());
    Note->setObjectName(QStringLiteral("TagNote"));
    Note->setAutoFillBackground(true);
    Note->setMargin(2);
    Note->hide();
    connect(Model, &QAbstractItemModel::modelReset, this, &TTagColumnFiller::Restart);
    // Poll stops the timer once everything is read, so rows added later have to start it again.
    connect(Model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (Active && !Timer->isActive()) {
            Timer->start();
        }
    });
}

TTagColumnFiller::~TTagColumnFiller() {
    // Jobs still running find a newer generation and stop; they own what they touch.
    Shared->Generation.fetch_add(1);
}

void TTagColumnFiller::SetActive(bool On) {
    if (Active == On) {
        return;
    }
    Active = On;
    if (Active) {
        Timer->start();
    } else {
        Timer->stop();
        Note->hide();
    }
}

// Both tests are needed: a batch counts as out until Apply meets its end entry, even when the tags
// of all rows are there.
bool TTagColumnFiller::AllRead() const {
    return Model->TagsRead() == Model->Count() && InFlight == 0;
}

// Counts the end entries of batches too, not just rows.
int TTagColumnFiller::WaitingResults() const {
    std::lock_guard<std::mutex> Lock(Shared->M);
    return int(Shared->Done.size());
}

void TTagColumnFiller::Restart() {
    // Raised before the pool is dropped, so that running jobs see it and stop. Such a job sends no
    // end entry, which is why InFlight is set to zero below rather than counted down.
    Generation = Shared->Generation.fetch_add(1) + 1;
    {
        std::lock_guard<std::mutex> Lock(Shared->M);
        Shared->Done.clear();
    }
    State.clear();
    InFlight = 0;
    TakenLastTurn = 0;
    ScanFrom = 0;
    Announced = false;
    // A new list may lie on another drive: the thread count is chosen again.
    Shared->Workers.reset();
    Note->hide();
}

void TTagColumnFiller::Forget(const QStringList& Paths) {
    if (Paths.isEmpty() || Model->Count() == 0) {
        return;
    }
    const QSet<QString> Wanted(Paths.begin(), Paths.end());
    for (int Row = 0; Row < Model->Count(); ++Row) {
        const TFileItem& It = Model->Item(Row);
        if (!Wanted.contains(It.Path)) {
            continue;
        }
        // State may be shorter than the list when rows came since the last Dispatch; those count
        // as unread anyway once it grows.
        if (It.Serial < State.size()) {
            State[It.Serial] = kUnread;
        }
        // Its cells are empty for the moment until it is read again.
        Model->ForgetTags(Row);
        // The scan in Dispatch only moves forward, so it must go back to the first forgotten row:
        // with ScanFrom at 500 and row 40 forgotten, it resumes at 40.
        ScanFrom = std::min(ScanFrom, Row);
    }
    Model->EndTagUpdate();
    Announced = false;
    if (Active) {
        Timer->start();
    }
}

// The path of the first row decides the thread count for the whole list, and the pool is kept
// until Restart.
void TTagColumnFiller::EnsureWorkers() {
    if (!Shared->Workers) {
        const QString First = Model->Count() > 0 ? Model->Item(0).Path : QString();
        Shared->Workers =
            std::make_unique<IoPool::TWorkers>(IoPool::ThreadsFor(First, ThreadSetting));
    }
}

void TTagColumnFiller::Dispatch() {
    const int Count = Model->Count();
    if (State.size() < size_t(Count)) {
        State.resize(size_t(Count), kUnread);
    }
    EnsureWorkers();
    // Enough batches out to keep the pool busy until the next turn and the
    // one after: twice what the last turn took, at least two per thread.
    // Bounded, so the rows that come into sight wait behind little.
    const int Limit = std::min(
        kMaxBatchesOut,
        std::max(2 * Shared->Workers->Threads(), 2 * ((TakenLastTurn + kBatch - 1) / kBatch)));
    std::vector<std::pair<quint32, QString>> Batch;
    const auto Send = [&] {
        if (Batch.empty()) {
            return;
        }
        ++InFlight;
        Shared->Workers->Run(
            [S = Shared, Gen = Generation, Gate = ReadGate, Files = std::move(Batch)] {
                std::vector<TResult> Out;
                Out.reserve(Files.size() + 1);
                for (const auto& [Serial, Path] : Files) {
                    // The gate comes before the generation check, so a list replaced while the
                    // gate holds the job is noticed before the file is read.
                    if (Gate) {
                        Gate();
                    }
                    if (S->Generation.load(std::memory_order_relaxed) != Gen) {
                        return;  // a newer list: nobody waits for these
                    }
                    Out.push_back({Gen, Serial, Path, ReadRow(S->Reader, Path)});
                }
                // Placed last, so Apply lowers InFlight only after it has handled the batch's
                // rows.
                Out.push_back({Gen, 0, {}, nullptr});
                std::lock_guard<std::mutex> Lock(S->M);
                for (TResult& R : Out) {
                    S->Done.push_back(std::move(R));
                }
            });
        // The vector was moved into the job; clearing it gives it a known empty state for the next
        // batch.
        Batch.clear();
    };
    const auto Take = [&](int Row) {
        const quint32 Serial = Model->Item(Row).Serial;
        if (State[Serial] != kUnread) {
            return;
        }
        if (Model->Item(Row).Tags) {
            State[Serial] = kRead;  // kept from the list before
            return;
        }
        State[Serial] = kAsked;
        Batch.emplace_back(Serial, Model->Item(Row).Path);
        if (int(Batch.size()) >= kBatch) {
            Send();
        }
    };
    // The rows in sight first, then the rest from the top.
    const auto [First, Last] = View->VisibleRows();
    for (int Row = First; Row <= Last && InFlight < Limit; ++Row) {
        Take(Row);
    }
    Send();
    // Rows asked for or read already are passed over by Take, so the overlap with the rows in
    // sight costs no second read.
    while (ScanFrom < Count && InFlight < Limit) {
        Take(ScanFrom++);
    }
    Send();
}

void TTagColumnFiller::Apply() {
    std::vector<TResult> Done;
    {
        std::lock_guard<std::mutex> Lock(Shared->M);
        Done.swap(Shared->Done);
    }
    const qint64 Began = Clock();
    TakenLastTurn = 0;
    size_t i = 0;
    for (; i < Done.size(); ++i) {
        // The clock is looked at once per kApplyChunk entries and not before the first, so a turn
        // makes progress however slow it is.
        if (i > 0 && i % kApplyChunk == 0 && Clock() - Began >= kApplyMs) {
            break;
        }
        TResult& R = Done[i];
        // A job may have passed its last generation check just before Restart cleared Done, so old
        // entries can still arrive. They must not touch InFlight, which counts the new list's
        // batches.
        if (R.Generation != Generation) {
            continue;
        }
        if (!R.Tags) {
            --InFlight;
            continue;
        }
        const int Row = Model->RowOfSerial(R.Serial);
        if (Row < 0 || R.Serial >= State.size() || State[R.Serial] != kAsked) {
            continue;  // forgotten meanwhile: asked again
        }
        if (R.Tags->Song.Status == ssNoAccess && R.Path == Tags.Player().PlayerFileName()) {
            R.Tags = ReadRow(Tags, R.Path);  // the player's file: its record is here
        }
        State[R.Serial] = kRead;
        Model->SetTags(Row, std::move(R.Tags));
        ++TakenLastTurn;
    }
    if (i < Done.size()) {
        // The rest waits for the next turn, before what the pool read since.
        std::lock_guard<std::mutex> Lock(Shared->M);
        Shared->Done.insert(Shared->Done.begin(), std::make_move_iterator(Done.begin() + long(i)),
                            std::make_move_iterator(Done.end()));
    }
    Model->EndTagUpdate();
}

void TTagColumnFiller::Poll() {
    if (!Active) {
        return;
    }
    // Apply goes first because Dispatch sizes its limit by the TakenLastTurn and InFlight it
    // leaves.
    Apply();
    Dispatch();
    UpdateNote();
    if (AllRead()) {
        Timer->stop();
        if (!Announced) {
            Announced = true;
            emit AllTagsRead();
        }
    } else {
        Announced = false;  // more rows came: told again once they are read
        if (!Timer->isActive()) {
            Timer->start();
        }
    }
}

void TTagColumnFiller::UpdateNote() {
    const int Total = Model->Count();
    const int Read = Model->TagsRead();
    emit Progress(Read, Total);
    if (Read >= Total || Total == 0) {
        Note->hide();
        return;
    }
    const QLocale Russian(QLocale::Russian, QLocale::Russia);
    Note->setText(
        QStringLiteral("Теги: %1 из %2").arg(Russian.toString(Read), Russian.toString(Total)));
    Note->adjustSize();
    const QSize Area = View->viewport()->size();
    // Sits 2 pixels from the lower right corner: a note 120 wide in a viewport of 300 starts at
    // 178. In a viewport smaller than the note it starts at 0.
    Note->move(std::max(0, Area.width() - Note->width() - 2),
               std::max(0, Area.height() - Note->height() - 2));
    Note->show();
    Note->raise();
}
