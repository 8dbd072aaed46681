#pragma once
// The batch fill (FillAllFieldsClick) and the window's side of the field-mask
// writer (WriteSongFields): the fill dialog opens with the shown file's values;
// on OK every selected file gets the chosen fields (the dialog's values, with
// auto-numbering of the track, or parts of its name), always with the tag
// marker, so a file without a tag gets one appended.
//
// Decisions:
// - Closing the NotAvailable question without a button counts as Abort: the
//   command stops and nothing more is written.
// - The dialog is shown through TFillForm::Execute(), which tests replace.
// - The whole fill is one operation of the journal of changes. The files are
//   written a queue at a time (TChangeQueue: opened and read, planned with one
//   commit, then written); a file that cannot be opened for writing goes the
//   single-file way after the queue, so that every question keeps its place.
//   A write of the queue that fails asks the same question; Retry writes it
//   again, Abort leaves the files after it untouched.

#include "batch/batchcommon.h"
#include "tagstore.h"

class TFillForm;

class TBatchFill {
  public:
    TBatchFill(TBatchEnv Env, TFillForm& Form) : Env(std::move(Env)), Form(Form) {}

    // CurrentSong: the record the tag panel shows (the dialog opens with it).
    void Run(const TBatchSelection& Selection, const TSongInfo& CurrentSong);

    // Writes the marker and the chosen fields of Song into Path. A file that is
    // not an MP3 file is refused with the NotMp3 message. True when written.
    bool WriteSongFields(const QString& Path, const TSongInfo& Song, const TFieldMask& Fields,
                         Fs::TError* Why = nullptr);

    // The retry question, with the cause's line when the system told one.
    static QString NotAvailableText(const QString& Path, const Fs::TError& Why = {});

  private:
    // The question after a file could not be written: Retry, Ignore (next) or Abort (stop).
    TChangeQueue::TAfter AfterFailure(const QString& Path, const Fs::TError& Why);

    TBatchEnv Env;
    TFillForm& Form;
};
