#pragma once
// The ID3v1 tag codec: reading a file's last 128 bytes into a TSongInfo and
// writing a record back.
//
// Tag layout (the last 128 bytes of the file):
//   0 "TAG" (three blanks after RemoveTag) | 3 title 30 | 33 artist 30 |
//   63 album 30 | 93 year 4 | 97 comment 28 (30 on reading) |
//   125 track, 16-bit big-endian | 127 genre number
// Text is written as the trimmed text followed by NULs.
//
// Decisions where the tag format leaves room:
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

#include "changejournal.h"
#include "fserror.h"
#include "genres.h"
#include "id3v2file.h"
#include "playerholder.h"
#include "songinfo.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Which fields a field-mask write puts into the tag (the marker is always written).
struct TFieldMask {
    bool Title = false;
    bool Artist = false;
    bool Album = false;
    bool Year = false;
    bool Comment = false;
    bool Track = false;
    bool Genre = false;
    static TFieldMask All() { return {true, true, true, true, true, true, true}; }
};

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

// Status texts stored in Comment (Windows-1251 bytes of these texts).
inline constexpr const char* kTextNotMp3 = "Файл не музыкальный";
inline constexpr const char* kTextNoAccess = "Файл недоступен";
inline constexpr const char* kTextNotFound = "Файл не существует";

class TTagStore {
  public:
    TTagStore(const TGenreTable& Genres, IPlayerFileHolder& Player);

    // Fills Song completely; never fails, and never waits longer than a busy
    // lock's brief wait (see the top). For ssNoAccess, ssNotFound and
    // ssHeldByPlayer, Why receives what the open met; Facts, what the read
    // saw besides the record.
    void ReadSongInfo(const QString& FileName, TSongInfo& Song, Fs::TError* Why = nullptr,
                      TReadFacts* Facts = nullptr) const;
    TSongInfo ReadSongInfo(const QString& FileName) const;
    // The same, and the file's ID3v2 tag (State Unknown where the file could
    // not be read: the player's, another holder's ...).
    void ReadSongInfo(const QString& FileName, TSongInfo& Song, TId3v2Info& Id3v2,
                      Fs::TError* Why = nullptr, TReadFacts* Facts = nullptr) const;

    // Writes Song (a copy, trimmed) as the tag; true when it was written.
    bool WriteSongInfo(const QString& FileName, TSongInfo Song, Fs::TError* Why = nullptr);
    // Blanks the marker of the tag; true when the file could be opened for writing
    // (and for a file without a tag, which is left unchanged).
    bool RemoveTag(const QString& FileName, Fs::TError* Why = nullptr);
    // The field-mask writer of the batch fill: writes the marker and the chosen
    // fields; the other bytes of the slot stay as they are on disk.
    TWriteResult WriteSongFields(const QString& Path, TSongInfo Song, const TFieldMask& Fields,
                                 Fs::TError* Why = nullptr);

    // Reads the tag of an MP3 file and writes it back trimmed, under one open
    // for reading and writing; Song receives the record as read (what
    // ReadSongInfo would give). A file it cannot open so (the player's,
    // another holder's, read-only, missing ...) is left untouched with
    // NotOpened: the caller then reads and writes separately, which also
    // tells a file that can only be read from one that cannot be read at all.
    TRewriteResult RewriteTrimmed(const QString& FileName, TSongInfo& Song,
                                  Fs::TError* Why = nullptr);

    // The writers of a batch: the first half of WriteSongFields, RewriteTrimmed
    // and RemoveTag, for a TChangeQueue to finish. PrepareTrim fills Song as
    // RewriteTrimmed does. For NotOpened, Why receives what the open met (left
    // alone for a name without the MP3 extension, which is not opened).
    TPreparedTag PrepareFields(const QString& Path, TSongInfo Song, const TFieldMask& Fields,
                               Fs::TError* Why = nullptr) const;
    TPreparedTag PrepareTrim(const QString& Path, TSongInfo& Song, Fs::TError* Why = nullptr) const;
    TPreparedTag PrepareRemove(const QString& Path, Fs::TError* Why = nullptr) const;

    // The ID3v2 side of every writer above except RemoveTag and PrepareRemove,
    // which leave an ID3v2 tag alone (see id3v2file.h): the ID3v2 tag and the
    // ID3v1 slot are one change of the file, made or failed together.
    void SetId3v2Options(const TId3v2Options& Options) { Id3v2 = Options; }
    const TId3v2Options& Id3v2Options() const { return Id3v2; }

    // Writes every field of the ID3v1 tag into the ID3v2 tag where they differ,
    // creating the tag when Create (Version: 3 or 4), and repairs Latin-1
    // frames that hold Windows-1251 Cyrillic. The ID3v1 tag is not touched.
    TId3v2SyncResult SyncId3v2(const QString& FileName, bool Create, quint8 Version,
                               Fs::TError* Why = nullptr);
    // Fills the ID3v1 tag (every field; a new one when there is none) from the
    // ID3v2 tag. A text Windows-1251 cannot hold refuses the file (Field names
    // it); a text longer than its field refuses it too, unless Cut. The ID3v2
    // tag is not touched.
    TId3v2SyncResult WriteSlotFromId3v2(const QString& FileName, bool Cut,
                                        TId3v2Field* Field = nullptr, Fs::TError* Why = nullptr);

    // The journal every write is planned in (none: nothing is recorded). A
    // write made outside an operation is an operation of its own.
    void SetJournal(IChangeJournal* J) { Journal = J; }
    IChangeJournal* ChangeJournal() const { return Journal; }

    const TGenreTable& Genres() const { return GenreTable; }
    IPlayerFileHolder& Player() const { return Holder; }

    // The 128 bytes of a tag for Song (every field), exactly as written.
    QByteArray RenderTag(const TSongInfo& Song) const;

  private:
    TWriteResult WriteSlot(const QString& Path, const TSongInfo& Song, const TFieldMask& Fields,
                           THandOver HandOver, Fs::TError* Why);
    template <typename TEdit>
    TPreparedTag Prepare(const QString& Path, TEdit Edit, const TFieldMask* Follow,
                         Fs::TError* Why) const;
    void ReadInto(const QString& FileName, TSongInfo& Song, Fs::TError* Why, TReadFacts* Facts,
                  TId3v2Info* Id3v2) const;

    const TGenreTable& GenreTable;
    IPlayerFileHolder& Holder;
    IChangeJournal* Journal = nullptr;
    TId3v2Options Id3v2;
};

// True when the 128 bytes look like a tag slot blanked by RemoveTag.
bool IsBlankedSlot(QByteArrayView Slot);

// Encodes a track number into bytes 125 and 126.
void EncodeTrack(quint16 Track, char* Out2);
quint16 DecodeTrack(unsigned char B125, unsigned char B126);
