// The tag store: its decisions where the tag format leaves room. Text is
// written as the trimmed text followed by NULs.
// - A file that never carried a tag gets its 128 bytes appended; audio is never
//   overwritten. A slot is reused when it starts with "TAG", or when it is a
//   slot blanked by RemoveTag: three blanks, and in each text field (title,
//   artist, album, year, and the comment's first 28 bytes) no byte in 1..31 and
//   nothing but NULs after the field's first NUL; the track and genre bytes may
//   hold anything. Audio practically never passes that test (see IsBlankedSlot).
// - An appended slot starts empty: NUL text, no track, genre byte 255, so the
//   field-mask writer leaves unchosen fields of a new tag empty.
// - A file shorter than 128 bytes has no tag; writing one appends it.
// - If appending fails part-way (a full disk), the file is cut back to its
//   original length and the write reports failure. A slot written in place
//   that fails gets its old bytes written back.
// - Errors of reading and writing after a successful open are reported
//   (WriteFailed, or false), never passed off as success.
// - RemoveTag on a file without a tag (or with a blanked slot, or shorter than
//   128 bytes) changes nothing and succeeds.
// - A Track above 999 is written as bytes 0 and 0, so it reads back as no track.
// - After a failed open the lifted read-only permission is restored and a
//   released player plays on; the field-mask writer also hands the file back
//   when it refuses a file that is not an MP3 file.
// - "The player's file" is matched by the same path, or by being the same
//   file (device and inode) under another path; never by a name that differs
//   only in letter case, which on Linux is another file.
// - Every operation can say why it failed (an Fs::TError: no space left, a
//   read-only file system, in use by another program, permission denied ...)
//   through its optional last argument; a success leaves it alone.
// - Every change to a file is planned in the journal of changes first, when
//   the store has one (SetJournal; changejournal.h): the bytes of the slot
//   (and of an ID3v2 tag at the start) before and after, the file's identity
//   and mode; a lifted read-only permission too. A write that changes no byte (a trim of a clean
//   tag) is made but not planned.
// - The writers take the file over from the player when the record says the
//   player holds it, and also when the player's lock is what refuses the
//   open: a file the player took up after the caller's read is written all
//   the same, and RemoveTag and the batch fill need no read first to learn
//   who holds the file.
// - Another holder's lock that is busy for a moment is waited for, up to
//   100 ms, before the file counts as in use (no access for a read, no open
//   for a write): another reader of ours holds a file for microseconds, and
//   a program starting a child process lends the child its open files, and
//   their locks, until the child has started. The player's lock is never
//   waited for: the player keeps its file while it plays.
//
// One open per file. A read opens the file once, read-only, and takes all it
// needs through that open: the size and the last 128 bytes (the genre number
// included, see TReadFacts); in tagstore.cpp that is ReadSongInfo's one call
// of ReadTagSlot, where a read of the file's first bytes would join the same
// open. A write opens the file once, for reading and writing, under its lock,
// reads the old slot through that open (PlanSlot), plans the change in the
// journal and makes it (see changejournal.h for the order).

#include "tagstore.h"

#include "changejournal.h"
#include "cp1251.h"
#include "filesystem.h"
#include "id3v1tag.h"
#include "tagstore_p.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace TagStoreImpl;
using Id3v1::ApplyFields;
using Id3v1::EmptySlot;
using Id3v1::HoldsTag;
using Id3v1::kGenreAt;
using Id3v1::kTagSize;
using Id3v1::ParseSlot;

namespace {

void SetStatusText(TSongInfo& Song, const char* Utf8Text) {
    Song.Comment.setText(Cp1251::EncodeLossy(QString::fromUtf8(Utf8Text)));
}

// A file this small is read whole when its head is read too (ReadInto).
constexpr qint64 kWholeRead = 4096;

double SizeInMB(qint64 Size) {
    return Size > 0 ? double(Size) / 1048576.0 : 0.0;
}

}  // namespace

namespace TagStoreImpl {

// The same file: the same path, or the same device and inode under another
// path. Letter case counts: "Song.mp3" and "song.mp3" are two files.
bool SameFile(const QString& A, const QString& B) {
    if (A.isEmpty() || B.isEmpty()) {
        return false;
    }
    const QString CleanA = QDir::cleanPath(QFileInfo(A).absoluteFilePath());
    const QString CleanB = QDir::cleanPath(QFileInfo(B).absoluteFilePath());
    return CleanA == CleanB || Fs::SameFile(A, B);
}

// Opens Path as the codec does: at once, and when another holder's lock
// refuses the file, once more waiting briefly for the lock; but not when the
// holder may be the player (Player given and its file is Path: PlayersFile
// then), which keeps its file as long as it plays and hands it over instead.
Fs::TExclusiveFile OpenTagFile(const QString& Path, Fs::TExclusiveFile::TMode Mode,
                               const IPlayerFileHolder* Player, bool& PlayersFile) {
    PlayersFile = false;
    Fs::TExclusiveFile File = Fs::TExclusiveFile::Open(Path, Mode);
    if (File.Error() != Fs::TCause::InUse) {
        return File;
    }
    PlayersFile = Player != nullptr && SameFile(Path, Player->PlayerFileName());
    return PlayersFile ? std::move(File) : Fs::TExclusiveFile::Open(Path, Mode, kBusyWaitMs);
}

// The extension, from the last dot of the file's name, is ".mp3" in any case.
// (A path ending in ".mp3" has that last dot in its name: "mp3" holds neither
// a dot nor a "/".)
bool HasMp3Extension(const QString& FileName) {
    return FileName.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
}

// Reads the last 128 bytes of an open MP3 file into Slot and, when they are a
// tag, its fields into Song (ssTagRead); otherwise Song says ssNoTag (a file
// too short for a tag has none). True for a tag.
bool ReadTagSlot(Fs::TExclusiveFile& File, const TGenreTable& Genres, char* Slot, TSongInfo& Song) {
    const qint64 Size = File.SizeAtOpen();
    Song.Status = ssNoTag;
    if (Size < kTagSize || File.ReadAt(Size - kTagSize, Slot, kTagSize) != kTagSize ||
        !HoldsTag(Slot)) {
        return false;
    }
    Song.HasTag = true;
    Song.Status = ssTagRead;
    ParseSlot(Slot, Genres, Song);
    return true;
}

// A planned write made through the open file, with the journal told (see
// changejournal.h); Failure receives the cause when it fails. OwnMode, when
// not 0, is the file's permission before a read-only lift: a replacement
// file gets it from the start, so that no moment (a kill before the lift is
// undone) leaves the new file writable.
TWriteResult MakePlanned(IChangeJournal* Journal, Fs::TExclusiveFile& File, const TChange& Change,
                         Fs::TError& Failure, quint32 OwnMode) {
    if (OwnMode != 0 && Change.Kind == TChangeKind::Replace) {
        TChange Own = Change;
        Own.File.Mode = OwnMode;
        return MakePlanned(Journal, File, Own, Failure);
    }
    return MakeJournaled(Journal, File, Change, &Failure) ? TWriteResult::Written
                                                          : TWriteResult::WriteFailed;
}

void CutWhenTagBefore(Fs::TExclusiveFile& File, TChange& C) {
    if (C.Old.size() != kTagSize || C.NewSize != C.File.Size) {
        return;  // not a remove in place
    }
    const qint64 SlotAt = C.At;
    char Before[32];
    const auto EndsWith = [&](const char* Marker, qint64 Back) {
        const qint64 Length = qint64(std::strlen(Marker));
        return SlotAt >= Back && File.ReadAt(SlotAt - Back, Before, Length) == Length &&
               std::memcmp(Before, Marker, size_t(Length)) == 0;
    };
    // An APEv2 footer is 32 bytes and starts "APETAGEX"; Lyrics3 ends with
    // "LYRICS200" (version 2) or "LYRICSEND" (version 1).
    if (EndsWith("APETAGEX", 32) || EndsWith("LYRICS200", 9) || EndsWith("LYRICSEND", 9)) {
        C.New.clear();
        C.NewSize = SlotAt;
    }
}

}  // namespace TagStoreImpl

namespace {

// The edits of the three writers.
// A new tag (the old slot holds none) takes the fields the writer was not
// given from the ID3v2 tag: not chosen, or, with FillEmpty, empty. Not when
// the ID3v2 tag is never to be written: the ID3v1 tag then stands alone.
auto FieldsEdit(Fs::TExclusiveFile& File, const TSongInfo& Song, const TFieldMask& Fields,
                const TGenreTable& Genres, bool FillEmpty, const TId3v2Options& Options) {
    return [&File, &Song, &Fields, &Genres, FillEmpty, &Options](const char* Old, char* New) {
        if (HoldsTag(Old) || Options.Mode == TId3v2Mode::Never) {
            ApplyFields(New, Song, Fields, Genres);
            return true;
        }
        const TSongInfo V2 = FromId3v2(File, Genres);
        TSongInfo Merged = Song;
        const auto Take = [&](bool Chosen, auto& Field, const auto& From) {
            if (!Chosen || (FillEmpty && Field.isEmpty())) {
                Field = From;
            }
        };
        Take(Fields.Title, Merged.Title, V2.Title);
        Take(Fields.Artist, Merged.Artist, V2.Artist);
        Take(Fields.Album, Merged.Album, V2.Album);
        Take(Fields.Year, Merged.Year, V2.Year);
        Take(Fields.Comment, Merged.Comment, V2.Comment);
        if (!Fields.Track || (FillEmpty && Merged.Track == 0)) {
            Merged.Track = V2.Track;
        }
        if (!Fields.Genre || (FillEmpty && TrimBlanks(Merged.Genre).isEmpty())) {
            Merged.Genre = V2.Genre;
        }
        ApplyFields(New, Merged, TFieldMask::All(), Genres);
        return true;
    };
}

auto RemoveEdit() {
    return [](const char* Old, char* New) {
        if (!HoldsTag(Old)) {
            return false;  // no tag: nothing to remove
        }
        std::memcpy(New, "   ", 3);
        return true;
    };
}

// Reads the tag into Song as ReadSongInfo would; the new slot is the tag trimmed.
auto TrimEdit(TSongInfo& Song, const TGenreTable& Genres) {
    return [&Song, &Genres](const char* Old, char* New) {
        if (!HoldsTag(Old)) {
            return false;
        }
        Song.HasTag = true;
        Song.Status = ssTagRead;
        ParseSlot(Old, Genres, Song);
        TSongInfo Trimmed = Song;
        TrimSongInfo(Trimmed);
        ApplyFields(New, Trimmed, TFieldMask::All(), Genres);
        return true;
    };
}

}  // namespace

TTagStore::TTagStore(const TGenreTable& Genres, IPlayerFileHolder& Player)
    : GenreTable(Genres), Holder(Player) {}

TSongInfo TTagStore::ReadSongInfo(const QString& FileName) const {
    TSongInfo Song;
    ReadSongInfo(FileName, Song);
    return Song;
}

void TTagStore::ReadSongInfo(const QString& FileName, TSongInfo& Song, Fs::TError* Why,
                             TReadFacts* Facts) const {
    ReadInto(FileName, Song, Why, Facts, nullptr);
}

void TTagStore::ReadSongInfo(const QString& FileName, TSongInfo& Song, TId3v2Info& Id3v2,
                             Fs::TError* Why, TReadFacts* Facts) const {
    ReadInto(FileName, Song, Why, Facts, &Id3v2);
}

void TTagStore::ReadInto(const QString& FileName, TSongInfo& Song, Fs::TError* Why,
                         TReadFacts* Facts, TId3v2Info* Id3v2) const {
    Song = TSongInfo{};
    if (Id3v2) {
        *Id3v2 = TId3v2Info{};
    }
    Song.Status = ssNoAccess;
    if (Facts) {
        *Facts = TReadFacts{};
    }

    // The open looks at the path first: nothing there, or a folder, is NotFound.
    bool PlayersFile = false;
    Fs::TExclusiveFile File =
        OpenTagFile(FileName, Fs::TExclusiveFile::ReadOnly, &Holder, PlayersFile);
    if (!File.IsOpen()) {
        Tell(Why, File.LastError());
    }
    if (File.Error() == Fs::TCause::NotFound || File.Error() == Fs::TCause::IsFolder) {
        SetStatusText(Song, kTextNotFound);
        Song.Status = ssNotFound;
        return;
    }
    // The player's lock is shared like a reader's: its file opens, and is
    // still shown as the player's.
    if (File.IsOpen() && Holder.HoldsPlayerFile() && SameFile(FileName, Holder.PlayerFileName())) {
        File.Close();
        PlayersFile = true;
    }
    if (!File.IsOpen()) {
        if (PlayersFile || SameFile(FileName, Holder.PlayerFileName())) {
            Song = Holder.PlayingSong();
            Song.HasTag = true;
            Song.Status = ssHeldByPlayer;
        } else {
            SetStatusText(Song, kTextNoAccess);
            Song.Status = ssNoAccess;
        }
        return;
    }

    Song.SizeMB = SizeInMB(File.SizeAtOpen());
    if (Facts) {
        Facts->Size = File.SizeAtOpen();
        Facts->File = File.StatAtOpen();
    }
    if (!HasMp3Extension(FileName)) {
        SetStatusText(Song, kTextNotMp3);
        Song.Status = ssNotMp3;
        return;
    }
    // Everything the read needs comes through this one open. A file of one
    // page or less whose ID3v2 head is wanted too is read whole, in one read:
    // on a network share each read is a round trip (FUSE asks for the
    // file's attributes again before each), and the page is read whole anyway.
    char Slot[kTagSize];
    char Whole[kWholeRead];
    const qint64 Size = File.SizeAtOpen();
    const bool ReadWhole =
        Id3v2 && Size >= kTagSize && Size <= kWholeRead && File.ReadAt(0, Whole, Size) == Size;
    bool Tagged = false;
    if (ReadWhole) {
        std::memcpy(Slot, Whole + Size - kTagSize, kTagSize);
        Song.Status = ssNoTag;
        if (HoldsTag(Slot)) {
            Song.HasTag = true;
            Song.Status = ssTagRead;
            ParseSlot(Slot, GenreTable, Song);
            Tagged = true;
        }
    } else {
        Tagged = ReadTagSlot(File, GenreTable, Slot, Song);
    }
    if (Tagged && Facts) {
        Facts->GenreNumber = static_cast<quint8>(Slot[kGenreAt]);
    }
    if (Id3v2) {
        *Id3v2 = ReadWhole
                     ? Id3v2::ReadInfo(
                           File, QByteArrayView(Whole, std::min<qint64>(Size, Id3v2::kHeaderSize)),
                           GenreTable)
                     : Id3v2::ReadInfo(File, GenreTable);
    }
}

TRewriteResult TTagStore::RewriteTrimmed(const QString& FileName, TSongInfo& Song,
                                         Fs::TError* Why) {
    TPreparedTag Prepared = PrepareTrim(FileName, Song, Why);
    switch (Prepared.State) {
        case TPreparedTag::NotOpened:
            return TRewriteResult::NotOpened;
        case TPreparedTag::NoChange:
            return TRewriteResult::NoTag;
        case TPreparedTag::Ready:
            break;
    }
    TJournalOperation Operation(Journal, QStringLiteral("trim"), 1);
    Fs::TError Failure;
    if (MakePlanned(Journal, Prepared.File, Prepared.Change, Failure) == TWriteResult::Written) {
        return TRewriteResult::Written;
    }
    Tell(Why, Failure);
    return TRewriteResult::WriteFailed;
}

template <typename TEdit>
TPreparedTag TTagStore::Prepare(const QString& Path, TEdit MakeEdit, const TFieldMask* Follow,
                                Fs::TError* Why) const {
    TPreparedTag Prepared;
    if (!HasMp3Extension(Path)) {
        return Prepared;
    }
    // The player's file is left to the caller's single-file write, which hands it over.
    bool PlayersFile = false;
    Prepared.File = OpenTagFile(Path, Fs::TExclusiveFile::ReadWrite, &Holder, PlayersFile);
    if (!Prepared.File.IsOpen()) {
        Tell(Why, Prepared.File.LastError());
        return Prepared;
    }
    TSlotPlan Plan = PlanSlot(Prepared.File, Path, MakeEdit(Prepared.File));
    if (Follow) {
        FollowSlot(
            Prepared.File, Path, Plan, *Follow, Id3v2, GenreTable,
            [&Prepared](const QString&, const QString& Cause) { Prepared.Id3v2Problem = Cause; });
    } else if (Plan.Result == TWriteResult::Written && !Plan.NothingToDo) {
        CutWhenTagBefore(Prepared.File, Plan.Change);  // the remove
    }
    if (Plan.Result != TWriteResult::Written) {
        Tell(Why, Prepared.File.LastError());
        Prepared.File.Close();  // unreadable now: the caller's own write reports it
        return Prepared;
    }
    Prepared.State = Plan.NothingToDo ? TPreparedTag::NoChange : TPreparedTag::Ready;
    Prepared.Change = std::move(Plan.Change);
    return Prepared;
}

TPreparedTag TTagStore::PrepareTrim(const QString& Path, TSongInfo& Song, Fs::TError* Why) const {
    // What ReadSongInfo would report, read through the same handle.
    TSongInfo Read;
    Read.Status = ssNoTag;
    const TFieldMask All = TFieldMask::All();
    TPreparedTag Prepared = Prepare(
        Path, [&](Fs::TExclusiveFile&) { return TrimEdit(Read, GenreTable); }, &All, Why);
    if (Prepared.State != TPreparedTag::NotOpened) {
        Read.SizeMB = SizeInMB(Prepared.File.SizeAtOpen());
        Song = Read;
    }
    return Prepared;
}

TPreparedTag TTagStore::PrepareFields(const QString& Path, TSongInfo Song, const TFieldMask& Fields,
                                      Fs::TError* Why) const {
    TrimSongInfo(Song);
    return Prepare(
        Path,
        [&](Fs::TExclusiveFile& File) {
            return FieldsEdit(File, Song, Fields, GenreTable, false, Id3v2);
        },
        &Fields, Why);
}

TPreparedTag TTagStore::PrepareRemove(const QString& Path, Fs::TError* Why) const {
    return Prepare(
        Path, [](Fs::TExclusiveFile&) { return RemoveEdit(); }, nullptr, Why);
}

QByteArray TTagStore::RenderTag(const TSongInfo& Song) const {
    QByteArray Slot = EmptySlot();
    ApplyFields(Slot.data(), Song, TFieldMask::All(), GenreTable);
    return Slot;
}

TWriteResult TTagStore::WriteSlot(const QString& Path, const TSongInfo& Song,
                                  const TFieldMask& Fields, THandOver HandOver, bool FillEmpty,
                                  Fs::TError* Why) {
    return WithFileOpenForWrite(
        Holder, Journal, Path, HandOver, Why,
        [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
            TSlotPlan Plan =
                PlanSlot(File, Path, FieldsEdit(File, Song, Fields, GenreTable, FillEmpty, Id3v2));
            FollowSlot(File, Path, Plan, Fields, Id3v2, GenreTable, Id3v2Notice);
            if (Plan.Result != TWriteResult::Written) {
                return Plan.Result;
            }
            return MakePlanned(Journal, File, Plan.Change, Failure, OwnMode);
        });
}

bool TTagStore::WriteSongInfo(const QString& FileName, TSongInfo Song, Fs::TError* Why) {
    TJournalOperation Operation(Journal, QStringLiteral("update"), 1);
    TrimSongInfo(Song);
    const THandOver HandOver =
        Song.Status == ssHeldByPlayer ? THandOver::Release : THandOver::IfLocked;
    return WriteSlot(FileName, Song, TFieldMask::All(), HandOver, true, Why) ==
           TWriteResult::Written;
}

TWriteResult TTagStore::WriteSongFields(const QString& Path, TSongInfo Song,
                                        const TFieldMask& Fields, Fs::TError* Why) {
    TJournalOperation Operation(Journal, QStringLiteral("fill"), 1);
    TrimSongInfo(Song);
    const bool HeldByPlayer = Song.Status == ssHeldByPlayer;
    qint32 Position = 0;
    if (HeldByPlayer) {
        Position = Holder.ReleasePlayerFile();
    }
    // Only a file whose name lacks the extension needs the reader's verdict
    // (it says "not MP3" only for a file it could open); an MP3 name spares the
    // extra open.
    const bool NotMp3 = !HasMp3Extension(Path) && ReadSongInfo(Path).Status == ssNotMp3;
    const TWriteResult Result =
        NotMp3 ? TWriteResult::NotMp3
               : WriteSlot(Path, Song, Fields, HeldByPlayer ? THandOver::None : THandOver::IfLocked,
                           false, Why);
    if (HeldByPlayer) {
        Holder.PlayFile(Position, Path);
    }
    return Result;
}

bool TTagStore::RemoveTag(const QString& FileName, Fs::TError* Why) {
    TJournalOperation Operation(Journal, QStringLiteral("remove"), 1);
    // The player's lock, if it holds the file, tells the writer to take it over.
    const TWriteResult Result =
        WithFileOpenForWrite(Holder, Journal, FileName, THandOver::IfLocked, Why,
                             [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
                                 TSlotPlan Plan = PlanSlot(File, FileName, RemoveEdit());
                                 if (Plan.Result != TWriteResult::Written || Plan.NothingToDo) {
                                     return Plan.Result;
                                 }
                                 CutWhenTagBefore(File, Plan.Change);
                                 return MakePlanned(Journal, File, Plan.Change, Failure, OwnMode);
                             });
    return Result == TWriteResult::Written;
}
