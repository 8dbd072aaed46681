// The tag store's repair of mis-encoded text (textfix.h): the repaired texts
// written into both tags of a file as one change.

#include "tagstore.h"

#include "cp1251.h"
#include "id3v1tag.h"
#include "tagstore_p.h"

#include <array>
#include <optional>

using namespace TagStoreImpl;
using Id3v1::ApplyFields;
using Id3v1::HoldsTag;
using Id3v1::ParseSlot;

namespace {

// The ID3v1 text fields the repair reads and writes, by their ID3v2 index.
TTagText<30>* SlotTextField(TSongInfo& Song, int Field) {
    // Year (3), track (5), genre (6) and an index outside the table give null, so callers must
    // test the pointer before using it. It points into Song and lives as long as Song does.
    switch (Field) {
        case 0:
            return &Song.Title;
        case 1:
            return &Song.Artist;
        case 2:
            return &Song.Album;
        case 4:
            return &Song.Comment;
        default:
            return nullptr;
    }
}

}  // namespace

// WriteTextFixes compares this text with a proposal's Old, so both must be cut and decoded the
// same way. The copy is there because SlotTextField takes a Song it may change.
QString TextFixSlotText(const TSongInfo& Song, int Field) {
    TSongInfo Copy = Song;
    const TTagText<30>* Text = SlotTextField(Copy, Field);
    if (!Text) {
        return {};
    }
    QByteArray Bytes = Text->text();
    if (Field == 4 && Song.Track != 0) {
        Bytes.truncate(28);  // bytes 125 and 126 hold the track number
    }
    return Cp1251::Decode(Bytes);
}

// Both tags are planned first and written by one MakePlanned call at the end, so a stale or
// unreadable tag found on the way leaves the file untouched. The outcome travels in Result. The
// lambda returns Written even when nothing is written, because another value would make
// WithFileOpenForWrite fill Why.
TTextFixResult TTagStore::WriteTextFixes(const QString& FileName,
                                         const QList<TextFix::TProposal>& Fixes, quint8 NewVersion,
                                         Fs::TError* Why, QList<int>* Unencodable) {
    if (!HasMp3Extension(FileName)) {
        return TTextFixResult::NotMp3;
    }
    if (Fixes.isEmpty()) {
        return TTextFixResult::Unchanged;
    }
    TJournalOperation Operation(Journal, QStringLiteral("fix-text"), 1);
    // Stays CannotOpen when the file does not open, as the lambda is not run then.
    TTextFixResult Result = TTextFixResult::CannotOpen;
    WithFileOpenForWrite(
        Holder, Journal, FileName, THandOver::IfLocked, Why,
        [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
            std::array<std::optional<QString>, 7> V2Texts;
            bool Stale = false;
            bool AnyV1 = false;
            bool AnyV2 = false;
            bool CreateV2 = false;
            for (const auto& F : Fixes) {
                (F.Side == TextFix::TSide::Id3v1 ? AnyV1 : AnyV2) = true;
            }
            TSlotPlan Slot;
            if (AnyV1) {
                Slot = PlanSlot(File, FileName, [&](const char* Old, char* New) {
                    // The fixes were worked out from a tag's text, so without a tag they no longer
                    // apply.
                    if (!HoldsTag(Old)) {
                        Stale = true;
                        return false;
                    }
                    TSongInfo Song;
                    ParseSlot(Old, GenreTable, Song);
                    TFieldMask Mask;
                    for (const auto& F : Fixes) {
                        TTagText<30>* Field = SlotTextField(Song, F.Field);
                        if (F.Side != TextFix::TSide::Id3v1) {
                            continue;
                        }
                        // Song already carries the fixes applied so far, so a second fix of the
                        // same field is compared with the first one's text. One mismatch drops the
                        // whole set, as New is not filled until the loop has ended.
                        if (!Field || TextFixSlotText(Song, F.Field) != F.Old) {
                            Stale = true;
                            return false;
                        }
                        const auto Bytes = Cp1251::Encode(F.New);
                        // Text that Windows-1251 cannot hold goes to the ID3v2 tag instead, which
                        // may be created for it, and the slot keeps its old text. The index is in
                        // range here because Field is not null.
                        if (!Bytes) {
                            V2Texts[size_t(F.Field)] = F.New;
                            CreateV2 = true;
                            if (Unencodable) {
                                Unencodable->append(F.Field);
                            }
                            continue;
                        }
                        // With track 5 set, a 30-byte comment is cut to 28 bytes, and the track is
                        // marked as written too, since it shares the comment's last two bytes.
                        const bool HoldsTrack = F.Field == 4 && Song.Track != 0;
                        Field->setText(HoldsTrack ? Bytes->left(28) : *Bytes);
                        Mask.Title = Mask.Title || F.Field == 0;
                        Mask.Artist = Mask.Artist || F.Field == 1;
                        Mask.Album = Mask.Album || F.Field == 2;
                        Mask.Comment = Mask.Comment || F.Field == 4;
                        Mask.Track = Mask.Track || HoldsTrack;
                    }
                    // Reached with an empty mask when no fix could be encoded; the ID3v2 part
                    // below still runs. Track needs no test, being set only together with Comment.
                    if (!(Mask.Title || Mask.Artist || Mask.Album || Mask.Comment)) {
                        return false;
                    }
                    ApplyFields(New, Song, Mask, GenreTable);
                    return true;
                });
                // The file's size or last 128 bytes could not be read. Failure is still empty, so
                // Why receives the file's last error.
                if (Slot.Result != TWriteResult::Written) {
                    Result = TTextFixResult::WriteFailed;
                    return Slot.Result;
                }
            }
            // Must come before the planning below: PlanSlot reports a stale slot just as it
            // reports one with nothing to do.
            if (Stale) {
                Result = TTextFixResult::Stale;
                return TWriteResult::Written;
            }
            if (AnyV2) {
                const TId3v2Info Info = Id3v2::ReadInfo(File, GenreTable);
                if (Info.State == TId3v2State::Unreadable) {
                    Result = TTextFixResult::Unreadable;
                    return TWriteResult::Written;
                }
                for (const auto& F : Fixes) {
                    if (F.Side != TextFix::TSide::Id3v2) {
                        continue;
                    }
                    // The range test has to precede the kId3v2Fields lookup.
                    if (!Info.Present() || F.Field < 0 || F.Field > 6 ||
                        Id3v2::FieldText(Info, kId3v2Fields[F.Field]) != F.Old) {
                        Result = TTextFixResult::Stale;
                        return TWriteResult::Written;
                    }
                    // Replaces a text an unencodable ID3v1 fix left for the same field.
                    V2Texts[size_t(F.Field)] = F.New;
                }
            }
            // AnyV1 is needed because an unplanned Slot also has NothingToDo false.
            const bool HasSlotChange = AnyV1 && !Slot.NothingToDo;
            TChange Change = HasSlotChange ? Slot.Change : TChange{};
            const Id3v2::THeadPlan Head = Id3v2::PlanTexts(File, V2Texts, CreateV2, NewVersion);
            // A slot change already planned is dropped here as well.
            if (Head.Outcome == Id3v2::TPlanOutcome::Unreadable) {
                Result = TTextFixResult::Unreadable;
                return TWriteResult::Written;
            }
            // With any other outcome a slot change is still written alone. When the start grows
            // from 1000 to 1500 bytes, AddHead turns the write into a replacement 500 bytes
            // longer.
            if (Head.Outcome == Id3v2::TPlanOutcome::Planned) {
                AddHead(Change, HasSlotChange, File, FileName, Head);
            } else if (!HasSlotChange) {
                Result = TTextFixResult::Unchanged;
                return TWriteResult::Written;
            }
            const TWriteResult Written = MakePlanned(Journal, File, Change, Failure, OwnMode);
            Result = Written == TWriteResult::Written ? TTextFixResult::Written
                                                      : TTextFixResult::WriteFailed;
            return Written;
        });
    return Result;
}
