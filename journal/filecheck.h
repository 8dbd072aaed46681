#pragma once
// Where a file stands against a change the journal holds: the check that both
// the repair and the undo make before they touch a file.
//
// A write (TChangeKind::Write) stands
// - Before: the size is the old size and the bytes at the offset are the old ones;
// - After: the size is the new size and the bytes there are the new ones;
// - Torn: in between, as a write cut short leaves it: the size lies between
//   the old and the new one, and every byte there is the old or the new byte
//   of its place (a slot half rewritten, a tag half appended);
// - Changed: anything else (someone else has written the file since).
// Only the bytes the change covers are compared (at At, and at the start
// when the write changes it); a file is "the file" of the change when its
// device and inode are the recorded ones.
//
// A replacement (TChangeKind::Replace) stands Before when the open file is
// the replaced one (its device and inode) with the old size and bytes, After
// when it is the new file (the recorded one, when the journal knows it) with
// the new size and bytes, Changed otherwise; never Torn, since the file is
// swapped by one rename.
//
// A rename stands Before (the old name holds the file, the new one does
// not), After, Both (a hard link made and the old name not yet removed: one
// more name than the file had), or Neither (the file is under neither name).

#include "changejournal.h"

#include <QString>

enum class TStand { Before, After, Torn, Changed };

// The stand of an open file against a write.
TStand WriteStand(Fs::TExclusiveFile& File, const TChange& Write);
// The stand of the open file under a replacement's name against it.
TStand ReplaceStand(Fs::TExclusiveFile& File, const TChange& Replace);

enum class TNameStand { Before, After, Both, Neither };

// The stand of the file's names against a rename.
TNameStand RenameStand(const TChange& Rename);

// The path of a change as text (the names of the file system are bytes).
QString PathText(const QByteArray& Path);
