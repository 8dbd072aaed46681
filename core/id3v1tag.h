#pragma once
// The ID3v1 tag as bytes: the 128-byte slot at the end of an MP3 file parsed
// into a TSongInfo and rendered back. No file is opened here; tagstore.h
// reads and writes the slot of a file.
//
// Layout: 0 "TAG" (three blanks after a remove) | 3 title 30 | 33 artist 30 |
// 63 album 30 | 93 year 4 | 97 comment 28 (30 on reading) |
// 125 track, 16-bit big-endian | 127 genre number.

#include "genres.h"
#include "songinfo.h"

#include <QByteArray>
#include <QByteArrayView>

// Which fields a field-mask write puts into the tag (the marker is always written).
struct TFieldMask {
    bool Title = false;
    bool Artist = false;
    bool Album = false;
    bool Year = false;
    bool Comment = false;
    bool Track = false;
    bool Genre = false;
    static TFieldMask All() { return {true, true, true, true, true, true, true}; }
};

namespace Id3v1 {

inline constexpr qint64 kTagSize = 128;

// Offsets within the slot.
inline constexpr int kTitleAt = 3;
inline constexpr int kArtistAt = 33;
inline constexpr int kAlbumAt = 63;
inline constexpr int kYearAt = 93;
inline constexpr int kCommentAt = 97;
inline constexpr int kTrackAt = 125;
inline constexpr int kGenreAt = 127;
inline constexpr unsigned char kNoGenre = 255;

// The 128 bytes at Slot (null: none) hold a tag: they start with "TAG".
bool HoldsTag(const char* Slot);

// The fields of a slot into Song (the mirror of ApplyFields); the status
// fields of Song are left alone.
void ParseSlot(const char* Slot, const TGenreTable& Genres, TSongInfo& Song);

// The marker and the chosen fields of Song into Slot; the other bytes stay.
void ApplyFields(char* Slot, const TSongInfo& Song, const TFieldMask& Fields,
                 const TGenreTable& Genres);

// A slot for a file that gets its first tag: empty texts, no track, no genre.
QByteArray EmptySlot();

}  // namespace Id3v1

// True when the 128 bytes look like a slot blanked by a remove: three blanks,
// and in each text field (title, artist, album, year, and the comment's first
// 28 bytes) no byte in 1..31 and nothing but NULs after the field's first NUL;
// the track and genre bytes may hold anything. Audio practically never passes.
bool IsBlankedSlot(QByteArrayView Slot);

// A track number into bytes 125 and 126; above 999 it is written as 0 and 0,
// which reads back as no track.
void EncodeTrack(quint16 Track, char* Out2);
quint16 DecodeTrack(unsigned char B125, unsigned char B126);
