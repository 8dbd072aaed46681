// The ID3v2 tag of an open file beside its ID3v1 tag.
//
// Reading costs one 10-byte read at the start of the file; the tag is read
// and parsed only when a header is there.
//
// Agreement, field by field, between the ID3v2 text and the ID3v1 record
// (each trimmed of blanks): the texts are equal, or the ID3v1 field holds
// what fits of the ID3v2 text (its first 30 Windows-1251 bytes; 28 for a
// comment), since the ID3v1 slot cannot hold more. The year agrees with the
// first four characters of the ID3v2 date ("2003-05-01"), the track by number,
// the genre by name without regard to letter case (an ID3v2 genre that the
// genre table lacks agrees with an empty ID3v1 genre).
//
// Planning a write (PlanFromSlot), under the caller's open and lock:
// - The tag is walked first (id3v2frames.h); one that does not walk whole,
//   or that holds an ID3v1 tag inside its bytes, is left alone and the plan
//   says why (Unreadable). The ID3v1 write goes on without it.
// - The sync writes no empty field: a frame is removed only by a writer
//   whose user cleared the field.
// - A field is written into the ID3v2 tag when the ID3v1 write changed it
//   (or, for the sync, always), and the ID3v2 text does not agree already: a
//   longer ID3v2 title whose first 30 bytes the ID3v1 tag holds stays.
//   A created tag gets every non-empty field.
// - Frames of the written fields that hold Windows-1251 bytes marked Latin-1
//   are re-encoded as Unicode; the sync does so for every text frame.
// - The plan is the old tag's bytes and the new ones: the caller makes it one
//   change of the file with its ID3v1 slot (changejournal.h), written over
//   the old tag when it keeps the old tag's size (the rest becomes padding),
//   otherwise through a new file renamed over the old one, so that the audio
//   is never moved inside the user's file. Nothing is planned when nothing
//   changes.

#include "id3v2file.h"

#include "cp1251.h"
#include "genres.h"

#include <QByteArray>

#include <cstring>

namespace Id3v2 {
namespace {

// The tag's bytes after a header that promised Size bytes; empty, with Why,
// when the file (as it was opened) cannot hold them, when an ID3v1 tag stands
// inside them (its slot would be the tag's last bytes), or when they cannot be
// read. A file that is all tag, or has fewer than 128 bytes after its tag, is
// read like any other.
QByteArray ReadTagBytes(Fs::TExclusiveFile& File, qint64 Size, QString& Why) {
    const qint64 FileSize = File.SizeAtOpen();
    if (Size <= 0 || FileSize < Size) {
        Why = QStringLiteral("its size claims more bytes than the file holds");
        return {};
    }
    if (FileSize >= 128 && FileSize - 128 < Size) {
        char Marker[3];
        if (File.ReadAt(FileSize - 128, Marker, 3) == 3 && std::memcmp(Marker, "TAG", 3) == 0) {
            Why = QStringLiteral("an ID3v1 tag stands inside its bytes");
            return {};
        }
    }
    QByteArray Bytes(Size, Qt::Uninitialized);
    if (File.ReadAt(0, Bytes.data(), Size) != Size) {
        Why = QStringLiteral("its bytes could not be read");
        return {};
    }
    return Bytes;
}

// A text field of the ID3v1 record, as bytes, trimmed.
QByteArray SlotBytes(TId3v2Field Field, const TSongInfo& Song, bool Trim = true) {
    const auto Text = [Trim](const QByteArray& Bytes) {
        return Trim ? TrimBlanks(QByteArrayView(Bytes)) : Bytes;
    };
    switch (Field) {
        case TId3v2Field::Title:
            return Text(Song.Title.text());
        case TId3v2Field::Artist:
            return Text(Song.Artist.text());
        case TId3v2Field::Album:
            return Text(Song.Album.text());
        case TId3v2Field::Year:
            return Text(Song.Year.text());
        case TId3v2Field::Comment:
            return Text(Song.Comment.text());
        default:
            return {};
    }
}

// A text of the ID3v2 tag agrees with the ID3v1 bytes: the same, or the
// ID3v1 field holds the first Width bytes of it.
bool TextAgrees(const QString& Text, const QByteArray& Slot, std::initializer_list<int> Widths) {
    const std::optional<QByteArray> Encoded = Cp1251::Encode(TrimBlanks(Text));
    // Text that Windows-1251 cannot express agrees with no record, not even an empty one.
    if (!Encoded) {
        return false;
    }
    if (*Encoded == Slot) {
        return true;
    }
    for (int Width : Widths) {
        // Trimmed again after the cut, which may fall just behind a blank, while the record's side
        // arrives trimmed.
        if (Encoded->size() > Width && TrimBlanks(QByteArrayView(Encoded->left(Width))) == Slot) {
            return true;
        }
    }
    return false;
}

// Compares two states of the record, not the record with the tag. A genre that differs in letter
// case alone counts as unchanged.
bool SlotFieldChanged(TId3v2Field Field, const TSongInfo& A, const TSongInfo& B) {
    switch (Field) {
        case TId3v2Field::Track:
            return A.Track != B.Track;
        case TId3v2Field::Genre:
            return A.Genre.compare(B.Genre, Qt::CaseInsensitive) != 0;
        default:
            // Untrimmed: the trim changes a field by its blanks alone.
            return SlotBytes(Field, A, false) != SlotBytes(Field, B, false);
    }
}

}  // namespace

TId3v2Info ReadInfo(Fs::TExclusiveFile& File, const TGenreTable& Genres) {
    char Head[kHeaderSize];
    const qint64 Got = File.ReadAt(0, Head, kHeaderSize);
    // A failed read gives a negative count, which becomes an empty view instead of a bad length.
    return ReadInfo(File, QByteArrayView(Head, qMax<qint64>(Got, 0)), Genres);
}

TId3v2Info ReadInfo(Fs::TExclusiveFile& File, QByteArrayView Head, const TGenreTable& Genres) {
    TId3v2Info Info;
    const qint64 Size = TagSize(Head);
    if (Size == 0) {
        Info.State = TId3v2State::Absent;
        return Info;
    }
    const QByteArray Bytes = ReadTagBytes(File, Size, Info.Problem);
    if (Bytes.isEmpty()) {
        Info.State = TId3v2State::Unreadable;
        return Info;
    }
    return TTag(Bytes).Info(Genres);
}

QString SlotText(TId3v2Field Field, const TSongInfo& Song) {
    switch (Field) {
        case TId3v2Field::Track:
            // Track 0 means no track here, so it gives an empty text and not "0".
            return Song.Track ? QString::number(Song.Track) : QString();
        case TId3v2Field::Genre:
            return TrimBlanks(Song.Genre);
        default:
            return Cp1251::Decode(SlotBytes(Field, Song));
    }
}

bool FieldAgrees(TId3v2Field Field, const TId3v2Info& Info, const TSongInfo& Song,
                 const TGenreTable& Genres) {
    switch (Field) {
        case TId3v2Field::Title:
        case TId3v2Field::Artist:
        case TId3v2Field::Album:
            return TextAgrees(FieldText(Info, Field), SlotBytes(Field, Song), {30});
        case TId3v2Field::Comment:
            // An ID3v1.1 record gives the last two of its 30 comment bytes to the track number, so
            // a long comment may have been cut at either width.
            return TextAgrees(Info.Comment, SlotBytes(Field, Song), {28, 30});
        case TId3v2Field::Year:
            // Just the first four characters count: "2004-05-12" agrees with "2004".
            return TextAgrees(TrimBlanks(Info.Year).left(4), SlotBytes(Field, Song), {});
        case TId3v2Field::Track:
            return Info.Track == Song.Track;
        case TId3v2Field::Genre: {
            const QString V2 = TrimBlanks(Info.Genre);
            const QString V1 = TrimBlanks(Song.Genre);
            if (V2.compare(V1, Qt::CaseInsensitive) == 0) {
                return true;
            }
            // An ID3v1 record stores a genre as a number, so it cannot hold a name the table has
            // no number for. An empty genre there is then no disagreement.
            return V1.isEmpty() && Genres.GenreNameToNumber(V2) == 255;
        }
    }
    return false;
}

bool Agrees(const TId3v2Info& Info, const TSongInfo& Song, const TGenreTable& Genres) {
    // An absent or unreadable tag agrees with nothing, even an empty record.
    if (!Info.Present()) {
        return false;
    }
    for (TId3v2Field Field : kId3v2Fields) {
        if (!FieldAgrees(Field, Info, Song, Genres)) {
            return false;
        }
    }
    return true;
}

// Song is overwritten whatever the result, so a caller that gets a refusal must not take it for
// the old record. Field may be null, and it is left untouched when the result is Ok.
TSlotFromInfo SlotFromInfo(const TId3v2Info& Info, bool Cut, TSongInfo& Song, TId3v2Field* Field) {
    Song = TSongInfo{};
    Song.HasTag = true;
    Song.Status = ssTagRead;
    TSlotFromInfo Result = TSlotFromInfo::Ok;
    // Keeps the first refusal of the graver kind: a title too long followed by an album that
    // cannot be encoded reports the album.
    const auto Refuse = [&](TSlotFromInfo Why, TId3v2Field Which) {
        // Unencodable outweighs TooLong: cutting would not help.
        if (Result == TSlotFromInfo::Ok ||
            (Result == TSlotFromInfo::TooLong && Why == TSlotFromInfo::Unencodable)) {
            Result = Why;
            if (Field) {
                *Field = Which;
            }
        }
    };
    const auto Text = [&](TId3v2Field Which, QString Value, int Width, auto& Target) {
        const std::optional<QByteArray> Bytes = Cp1251::Encode(TrimBlanks(Value));
        if (!Bytes) {
            Refuse(TSlotFromInfo::Unencodable, Which);
            return;
        }
        // No return here: text that is too long is still stored cut to Width, while text that
        // cannot be encoded leaves its field blank.
        if (Bytes->size() > Width && !Cut) {
            Refuse(TSlotFromInfo::TooLong, Which);
        }
        Target.setText(TrimBlanks(QByteArrayView(Bytes->left(Width))));
    };
    Text(TId3v2Field::Title, Info.Title, 30, Song.Title);
    Text(TId3v2Field::Artist, Info.Artist, 30, Song.Artist);
    Text(TId3v2Field::Album, Info.Album, 30, Song.Album);
    // A date gives its year; other text must fit the four bytes.
    QString Year = TrimBlanks(Info.Year);
    // "2004-05-12" becomes "2004". "20045" has a digit in fifth place, so it stays whole and is
    // refused as too long unless Cut is set.
    if (Year.size() > 4 && Year.left(4).toUInt() > 0 && !Year.at(4).isDigit()) {
        Year = Year.left(4);
    }
    Text(TId3v2Field::Year, Year, 4, Song.Year);
    // 28 and not 30, which leaves the two bytes that ID3v1.1 uses for the track.
    Text(TId3v2Field::Comment, Info.Comment, 28, Song.Comment);
    // A track above 999 becomes 0 without a refusal, so the result does not tell of it.
    Song.Track = Info.Track <= 999 ? Info.Track : 0;
    Song.Genre = TrimBlanks(Info.Genre);
    return Result;
}

THeadPlan PlanFromSlot(Fs::TExclusiveFile& File, const TSlotWrite& Write,
                       const TId3v2Options& Options, const TGenreTable& Genres) {
    THeadPlan Plan;
    if (Options.Mode == TId3v2Mode::Never && !Write.Sync) {
        return Plan;
    }
    char Head[kHeaderSize];
    const qint64 Got = File.ReadAt(0, Head, kHeaderSize);
    const qint64 OldSize = TagSize(QByteArrayView(Head, qMax<qint64>(Got, 0)));
    const bool Create = OldSize == 0;
    if (Create && Options.Mode != TId3v2Mode::Always) {
        Plan.Outcome = TPlanOutcome::NoTag;
        return Plan;
    }
    // A write that changed none of the covered fields (a trim of a clean tag)
    // has nothing to bring in line: the tag is not even read.
    bool AnyTouched = Create || Write.Sync || !Write.Before;
    for (int i = 0; i < 7 && !AnyTouched; ++i) {
        AnyTouched = Write.Fields[size_t(i)] &&
                     SlotFieldChanged(kId3v2Fields[i], *Write.Before, Write.After);
    }
    if (!AnyTouched) {
        return Plan;
    }
    if (!Create) {
        Plan.Old = ReadTagBytes(File, OldSize, Plan.Problem);
        if (Plan.Old.isEmpty()) {
            Plan.Outcome = TPlanOutcome::Unreadable;
            return Plan;
        }
    }
    TTag Tag = Create ? TTag(Options.NewVersion) : TTag(Plan.Old);
    if (!Tag.IsValid()) {
        Plan.Outcome = TPlanOutcome::Unreadable;
        Plan.Problem = Tag.Problem();
        return Plan;
    }
    TId3v2Info Before = Tag.Info(Genres);
    if (Create) {
        Before = TId3v2Info{};
        Before.State = TId3v2State::Absent;
    }

    bool Changed = false;
    for (int i = 0; i < 7; ++i) {
        const TId3v2Field Field = kId3v2Fields[i];
        if (!Write.Fields[size_t(i)]) {
            continue;
        }
        const bool Touched = Create || Write.Sync || !Write.Before ||
                             SlotFieldChanged(Field, *Write.Before, Write.After);
        if (!Touched) {
            continue;
        }
        // A text that agrees stays (a longer title whose start the slot
        // holds), only its blanks go.
        QString Text = SlotText(Field, Write.After);
        // The sync never empties a field: only the user clears one.
        if (Write.Sync && Text.isEmpty()) {
            continue;
        }
        if (!Create && FieldAgrees(Field, Before, Write.After, Genres)) {
            const QString Current = FieldText(Before, Field);
            if (Field == TId3v2Field::Year || Field == TId3v2Field::Track ||
                Field == TId3v2Field::Genre || TrimBlanks(Current) == Current) {
                continue;
            }
            Text = TrimBlanks(Current);
        }
        if (Create && Text.isEmpty()) {
            continue;
        }
        Tag.SetField(Field, Text);
        Changed = true;
    }
    if (Write.Sync || Changed) {
        Changed = Tag.RepairCyrillic(!Write.Sync) > 0 || Changed;
    }
    if (!Changed) {
        return Plan;
    }
    Plan.Outcome = TPlanOutcome::Planned;
    Plan.New = Tag.Render(OldSize);
    return Plan;
}

THeadPlan PlanTexts(Fs::TExclusiveFile& File, const std::array<std::optional<QString>, 7>& Texts,
                    bool Create, quint8 NewVersion) {
    THeadPlan Plan;
    char Head[kHeaderSize];
    const qint64 Got = File.ReadAt(0, Head, kHeaderSize);
    const qint64 OldSize = TagSize(QByteArrayView(Head, qMax<qint64>(Got, 0)));
    if (OldSize == 0 && !Create) {
        Plan.Outcome = TPlanOutcome::NoTag;
        return Plan;
    }
    if (OldSize > 0) {
        Plan.Old = ReadTagBytes(File, OldSize, Plan.Problem);
        if (Plan.Old.isEmpty()) {
            Plan.Outcome = TPlanOutcome::Unreadable;
            return Plan;
        }
    }
    TTag Tag = OldSize == 0 ? TTag(NewVersion) : TTag(Plan.Old);
    if (!Tag.IsValid()) {
        Plan.Outcome = TPlanOutcome::Unreadable;
        Plan.Problem = Tag.Problem();
        return Plan;
    }
    bool Changed = false;
    for (size_t i = 0; i < Texts.size(); ++i) {
        if (Texts[i]) {
            Tag.SetField(kId3v2Fields[i], *Texts[i]);
            Changed = true;
        }
    }
    if (!Changed) {
        return Plan;
    }
    Plan.Outcome = TPlanOutcome::Planned;
    Plan.New = Tag.Render(OldSize);
    return Plan;
}

}  // namespace Id3v2
