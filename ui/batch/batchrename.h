#pragma once
// The batch rename (RnmBtnClick): every selected file is renamed after its tag
// by the rename template, in its own folder, with the questions the settings
// ask for; then the list is rebuilt with the first selected file selected again
// (under its new name once that name was settled) and the tag panel refreshed.
//
// Decisions:
// - A new name that would leave the folder or cannot name a file ("." or "..",
//   a "/" or a NUL inside, an empty name from the edit box) is refused like a
//   name the file system rejects: the rename error question, with a Russian
//   reason in place of the system's text. Such a name is never used as a path.
// - The rename is atomic and never replaces a file (RenameInFolder); a target
//   that appears between the question and the rename brings the error question
//   with the system's text for an existing file ("File exists").
// - The file the player holds is released once, before its first attempt, and
//   played on under its new name after the rename succeeds; a refused name does
//   not stop the player. After No or Cancel on a failed rename it stays stopped.
// - The whole rename is one operation of the journal of changes. A rename
//   that needs no question of its own (a checked name, a file the player does
//   not hold) is queued and made a queue at a time; every question, and every
//   other rename, waits for the queue first, so the questions keep their
//   order. A queued rename that fails asks the same error question (Retry
//   renames again).
// - The files are read side by side ahead of the loop (on the pool's
//   threads) and taken in list order; a read made before a question was
//   answered, one that found no tag or could not be made, and one of the
//   player's file are made again just before the file is used, through the
//   window's own store, so every file is still judged as it is when its
//   turn comes.
// - Closing a question without a button counts as Cancel where Cancel is
//   offered and as No where it is not.
// - A formatter error (EReplacementError) is not caught here: it ends the
//   command at once without the refill; the window's handler (RnmBtnClick)
//   catches it and shows it in the application's error box.

#include "batch/batchcommon.h"
#include "changejournal.h"
#include "renaming.h"

class TBatchRename {
  public:
    explicit TBatchRename(TBatchEnv Env) : Env(std::move(Env)) {}

    // Work receives each file's record in turn (the window's CurrentSong).
    void Run(const TBatchSelection& Selection, TSongInfo& Work);
    void Run(const TBatchSelection& Selection) {
        TSongInfo Work;
        Run(Selection, Work);
    }

    // The name the first selected file was asked to be selected by (last run).
    QString SelName() const { return SelectName; }

    // The system's text for an error with trailing blanks, line breaks and full
    // stops removed.
    static QString TrimErrorText(const QString& Text);

  private:
    enum class TNext { NextItem, Retry, Stop };
    void RunItems(const TBatchSelection& Selection, TSongInfo& Work, TChangeQueue& Queue, bool Many,
                  bool& YesToAll);
    // Seen: the file as the read saw it, when nothing was asked since.
    TNext Attempt(const TFileItem& Item, const QString& NewName, const TSongInfo& Song, bool Many,
                  TChangeQueue& Queue, const std::optional<Fs::TStat>& Seen);
    static QString FailureReason(const TRenameResult& R);
    // The RenameError question: Retry, NextItem (No) or Stop (Cancel).
    TNext AskAfterFailure(const QString& Name, const QString& NewPath, const QString& Reason,
                          bool Many);

    // A rename the file system made in other letter case than asked (a
    // case-insensitive disk that lists names its own way): remembered for the
    // one notice at the end of the batch, and the list selects the name as listed.
    void NoteCaseNotKept(const QString& Path, const TRenameResult& Result);

    TBatchEnv Env;
    QString SelectName;
    QString FirstPath;        // the first selected item's path, whose new name is selected
    QStringList CaseNotKept;  // "listed (asked)" for each such rename
    int Asks = 0;             // the questions asked so far in the run
};
