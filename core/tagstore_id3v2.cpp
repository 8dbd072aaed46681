// The tag store's ID3v2 work: the ID3v2 side of every slot write, the sync
// from the ID3v1 tag into the ID3v2 tag, and the ID3v1 tag filled from the
// ID3v2 tag.

#include "tagstore.h"

#include "id3v1tag.h"
#include "tagstore_p.h"

#include <optional>

using namespace TagStoreImpl;
using Id3v1::ApplyFields;
using Id3v1::HoldsTag;
using Id3v1::kTagSize;
using Id3v1::ParseSlot;

namespace TagStoreImpl {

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
                const TFieldMask& Fields, const TId3v2Options& Options, const TGenreTable& Genres,
                const TTagStore::TId3v2Notice& Notice) {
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
    } else if (Head.Outcome == Id3v2::TPlanOutcome::Unreadable && Notice) {
        Notice(Path, Head.Problem);
    }
}

qint64 Id3v2EndOf(Fs::TExclusiveFile& File) {
    char Head[Id3v2::kHeaderSize];
    const qint64 Got = File.ReadAt(0, Head, Id3v2::kHeaderSize);
    return Id3v2::TagSize(QByteArrayView(Head, qMax<qint64>(Got, 0)));
}

TSongInfo FromId3v2(Fs::TExclusiveFile& File, const TGenreTable& Genres) {
    TSongInfo Song;
    const TId3v2Info Info = Id3v2::ReadInfo(File, Genres);
    if (Info.Present()) {
        // Cut to the fields' widths; a text Windows-1251 cannot hold stays empty.
        Id3v2::SlotFromInfo(Info, true, Song);
    }
    return Song;
}

}  // namespace TagStoreImpl

namespace {

// The change of a sync through the open file: Result says what the sync
// comes to (Written: Change is to be made); Problem, why an ID3v2 tag that
// cannot be read was left alone.
TId3v2SyncResult PlanSync(Fs::TExclusiveFile& File, const QString& Path, bool Create,
                          quint8 Version, const TGenreTable& Genres, TChange& Change,
                          QString& Problem) {
    TSongInfo Song;
    char Slot[kTagSize];
    if (!ReadTagSlot(File, Genres, Slot, Song)) {
        return TId3v2SyncResult::NoSource;
    }
    Id3v2::TSlotWrite Write;
    Write.After = Song;
    Write.Fields.fill(true);
    Write.Sync = true;
    TId3v2Options Options;
    Options.Mode = Create ? TId3v2Mode::Always : TId3v2Mode::Update;
    Options.NewVersion = Version;
    const Id3v2::THeadPlan Head = Id3v2::PlanFromSlot(File, Write, Options, Genres);
    switch (Head.Outcome) {
        case Id3v2::TPlanOutcome::Unchanged:
            return TId3v2SyncResult::Unchanged;
        case Id3v2::TPlanOutcome::NoTag:
            return TId3v2SyncResult::NoSource;
        case Id3v2::TPlanOutcome::Unreadable:
            Problem = Head.Problem;
            return TId3v2SyncResult::Unreadable;
        case Id3v2::TPlanOutcome::Planned:
            break;
    }
    AddHead(Change, false, File, Path, Head);
    return TId3v2SyncResult::Written;
}

}  // namespace

TId3v2SyncResult TTagStore::SyncId3v2(const QString& FileName, bool Create, quint8 Version,
                                      Fs::TError* Why) {
    if (!HasMp3Extension(FileName)) {
        return TId3v2SyncResult::NotMp3;
    }
    TJournalOperation Operation(Journal, QStringLiteral("sync-v2"), 1);
    TId3v2SyncResult Result = TId3v2SyncResult::CannotOpen;
    WithFileOpenForWrite(
        Holder, Journal, FileName, THandOver::IfLocked, Why,
        [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
            TChange Change;
            QString Problem;
            Result = PlanSync(File, FileName, Create, Version, GenreTable, Change, Problem);
            if (Result == TId3v2SyncResult::Unreadable && Id3v2Notice) {
                Id3v2Notice(FileName, Problem);
            }
            if (Result != TId3v2SyncResult::Written) {
                return TWriteResult::Written;
            }
            const TWriteResult Written = MakePlanned(Journal, File, Change, Failure, OwnMode);
            Result = Written == TWriteResult::Written ? TId3v2SyncResult::Written
                                                      : TId3v2SyncResult::WriteFailed;
            return Written;
        });
    return Result;
}

namespace {

// The start of an ID3v2 command's preparation: Path opened for writing into
// Prepared.File. False, with Result (NotMp3 or CannotOpen) and Why, when the
// file is no MP3 file or cannot be opened.
bool OpenToPrepare(const QString& Path, IPlayerFileHolder& Holder, TPreparedTag& Prepared,
                   TId3v2SyncResult& Result, Fs::TError* Why) {
    Result = TId3v2SyncResult::NotMp3;
    if (!HasMp3Extension(Path)) {
        return false;
    }
    Result = TId3v2SyncResult::CannotOpen;
    bool PlayersFile = false;
    Prepared.File = OpenTagFile(Path, Fs::TExclusiveFile::ReadWrite, &Holder, PlayersFile);
    if (!Prepared.File.IsOpen()) {
        Tell(Why, Prepared.File.LastError());
        return false;
    }
    return true;
}

}  // namespace

TPreparedTag TTagStore::PrepareSyncId3v2(const QString& Path, bool Create, quint8 Version,
                                         TId3v2SyncResult& Result, Fs::TError* Why) const {
    TPreparedTag Prepared;
    if (!OpenToPrepare(Path, Holder, Prepared, Result, Why)) {
        return Prepared;
    }
    Result = PlanSync(Prepared.File, Path, Create, Version, GenreTable, Prepared.Change,
                      Prepared.Id3v2Problem);
    Prepared.State =
        Result == TId3v2SyncResult::Written ? TPreparedTag::Ready : TPreparedTag::NoChange;
    return Prepared;
}

namespace {

// The ID3v1 slot for the file's ID3v2 tag, planned through File: Written
// (Plan holds the change), Unchanged, or why not (WriteFailed: the slot could
// not be read, Plan.Result tells how).
TId3v2SyncResult PlanSlotFromId3v2(const TTagStore& Store, const TGenreTable& GenreTable,
                                   Fs::TExclusiveFile& File, const QString& Path, bool Cut,
                                   TId3v2Field* Field, TSlotPlan& Plan) {
    const TId3v2Info Info = Id3v2::ReadInfo(File, GenreTable);
    if (Info.State != TId3v2State::Present) {
        return Info.State == TId3v2State::Unreadable ? TId3v2SyncResult::Unreadable
                                                     : TId3v2SyncResult::NoSource;
    }
    TSongInfo Song;
    switch (Id3v2::SlotFromInfo(Info, Cut, Song, Field)) {
        case Id3v2::TSlotFromInfo::Unencodable:
            return TId3v2SyncResult::Unencodable;
        case Id3v2::TSlotFromInfo::TooLong:
            return TId3v2SyncResult::TooLong;
        case Id3v2::TSlotFromInfo::Ok:
            break;
    }
    // A tag that already says the same is left as it is.
    Plan = PlanSlot(File, Path, [&](const char* Old, char* New) {
        if (HoldsTag(Old)) {
            TSongInfo Current;
            ParseSlot(Old, GenreTable, Current);
            if (Store.RenderTag(Current) == Store.RenderTag(Song)) {
                return false;
            }
        }
        ApplyFields(New, Song, TFieldMask::All(), GenreTable);
        return true;
    });
    if (Plan.Result != TWriteResult::Written) {
        return TId3v2SyncResult::WriteFailed;
    }
    return Plan.NothingToDo ? TId3v2SyncResult::Unchanged : TId3v2SyncResult::Written;
}

}  // namespace

TId3v2SyncResult TTagStore::WriteSlotFromId3v2(const QString& FileName, bool Cut,
                                               TId3v2Field* Field, Fs::TError* Why) {
    if (!HasMp3Extension(FileName)) {
        return TId3v2SyncResult::NotMp3;
    }
    TJournalOperation Operation(Journal, QStringLiteral("v1-from-v2"), 1);
    TId3v2SyncResult Result = TId3v2SyncResult::CannotOpen;
    WithFileOpenForWrite(
        Holder, Journal, FileName, THandOver::IfLocked, Why,
        [&](Fs::TExclusiveFile& File, Fs::TError& Failure, quint32 OwnMode) {
            TSlotPlan Plan;
            Result = PlanSlotFromId3v2(*this, GenreTable, File, FileName, Cut, Field, Plan);
            if (Result != TId3v2SyncResult::Written && Result != TId3v2SyncResult::WriteFailed) {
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

TPreparedTag TTagStore::PrepareSlotFromId3v2(const QString& Path, bool Cut, TId3v2Field* Field,
                                             TId3v2SyncResult& Result, Fs::TError* Why) const {
    TPreparedTag Prepared;
    if (!OpenToPrepare(Path, Holder, Prepared, Result, Why)) {
        return Prepared;
    }
    TSlotPlan Plan;
    Result = PlanSlotFromId3v2(*this, GenreTable, Prepared.File, Path, Cut, Field, Plan);
    if (Result == TId3v2SyncResult::WriteFailed) {
        // Unreadable now: the caller's single-file write reports it.
        Tell(Why, Prepared.File.LastError());
        Prepared.File.Close();
        Result = TId3v2SyncResult::CannotOpen;
        return Prepared;
    }
    Prepared.State =
        Result == TId3v2SyncResult::Written ? TPreparedTag::Ready : TPreparedTag::NoChange;
    Prepared.Change = std::move(Plan.Change);
    return Prepared;
}
