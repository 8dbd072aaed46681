// Fuzz target of the ID3v1 tag codec: the input is a whole file. It is read as
// "x.mp3"; then, on copies, a record derived from the input is written with
// WriteSongInfo, the tag removed with RemoveTag, written again, and a second
// record written with WriteSongFields under a mask taken from the input.
//
// Checks: reading never changes the file and always yields arrays ending with
// NUL; a write leaves every byte before the tag slot as it was, reuses the last
// 128 bytes only when they hold a tag or a blanked slot and otherwise appends;
// the slot holds exactly the bytes the tag layout gives, and reading after
// writing gives what was written; RemoveTag changes only the three marker bytes,
// or, where an APEv2 or Lyrics3 tag stands before the slot, cuts the slot off.
// A file that is not named *.mp3 is refused by the field-mask writer untouched.

#include "fuzzinput.h"
#include "genres.h"
#include "playerholder.h"
#include "songinfo.h"
#include "tagstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

constexpr qsizetype kTag = 128;

// Head (the bytes before a tag slot) ends with another format's tag: an APEv2
// footer (32 bytes, "APETAGEX" first) or the end of a Lyrics3 tag.
bool OtherTagBefore(const QByteArray& Head) {
    const auto Ends = [&Head](const char* Marker, qsizetype Back) {
        return Head.size() >= Back && Head.sliced(Head.size() - Back).startsWith(Marker);
    };
    return Ends("APETAGEX", 32) || Ends("LYRICS200", 9) || Ends("LYRICSEND", 9);
}

struct TFixture {
    QTemporaryDir Dir;
    TGenreTable Genres;
    TNoPlayer Player;
    TTagStore Store{Genres, Player};
    TFixture() {
        Genres.LoadTable(QStringLiteral(MELVARIN_SOURCE_DATA "/GenresTable.ini"));
        // The ID3v1 codec alone; fuzz_id3v2 takes the ID3v2 side.
        Store.SetId3v2Options({TId3v2Mode::Never, 3});
    }
    QString Path(const char* Name) const { return Dir.filePath(QLatin1String(Name)); }
};

TFixture& Fixture() {
    static TFixture F;
    return F;
}

template <int Width>
bool EndsWithNul(const TTagText<Width>& Field) {
    return Field.Bytes[Width] == '\0';
}

bool ArraysEndWithNul(const TSongInfo& S) {
    return EndsWithNul(S.Title) && EndsWithNul(S.Artist) && EndsWithNul(S.Album) &&
           EndsWithNul(S.Year) && EndsWithNul(S.Comment);
}

// A field's text as the writer stores it: up to the first NUL, blanks trimmed.
template <int Width>
void PutField(QByteArray& Slot, int At, const TTagText<Width>& Field) {
    const QByteArray Text = TrimBlanks(QByteArrayView(Field.text()));
    for (int i = 0; i < Width; ++i) {
        Slot[At + i] = i < Text.size() ? Text[i] : '\0';
    }
}

// The slot a write must leave, built from the layout independently of the codec.
QByteArray ExpectedSlot(const QByteArray& Old, bool InPlace, const TSongInfo& Song,
                        const TFieldMask& M, const TGenreTable& Genres) {
    // A tag is written over; a blanked slot gets a new, empty tag.
    const bool Tagged = Old.startsWith("TAG");
    QByteArray Slot = InPlace && Tagged ? Old : QByteArray(kTag, '\0');
    if (!(InPlace && Tagged)) {
        Slot[127] = char(255);
    }
    Slot.replace(0, 3, "TAG");
    if (M.Title)
        PutField(Slot, 3, Song.Title);
    if (M.Artist)
        PutField(Slot, 33, Song.Artist);
    if (M.Album)
        PutField(Slot, 63, Song.Album);
    if (M.Year)
        PutField(Slot, 93, Song.Year);
    if (M.Comment)
        PutField(Slot, 97, Song.Comment);
    if (M.Track) {
        const quint16 T = Song.Track > 999 ? 0 : Song.Track;
        Slot[125] = char(T >> 8);
        Slot[126] = char(T & 0xFF);
    }
    if (M.Genre) {
        Slot[127] = char(Genres.GenreNameToNumber(TrimBlanks(Song.Genre)));
    }
    return Slot;
}

// What reading a slot gives.
template <int Width>
QByteArray FieldOf(const QByteArray& Slot, int At) {
    return QByteArray(Slot.constData() + At, qstrnlen(Slot.constData() + At, Width));
}

void CheckReadsAs(const TTagStore& Store, const QString& Path, const QByteArray& Slot) {
    const TSongInfo S = Store.ReadSongInfo(Path);
    FUZZ_CHECK(ArraysEndWithNul(S));
    FUZZ_CHECK(S.Status == ssTagRead && S.HasTag);
    FUZZ_CHECK(S.Title.text() == FieldOf<30>(Slot, 3));
    FUZZ_CHECK(S.Artist.text() == FieldOf<30>(Slot, 33));
    FUZZ_CHECK(S.Album.text() == FieldOf<30>(Slot, 63));
    FUZZ_CHECK(S.Year.text() == FieldOf<4>(Slot, 93));
    FUZZ_CHECK(S.Comment.text() == FieldOf<30>(Slot, 97));
    const int T =
        static_cast<unsigned char>(Slot[125]) * 256 + static_cast<unsigned char>(Slot[126]);
    FUZZ_CHECK(S.Track == (T > 999 ? 0 : T));
    FUZZ_CHECK(S.Genre == Store.Genres().GenreNumberToName(static_cast<unsigned char>(Slot[127])));
}

// Writes through Write, then checks the file against the layout; returns the new bytes.
template <typename TWrite>
QByteArray CheckWrite(const TTagStore& Store, const QString& Path, const QByteArray& Before,
                      const TSongInfo& Song, const TFieldMask& Mask, TWrite Write) {
    const qsizetype N = Before.size();
    const QByteArray Old = N >= kTag ? Before.right(kTag) : QByteArray();
    // A blanked slot inside an ID3v2 tag's bytes is not a slot.
    const qint64 V2End = Id3v2::TagSize(QByteArrayView(Before).first(qMin<qsizetype>(N, 10)));
    const bool InPlace =
        N >= kTag && (Old.startsWith("TAG") || (IsBlankedSlot(Old) && N - kTag >= V2End));
    FUZZ_CHECK(Write());
    const QByteArray After = FuzzInput::ReadAll(Path);
    const qsizetype Audio = InPlace ? N - kTag : N;
    FUZZ_CHECK(After.size() == Audio + kTag);
    FUZZ_CHECK(std::memcmp(After.constData(), Before.constData(), size_t(Audio)) == 0);
    const QByteArray Slot = After.right(kTag);
    FUZZ_CHECK(Slot == ExpectedSlot(Old, InPlace, Song, Mask, Store.Genres()));
    CheckReadsAs(Store, Path, Slot);
    return After;
}

// A record to write, cut from the input so that the fuzzer steers it.
TSongInfo RecordFrom(const QByteArray& In, qsizetype From, const TGenreTable& Genres) {
    const auto Piece = [&](qsizetype At, qsizetype Len) {
        return QByteArrayView(In)
            .sliced(qMin(In.size(), From + At))
            .first(qMin(Len, qMax<qsizetype>(0, In.size() - From - At)));
    };
    TSongInfo S;
    S.Title.setText(Piece(0, 34));
    S.Artist.setText(Piece(34, 31));
    S.Album.setText(Piece(65, 30));
    S.Year.setText(Piece(95, 5));
    S.Comment.setText(Piece(100, 31));
    const QByteArrayView T = Piece(131, 3);
    S.Track =
        T.size() >= 2
            ? quint16(static_cast<unsigned char>(T[0]) * 256 + static_cast<unsigned char>(T[1]))
            : 0;
    S.Genre = Genres.GenreNumberToName(T.size() == 3 ? static_cast<unsigned char>(T[2]) : 0);
    if (T.size() == 3 && T[2] == 'x') {
        S.Genre = QStringLiteral("  no such genre ");
    }
    return S;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFixture& F = Fixture();
    const QByteArray In(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const QString Path = F.Path("song.mp3");
    if (!FuzzInput::WriteAll(Path, In)) {
        return 0;
    }

    // Reading.
    const TSongInfo Read = F.Store.ReadSongInfo(Path);
    FUZZ_CHECK(FuzzInput::ReadAll(Path) == In);
    FUZZ_CHECK(ArraysEndWithNul(Read));
    FUZZ_CHECK(Read.SizeMB == double(In.size()) / 1048576.0);
    if (In.size() >= kTag && In.right(kTag).startsWith("TAG")) {
        CheckReadsAs(F.Store, Path, In.right(kTag));
    } else {
        FUZZ_CHECK(Read.Status == ssNoTag && !Read.HasTag);
    }

    // Writing the whole record, removing the tag, writing it again.
    const TSongInfo Song = RecordFrom(In, 0, F.Genres);
    QByteArray Now = CheckWrite(F.Store, Path, In, Song, TFieldMask::All(),
                                [&] { return F.Store.WriteSongInfo(Path, Song); });
    FUZZ_CHECK(F.Store.RemoveTag(Path));
    const QByteArray Removed = FuzzInput::ReadAll(Path);
    const QByteArray Head = Now.first(Now.size() - kTag);
    const bool Cut = OtherTagBefore(Head);
    if (Cut) {
        // An APEv2 or Lyrics3 tag before the slot: the slot is cut off, so
        // that readers find that tag at the end again.
        FUZZ_CHECK(Removed == Head);
    } else {
        FUZZ_CHECK(Removed.size() == Now.size());
        FUZZ_CHECK(Removed.right(kTag).startsWith("   "));
        FUZZ_CHECK(Removed.sliced(Now.size() - kTag + 3) == Now.sliced(Now.size() - kTag + 3));
        FUZZ_CHECK(Removed.first(Now.size() - kTag) == Head);
    }
    // (After a cut, the bytes that end the file now may hold a tag of their own.)
    if (!Cut || !(Head.size() >= kTag && Head.right(kTag).startsWith("TAG"))) {
        FUZZ_CHECK(F.Store.ReadSongInfo(Path).Status == ssNoTag);
        FUZZ_CHECK(F.Store.RemoveTag(Path));
        FUZZ_CHECK(FuzzInput::ReadAll(Path) == Removed);
    }
    Now = CheckWrite(F.Store, Path, Removed, Song, TFieldMask::All(),
                     [&] { return F.Store.WriteSongInfo(Path, Song); });

    // The field-mask writer, on the original bytes and on the tagged copy.
    const unsigned char Bits = In.isEmpty() ? 0 : static_cast<unsigned char>(In.back());
    const TFieldMask Mask{bool(Bits & 1),  bool(Bits & 2),  bool(Bits & 4), bool(Bits & 8),
                          bool(Bits & 16), bool(Bits & 32), bool(Bits & 64)};
    const TSongInfo Second = RecordFrom(In, 40, F.Genres);
    const auto WriteFields = [&] {
        return F.Store.WriteSongFields(Path, Second, Mask) == TWriteResult::Written;
    };
    CheckWrite(F.Store, Path, Now, Second, Mask, WriteFields);
    FUZZ_CHECK(FuzzInput::WriteAll(Path, In));
    CheckWrite(F.Store, Path, In, Second, Mask, WriteFields);

    const QString Other = F.Path("song.mp3.txt");
    FUZZ_CHECK(FuzzInput::WriteAll(Other, In));
    FUZZ_CHECK(F.Store.WriteSongFields(Other, Second, Mask) == TWriteResult::NotMp3);
    FUZZ_CHECK(FuzzInput::ReadAll(Other) == In);
    FUZZ_CHECK(F.Store.ReadSongInfo(Other).Status == ssNotMp3);
    return 0;
}
