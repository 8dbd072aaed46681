#pragma once
// Renaming one file inside its own folder: the check of a new name and the
// rename itself, shared by the batch rename of the main window and the
// command-line tool.
//
// - A new name is a bare file name (with its extension, no folder). It is
//   refused when it is empty, is "." or "..", or contains "/" or a NUL
//   character (on Windows also "\"): such a name would leave the folder or
//   cannot name a file at all. Any other character is left to the file system,
//   which refuses what it cannot store.
// - The rename never replaces an existing file (Fs::RenameNoReplace). A rename
//   that changes only the letter case of the name works; on a file system
//   that ignores case it goes through a temporary name, which the journal
//   plans with the rename.
// - Afterwards the name the folder lists is read: where the file system did
//   not keep the new letter case, the result says so (CaseNotKept) and names
//   the file as it is listed. The rename is made all the same (NTFS through
//   lowntfs-3g with ignore_case lists every name in small letters but keeps
//   the new spelling on the disk, which Windows shows), and journaled as made.
// - A new name equal to the old one, character for character, is no rename:
//   the file is left alone and the result says so.
// - The callers show their own texts: the result carries a reason code, and
//   NameCheckText() gives a neutral English text for it.

#include "changejournal.h"
#include "fserror.h"
#include "songinfo.h"

#include <QString>
#include <QStringList>

enum class TNameCheck {
    Ok,
    Empty,     // the name is empty
    DotName,   // the name is "." or ".."
    HasSlash,  // the name contains a folder separator
    HasNul,    // the name contains a NUL character
};

// Checks a new bare name.
TNameCheck CheckNewName(const QString& Name);
// English text for a refused name, e.g. "the new name contains \"/\"".
QString NameCheckText(TNameCheck Check);

enum class TRenameOutcome {
    Renamed,       // done (or, on a dry run, would be done)
    Unchanged,     // the new name is the old one; nothing to do
    BadName,       // CheckNewName refused the name (see Result.Check)
    TargetExists,  // another file or folder of the new name is in the folder
    Failed,        // the file system refused (see Result.ErrorText)
    CaseNotKept,   // renamed, but the folder lists the new name in other letter
                   // case (NewPath: the name as listed)
};

// The cause of CaseNotKept, as the messages name it.
QString CaseNotKeptText();

struct TRenameResult {
    TRenameOutcome Outcome = TRenameOutcome::Failed;
    TNameCheck Check = TNameCheck::Ok;
    QString NewPath;    // the path the file has (or would have) under its new name
    QString ErrorText;  // the system's text for Failed; an English text otherwise
    Fs::TError Error;   // why the file system refused (Failed, TargetExists)
    bool Ok() const {
        return Outcome == TRenameOutcome::Renamed || Outcome == TRenameOutcome::Unchanged ||
               Outcome == TRenameOutcome::CaseNotKept;
    }
};

// The path of NewName in the folder of Path ("a/b/old.mp3", "new.mp3" -> "a/b/new.mp3").
QString PathInSameFolder(const QString& Path, const QString& NewName);

// Renames the file at Path to NewName in the same folder, never replacing an
// existing file. With DryRun nothing is renamed; the name is checked and a
// target that exists already is reported as the real rename would report it.
// Through: the temporary name a change of letter case goes through (the
// journal's plan, ThroughFor); none: a free random one. After the rename the
// name the folder lists is read: a file system that ignores letter case may
// not keep the new one's (CaseNotKept).
[[nodiscard]] TRenameResult RenameInFolder(const QString& Path, const QString& NewName,
                                           bool DryRun = false, const QString& Through = {});
// The same rename, planned in Journal first (none: as above).
[[nodiscard]] TRenameResult RenameInFolder(const QString& Path, const QString& NewName,
                                           IChangeJournal* Journal);

// The inputs of FormatFileName that the user's settings supply.
struct TNameRule {
    quint8 CaseType = 2;
    QString CapAfter;
    QString Template;
    QString TrackFormat;
    QStringList ReplFrom;
    QStringList ReplTo;
};

// The new file name of a song: FormatFileName by Rule, followed by ".mp3".
// An empty formatted name gives ".mp3". Throws EReplacementError (nameformat.h).
QString NewFileName(const TSongInfo& Song, const TNameRule& Rule);
