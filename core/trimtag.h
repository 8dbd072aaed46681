#pragma once
// The batch trim's work on one file: read its tag and write it back, which
// trims every text field (TrimSongInfo) and NUL-fills the bytes after each
// text. Files without a tag and files that are not MP3 files are left alone;
// the caller decides what to say about each outcome. An MP3 file that can be
// opened for reading and writing is read and written under that one open;
// any other (the player's, a read-only one, one another program holds) is
// read first and then written, as the tag panel's update does.

#include "songinfo.h"
#include "tagstore.h"

#include <QString>

enum class TTrimOutcome {
    Rewritten,    // the tag was read and written back
    NotMp3,       // not an MP3 file by its extension; untouched
    NoTag,        // an MP3 file without a tag; untouched
    Unavailable,  // the file cannot be opened or does not exist (Song.Status tells which)
    WriteFailed,  // read, but the write back failed (the file was taken in between)
};

// Rewrites the tag of Path. Song receives the record read from the file; Why,
// for Unavailable and WriteFailed, the cause.
[[nodiscard]] TTrimOutcome TrimTagFile(TTagStore& Store, const QString& Path, TSongInfo& Song,
                                       Fs::TError* Why = nullptr);
[[nodiscard]] TTrimOutcome TrimTagFile(TTagStore& Store, const QString& Path);
