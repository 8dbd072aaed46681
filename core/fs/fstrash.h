#pragma once
// The desktop's trash (the freedesktop.org trash, as file managers keep it):
// a deleted file is moved, not removed, and can be put back.
//
// Which trash a file goes to:
// - the home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash), when the
//   file lies on the same volume as the data folder;
// - otherwise the trash at the top of the file's volume: $top/.Trash/$uid
//   when the volume has a shared .Trash folder (a real folder, not a link,
//   with the sticky bit), else $top/.Trash-$uid, made when missing (mode 0700).
// - None (empty) where neither can be used: a read-only mount, a volume
//   whose top folder cannot be written. The file can then only be deleted for
//   good, and the question says so.
//
// A move into the trash never crosses a volume (it is one rename): first the
// file's record info/<name>.trashinfo is made exclusively (so the name is
// reserved, "name.2.ext" and so on when taken), then the file is renamed to
// files/<name> without replacing anything. When the rename fails the record
// is removed again. The record holds the original path (percent-encoded;
// relative to the volume's top for a volume trash) and the deletion time.
//
// The file's place in the trash is all a restore needs: its record lies at
// info/<name>.trashinfo beside files/ (InfoPathOf).

#include "fserror.h"

#include <QString>

#include <optional>

namespace Fs {

// The trash folder (holding files/ and info/) that Path would go to, made if
// need be; empty, with Why, where no trash can be used.
QString TrashFolderFor(const QString& Path, TError* Why = nullptr);

// A free place in the trash for the file at Path, its record written: the
// path the file is to take (".../files/<name>"). Nothing, with Why, where the
// file has no trash. The record is removed again by MoveIntoTrash on failure,
// or by ReleaseTrashPlace.
std::optional<QString> ReserveTrashPlace(const QString& Path, TError* Why = nullptr);
// Renames the file at Path to its reserved place (never replacing a file);
// on failure the record is removed and Why tells the cause.
bool MoveIntoTrash(const QString& Path, const QString& Place, TError* Why = nullptr);
// Removes the record of a place that was not used.
void ReleaseTrashPlace(const QString& Place);

// Both steps at once: the file's new path in the trash, or nothing (with Why)
// when it could not be moved. Nothing is lost either way.
std::optional<QString> MoveToTrash(const QString& Path, TError* Why = nullptr);

// The record of a file at TrashedPath (".../files/<name>"):
// ".../info/<name>.trashinfo"; empty when the path is not in a trash.
QString InfoPathOf(const QString& TrashedPath);

// Puts a trashed file back at Path (never replacing a file there) and removes
// its record.
bool RestoreFromTrash(const QString& TrashedPath, const QString& Path, TError* Why = nullptr);

}  // namespace Fs
