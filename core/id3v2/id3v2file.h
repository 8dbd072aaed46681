#pragma once
// The ID3v2 tag of an open MP3 file beside its ID3v1 tag: reading it,
// telling whether the two agree, and writing the ID3v1 fields into it.
//
// The decisions (agreement, planning a write, tags left alone) stand at the
// top of id3v2file.cpp.

#include "filesystem.h"
#include "id3v2tag.h"
#include "songinfo.h"

#include <QString>

#include <array>
#include <optional>

class TGenreTable;

namespace Id3v2 {

// The tag of an open file: one 10-byte read at its start, then the tag's bytes
// when a header is there.
TId3v2Info ReadInfo(Fs::TExclusiveFile& File, const TGenreTable& Genres);
// The same when the caller has read the first bytes of the file already (at
// most the first 10 are used; fewer means the file is shorter).
TId3v2Info ReadInfo(Fs::TExclusiveFile& File, QByteArrayView Head, const TGenreTable& Genres);

bool FieldAgrees(TId3v2Field Field, const TId3v2Info& Info, const TSongInfo& Song,
                 const TGenreTable& Genres);
// All seven fields agree (false when there is no readable tag).
bool Agrees(const TId3v2Info& Info, const TSongInfo& Song, const TGenreTable& Genres);

// The ID3v1 field as ID3v2 text: decoded from Windows-1251, trimmed; the
// track as a number ("" for none).
QString SlotText(TId3v2Field Field, const TSongInfo& Song);

enum class TSlotFromInfo { Ok, TooLong, Unencodable };

// The ID3v1 record for the fields of Info: texts encoded in Windows-1251 and
// trimmed; the year's first four digits of a date; a track above 999 none; a
// genre the table lacks kept by name (it is written as 255). A text that
// Windows-1251 cannot hold gives Unencodable, one longer than its field
// (title, artist, album 30 bytes, comment 28, year 4) TooLong unless Cut;
// Field then names the first such field.
TSlotFromInfo SlotFromInfo(const TId3v2Info& Info, bool Cut, TSongInfo& Song,
                           TId3v2Field* Field = nullptr);

struct TSlotWrite {
    const TSongInfo* Before = nullptr;  // the ID3v1 record before the write (nullptr: none)
    TSongInfo After;                    // the ID3v1 record as written
    std::array<bool, 7> Fields{};       // the fields the ID3v1 write covered
    bool Sync = false;  // the sync command: every covered field, every Cyrillic frame repaired
};

enum class TPlanOutcome {
    Unchanged,   // nothing to write (or the mode says never)
    NoTag,       // no tag, and none to be created
    Unreadable,  // a tag that cannot be read whole: left alone (Problem says why)
    Planned,     // Old becomes New at the start of the file
};

struct THeadPlan {
    TPlanOutcome Outcome = TPlanOutcome::Unchanged;
    QByteArray Old;   // the tag's bytes now (empty: none, one is created)
    QByteArray New;   // the tag's bytes to be, as long as Old when it fits there
    QString Problem;  // Unreadable: why (English)
};

// The ID3v2 tag of the file open in File in line with an ID3v1 write, as
// Options say.
THeadPlan PlanFromSlot(Fs::TExclusiveFile& File, const TSlotWrite& Write,
                       const TId3v2Options& Options, const TGenreTable& Genres);

// The ID3v2 tag of the file open in File with the fields of Texts that are
// set given those texts (an empty one removes its frame); the other frames
// stay as they are. Without a tag, one of version NewVersion is created when
// Create, else the outcome is NoTag.
THeadPlan PlanTexts(Fs::TExclusiveFile& File, const std::array<std::optional<QString>, 7>& Texts,
                    bool Create, quint8 NewVersion);

}  // namespace Id3v2
