// The recursive walk with several folders read side by side, for a network
// share, where each listing (and each look at an entry of unknown type) is a
// round trip that mostly waits.
//
// How it keeps the order: the caller's thread walks the tree exactly as the
// walk one folder after another does, entry by entry in listing order, and
// makes every decision there (which folder was walked already, what is
// handed on); only the listings come from the threads. A folder is a node
// with its place in the walk's order (the index of each sub-folder on the
// way down); the threads list the nodes earliest in that order first, the
// one the walk waits for before any other, and at most kAheadFolders listed
// folders wait for the walk, so memory and open descriptors stay bounded on
// a tree of any size.
//
// Folders reached twice (a link loop, a folder mounted inside itself): the
// threads read each folder once and mark a second name of it as skipped,
// which keeps them from going round a loop. Which name the walk enters is
// still the walk's own choice, in its order: where the threads happened to
// read the folder under the later name, the walk has it read again under the
// name it enters.
//
// A thread stuck on a drive that does not answer: the walk's wait for a
// listing looks at Cancel every few milliseconds and ends when it is set; the
// threads are told to stop and the one stuck is let go (it holds the walk's
// shared state, so it touches nothing freed when it returns).
#include "browser/service_p.h"

#include "filesystem.h"
#include "iopool.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <queue>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ServiceDetail {

namespace {

// Folders listed ahead of the walk and not yet visited by it.
constexpr int kAheadFolders = 128;
// How often the walk looks at Cancel while it waits for a listing.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

// An open folder, closed when the last sub-folder opened relative to it has
// been opened.
struct TDirFd {
    explicit TDirFd(int Fd) : Fd(Fd) {}
    ~TDirFd() { close(Fd); }
    TDirFd(const TDirFd&) = delete;
    TDirFd& operator=(const TDirFd&) = delete;
    const int Fd;
};

struct TNode {
    enum TState { Pending, Running, Listed };

    // Set when the node is made, before another thread sees it.
    QString Prefix;        // the folder's path and a "/"
    QByteArray OpenPath;   // its bytes, to open it by full path
    QByteArray RawPrefix;  // the same and a "/"
    QByteArray Name;       // its name in its parent folder
    std::vector<quint32> Key;
    int Depth = 0;
    std::shared_ptr<TDirFd> ParentFd;  // until it is opened; none: by full path

    // Under the walk's lock.
    TState State = Pending;
    bool Forced = false;   // read even where the threads have read the folder already
    bool Dropped = false;  // the walk will not visit it
    bool Counted = false;  // among the folders listed ahead

    // Written by the thread that lists it; read by the walk once Listed.
    bool Opened = false;   // false: unreadable, vanished, no folder, or another volume
    bool Skipped = false;  // opened, not read: the threads had read that folder already
    dev_t Dev = 0;
    ino_t Ino = 0;
    TListing Listing;
    std::vector<std::shared_ptr<TNode>> Children;  // its sub-folders, in listing order
};

using TNodePtr = std::shared_ptr<TNode>;

// Orders the queue so that its top is the node earliest in the walk's order.
struct TLater {
    bool operator()(const TNodePtr& A, const TNodePtr& B) const {
        return std::lexicographical_compare(B->Key.begin(), B->Key.end(), A->Key.begin(),
                                            A->Key.end());
    }
};

// What the walk and its threads share. The threads hold it by a shared
// pointer, so one that returns after the walk has ended finds it whole.
struct TShared {
    TShared(const QString& Mask, bool StayOnVolume) : Mask(Mask), StayOnVolume(StayOnVolume) {}

    const TMask Mask;
    const bool StayOnVolume;
    std::atomic<bool> Stop{false};

    std::mutex M;
    std::condition_variable C;
    std::priority_queue<TNodePtr, std::vector<TNodePtr>, TLater> Queue;
    TNodePtr Wanted;  // the folder the walk waits for
    int Ahead = 0;    // nodes Counted
    dev_t RootDev = 0;
    std::unordered_set<TDevIno, TDevInoHash> Read;  // folders the threads have read

    // The next node for a thread, under the lock; none when there is none or
    // enough are listed ahead.
    TNodePtr Next() {
        if (Wanted && Wanted->State == TNode::Pending) {
            return Wanted;
        }
        while (Ahead < kAheadFolders && !Queue.empty()) {
            TNodePtr N = Queue.top();
            Queue.pop();
            if (N->State == TNode::Pending && !N->Dropped) {
                return N;
            }
        }
        return nullptr;
    }
};

// Opens and reads the folder of N on a thread; its sub-folders go to Children.
void ListNode(TShared& S, TNode& N, std::vector<char>& Buffer, std::vector<TNodePtr>& Children) {
    const int Fd = N.ParentFd ? Fs::OpenFolderAt(N.ParentFd->Fd, N.Name.constData())
                              : Fs::OpenFolderAt(AT_FDCWD, N.OpenPath.constData());
    N.Opened = false;
    N.Skipped = false;
    if (Fd < 0) {
        N.ParentFd.reset();
        return;  // unreadable, vanished, or no folder after all
    }
    const auto Own = std::make_shared<TDirFd>(Fd);
    struct stat St;
    if (fstat(Fd, &St) != 0) {
        N.ParentFd.reset();
        return;
    }
    N.Dev = St.st_dev;
    N.Ino = St.st_ino;
    {
        std::lock_guard<std::mutex> Lock(S.M);
        if (N.Depth == 0) {
            S.RootDev = St.st_dev;  // the top is read before any other folder is known
        }
        if (S.StayOnVolume && St.st_dev != S.RootDev) {
            N.ParentFd.reset();
            return;
        }
        if (!S.Read.insert({St.st_dev, St.st_ino}).second && !N.Forced) {
            N.Opened = true;
            N.Skipped = true;  // kept open to the parent, should the walk want it read
            return;
        }
    }
    N.Opened = true;
    N.ParentFd.reset();
    ListFolder(Fd, S.Mask, true, &S.Stop, Buffer, N.Listing);
    const bool Share = N.Listing.Complete && N.Depth < kMaxHeldDepth;
    quint32 Index = 0;
    for (const TEntry& E : N.Listing.Entries) {
        if (!E.IsDir) {
            continue;
        }
        auto C = std::make_shared<TNode>();
        const char* Name = N.Listing.NameOf(E);
        C->Prefix = N.Listing.Join(N.Prefix, E) + QLatin1Char('/');
        C->Name = QByteArray(Name, qsizetype(E.Length));
        C->OpenPath = N.RawPrefix + C->Name;
        C->RawPrefix = C->OpenPath + '/';
        C->Key.reserve(N.Key.size() + 1);
        C->Key = N.Key;
        C->Key.push_back(Index++);
        C->Depth = N.Depth + 1;
        C->Forced = N.Forced;
        if (Share) {
            C->ParentFd = Own;
        }
        Children.push_back(std::move(C));
    }
}

// A thread's loop: lists nodes until the walk stops.
void Work(const std::shared_ptr<TShared>& S) {
    std::vector<char> Buffer;
    std::unique_lock<std::mutex> Lock(S->M);
    while (!S->Stop) {
        TNodePtr N = S->Next();
        if (!N) {
            S->C.wait(Lock);
            continue;
        }
        N->State = TNode::Running;
        Lock.unlock();
        std::vector<TNodePtr> Children;
        ListNode(*S, *N, Buffer, Children);
        Lock.lock();
        N->State = TNode::Listed;
        if (!N->Dropped) {
            N->Counted = true;
            ++S->Ahead;
            for (const TNodePtr& C : Children) {
                S->Queue.push(C);
            }
            N->Children = std::move(Children);
        }
        S->C.notify_all();
    }
}

// The walk on the caller's thread.
class TSideWalk {
  public:
    TSideWalk(std::shared_ptr<TShared> S, const std::function<void(const QString&)>& OnFile,
              const std::atomic<bool>* Cancel, const std::function<void()>& BeforeRead)
        : S(std::move(S)), OnFile(OnFile), BeforeRead(BeforeRead), Cancel(Cancel) {}

    void Visit(const TNodePtr& N) {
        if (BeforeRead) {
            BeforeRead();
        }
        if (!Await(N) || !N->Opened) {
            return;
        }
        if (!Seen.insert({N->Dev, N->Ino}).second) {
            Drop(*N);  // a folder walked already (a link loop)
            return;
        }
        if (N->Skipped) {
            {
                std::lock_guard<std::mutex> Lock(S->M);
                N->State = TNode::Pending;
                N->Forced = true;
            }
            if (!Await(N) || !N->Opened) {
                return;
            }
        }
        const TListing& L = N->Listing;
        size_t Child = 0;
        for (const TEntry& E : L.Entries) {
            if (Cancelled()) {
                break;
            }
            if (E.IsDir) {
                if (Child < N->Children.size()) {
                    // Taken out of the node, so that a walked folder's
                    // listing goes as soon as its walk ends.
                    const TNodePtr C = std::move(N->Children[Child++]);
                    Visit(C);
                }
            } else if (L.Matches(S->Mask, E)) {
                OnFile(L.Join(N->Prefix, E));
            }
        }
    }

  private:
    bool Cancelled() const { return Cancel != nullptr && Cancel->load(std::memory_order_relaxed); }

    // Waits until N is listed (the threads take it first); false when the
    // walk was cancelled meanwhile.
    bool Await(const TNodePtr& N) {
        std::unique_lock<std::mutex> Lock(S->M);
        S->Wanted = N;
        S->C.notify_all();
        while (N->State != TNode::Listed) {
            if (Cancelled()) {
                S->Wanted.reset();
                return false;
            }
            S->C.wait_for(Lock, kCancelPoll);
        }
        S->Wanted.reset();
        if (N->Counted) {
            N->Counted = false;
            --S->Ahead;
            S->C.notify_all();
        }
        return true;
    }

    // The walk will not visit N's sub-folders: they are neither listed nor
    // kept.
    void Drop(TNode& N) {
        std::lock_guard<std::mutex> Lock(S->M);
        DropBelow(N);
        S->C.notify_all();
    }
    void DropBelow(TNode& N) {
        for (const TNodePtr& C : N.Children) {
            if (!C) {
                continue;
            }
            C->Dropped = true;
            if (C->Counted) {
                C->Counted = false;
                --S->Ahead;
            }
            if (C->State == TNode::Pending) {
                C->ParentFd.reset();
            }
            DropBelow(*C);
        }
        N.Children.clear();
    }

    std::shared_ptr<TShared> S;
    const std::function<void(const QString&)>& OnFile;
    const std::function<void()>& BeforeRead;
    const std::atomic<bool>* Cancel;
    std::unordered_set<TDevIno, TDevInoHash> Seen;
};

}  // namespace

void WalkSideBySide(const QString& Folder, const QString& Mask,
                    const std::function<void(const QString&)>& OnFile,
                    const std::atomic<bool>* Cancel, const std::function<void()>& BeforeRead,
                    TMounts Mounts, int Threads) {
    auto S = std::make_shared<TShared>(Mask, Mounts == TMounts::StayOnVolume);
    auto Root = std::make_shared<TNode>();
    Root->OpenPath = Fs::EncodeName(Folder);
    Root->Prefix = Folder;
    Root->RawPrefix = Root->OpenPath;
    if (!Root->Prefix.endsWith(QLatin1Char('/'))) {
        Root->Prefix += QLatin1Char('/');
        Root->RawPrefix += '/';
    }
    S->Queue.push(Root);
    {
        // Ends by telling its threads to stop, after the walk below: their
        // end waits briefly for a thread that is listing, and lets one that
        // is stuck go.
        IoPool::TWorkers Workers(Threads);
        for (int i = 0; i < Threads; ++i) {
            Workers.Run([S] { Work(S); });
        }
        TSideWalk(S, OnFile, Cancel, BeforeRead).Visit(Root);
        std::lock_guard<std::mutex> Lock(S->M);
        S->Stop = true;
        S->Wanted.reset();
        S->Queue = {};  // what was read ahead for nothing, and the folders it holds open
        S->C.notify_all();
    }
}

}  // namespace ServiceDetail
