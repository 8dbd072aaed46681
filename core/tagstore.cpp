#include "tagstore.h"

#include "changejournal.h"
#include "cp1251.h"
#include "filesystem.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

constexpr qint64 kTagSize = 128;

// Offsets within the 128-byte slot.
constexpr int kTitleAt = 3;
constexpr int kArtistAt = 33;
constexpr int kAlbumAt = 63;
constexpr int kYearAt = 93;
constexpr int kCommentAt = 97;
constexpr int kTrackAt = 125;
constexpr int kGenreAt = 127;
constexpr unsigned char kNoGenre = 255;

template <int Width>
void ParseField(const char* Slot, int At, TTagText<Width>& Field) {
    // The bytes as they are, NULs and what follows them included.
    Field.setText(QByteArrayView(Slot + At, Width));
}

template <int Width>
void RenderField(char* Slot, int At, const TTagText<Width>& Field) {
    std::memcpy(Slot + At, Field.Bytes.data(), size_t(Width));
}

void SetStatusText(TSongInfo& Song, const char* Utf8Text) {
    Song.Comment.setText(Cp1251::EncodeLossy(QString::fromUtf8(Utf8Text)));
}

// The fields of a tag slot into a record (the mirror of ApplyFields).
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

double SizeInMB(qint64 Size) {
    return Size > 0 ? double(Size) / 1048576.0 : 0.0;
}

// The 128 bytes of Slot (null: none) hold a tag: they start with "TAG".
bool HoldsTag(const char* Slot) {
    return Slot && std::memcmp(Slot, "TAG", 3) == 0;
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

// The chosen fields of a record into a slot; the other bytes stay.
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

// A slot for a file that gets its first tag: empty texts, no track, no genre.
QByteArray EmptySlot() {
    QByteArray Slot(kTagSize, '\0');
    Slot[kGenreAt] = char(kNoGenre);
    return Slot;
}

// A tag write worked out for an open file.
struct TSlotPlan {
    TWriteResult Result = TWriteResult::WriteFailed;  // Written: Change holds the write
    bool NothingToDo = false;                         // the edit found nothing to change
    TChange Change;
};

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

void Tell(Fs::TError* Why, const Fs::TError& Error) {
    if (Why) {
        *Why = Error;
    }
}

// How long a lock that is busy for a moment is waited for before the file
// counts as in use (see Fs::TExclusiveFile::Open).
constexpr int kBusyWaitMs = 100;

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

// The extension, from the last dot of the file's name, is ".mp3" in any case.
// (A path ending in ".mp3" has that last dot in its name: "mp3" holds neither
// a dot nor a "/".)
bool HasMp3Extension(const QString& FileName) {
    return FileName.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
}

}  // namespace

void EncodeTrack(quint16 Track, char* Out2) {
    if (Track > 999) {
        Track = 0;  // reads back as no track number
    }
    Out2[0] = char(Track / 256);
    Out2[1] = char(Track % 256);
}

quint16 DecodeTrack(unsigned char B125, unsigned char B126) {
    const quint16 Track = quint16(B125 * 256 + B126);
    return Track > 999 ? 0 : Track;
}

bool IsBlankedSlot(QByteArrayView Slot) {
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
            if (AfterNul ? B != 0 : (B >= 1 && B <= 31)) {
                return false;
            }
            AfterNul = AfterNul || B == 0;
        }
    }
    return true;
}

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
    // Everything the read needs comes through this one open (a reader of the
    // file's first bytes belongs here too).
    char Slot[kTagSize];
    if (ReadTagSlot(File, GenreTable, Slot, Song) && Facts) {
        Facts->GenreNumber = static_cast<quint8>(Slot[kGenreAt]);
    }
    if (Id3v2) {
        *Id3v2 = Id3v2::ReadInfo(File, GenreTable);
    }
}

namespace {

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
    char Old[kTagSize];
    const bool HasSlot = Size >= kTagSize;
    if (HasSlot && File.ReadAt(Size - kTagSize, Old, kTagSize) != kTagSize) {
        return Plan;
    }
    const bool InPlace = HasSlot && (HoldsTag(Old) || IsBlankedSlot(QByteArrayView(Old, kTagSize)));
    QByteArray New = InPlace ? QByteArray(Old, kTagSize) : EmptySlot();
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
        C.At = Size - kTagSize;
        C.Old = QByteArray(Old, kTagSize);
        C.NewSize = Size;
    } else {
        C.At = Size;
        C.NewSize = Size + kTagSize;
    }
    C.New = std::move(New);
    return Plan;
}

// Makes Change also give the file the new start Head (an ID3v2 tag): in
// place beside the slot when it keeps its length, otherwise as a
// replacement of the file (changejournal.h). Without a slot change
// (HasSlot false) the change is made anew and gives only the start.
void AddHead(TChange& C, bool HasSlot, const Fs::TExclusiveFile& File, const QString& Path,
             const Id3v2::THeadPlan& Head) {
    if (!HasSlot) {
        C = TChange{};
        C.Path = Fs::EncodeName(Path);
        C.File = File.StatAtOpen();
        C.At = File.SizeAtOpen();  // no slot bytes: an empty region at the end
        C.NewSize = C.At;
    }
    C.StartOld = Head.Old;
    C.StartNew = Head.New;
    if (Head.Old.size() != Head.New.size()) {
        C.Kind = TChangeKind::Replace;
        C.NewSize += Head.New.size() - Head.Old.size();
        NameReplacement(C);
    }
}

// The ID3v2 side of a slot change that Plan holds (the fields Fields of the
// ID3v1 tag written): the ID3v2 tag brought in line, as Options say.
void FollowSlot(Fs::TExclusiveFile& File, const QString& Path, TSlotPlan& Plan,
                const TFieldMask& Fields, const TId3v2Options& Options, const TGenreTable& Genres) {
    if (Plan.Result != TWriteResult::Written || Plan.NothingToDo ||
        Options.Mode == TId3v2Mode::Never) {
        return;
    }
    const TChange& C = Plan.Change;
    // The ID3v2 tag learns which fields changed: a blanked slot counts as no
    // tag before.
    std::optional<TSongInfo> Before;
    if (C.Old.startsWith("TAG")) {
        Before.emplace();
        ParseSlot(C.Old.constData(), Genres, *Before);
    }
    Id3v2::TSlotWrite Write;
    Write.Before = Before ? &*Before : nullptr;
    ParseSlot(C.New.constData(), Genres, Write.After);
    Write.Fields = {Fields.Title,   Fields.Artist, Fields.Album, Fields.Year,
                    Fields.Comment, Fields.Track,  Fields.Genre};
    const Id3v2::THeadPlan Head = Id3v2::PlanFromSlot(File, Write, Options, Genres);
    if (Head.Outcome == Id3v2::TPlanOutcome::Planned) {
        AddHead(Plan.Change, true, File, Path, Head);
    }
}

// The edits of the three writers.
auto FieldsEdit(const TSongInfo& Song, const TFieldMask& Fields, const TGenreTable& Genres) {
    return [&Song, &Fields, &Genres](const char*, char* New) {
        ApplyFields(New, Song, Fields, Genres);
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

// A planned write made through the open file, with the journal told (see
// changejournal.h); Failure receives the cause when it fails. OwnMode, when
// not 0, is the file's permission before a read-only lift: a replacement
// file gets it from the start, so that no moment (a kill before the lift is
// undone) leaves the new file writable.
TWriteResult MakePlanned(IChangeJournal* Journal, Fs::TExclusiveFile& File, const TChange& Change,
                         Fs::TError& Failure, quint32 OwnMode = 0) {
    if (OwnMode != 0 && Change.Kind == TChangeKind::Replace) {
        TChange Own = Change;
        Own.File.Mode = OwnMode;
        return MakePlanned(Journal, File, Own, Failure);
    }
    return MakeJournaled(Journal, File, Change, &Failure) ? TWriteResult::Written
                                                          : TWriteResult::WriteFailed;
}

}  // namespace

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
    TJournalOperation Operation(Journal, QStringLiteral("trim"));
    Fs::TError Failure;
    if (MakePlanned(Journal, Prepared.File, Prepared.Change, Failure) == TWriteResult::Written) {
        return TRewriteResult::Written;
    }
    Tell(Why, Failure);
    return TRewriteResult::WriteFailed;
}

template <typename TEdit>
TPreparedTag TTagStore::Prepare(const QString& Path, TEdit Edit, const TFieldMask* Follow,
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
    TSlotPlan Plan = PlanSlot(Prepared.File, Path, Edit);
    if (Follow) {
        FollowSlot(Prepared.File, Path, Plan, *Follow, Id3v2, GenreTable);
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
    TPreparedTag Prepared = Prepare(Path, TrimEdit(Read, GenreTable), &All, Why);
    if (Prepared.State != TPreparedTag::NotOpened) {
        Read.SizeMB = SizeInMB(Prepared.File.SizeAtOpen());
        Song = Read;
    }
    return Prepared;
}

TPreparedTag TTagStore::PrepareFields(const QString& Path, TSongInfo Song, const TFieldMask& Fields,
                                      Fs::TError* Why) const {
    TrimSongInfo(Song);
    return Prepare(Path, FieldsEdit(Song, Fields, GenreTable), &Fields, Why);
}

TPreparedTag TTagStore::PrepareRemove(const QString& Path, Fs::TError* Why) const {
    return Prepare(Path, RemoveEdit(), nullptr, Why);
}

QByteArray TTagStore::RenderTag(const TSongInfo& Song) const {
    QByteArray Slot = EmptySlot();
    ApplyFields(Slot.data(), Song, TFieldMask::All(), GenreTable);
    return Slot;
}

TWriteResult TTagStore::WriteSlot(const QString& Path, const TSongInfo& Song,
                                  const TFieldMask& Fields, THandOver HandOver, Fs::TError* Why) {
    return WithFileOpenForWrite(
        Holder, Journal, Path, HandOver, Why,
        [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
            TSlotPlan Plan = PlanSlot(File, Path, FieldsEdit(Song, Fields, GenreTable));
            FollowSlot(File, Path, Plan, Fields, Id3v2, GenreTable);
            if (Plan.Result != TWriteResult::Written) {
                return Plan.Result;
            }
            return MakePlanned(Journal, File, Plan.Change, Failure, OwnMode);
        });
}

bool TTagStore::WriteSongInfo(const QString& FileName, TSongInfo Song, Fs::TError* Why) {
    TJournalOperation Operation(Journal, QStringLiteral("update"));
    TrimSongInfo(Song);
    const THandOver HandOver =
        Song.Status == ssHeldByPlayer ? THandOver::Release : THandOver::IfLocked;
    return WriteSlot(FileName, Song, TFieldMask::All(), HandOver, Why) == TWriteResult::Written;
}

TWriteResult TTagStore::WriteSongFields(const QString& Path, TSongInfo Song,
                                        const TFieldMask& Fields, Fs::TError* Why) {
    TJournalOperation Operation(Journal, QStringLiteral("fill"));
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
                           Why);
    if (HeldByPlayer) {
        Holder.PlayFile(Position, Path);
    }
    return Result;
}

bool TTagStore::RemoveTag(const QString& FileName, Fs::TError* Why) {
    TJournalOperation Operation(Journal, QStringLiteral("remove"));
    // The player's lock, if it holds the file, tells the writer to take it over.
    const TWriteResult Result =
        WithFileOpenForWrite(Holder, Journal, FileName, THandOver::IfLocked, Why,
                             [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
                                 const TSlotPlan Plan = PlanSlot(File, FileName, RemoveEdit());
                                 if (Plan.Result != TWriteResult::Written || Plan.NothingToDo) {
                                     return Plan.Result;
                                 }
                                 return MakePlanned(Journal, File, Plan.Change, Failure, OwnMode);
                             });
    return Result == TWriteResult::Written;
}

TId3v2SyncResult TTagStore::SyncId3v2(const QString& FileName, bool Create, quint8 Version,
                                      Fs::TError* Why) {
    if (!HasMp3Extension(FileName)) {
        return TId3v2SyncResult::NotMp3;
    }
    TJournalOperation Operation(Journal, QStringLiteral("sync-v2"));
    TId3v2SyncResult Result = TId3v2SyncResult::CannotOpen;
    WithFileOpenForWrite(
        Holder, Journal, FileName, THandOver::IfLocked, Why,
        [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
            TSongInfo Song;
            char Slot[kTagSize];
            if (!ReadTagSlot(File, GenreTable, Slot, Song)) {
                Result = TId3v2SyncResult::NoSource;
                return TWriteResult::Written;
            }
            Id3v2::TSlotWrite Write;
            Write.After = Song;
            Write.Fields.fill(true);
            Write.Sync = true;
            TId3v2Options Options;
            Options.Mode = Create ? TId3v2Mode::Always : TId3v2Mode::Update;
            Options.NewVersion = Version;
            const Id3v2::THeadPlan Head = Id3v2::PlanFromSlot(File, Write, Options, GenreTable);
            switch (Head.Outcome) {
                case Id3v2::TPlanOutcome::Unchanged:
                    Result = TId3v2SyncResult::Unchanged;
                    return TWriteResult::Written;
                case Id3v2::TPlanOutcome::NoTag:
                    Result = TId3v2SyncResult::NoSource;
                    return TWriteResult::Written;
                case Id3v2::TPlanOutcome::Unreadable:
                    Result = TId3v2SyncResult::Unreadable;
                    return TWriteResult::Written;
                case Id3v2::TPlanOutcome::Planned:
                    break;
            }
            TChange Change;
            AddHead(Change, false, File, FileName, Head);
            const TWriteResult Written = MakePlanned(Journal, File, Change, Failure, OwnMode);
            Result = Written == TWriteResult::Written ? TId3v2SyncResult::Written
                                                      : TId3v2SyncResult::WriteFailed;
            return Written;
        });
    return Result;
}

TId3v2SyncResult TTagStore::WriteSlotFromId3v2(const QString& FileName, bool Cut,
                                               TId3v2Field* Field, Fs::TError* Why) {
    if (!HasMp3Extension(FileName)) {
        return TId3v2SyncResult::NotMp3;
    }
    TJournalOperation Operation(Journal, QStringLiteral("v1-from-v2"));
    TId3v2SyncResult Result = TId3v2SyncResult::CannotOpen;
    WithFileOpenForWrite(
        Holder, Journal, FileName, THandOver::IfLocked, Why,
        [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
            const TId3v2Info Info = Id3v2::ReadInfo(File, GenreTable);
            if (Info.State != TId3v2State::Present) {
                Result = Info.State == TId3v2State::Unreadable ? TId3v2SyncResult::Unreadable
                                                               : TId3v2SyncResult::NoSource;
                return TWriteResult::Written;
            }
            TSongInfo Song;
            switch (Id3v2::SlotFromInfo(Info, Cut, Song, Field)) {
                case Id3v2::TSlotFromInfo::Unencodable:
                    Result = TId3v2SyncResult::Unencodable;
                    return TWriteResult::Written;
                case Id3v2::TSlotFromInfo::TooLong:
                    Result = TId3v2SyncResult::TooLong;
                    return TWriteResult::Written;
                case Id3v2::TSlotFromInfo::Ok:
                    break;
            }
            // A tag that already says the same is left as it is.
            const TSlotPlan Plan = PlanSlot(File, FileName, [&](const char* Old, char* New) {
                if (HoldsTag(Old)) {
                    TSongInfo Current;
                    ParseSlot(Old, GenreTable, Current);
                    if (RenderTag(Current) == RenderTag(Song)) {
                        return false;
                    }
                }
                ApplyFields(New, Song, TFieldMask::All(), GenreTable);
                return true;
            });
            if (Plan.Result == TWriteResult::Written && Plan.NothingToDo) {
                Result = TId3v2SyncResult::Unchanged;
                return TWriteResult::Written;
            }
            const TWriteResult Written =
                Plan.Result == TWriteResult::Written
                    ? MakePlanned(Journal, File, Plan.Change, Failure, OwnMode)
                    : Plan.Result;
            Result = Written == TWriteResult::Written ? TId3v2SyncResult::Written
                                                      : TId3v2SyncResult::WriteFailed;
            return Written;
        });
    return Result;
}
