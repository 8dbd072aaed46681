// Fuzz target of the ID3v2 side of the tag store: the input is a whole file
// (an ID3v2 tag at its start, for the seeds). It is read, then written with
// a fixed record under the mode "always", synced, then the ID3v1 tag is
// filled from the ID3v2 text.
//
// Checks: reading never changes the file; the Cyrillic test takes any bytes;
// after the write the ID3v1 slot holds the record, the bytes between the two
// tags are the input's, every frame of the ID3v2 tag but the seven fields'
// keeps its bytes and order (and the tag its version), and after a sync the
// ID3v2 tag reads back in agreement with the record in every field the
// record fills, except that a tag that does not walk whole is left byte for
// byte.

#include "cyrillicguess.h"
#include "fuzzinput.h"
#include "genres.h"
#include "id3v2file.h"
#include "id3v2frames.h"
#include "playerholder.h"
#include "tagstore.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr qsizetype kTag = 128;

struct TFixture {
    QTemporaryDir Dir;
    TGenreTable Genres;
    TNoPlayer Player;
    TTagStore Store{Genres, Player};
    TSongInfo Song;
    TFixture() {
        Genres.LoadTable(QStringLiteral(MELVARIN_SOURCE_DATA "/GenresTable.ini"));
        Store.SetId3v2Options({TId3v2Mode::Always, 3});
        Song.Title.setText("\xC7\xE2\xE5\xE7\xE4\xE0");  // "Звезда"
        Song.Artist.setText("Artist");
        Song.Year.setText("2003");
        Song.Track = 7;
        Song.Genre = QStringLiteral("Rock");
    }
};

TFixture& Fixture() {
    static TFixture F;
    return F;
}

// The size of the ID3v2 tag at the start, when the file holds all of it.
qsizetype TagSizeIn(const QByteArray& Data) {
    const qint64 Size = Id3v2::TagSize(Data);
    return Size <= Data.size() ? qsizetype(Size) : 0;
}

// The frames of a tag that are none of the seven fields' (the year's
// companions TDAT and TDA, and COMM frames with a description, included).
QList<QByteArray> OtherFrames(const Id3v2::TLayout& Tag) {
    static const QList<QByteArray> Seven{"TIT2", "TPE1", "TALB", "TYER", "TDRC",
                                         "TRCK", "TCON", "COMM", "TT2",  "TP1",
                                         "TAL",  "TYE",  "TRK",  "TCO",  "COM"};
    QList<QByteArray> Out;
    for (const Id3v2::TFrame& F : Tag.Frames) {
        if (!Seven.contains(F.Id)) {
            Out.append(F.Bytes);
        }
    }
    return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFixture& F = Fixture();
    const QByteArray In(reinterpret_cast<const char*>(Data), qsizetype(Size));
    (void)CyrillicGuess::Judge(In);
    const QString Path = F.Dir.filePath(QStringLiteral("song.mp3"));
    if (!FuzzInput::WriteAll(Path, In)) {
        return 0;
    }

    TSongInfo Read;
    TId3v2Info Before;
    F.Store.ReadSongInfo(Path, Read, Before);
    FUZZ_CHECK(FuzzInput::ReadAll(Path) == In);
    FUZZ_CHECK(Before.State != TId3v2State::Unknown);
    (void)Id3v2::Agrees(Before, Read, F.Genres);

    FUZZ_CHECK(F.Store.WriteSongInfo(Path, F.Song));
    const QByteArray After = FuzzInput::ReadAll(Path);
    const qsizetype OldTag = Before.State == TId3v2State::Absent ? 0 : TagSizeIn(In);
    // The slot is reused in place when it holds a tag or one blanked by a
    // removal (three blanks; 128 blanks pass too).
    const bool SlotAtEnd =
        In.size() >= kTag && (In.right(kTag).startsWith("TAG") || IsBlankedSlot(In.right(kTag)));
    const bool HadSlot = In.size() - OldTag >= kTag && SlotAtEnd;
    // The record's fields are in the slot; a new tag takes the empty ones
    // (album, comment) from the ID3v2 tag.
    const QByteArray Slot = After.right(kTag);
    const QByteArray Expected = F.Store.RenderTag(F.Song);
    const bool NewSlot = !In.right(kTag).startsWith("TAG") || In.size() < kTag;
    if (NewSlot && Before.Present()) {
        FUZZ_CHECK(Slot.left(63) == Expected.left(63));
        FUZZ_CHECK(Slot.mid(93, 4) == Expected.mid(93, 4));
        FUZZ_CHECK(Slot.right(3) == Expected.right(3));
    } else {
        FUZZ_CHECK(Slot == Expected);
    }
    const QByteArray OldMiddle = In.mid(OldTag, In.size() - OldTag - (HadSlot ? kTag : 0));
    if (Before.State == TId3v2State::Unreadable) {
        // An unreadable ID3v2 tag may reach into the last 128 bytes; the ID3v1
        // slot there is still the one written.
        FUZZ_CHECK(After.startsWith(In.left(In.size() - (SlotAtEnd ? kTag : 0))));
    } else {
        const qsizetype NewTag = TagSizeIn(After);
        FUZZ_CHECK(NewTag > 0);
        FUZZ_CHECK(After.mid(NewTag, After.size() - NewTag - kTag) == OldMiddle);
        // Every frame but those of the seven fields is kept byte for byte, in order.
        if (OldTag > 0) {
            const Id3v2::TLayout Old = Id3v2::Walk(In.left(OldTag));
            const Id3v2::TLayout New = Id3v2::Walk(After.left(NewTag));
            FUZZ_CHECK(Old.Walked() && New.Walked());
            FUZZ_CHECK(New.Version == Old.Version);
            FUZZ_CHECK(OtherFrames(New) == OtherFrames(Old));
        }
        // The writer wrote the fields it changed; the sync brings all seven.
        const TId3v2SyncResult Synced = F.Store.SyncId3v2(Path, true, 4);
        FUZZ_CHECK(Synced == TId3v2SyncResult::Written || Synced == TId3v2SyncResult::Unchanged);
        TSongInfo Again;
        TId3v2Info Written;
        F.Store.ReadSongInfo(Path, Again, Written);
        FUZZ_CHECK(Written.Present());
        // A field the record leaves empty may keep the ID3v2 tag's text: the
        // sync never empties a field (an album the write did not touch stays).
        for (TId3v2Field Field : kId3v2Fields) {
            FUZZ_CHECK(Id3v2::FieldAgrees(Field, Written, Again, F.Genres) ||
                       Id3v2::SlotText(Field, Again).isEmpty());
        }
    }

    (void)F.Store.WriteSlotFromId3v2(Path, true);
    return 0;
}
