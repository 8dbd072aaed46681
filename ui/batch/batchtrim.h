#pragma once
// The batch trim (TrimBtnClick): every selected MP3 file with a tag is read and
// written back, which trims the blanks around each text field. Files without a
// tag and files that are not MP3 files are passed over without a word; a file
// that cannot be opened or is missing brings an Abort / Ignore question. The
// tag panel is refreshed, then "Выполнено" or, after Abort, "Операция отменена".
//
// Decision: a write that fails after a successful read (another program took
// the file in between) is not passed off as success. It brings the same kind of
// Abort / Ignore question, naming the file that could not be written, and the
// answer counts as the last answer like the other question's.
//
// The whole trim is one operation of the journal of changes, written a queue
// of files at a time as the fill does (batchfill.h).

#include "batch/batchcommon.h"
#include "fserror.h"

class TBatchTrim {
  public:
    explicit TBatchTrim(TBatchEnv Env) : Env(std::move(Env)) {}

    // Work receives each file's record in turn (the window's CurrentSong).
    void Run(const TBatchSelection& Selection, TSongInfo& Work);
    void Run(const TBatchSelection& Selection) {
        TSongInfo Work;
        Run(Selection, Work);
    }

    // The questions, with the cause's line when the system told one.
    static QString UnavailableText(const QString& Path, const Fs::TError& Why = {});
    static QString WriteFailedText(const QString& Path, const Fs::TError& Why = {});

  private:
    TBatchEnv Env;
};
