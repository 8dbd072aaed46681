#pragma once
// What the files of the tag store share (tagstore.cpp, tagstore_id3v2.cpp):
// opening a file for a tag write, working out a slot write, making it
// through the journal. Not for use outside the tag store.

#include "changejournal.h"
#include "filesystem.h"
#include "id3v1tag.h"
#include "id3v2file.h"
#include "playerholder.h"
#include "tagstore.h"

#include <QString>

#include <optional>

namespace TagStoreImpl {

// A tag write worked out for an open file.
struct TSlotPlan {
    TWriteResult Result = TWriteResult::WriteFailed;  // Written: Change holds the write
    bool NothingToDo = false;                         // the edit found nothing to change
    TChange Change;
};

// The same file: the same path, or the same device and inode under another
// path. Letter case counts: "Song.mp3" and "song.mp3" are two files.
bool SameFile(const QString& A, const QString& B);

inline void Tell(Fs::TError* Why, const Fs::TError& Error) {
    if (Why) {
        *Why = Error;
    }
}

// How long a lock that is busy for a moment is waited for before the file
// counts as in use (see Fs::TExclusiveFile::Open).
inline constexpr int kBusyWaitMs = 100;

// Opens Path as the codec does: at once, and when another holder's lock
// refuses the file, once more waiting briefly for the lock; but not when the
// holder may be the player (Player given and its file is Path: PlayersFile
// then), which keeps its file as long as it plays and hands it over instead.
Fs::TExclusiveFile OpenTagFile(const QString& Path, Fs::TExclusiveFile::TMode Mode,
                               const IPlayerFileHolder* Player, bool& PlayersFile);

// The extension, from the last dot of the file's name, is ".mp3" in any case.
// (A path ending in ".mp3" has that last dot in its name: "mp3" holds neither
// a dot nor a "/".)
bool HasMp3Extension(const QString& FileName);

// Reads the last 128 bytes of an open MP3 file into Slot and, when they are a
// tag, its fields into Song (ssTagRead); otherwise Song says ssNoTag (a file
// too short for a tag has none). True for a tag.
bool ReadTagSlot(Fs::TExclusiveFile& File, const TGenreTable& Genres, char* Slot, TSongInfo& Song);

// A planned write made through the open file, with the journal told (see
// changejournal.h); Failure receives the cause when it fails. OwnMode, when
// not 0, is the file's permission before a read-only lift: a replacement
// file gets it from the start, so that no moment (a kill before the lift is
// undone) leaves the new file writable.
TWriteResult MakePlanned(IChangeJournal* Journal, Fs::TExclusiveFile& File, const TChange& Change,
                         Fs::TError& Failure, quint32 OwnMode = 0);

// Makes Change also give the file the new start Head (an ID3v2 tag): in
// place beside the slot when it keeps its length, otherwise as a
// replacement of the file (changejournal.h). Without a slot change
// (HasSlot false) the change is made anew and gives only the start.
void AddHead(TChange& C, bool HasSlot, const Fs::TExclusiveFile& File, const QString& Path,
             const Id3v2::THeadPlan& Head);

// Where the ID3v2 tag at the start of File ends (0: none).
qint64 Id3v2EndOf(Fs::TExclusiveFile& File);

// The ID3v1 record the ID3v2 tag of File gives (empty when it has none or
// cannot be read): the fields of a new ID3v1 tag that its writer was not given.
TSongInfo FromId3v2(Fs::TExclusiveFile& File, const TGenreTable& Genres);

// A remove planned in C (the marker blanked in place) cuts the slot off
// instead when an APEv2 or Lyrics3 tag stands just before it: readers look
// for those only before a slot that holds a tag, or at the very end.
void CutWhenTagBefore(Fs::TExclusiveFile& File, TChange& C);

// The ID3v2 side of a slot change that Plan holds (the fields Fields of the
// ID3v1 tag written): the ID3v2 tag brought in line, as Options say.
// An ID3v2 tag that cannot be read whole is left as it is and Notice is told.
void FollowSlot(Fs::TExclusiveFile& File, const QString& Path, TSlotPlan& Plan,
                const TFieldMask& Fields, const TId3v2Options& Options, const TGenreTable& Genres,
                const TTagStore::TId3v2Notice& Notice);

// Opens a file for reading and writing, takes it over from the player as
// HandOver says, and runs Work on it (given the file's own permission bits
// when a read-only permission was lifted for the write, else 0); then closes
// the file, restores a lifted read-only permission and hands the file back,
// whatever happened in between. With IfLocked a file the player took up since
// the caller looked is found by the player's lock and taken over all the
// same, so no caller needs a read just to learn who holds the file; another
// holder's lock is waited for briefly (OpenTagFile). A failure tells Why: the
// open's error, or the one Work puts in Failure (else the file's last error).
template <typename TWork>
TWriteResult WithFileOpenForWrite(IPlayerFileHolder& Holder, IChangeJournal* Journal,
                                  const QString& Path, THandOver HandOver, Fs::TError* Why,
                                  TWork Work) {
    std::optional<qint32> Position;
    if (HandOver == THandOver::Release) {
        Position = Holder.ReleasePlayerFile();
    }
    TWriteResult Result = TWriteResult::CannotOpen;
    {
        // Only IfLocked asks whether the player holds the file: with Release
        // and None it holds it no more.
        bool PlayersFile = false;
        const IPlayerFileHolder* Player = HandOver == THandOver::IfLocked ? &Holder : nullptr;
        const auto Open = [&] {
            return OpenTagFile(Path, Fs::TExclusiveFile::ReadWrite, Player, PlayersFile);
        };
        Fs::TExclusiveFile File = Open();
        std::optional<TJournaledLift> Lift;
        if (File.Error() == Fs::TCause::Denied) {
            Lift.emplace(Journal, Path);
            if (Lift->WasReadOnly()) {
                File = Open();
            }
        }
        if (PlayersFile) {
            Position = Holder.ReleasePlayerFile();
            File = Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite, kBusyWaitMs);
        }
        Fs::TError Failure;
        if (File.IsOpen()) {
            Result = Work(File, Failure, Lift && Lift->WasReadOnly() ? Lift->ModeBefore() : 0u);
        }
        if (Result != TWriteResult::Written) {
            Tell(Why, Failure.Failed() ? Failure : File.LastError());
        }
        File.Close();
        if (Lift) {
            Lift->Restore();
        }
    }
    if (Position) {
        Holder.PlayFile(*Position, Path);
    }
    return Result;
}

// The change of a tag write to an open file, worked out from its slot by Edit:
// Edit gets the last 128 bytes (null when the file is shorter) and puts the
// new slot into New; it returns false when there is nothing to write. The
// last 128 bytes are the slot when they hold a tag or a blanked one;
// otherwise Edit gets an empty slot, which is appended after the audio.
template <typename TEdit>
TSlotPlan PlanSlot(Fs::TExclusiveFile& File, const QString& Path, TEdit Edit) {
    TSlotPlan Plan;
    const qint64 Size = File.SizeAtOpen();  // for writing: taken under the lock
    if (Size < 0) {
        return Plan;
    }
    char Old[Id3v1::kTagSize];
    const bool HasSlot = Size >= Id3v1::kTagSize;
    if (HasSlot && File.ReadAt(Size - Id3v1::kTagSize, Old, Id3v1::kTagSize) != Id3v1::kTagSize) {
        return Plan;
    }
    // A blanked slot is used again, but never one inside an ID3v2 tag's bytes
    // (a file that is all tag); a new tag there starts empty, as an appended
    // one does.
    const bool Tagged = HasSlot && Id3v1::HoldsTag(Old);
    const bool InPlace = Tagged || (HasSlot && Size - Id3v1::kTagSize >= Id3v2EndOf(File) &&
                                    IsBlankedSlot(QByteArrayView(Old, Id3v1::kTagSize)));
    QByteArray New = Tagged ? QByteArray(Old, Id3v1::kTagSize) : Id3v1::EmptySlot();
    Plan.Result = TWriteResult::Written;
    if (!Edit(HasSlot ? Old : nullptr, New.data())) {
        Plan.NothingToDo = true;
        return Plan;
    }
    TChange& C = Plan.Change;
    C.Kind = TChangeKind::Write;
    C.Path = Fs::EncodeName(Path);
    C.File = File.StatAtOpen();
    if (InPlace) {
        C.At = Size - Id3v1::kTagSize;
        C.Old = QByteArray(Old, Id3v1::kTagSize);
        C.NewSize = Size;
    } else {
        C.At = Size;
        C.NewSize = Size + Id3v1::kTagSize;
    }
    C.New = std::move(New);
    return Plan;
}

}  // namespace TagStoreImpl
