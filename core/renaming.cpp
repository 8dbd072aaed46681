/*
 * Carries out a rename as a chain of early exits: the bare name is checked, joined to the folder
 * of the old path and compared with that path, and only a name that passes reaches the disk. A dry
 * run then answers from lookups alone, while a real run renames first and looks at the target only
 * to explain a failure. The journaled overload makes the same checks ahead, so that it plans only
 * real changes, and then runs the plain one inside the journal's call. No state is kept between
 * calls; what happened is told in the returned result.
 */
#include "renaming.h"

#include "filesystem.h"
#include "nameformat.h"

#include <cerrno>

TNameCheck CheckNewName(const QString& Name) {
    if (Name.isEmpty()) {
        return TNameCheck::Empty;
    }
    // Only these two whole names are refused: "..." or ".mp3" passes.
    if (Name == QLatin1String(".") || Name == QLatin1String("..")) {
        return TNameCheck::DotName;
    }
    if (Name.contains(QChar(u'\0'))) {
        return TNameCheck::HasNul;
    }
    if (Name.contains(QLatin1Char('/'))) {
        return TNameCheck::HasSlash;
    }
    return TNameCheck::Ok;
}

QString NameCheckText(TNameCheck Check) {
    switch (Check) {
        case TNameCheck::Ok:
            return {};
        case TNameCheck::Empty:
            return QStringLiteral("the new name is empty");
        case TNameCheck::DotName:
            return QStringLiteral("the new name is \".\" or \"..\"");
        case TNameCheck::HasSlash:
            return QStringLiteral("the new name contains a folder separator");
        case TNameCheck::HasNul:
            return QStringLiteral("the new name contains a NUL character");
    }
    return {};
}

QString PathInSameFolder(const QString& Path, const QString& NewName) {
    // The cut keeps the slash, so "/old.mp3" (Slash 0) gives "/" plus the new name; a path without
    // a slash gives -1 and the bare new name.
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    return Slash < 0 ? NewName : Path.left(Slash + 1) + NewName;
}

QString CaseNotKeptText() {
    return QStringLiteral("the file system does not keep letter case");
}

TRenameResult RenameInFolder(const QString& Path, const QString& NewName, bool DryRun,
                             const QString& Through) {
    TRenameResult Result;
    Result.Check = CheckNewName(NewName);
    if (Result.Check != TNameCheck::Ok) {
        Result.Outcome = TRenameOutcome::BadName;
        Result.ErrorText = NameCheckText(Result.Check);
        return Result;
    }
    Result.NewPath = PathInSameFolder(Path, NewName);
    if (Result.NewPath == Path) {
        Result.Outcome = TRenameOutcome::Unchanged;
        return Result;
    }
    if (DryRun) {
        if (!Fs::FileExists(Path)) {
            Result.Outcome = TRenameOutcome::Failed;
            Result.Error = Fs::ErrorOf(ENOENT);
            // A target that is the file itself is not in the way: where letter case is ignored,
            // "song.mp3" is found while the file is still "Song.mp3".
            Result.ErrorText = Fs::SystemErrorText(ENOENT);
        } else if (Fs::PathKind(Result.NewPath) != Fs::TPathKind::Missing &&
                   !Fs::SameFile(Path, Result.NewPath)) {
            Result.Outcome = TRenameOutcome::TargetExists;
            Result.Error = Fs::ErrorOf(EEXIST);
            Result.ErrorText = QStringLiteral("a file named \"%1\" exists already").arg(NewName);
        } else {
            Result.Outcome = TRenameOutcome::Renamed;
        }
        return Result;
    }
    // The rename itself decides whether the name is free; a lookup beforehand could be outdated by
    // the time of the rename.
    if (Fs::RenameNoReplace(Path, Result.NewPath, &Result.Error, Through)) {
        Result.Outcome = TRenameOutcome::Renamed;
        const QString Listed = Fs::NameAsListed(Result.NewPath);
        if (Listed != Result.NewPath) {
            Result.Outcome = TRenameOutcome::CaseNotKept;
            Result.NewPath = Listed;
            Result.ErrorText = CaseNotKeptText();
        }
        return Result;
    }
    // Reached only after a failure, to choose the reason: a different file at the target replaces
    // the reported error with EEXIST, otherwise the error from the rename stands.
    if (Fs::PathKind(Result.NewPath) != Fs::TPathKind::Missing &&
        !Fs::SameFile(Path, Result.NewPath)) {
        Result.Outcome = TRenameOutcome::TargetExists;
        Result.Error = Fs::ErrorOf(EEXIST);
        Result.ErrorText = QStringLiteral("a file named \"%1\" exists already").arg(NewName);
    } else {
        Result.Outcome = TRenameOutcome::Failed;
        Result.ErrorText = Fs::SystemErrorText(Result.Error.Errno);
    }
    return Result;
}

TRenameResult RenameInFolder(const QString& Path, const QString& NewName, IChangeJournal* Journal) {
    std::optional<TChange> Change;
    if (Journal && CheckNewName(NewName) == TNameCheck::Ok &&
        PathInSameFolder(Path, NewName) != Path) {
        Change = RenameChange(Path, PathInSameFolder(Path, NewName));
    }
    if (!Change) {
        return RenameInFolder(Path, NewName);  // refused, no rename at all, or no file there
    }
    TRenameResult Result;
    // The outcome is the rename's own, in Result; a journal that failed the
    // plan has already said so (its warning), and the rename is made all the same.
    (void)MakeJournaled(Journal, *Change, [&] {
        // The planned temporary name is passed on, so that the disk goes through the name the
        // journal holds. Ok() also covers CaseNotKept, so such a rename is reported to the journal
        // as made.
        Result = RenameInFolder(Path, NewName, false, Fs::DecodeName(Change->New));
        return Result.Ok();
    });
    return Result;
}

QString NewFileName(const TSongInfo& Song, const TNameRule& Rule) {
    // The extension is added after formatting, so the rule's case and replacements do not touch
    // it.
    return FormatFileName(Song, Rule.CaseType, Rule.CapAfter, Rule.Template, Rule.TrackFormat,
                          Rule.ReplFrom, Rule.ReplTo) +
           QStringLiteral(".mp3");
}
