#pragma once
// The tag store: TTagStore reads and writes the ID3v1 tag of a file (the codec itself is
// id3v1tag.h) with the ID3v2 tag beside it (id3v2/id3v2file.h): it opens and
// locks the file, takes it over from the player, plans each change in the
// journal of changes and makes it, and prepares the writes of a batch. The
// decisions behind its behaviour stand at the top of tagstore.cpp.

#include "changejournal.h"
#include "fserror.h"
#include "genres.h"
#include "id3v1tag.h"
#include "id3v2file.h"
#include "playerholder.h"
#include "songinfo.h"
#include "textfix.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

enum class TWriteResult {
    Written,
    NotMp3,       // refused by extension (the field-mask writer checks this)
    CannotOpen,   // the file could not be opened for reading and writing
    WriteFailed,  // the file was opened but the bytes could not be written (nothing lost)
};

// How a writer deals with the player: Release takes the file over first (the
// record says the player holds it); IfLocked takes it over only when the
// player's lock refuses the open; None leaves the player alone (the caller
// has taken the file over already).
enum class THandOver { None, Release, IfLocked };

// The outcome of TTagStore::RewriteTrimmed.
enum class TRewriteResult {
    NotOpened,    // not an MP3 name, or not openable for reading and writing: nothing done
    NoTag,        // opened; no tag, nothing written
    Written,      // the tag was read and written back trimmed
    WriteFailed,  // read, but the write failed (the old bytes were put back)
};

// A tag write prepared for a batch (TChangeQueue): the file open and locked
// for writing, its slot read, and the change worked out, not yet made.
struct TPreparedTag {
    enum TState {
        NotOpened,  // not an MP3 name, or not openable for writing now: the
                    // caller's single-file write deals with it (player, read-only ...)
        NoChange,   // opened; nothing to write (no tag to trim or to remove)
        Ready,      // Change is to be made through File
    };
    TState State = NotOpened;
    Fs::TExclusiveFile File;
    TChange Change;
    // Not empty when the change leaves the file's ID3v2 tag as it is because
    // the tag cannot be read whole: why (English). A prepared write tells
    // this here, not through the store's ID3v2 notice, so that it can be
    // prepared on another thread.
    QString Id3v2Problem;
};

// What a read saw of a file besides the record: its exact size (the record
// keeps megabytes) and the genre number as the tag stores it (the record keeps
// the genre's name).
struct TReadFacts {
    qint64 Size = -1;                   // bytes; -1 when the file was not opened
    std::optional<quint8> GenreNumber;  // for a file whose tag was read
    std::optional<Fs::TStat> File;      // the file the read opened, as it saw it
};

// The outcome of TTagStore::SyncId3v2 and TTagStore::WriteSlotFromId3v2.
enum class TId3v2SyncResult {
    NotMp3,       // not an MP3 name: nothing done
    CannotOpen,   // not openable for reading and writing
    NoSource,     // no ID3v1 tag to write from (sync), no ID3v2 tag to fill from
    Unreadable,   // the ID3v2 tag cannot be parsed: left alone
    TooLong,      // WriteSlotFromId3v2 without Cut: a text longer than its field
    Unencodable,  // WriteSlotFromId3v2: a character Windows-1251 lacks
    Unchanged,    // already in agreement: nothing written
    Written,
    WriteFailed,  // nothing changed
};

// The outcome of TTagStore::WriteTextFixes.
enum class TTextFixResult {
    NotMp3,      // not an MP3 name: nothing done
    CannotOpen,  // not openable for reading and writing
    Stale,       // a field no longer holds the text the fix was made for: nothing written
    Unreadable,  // the ID3v2 tag a fix is for cannot be parsed: nothing written
    Unchanged,   // no fix to make
    Written,
    WriteFailed,  // nothing changed
};

// Status texts stored in Comment (Windows-1251 bytes of these texts).
inline constexpr const char* kTextNotMp3 = "Файл не музыкальный";
inline constexpr const char* kTextNoAccess = "Файл недоступен";
inline constexpr const char* kTextNotFound = "Файл не существует";

class TTagStore {
  public:
    TTagStore(const TGenreTable& Genres, IPlayerFileHolder& Player);

    // Fills Song completely; never fails, and never waits longer than a busy
    // lock's brief wait (see tagstore.cpp). For ssNoAccess, ssNotFound and
    // ssHeldByPlayer, Why receives what the open met; Facts, what the read
    // saw besides the record.
    void ReadSongInfo(const QString& FileName, TSongInfo& Song, Fs::TError* Why = nullptr,
                      TReadFacts* Facts = nullptr) const;
    TSongInfo ReadSongInfo(const QString& FileName) const;
    // The same, and the file's ID3v2 tag (State Unknown where the file could
    // not be read: the player's, another holder's ...).
    void ReadSongInfo(const QString& FileName, TSongInfo& Song, TId3v2Info& Id3v2,
                      Fs::TError* Why = nullptr, TReadFacts* Facts = nullptr) const;

    // Writes Song (a copy, trimmed) as the tag; true when it was written. A
    // new tag takes its empty fields from the ID3v2 tag (as far as
    // Windows-1251 holds them).
    [[nodiscard]] bool WriteSongInfo(const QString& FileName, TSongInfo Song,
                                     Fs::TError* Why = nullptr);
    // Blanks the marker of the tag (cuts the slot off when an APEv2 or Lyrics3
    // tag stands before it); true when the file could be opened for writing
    // (and for a file without a tag, which is left unchanged).
    [[nodiscard]] bool RemoveTag(const QString& FileName, Fs::TError* Why = nullptr);
    // The field-mask writer of the batch fill: writes the marker and the chosen
    // fields; the other bytes of the slot stay as they are on disk. A new tag
    // takes the fields not chosen from the ID3v2 tag.
    [[nodiscard]] TWriteResult WriteSongFields(const QString& Path, TSongInfo Song,
                                               const TFieldMask& Fields, Fs::TError* Why = nullptr);

    // Reads the tag of an MP3 file and writes it back trimmed, under one open
    // for reading and writing; Song receives the record as read (what
    // ReadSongInfo would give). A file it cannot open so (the player's,
    // another holder's, read-only, missing ...) is left untouched with
    // NotOpened: the caller then reads and writes separately, which also
    // tells a file that can only be read from one that cannot be read at all.
    [[nodiscard]] TRewriteResult RewriteTrimmed(const QString& FileName, TSongInfo& Song,
                                                Fs::TError* Why = nullptr);

    // The writers of a batch: the first half of WriteSongFields, RewriteTrimmed
    // and RemoveTag, for a TChangeQueue to finish. PrepareTrim fills Song as
    // RewriteTrimmed does. For NotOpened, Why receives what the open met (left
    // alone for a name without the MP3 extension, which is not opened).
    [[nodiscard]] TPreparedTag PrepareFields(const QString& Path, TSongInfo Song,
                                             const TFieldMask& Fields,
                                             Fs::TError* Why = nullptr) const;
    [[nodiscard]] TPreparedTag PrepareTrim(const QString& Path, TSongInfo& Song,
                                           Fs::TError* Why = nullptr) const;
    [[nodiscard]] TPreparedTag PrepareRemove(const QString& Path, Fs::TError* Why = nullptr) const;

    // The ID3v2 side of every writer above except RemoveTag and PrepareRemove,
    // which leave an ID3v2 tag alone (see id3v2file.h): the ID3v2 tag and the
    // ID3v1 slot are one change of the file, made or failed together.
    void SetId3v2Options(const TId3v2Options& Options) { Id3v2 = Options; }
    const TId3v2Options& Id3v2Options() const { return Id3v2; }

    // Told of every file whose ID3v2 tag a writer left as it is because the
    // tag cannot be read whole (Cause in English: "bytes that are not a frame
    // at byte 130"); the ID3v1 write went on all the same.
    using TId3v2Notice = std::function<void(const QString& Path, const QString& Cause)>;
    void SetId3v2Notice(TId3v2Notice Notice) { Id3v2Notice = std::move(Notice); }

    // Writes every field of the ID3v1 tag into the ID3v2 tag where they differ,
    // creating the tag when Create (Version: 3 or 4), and repairs Latin-1
    // frames that hold Windows-1251 Cyrillic. The ID3v1 tag is not touched.
    [[nodiscard]] TId3v2SyncResult SyncId3v2(const QString& FileName, bool Create, quint8 Version,
                                             Fs::TError* Why = nullptr);
    // The first half of SyncId3v2, for a TChangeQueue to finish (as
    // PrepareFields): Result tells what SyncId3v2 would say (Written for
    // Ready; Unreadable with Id3v2Problem telling why; CannotOpen and NotMp3
    // for NotOpened, which the caller's SyncId3v2 deals with).
    [[nodiscard]] TPreparedTag PrepareSyncId3v2(const QString& Path, bool Create, quint8 Version,
                                                TId3v2SyncResult& Result,
                                                Fs::TError* Why = nullptr) const;
    // Fills the ID3v1 tag (every field; a new one when there is none) from the
    // ID3v2 tag. A text Windows-1251 cannot hold refuses the file (Field names
    // it); a text longer than its field refuses it too, unless Cut. The ID3v2
    // tag is not touched.
    [[nodiscard]] TId3v2SyncResult WriteSlotFromId3v2(const QString& FileName, bool Cut,
                                                      TId3v2Field* Field = nullptr,
                                                      Fs::TError* Why = nullptr);
    // The first half of WriteSlotFromId3v2, for a TChangeQueue to finish (as
    // PrepareSyncId3v2): Written for Ready; NoSource, Unreadable, Unencodable,
    // TooLong (Field names the field) and Unchanged for NoChange; CannotOpen
    // and NotMp3 for NotOpened, which the caller's WriteSlotFromId3v2 deals with.
    [[nodiscard]] TPreparedTag PrepareSlotFromId3v2(const QString& Path, bool Cut,
                                                    TId3v2Field* Field, TId3v2SyncResult& Result,
                                                    Fs::TError* Why = nullptr) const;

    // Writes repaired texts (textfix.h) into the file, as one change of the
    // file: an ID3v1 field as Windows-1251; a text that Windows-1251 cannot
    // hold stays as it is in the ID3v1 tag and goes into the ID3v2 tag only
    // (created, in the version NewVersion, where the file has none); an
    // ID3v2 field as Unicode. Each fix is checked against the file first: a
    // field that no longer shows the fix's old text refuses the whole file
    // (Stale), so a repair never writes over a change made since.
    // Unencodable, when given, receives the fields moved to ID3v2 that way.
    [[nodiscard]] TTextFixResult WriteTextFixes(const QString& FileName,
                                                const QList<TextFix::TProposal>& Fixes,
                                                quint8 NewVersion, Fs::TError* Why = nullptr,
                                                QList<int>* Unencodable = nullptr);

    // The journal every write is planned in (none: nothing is recorded). A
    // write made outside an operation is an operation of its own.
    void SetJournal(IChangeJournal* J) { Journal = J; }
    IChangeJournal* ChangeJournal() const { return Journal; }

    const TGenreTable& Genres() const { return GenreTable; }
    IPlayerFileHolder& Player() const { return Holder; }

    // The 128 bytes of a tag for Song (every field), exactly as written.
    QByteArray RenderTag(const TSongInfo& Song) const;

  private:
    // FillEmpty: a new tag takes the empty fields of Song from the ID3v2 tag.
    [[nodiscard]] TWriteResult WriteSlot(const QString& Path, const TSongInfo& Song,
                                         const TFieldMask& Fields, THandOver HandOver,
                                         bool FillEmpty, Fs::TError* Why);
    // MakeEdit gives the slot edit for the open file.
    template <typename TMakeEdit>
    TPreparedTag Prepare(const QString& Path, TMakeEdit MakeEdit, const TFieldMask* Follow,
                         Fs::TError* Why) const;
    void ReadInto(const QString& FileName, TSongInfo& Song, Fs::TError* Why, TReadFacts* Facts,
                  TId3v2Info* Id3v2) const;

    const TGenreTable& GenreTable;
    IPlayerFileHolder& Holder;
    IChangeJournal* Journal = nullptr;
    TId3v2Options Id3v2;
    TId3v2Notice Id3v2Notice;
};

// The text of an ID3v1 field as the text repair judges it (Field: 0 title,
// 1 artist, 2 album, 4 comment; "" for the others), decoded from
// Windows-1251; a comment beside a track number is its first 28 bytes.
QString TextFixSlotText(const TSongInfo& Song, int Field);
