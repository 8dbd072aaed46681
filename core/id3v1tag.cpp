/*
 * Converts between a TSongInfo and the bytes of an ID3v1 slot, in memory only. ParseSlot fills the
 * song from fixed positions, and ApplyFields writes back the fields its mask selects, leaving the
 * others as they were. Both use the genre table for the genre byte and the EncodeTrack and
 * DecodeTrack pair for the track. Neither checks the slot it is given, so the caller must supply a
 * full one.
 */
#include "id3v1tag.h"

#include <cstring>

namespace Id3v1 {
namespace {

template <int Width>
void ParseField(const char* Slot, int At, TTagText<Width>& Field) {
    // The bytes as they are, NULs and what follows them included.
    Field.setText(QByteArrayView(Slot + At, Width));
}

template <int Width>
void RenderField(char* Slot, int At, const TTagText<Width>& Field) {
    std::memcpy(Slot + At, Field.Bytes.data(), size_t(Width));
}

}  // namespace

bool HoldsTag(const char* Slot) {
    return Slot && std::memcmp(Slot, "TAG", 3) == 0;
}

void ParseSlot(const char* Slot, const TGenreTable& Genres, TSongInfo& Song) {
    ParseField(Slot, kTitleAt, Song.Title);
    ParseField(Slot, kArtistAt, Song.Artist);
    ParseField(Slot, kAlbumAt, Song.Album);
    ParseField(Slot, kYearAt, Song.Year);
    ParseField(Slot, kCommentAt, Song.Comment);  // 30 bytes: covers the track bytes
    Song.Track = DecodeTrack(static_cast<unsigned char>(Slot[kTrackAt]),
                             static_cast<unsigned char>(Slot[kTrackAt + 1]));
    Song.Genre = Genres.GenreNumberToName(static_cast<unsigned char>(Slot[kGenreAt]));
}

void ApplyFields(char* Slot, const TSongInfo& Song, const TFieldMask& Fields,
                 const TGenreTable& Genres) {
    std::memcpy(Slot, "TAG", 3);
    if (Fields.Title) {
        RenderField(Slot, kTitleAt, Song.Title);
    }
    if (Fields.Artist) {
        RenderField(Slot, kArtistAt, Song.Artist);
    }
    if (Fields.Album) {
        RenderField(Slot, kAlbumAt, Song.Album);
    }
    if (Fields.Year) {
        RenderField(Slot, kYearAt, Song.Year);
    }
    // Comment goes before Track because its 30 bytes cover the track bytes: the other way round it
    // would overwrite the number. With Comment selected and Track not, its last two bytes replace
    // the track.
    if (Fields.Comment) {
        RenderField(Slot, kCommentAt, Song.Comment);
    }
    if (Fields.Track) {
        EncodeTrack(Song.Track, Slot + kTrackAt);
    }
    if (Fields.Genre) {
        Slot[kGenreAt] = char(Genres.GenreNameToNumber(Song.Genre));
    }
}

// Carries no "TAG" yet, so HoldsTag is false until ApplyFields writes the marker.
QByteArray EmptySlot() {
    QByteArray Slot(kTagSize, '\0');
    Slot[kGenreAt] = char(kNoGenre);
    return Slot;
}

}  // namespace Id3v1

void EncodeTrack(quint16 Track, char* Out2) {
    if (Track > 999) {
        Track = 0;  // reads back as no track number
    }
    // High byte first: 300 is stored as 1 and 44.
    Out2[0] = char(Track / 256);
    Out2[1] = char(Track % 256);
}

quint16 DecodeTrack(unsigned char B125, unsigned char B126) {
    // The limit also turns away comment text that runs into these bytes: two spaces give 32 * 256
    // + 32 = 8224, so 0.
    const quint16 Track = quint16(B125 * 256 + B126);
    return Track > 999 ? 0 : Track;
}

bool IsBlankedSlot(QByteArrayView Slot) {
    using namespace Id3v1;
    if (Slot.size() != kTagSize || !Slot.startsWith("   ")) {
        return false;
    }
    // Each text field: no control bytes, and once a NUL came only NULs. The
    // comment is checked up to the track bytes, which hold any value.
    const int Fields[][2] = {
        {kTitleAt, 30}, {kArtistAt, 30}, {kAlbumAt, 30}, {kYearAt, 4}, {kCommentAt, 28}};
    for (const auto& F : Fields) {
        bool AfterNul = false;
        for (int i = F[0]; i < F[0] + F[1]; ++i) {
            const auto B = static_cast<unsigned char>(Slot[i]);
            // "abc" followed by NULs passes, but a letter after the first NUL fails the slot.
            // Bytes from 128 up pass as text.
            if (AfterNul ? B != 0 : (B >= 1 && B <= 31)) {
                return false;
            }
            AfterNul = AfterNul || B == 0;
        }
    }
    return true;
}
