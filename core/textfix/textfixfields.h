#pragma once
// The texts of a file that the text repair judges: the title, artist, album
// and comment of the ID3v1 tag (as Windows-1251) and of the ID3v2 tag (as
// its reader gives them). The year, track and genre hold no free text of
// their own in ID3v1 and are left out on both sides.

#include "id3v2tag.h"
#include "songinfo.h"
#include "textfix.h"

namespace TextFix {

inline constexpr int kTextFields[] = {0, 1, 2, 4};  // title, artist, album, comment

// Song: the ID3v1 record (its fields count only with a tag); Id3v2: the
// file's ID3v2 tag (counted only when present).
TFileTexts FieldsOf(const TSongInfo& Song, const TId3v2Info& Id3v2);

// "title", "artist", "album", "year", "comment", "track", "genre".
QString FieldName(int Field);

}  // namespace TextFix
