#pragma once
// The two commands between the ID3v1 and the ID3v2 tag, on the selected files
// in list order (menu "Файл"):
// - "Записать ID3v2 из ID3v1" (WriteId3v2Click): creates or updates each
//   file's ID3v2 tag from its ID3v1 fields (TTagStore::SyncId3v2, in the
//   version the settings give a new tag) and repairs Windows-1251 text marked
//   Latin-1. Files without an ID3v1 tag and files that are not MP3 files are
//   passed over.
// - "Заполнить ID3v1 из ID3v2" (FillId3v1Click): fills each file's ID3v1 tag
//   from its ID3v2 text (TTagStore::WriteSlotFromId3v2). Files without an
//   ID3v2 tag are passed over. A text Windows-1251 cannot hold refuses the
//   file with a question naming it and the field (Abort / Ignore); a text
//   longer than its field asks whether to cut it to the field's bytes (Yes,
//   No to pass the file over, Yes to all).
// Both ask first (OK / Cancel), show their progress when the run lasts, stop
// when the progress is stopped, bring an Abort / Ignore question for a file
// that cannot be written (the file is then as it was), refresh the tag panel
// and end with "Выполнено" or, after Abort or a stop, "Операция отменена".
//
// The files are prepared side by side on the I/O pool, as the fill and the
// trim prepare theirs (batchcommon.h): each open and locked, its tags read and
// its change worked out ahead (TTagStore::PrepareSyncId3v2,
// PrepareSlotFromId3v2), taken here in list order and written through a
// TChangeQueue a chunk at a time, the whole run one command of the journal.
// Every question comes in the order of the files, from the command's own
// thread, with every file before it written and none after it: the queue is
// written first. A file that could not be prepared (the player's, one
// another program holds, a read-only one) goes the single-file way in its
// turn. A file whose ID3v2 text is too long is prepared again alone once the
// question is answered with Yes or Yes to all (the files prepared after it
// are prepared afresh, cut as the answer says). A file that does not answer
// for a second is named on the file list, and Esc skips it with the usual
// question for a file that cannot be written, its cause "Диск не отвечает"
// (StuckText); no file of the run waits for it.

#include "batch/batchcommon.h"

class IProgress;

class TBatchId3v2 {
  public:
    TBatchId3v2(TBatchEnv Env, IProgress* Progress) : Env(std::move(Env)), Progress(Progress) {}

    void WriteId3v2(const TBatchSelection& Selection);
    void FillId3v1(const TBatchSelection& Selection);

    static const QString kWriteCaption;  // the menu items' captions, the progress's labels
    static const QString kFillCaption;
    static const QString kWriteQuestion;
    static const QString kFillQuestion;
    // The question at a file that cannot be written, with its cause.
    static QString WriteFailedText(const QString& Path, const Fs::TError& Why = {});
    // The same question for a file skipped because it did not answer.
    static QString StuckText(const QString& Path);
    static QString UnencodableText(const QString& Path, const QString& Field);
    static QString TooLongText(const QString& Path, const QString& Field, int Bytes);
    // The field's name as the tag panel labels it ("название", "исполнитель" ...).
    static QString FieldCaption(int Field);

  private:
    struct TItem;
    // Runs the command over the selection with the question, the progress and
    // the closing message: Prepare(Reader, Path, Item) makes a file's write
    // ready on a thread of the pool; a ready one is queued here, in list
    // order, and Take(Item, Result, Redone, Queue, Ask) handles any other
    // (Redone: its preparation was made again alone) and answers Next, Stop
    // (Abort) or Again (prepare it again alone).
    template <typename TPrepare, typename TTake>
    void RunEach(const TBatchSelection& Selection, const QString& Question, const QString& Label,
                 const QString& Command, TPrepare Prepare, TTake Take);

    TBatchEnv Env;
    IProgress* Progress;
};
