#include "iopool.h"

#include "filesystem.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace IoPool {

namespace {

constexpr int kNetworkThreads = 16;
constexpr int kMostLocalThreads = 8;
constexpr int kMostThreads = 64;

// The first line of a small file under /proc or /sys, or nothing.
QByteArray FirstLine(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    return F.readLine(256).trimmed();
}

// The file system type of the mount whose device is Dev, from mountinfo
// (fields: id, parent, major:minor, root, mount point, options, optional
// fields up to "-", then the type).
QString FsTypeOfDevice(dev_t Dev) {
    QFile F(QStringLiteral("/proc/self/mountinfo"));
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray Wanted = QByteArray::number(major(Dev)) + ':' + QByteArray::number(minor(Dev));
    for (const QByteArray& Line : F.readAll().split('\n')) {
        const QList<QByteArray> Fields = Line.split(' ');
        if (Fields.size() < 3 || Fields[2] != Wanted) {
            continue;
        }
        const qsizetype Dash = Fields.indexOf("-");
        if (Dash >= 0 && Dash + 1 < Fields.size()) {
            return QString::fromLatin1(Fields[Dash + 1]);
        }
    }
    return {};
}

// True when the block device Dev (a partition's disk for a partition) says it
// is rotational. A virtual machine's virtio disk says so whatever lies
// beneath it (the flag is the driver's default; the host's storage and its
// cache decide), so it counts as not rotational.
bool IsRotationalDevice(dev_t Dev) {
    if (major(Dev) == 0) {
        return false;  // no block device behind it (tmpfs, FUSE, overlay ...)
    }
    QString Block = QStringLiteral("/sys/dev/block/%1:%2/").arg(major(Dev)).arg(minor(Dev));
    if (QFile::exists(Block + QStringLiteral("partition"))) {
        Block += QStringLiteral("../");
    }
    const QString Driver = QFileInfo(Block + QStringLiteral("device/driver")).canonicalFilePath();
    if (Driver.contains(QLatin1String("virtio"))) {
        return false;
    }
    return FirstLine(Block + QStringLiteral("queue/rotational")) == "1";
}

}  // namespace

bool IsNetworkFsType(const QString& FsType) {
    static const QStringList kNetwork = {
        QStringLiteral("nfs"),           QStringLiteral("nfs4"),
        QStringLiteral("cifs"),          QStringLiteral("smb3"),
        QStringLiteral("smbfs"),         QStringLiteral("9p"),
        QStringLiteral("afs"),           QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),     QStringLiteral("ncpfs"),
        QStringLiteral("fuse.sshfs"),    QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.smbnetfs"), QStringLiteral("fuse.glusterfs"),
        QStringLiteral("fuse.s3fs"),     QStringLiteral("davfs"),
        QStringLiteral("fuse.davfs2")};
    return kNetwork.contains(FsType);
}

namespace {
std::atomic<int> DriveKindForTests{-1};
}  // namespace

void Testing::SetDriveKind(std::optional<TDriveKind> Kind) {
    DriveKindForTests.store(Kind ? int(*Kind) : -1);
}

TDriveKind DriveKindOf(const QString& Path) {
    if (const int Forced = DriveKindForTests.load(); Forced >= 0) {
        return TDriveKind(Forced);
    }
    struct stat St {};
    if (::stat(Fs::EncodeName(Path).constData(), &St) != 0) {
        return TDriveKind::Local;
    }
    if (IsNetworkFsType(FsTypeOfDevice(St.st_dev))) {
        return TDriveKind::Network;
    }
    return IsRotationalDevice(St.st_dev) ? TDriveKind::Rotational : TDriveKind::Local;
}

int ThreadsFor(TDriveKind Kind) {
    switch (Kind) {
        case TDriveKind::Network:
            return kNetworkThreads;
        case TDriveKind::Rotational:
            return 1;
        case TDriveKind::Local:
            break;
    }
    // The cores this process may run on (taskset, a container's share), not
    // all the machine has: threads past them only wait for one another.
    cpu_set_t Allowed;
    CPU_ZERO(&Allowed);
    const int Cores = ::sched_getaffinity(0, sizeof Allowed, &Allowed) == 0
                          ? CPU_COUNT(&Allowed)
                          : int(std::thread::hardware_concurrency());
    return std::clamp(Cores, 1, kMostLocalThreads);
}

int ThreadsFor(const QString& Path, int Setting) {
    if (Setting > 0) {
        return std::min(Setting, kMostThreads);
    }
    return ThreadsFor(DriveKindOf(Path));
}

TPlan PlanFor(const QString& Path, int Setting) {
    if (Setting > 1) {
        return {std::min(Setting, kMostThreads), false};
    }
    const TDriveKind Kind = DriveKindOf(Path);
    TPlan Plan;
    Plan.Threads = Setting > 0 ? std::min(Setting, kMostThreads) : ThreadsFor(Kind);
    Plan.FileOrder = Plan.Threads == 1 && Kind == TDriveKind::Rotational;
    return Plan;
}

std::pair<quint64, quint64> FileOrderKey(const QString& Path) {
    const std::optional<Fs::TStat> St = Fs::StatOf(Path);
    if (!St) {
        return {~quint64(0), ~quint64(0)};
    }
    return {St->Device, St->Inode};
}

// The queue the workers take their jobs from. The workers hold it by a
// shared pointer, so a worker stuck in a job outlives the pool harmlessly.
struct TWorkers::TShared {
    std::mutex M;
    std::condition_variable C;
    std::deque<std::function<void()>> Jobs;
    bool Ending = false;
    int Running = 0;  // workers that have not returned
    // The claims (TClaims) made on these workers go newest first: the
    // newest one's caller is the one that waits for its items now, while an
    // older one's (the files of a chunk before, being closed) is awaited
    // later. So while the newest has items no one has taken, the helpers of
    // older claims step aside: each parks itself here after its item and
    // goes on once the newest has every item taken.
    std::atomic<quint64> Serial{0};  // of the newest claims made
    std::atomic<quint64> Open{0};    // the newest claims while it has items to take; 0: none
    std::vector<std::function<void()>> Parked;  // under M
};

// How long the end of the pool waits for its workers. Once told to end, an
// idle worker returns at once and a busy one after its file; only one stuck
// on a drive that does not answer takes longer, and is let go.
constexpr auto kEndWait = std::chrono::milliseconds(500);

TWorkers::TWorkers(int Threads) : S(std::make_shared<TShared>()), Count(Threads) {
    S->Running = Count;
    Pool.reserve(size_t(Count));
    for (int i = 0; i < Count; ++i) {
        Pool.emplace_back([S = S] {
            for (;;) {
                std::function<void()> Job;
                {
                    std::unique_lock<std::mutex> Lock(S->M);
                    S->C.wait(Lock, [&S] { return S->Ending || !S->Jobs.empty(); });
                    if (S->Jobs.empty()) {
                        --S->Running;
                        S->C.notify_all();
                        return;
                    }
                    Job = std::move(S->Jobs.front());
                    S->Jobs.pop_front();
                }
                Job();
            }
        });
    }
}

TWorkers::~TWorkers() {
    bool AllReturned = false;
    {
        std::unique_lock<std::mutex> Lock(S->M);
        S->Ending = true;
        S->C.notify_all();
        AllReturned = S->C.wait_for(Lock, kEndWait, [this] { return S->Running == 0; });
    }
    // Joined when every worker has returned, so no thread outlives the pool
    // (nor, at the program's end, the process's own teardown); else all are
    // let go, holding the queue by their shared pointer.
    for (std::thread& T : Pool) {
        if (AllReturned) {
            T.join();
        } else {
            T.detach();
        }
    }
}

TWorkers::TPoster TWorkers::Poster() const {
    TPoster P;
    P.S = S;
    return P;
}

bool TWorkers::TPoster::Run(std::function<void()> Job) const {
    const std::shared_ptr<TShared> Shared = S.lock();
    if (!Shared) {
        return false;
    }
    {
        std::lock_guard<std::mutex> Lock(Shared->M);
        if (Shared->Ending) {
            return false;
        }
        Shared->Jobs.push_back(std::move(Job));
    }
    Shared->C.notify_one();
    return true;
}

void TWorkers::Run(std::function<void()> Job) {
    {
        std::lock_guard<std::mutex> Lock(S->M);
        S->Jobs.push_back(std::move(Job));
    }
    S->C.notify_one();
}

// Each item's state: free, taken (running), done or dropped.
enum : quint8 { kFree, kTaken, kDone, kDropped };

struct TClaims::TShared {
    size_t Count = 0;
    std::unique_ptr<std::atomic<quint8>[]> State;
    std::atomic<size_t> Next{0};  // the next item the workers look at
    std::function<void(size_t)> Work;
    std::mutex M;
    std::condition_variable C;
    TWorkers::TPoster Poster;
    std::atomic<size_t> Helpers{0};  // helpers yet to be started
    quint64 Serial = 0;              // its place among the claims on the workers

    // A newer claims on the same workers has items to take.
    bool Behind(const TWorkers::TShared& Q) const { return Q.Open.load() > Serial; }
    // Parks a helper of these claims until the newest has every item
    // taken; false when it has already.
    bool Park(const std::shared_ptr<TShared>& Self) {
        const std::shared_ptr<TWorkers::TShared> Q = Poster.Shared();
        if (!Q) {
            return false;
        }
        std::lock_guard<std::mutex> Lock(Q->M);
        if (!Behind(*Q) || Q->Ending) {
            return false;
        }
        Q->Parked.push_back([Self] { Help(Self); });
        return true;
    }
    // Every item of these claims is taken (or dropped): if they are the
    // newest, the helpers parked behind them go on.
    void AllTaken() {
        const std::shared_ptr<TWorkers::TShared> Q = Poster.Shared();
        quint64 Mine = Serial;
        if (!Q || !Q->Open.compare_exchange_strong(Mine, 0)) {
            return;
        }
        std::lock_guard<std::mutex> Lock(Q->M);
        if (Q->Parked.empty()) {
            return;
        }
        for (std::function<void()>& Job : Q->Parked) {
            Q->Jobs.push_back(std::move(Job));
        }
        Q->Parked.clear();
        Q->C.notify_all();
    }

    // Runs item i when nobody has taken it yet.
    bool RunIfFree(size_t i) {
        quint8 Free = kFree;
        if (!State[i].compare_exchange_strong(Free, kTaken)) {
            return false;
        }
        Work(i);
        State[i].store(kDone);
        // Only a thread that waits is woken, not one for each item done: a
        // waiter counts itself before it looks at the state, so either it
        // sees the item done or the item's end sees it waiting.
        if (Waiters.load() > 0) {
            { std::lock_guard<std::mutex> Lock(M); }
            C.notify_all();
        }
        return true;
    }
    void AwaitNotTaken(size_t i) {
        if (State[i].load() != kTaken) {
            return;
        }
        std::unique_lock<std::mutex> Lock(M);
        ++Waiters;
        C.wait(Lock, [this, i] { return State[i].load() != kTaken; });
        --Waiters;
    }
    std::atomic<int> Waiters{0};  // threads in AwaitNotTaken
};

// See TClaims::TClaims.
constexpr size_t kHelpersAtOnce = 8;

TClaims::TClaims(TWorkers& Workers, size_t Count, std::function<void(size_t)> Work)
    : S(std::make_shared<TShared>()) {
    S->Count = Count;
    S->State = std::make_unique<std::atomic<quint8>[]>(Count);
    for (size_t i = 0; i < Count; ++i) {
        S->State[i].store(kFree);
    }
    S->Work = std::move(Work);
    S->Poster = Workers.Poster();
    // The caller wakes up to kHelpersAtOnce helpers at once, and each
    // helper, as it starts, wakes one more while any are left. A wake-up
    // costs the waker several items' time, but helpers woken one by one, each
    // by the one before, start so late that the caller made a third of a
    // chunk's writes itself (the caller is the one thread every file waits
    // for); woken at once they start together. A helper that starts only
    // once every item is taken finds nothing to do and never calls Work,
    // whose captures may be gone by then.
    S->Helpers = std::min<size_t>(size_t(Workers.Threads()), Count);
    if (const std::shared_ptr<TWorkers::TShared> Q = S->Poster.Shared(); Q && Count > 0) {
        S->Serial = ++Q->Serial;
        Q->Open.store(S->Serial);
    }
    const size_t AtOnce = std::min<size_t>(S->Helpers, kHelpersAtOnce);
    S->Helpers -= AtOnce;
    for (size_t k = 0; k < AtOnce; ++k) {
        Workers.Run([S = S] { Help(S); });
    }
}

void TClaims::Help(const std::shared_ptr<TShared>& S) {
    if (S->Next.load() < S->Count) {
        size_t Left = S->Helpers.load();
        while (Left > 0 && !S->Helpers.compare_exchange_weak(Left, Left - 1)) {
        }
        if (Left > 0) {
            S->Poster.Run([S] { Help(S); });
        }
    }
    const std::shared_ptr<TWorkers::TShared> Q = S->Poster.Shared();
    for (;;) {
        if (Q && S->Behind(*Q) && S->Park(S)) {
            return;  // goes on once the newer claims have every item taken
        }
        const size_t i = S->Next++;
        if (i >= S->Count) {
            break;
        }
        S->RunIfFree(i);
    }
    S->AllTaken();
}

TClaims::~TClaims() {
    Settle();
}

void TClaims::Need(size_t i) {
    if (S->RunIfFree(i)) {
        return;
    }
    // Taken by a worker: meanwhile the caller works as one of them, on the
    // items no one has taken, so that it sleeps (a wake-up costs more than
    // an item) only when none is left.
    while (S->State[i].load() == kTaken) {
        const size_t Next = S->Next++;
        if (Next >= S->Count) {
            S->AllTaken();
            break;
        }
        S->RunIfFree(Next);
    }
    for (int Spin = 0; Spin < 64 && S->State[i].load() == kTaken; ++Spin) {
        std::this_thread::yield();
    }
    S->AwaitNotTaken(i);
}

bool TClaims::Drop(size_t i) {
    quint8 Free = kFree;
    if (S->State[i].compare_exchange_strong(Free, kDropped)) {
        return true;
    }
    S->AwaitNotTaken(i);
    return S->State[i].load() == kDropped;
}

void TClaims::Settle() {
    for (size_t i = 0; i < S->Count; ++i) {
        (void)Drop(i);
    }
    S->AllTaken();
}

void TClaims::Finish() {
    for (size_t i = 0; i < S->Count; ++i) {
        if (S->State[i].load() != kDropped) {
            Need(i);
        }
    }
    S->AllTaken();
}

}  // namespace IoPool
