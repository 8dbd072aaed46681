#pragma once
// What every batch command (rename, delete, trim, fill) works on: the selected
// items of the file list in list order, and the window's services it calls
// afterwards (the refill of the list, the refresh of the tag panel).
//
// The commands never read the list widget themselves: the main window hands
// them a TBatchSelection taken by SelectionOf(), which completes a running fill
// of the list first, so no command ever runs on a half-built list (and none
// runs when the user gave up waiting for it).

#include "browser/filelistmodel.h"
#include "iopool.h"
#include "orderedrun.h"
#include "playerholder.h"
#include "songinfo.h"
#include "tagstore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class IPrompts;
class TFileBrowser;
struct TAppSettings;

struct TBatchSelection {
    int ListCount = 0;       // the number of items in the whole list
    QList<TFileItem> Items;  // the selected items, in list order

    bool IsEmpty() const { return Items.isEmpty(); }
    int Count() const { return int(Items.size()); }
};

// The selected items of the browser's list, after WaitForFill(); nothing when
// the user ended that wait with Esc (the command is then not run).
std::optional<TBatchSelection> SelectionOf(TFileBrowser& Browser);

// The window's side of a batch command. Every member may be left empty
// (tests, the benchmark): an empty callback does nothing.
struct TBatchCallbacks {
    // Rebuilds the file list from Folder, selecting the items named SelectName.
    std::function<void(const QString& Folder, const QString& SelectName)> FillFileList;
    // The folder tree's current folder (the folder the list is refilled from).
    std::function<QString()> CurrentFolder;
    // The one refresh of the tag panel.
    std::function<void()> ShowInfoClick;
    // A file of a batch's reads has not answered for a while (a drive stuck
    // in a read): the window shows a note naming it and runs its events;
    // true when the user asked to skip the file (stucknote.h). Called again
    // and again while the wait lasts; FileStuckOver ends the note.
    std::function<bool(const QString& Path)> FileStuck;
    std::function<void()> FileStuckOver;

    void Refill(const QString& SelectName) const {
        if (FillFileList) {
            FillFileList(CurrentFolder ? CurrentFolder() : QString(), SelectName);
        }
    }
    void ShowInfo() const {
        if (ShowInfoClick) {
            ShowInfoClick();
        }
    }
};

// Everything a batch command uses besides its selection. The tag store brings
// the player's holder with it (TTagStore::Player()).
struct TBatchEnv {
    TAppSettings& Settings;
    const QStringList& ReplFrom;
    const QStringList& ReplTo;
    IPrompts& Prompts;
    TTagStore& Tags;
    TBatchCallbacks Callbacks;
};

// The thread count for work on Items: the setting IoThreads, or chosen from
// the drive of the first item (iopool.h).
int IoThreadsFor(const TAppSettings& Settings, const QList<TFileItem>& Items);
// The same, and whether the files are read in their order on the disk.
IoPool::TPlan IoPlanFor(const TAppSettings& Settings, const QList<TFileItem>& Items);

// Works on Items side by side: MakeJob, called here in list order, gives each
// item's job, which runs on the pool's threads through a tag store of its own
// that holds no player and no journal (it only reads and prepares; a file
// the player holds comes back unopened, so the command takes it the
// single-file way, where the player is dealt with). Use gets each result here,
// in list order, and answers Next, Stop (the jobs not delivered are dropped,
// and a prepared write among them is closed unwritten) or Again (the item's
// job is run once more alone, here, after the results held ahead were
// dropped; Redone then tells Use so: orderedrun.h). A question asked in Use
// therefore never has a file past it written. Window: how many results may
// wait (TOrderedIo; kPreparedWindow for prepared writes, which hold their
// files open).
//
// Skipped: a file that did not answer for kStuckNoticeAfter and that the user
// chose to skip at the window's note (TBatchCallbacks::FileStuck); it is told
// here in its place in the list, its job left to end by itself, and the rest
// goes on. Without it (or without FileStuck) the batch waits for every file.
template <typename T>
using TBatchUse = std::function<TRunStep(const TFileItem&, T&, bool Redone)>;
using TBatchSkipped = std::function<TRunStep(const TFileItem&)>;

// How long a file of a batch may not answer before the window's note names it.
inline constexpr std::chrono::milliseconds kStuckNoticeAfter{1000};

// The cause line of a file the user skipped because it did not answer.
QString StuckCauseLine();

template <typename T>
void ForEachSideBySide(
    const TBatchEnv& Env, const QList<TFileItem>& Items,
    const std::function<std::function<T(const TTagStore&)>(const TFileItem&)>& MakeJob,
    const TBatchUse<T>& Use, int Window = 0, const TBatchSkipped& Skipped = {}) {
    struct TReader {
        TNoPlayer NoPlayer;
        TTagStore Store;
        explicit TReader(const TTagStore& Tags) : Store(Tags.Genres(), NoPlayer) {
            Store.SetId3v2Options(Tags.Id3v2Options());
        }
    };
    // Shared with the jobs: one stuck on a drive that does not answer may
    // outlive this call.
    const auto Reader = std::make_shared<const TReader>(Env.Tags);
    const TBatchCallbacks& Ui = Env.Callbacks;
    bool NoteShown = false;
    const auto NoteOver = [&] {
        if (NoteShown) {
            NoteShown = false;
            if (Ui.FileStuckOver) {
                Ui.FileStuckOver();
            }
        }
    };
    TOrderedRun<TFileItem, T> Run(IoPlanFor(Env.Settings, Items), Window,
                                  [&](const TFileItem& Item, T& Result, bool Redone) {
                                      NoteOver();  // before any question Use asks
                                      return Use(Item, Result, Redone);
                                  });
    using TAnswer = typename TOrderedRun<TFileItem, T>::TWaitAnswer;
    if (Skipped && Ui.FileStuck) {
        Run.SetWaitHook(
            [&](const TFileItem& Item, std::chrono::milliseconds Waited) {
                if (Waited < kStuckNoticeAfter) {
                    NoteOver();  // another file is awaited now
                    return TAnswer::Wait;
                }
                NoteShown = true;
                return Ui.FileStuck(Item.Path) ? TAnswer::GiveUp : TAnswer::Wait;
            },
            [&](const TFileItem& Item) {
                NoteOver();
                return Skipped(Item);
            });
    }
    struct TNoteGuard {
        std::function<void()> End;
        ~TNoteGuard() { End(); }
    } Guard{NoteOver};
    for (const TFileItem& Item : Items) {
        std::function<T(const TTagStore&)> Job = MakeJob(Item);
        if (!Run.Push(
                Item, [Reader, Job = std::move(Job)] { return Job(Reader->Store); }, Item.Path)) {
            return;
        }
    }
    Run.Finish();
}

// A prepared write of a batch with the file it met (orderedrun.h): the jobs
// note it, and the batch asks MetBefore() at each result.
struct TBatchPrepared {
    TPreparedTag Prepared;
    IoPool::TMet Met;
};

// The files a batch's prepared writes met, shared with its jobs.
class TBatchFiles {
  public:
    // On a job's thread.
    TBatchPrepared Note(TPreparedTag&& Prepared, const QString& Path) const {
        TBatchPrepared Out{std::move(Prepared), {}};
        Out.Met = IoPool::NoteMet(Out.Prepared.File, Path, *Set);
        return Out;
    }
    // Here, at each result: true when the file is to be prepared again alone
    // (Again); Queue is flushed first, since it may hold the file's lock.
    // False as well when the flush was stopped (Stop tells it).
    bool MetBefore(TChangeQueue& Queue, const TBatchPrepared& Item, bool Redone) const {
        if (!IoPool::MetBefore(Item.Met, Item.Prepared.State != TPreparedTag::NotOpened, Redone,
                               *Set)) {
            return false;
        }
        Queue.Flush();
        return true;
    }

  private:
    std::shared_ptr<IoPool::TFileSet> Set = std::make_shared<IoPool::TFileSet>();
};

// The files whose ID3v2 tag a batch left as it is because it cannot be read
// whole (the ID3v1 write was made): collected from the tag store while the
// batch runs, and told in one message at its end.
class TId3v2LeftAlone {
  public:
    explicit TId3v2LeftAlone(TTagStore& Tags);
    ~TId3v2LeftAlone();
    TId3v2LeftAlone(const TId3v2LeftAlone&) = delete;
    TId3v2LeftAlone& operator=(const TId3v2LeftAlone&) = delete;

    // "Тег ID3v2 не читается и оставлен как есть:" and the files (the first
    // ten, then how many more); nothing when there are none.
    void Tell(IPrompts& Prompts) const;
    static QString Text(const QStringList& Paths);
    // A file a prepared write left so (TPreparedTag::Id3v2Problem).
    void Add(const QString& Path);
    const QStringList& Paths() const { return Files; }

  private:
    TTagStore& Tags;
    QStringList Files;
};
