#pragma once
// The reading of the tag columns: while a tag column of the file list is
// shown, the tags of the listed files are read in the background, on the I/O
// worker pool (core/pool/iopool.h), the rows in sight first, the rest from
// the top down. The window takes the results every few milliseconds, within
// a time budget per turn (a list of a million files never holds the event
// loop for long), stores them in the model and repaints what is in sight. A
// small note in the list's corner says how far the reading has got ("Теги:
// 12 345 из 100 000") while it runs.
//
// Each read is the tag panel's read (the ID3v1 tag, the size, the ID3v2 tag);
// the pool's threads read without the player: the player's own file, which
// they cannot open, is read again on the window's thread, where the player's
// copy of its record is at hand. Nothing is read while no tag column is shown.
//
// Forget(Paths) reads the rows of those files again (after a command changed
// them); a new list (another folder, the refresh) starts the reading over.

#include "browser/filelistmodel.h"

#include <QObject>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class TFileListView;
class TTagStore;

class TTagColumnFiller : public QObject {
    Q_OBJECT
  public:
    TTagColumnFiller(const TTagStore& Tags, TFileListModel* Model, TFileListView* View,
                     QObject* Parent = nullptr);
    ~TTagColumnFiller() override;

    // Reading runs only while Active (a tag column is shown).
    void SetActive(bool On);
    bool IsActive() const { return Active; }
    // The number of threads (the setting IoThreads: 0, chosen by the drive).
    void SetThreadSetting(int Setting) { ThreadSetting = Setting; }
    bool AllRead() const;
    // The rows of these files are read again.
    void Forget(const QStringList& Paths);
    // Takes what the pool has read (tests and the sort's wait call it; the
    // timer does so by itself).
    void Poll();

    // A turn of Poll stores what was read in chunks of kApplyChunk results,
    // looking at the clock after each: once kApplyMs have passed since the
    // turn began, the rest waits for the next turn, which comes kTickMs later.
    // Storing a result costs well under a microsecond, so a turn keeps the
    // event loop far below the 50 ms a user notices, however much the pool
    // has read meanwhile. The files go to the pool in batches of kBatch; a
    // turn gives out enough of them to keep the pool busy for two turns
    // (twice what the last turn took, at least two batches a thread, at most
    // kMaxBatchesOut), so a fast disk is read at the pool's own pace while
    // the rows that come into sight (read first) wait behind little.
    static constexpr int kTickMs = 10;
    static constexpr int kApplyChunk = 256;
    static constexpr int kApplyMs = 8;
    static constexpr int kBatch = 32;
    static constexpr int kMaxBatchesOut = 1024;
    // The clock the budget of a turn is measured by, in milliseconds from any
    // fixed moment (tests give their own; by default a steady clock).
    std::function<qint64()> Clock;
    // Tests: called on a reading thread before each file is read; a gate that
    // blocks stands for a drive that does not answer. Taken by each batch of
    // files as it is given out.
    std::function<void()> ReadGate;
    // Results the pool has read that no turn has taken yet (ends of batches
    // included).
    int WaitingResults() const;

  signals:
    void Progress(int Read, int Total);
    void AllTagsRead();

  private:
    struct TShared;
    void Restart();
    void Dispatch();
    void Apply();
    void UpdateNote();
    void EnsureWorkers();

    const TTagStore& Tags;
    TFileListModel* Model;
    TFileListView* View;
    QTimer* Timer = nullptr;
    QLabel* Note = nullptr;
    bool Active = false;
    int ThreadSetting = 0;
    std::shared_ptr<TShared> Shared;
    // By serial: 0 not read, 1 asked of the pool, 2 read.
    std::vector<quint8> State;
    quint32 Generation = 0;
    int InFlight = 0;       // batches given to the pool, not yet taken back
    int TakenLastTurn = 0;  // rows stored by the last turn
    int ScanFrom = 0;       // rows above this one are asked for or read
    bool Announced = false;
};
