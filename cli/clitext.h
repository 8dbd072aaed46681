#pragma once
// Texts of the command-line tool: status names and reasons, the record of one
// file as plain text and as one JSON line.

#include "fserror.h"
#include "id3v2tag.h"
#include "songinfo.h"
#include "tagstore.h"

#include <QString>

#include <optional>

namespace CliText {

// "ssTagRead", "ssNotMp3", ...
QString StatusName(quint8 Status);
// Why Path cannot be worked on, for a status other than ssTagRead (English):
// "no such file", "cannot open the file: permission denied", ... Why is what
// the read met (none: the path is looked at again).
QString StatusReason(const QString& Path, quint8 Status, const Fs::TError& Why = {});
// "what failed: why", or just what failed when the cause is unknown.
QString WithCause(const QString& What, const Fs::TError& Why);
// Why a write failed ("cannot open the file for writing: ..."); empty for Written.
QString WriteFailure(TWriteResult Result, const Fs::TError& Why);
// "ID3v2 tag left as it is: " and the cause.
QString Id3v2LeftText(const QString& Cause);
// A character as "U+0416".
QString CodePoint(char32_t Ch);

// A JSON string literal (quotes included) for Text. A byte of a file name
// that is not UTF-8 (Fs::DecodeName's escape character) becomes U+FFFD.
QString JsonString(const QString& Text);

// A file name as the plain output prints it: as it is, unless it holds a
// control character (a newline would split the line), a byte that is not
// UTF-8, or starts with "$'". Such a name is quoted as POSIX shells read
// $'...', so it can be pasted back: \n \t \r \\ \' and \xHH for other
// control characters and for each byte that is not UTF-8.
QString QuotedName(const QString& Name);

// The exact bytes of a name in base64, for the JSON key "path_bytes" (or
// "name_bytes"), or empty when the name is UTF-8 and "path" says it exactly.
QString NameBytes(const QString& Name);

// The values the tool prints for one file.
struct TFileRecord {
    QString Path;
    TSongInfo Song;
    std::optional<quint8> GenreNumber;  // the raw byte, when the file has a tag
    qint64 Size = 0;                    // bytes
    TId3v2Info Id3v2;                   // the ID3v2 tag (State Unknown: not read)
    bool Id3v2Agrees = false;           // its seven fields agree with the ID3v1 tag
};

// The tag text of a record: decoded from Windows-1251; empty without a tag.
QString Title(const TSongInfo& Song);
QString Artist(const TSongInfo& Song);
QString Album(const TSongInfo& Song);
QString Year(const TSongInfo& Song);
QString Comment(const TSongInfo& Song);

// "title", "artist", ... as the tool names the fields.
QString Id3v2FieldName(TId3v2Field Field);
// The "id3v2" object of JsonRecord.
QString JsonId3v2(const TFileRecord& Record);

// One readable block (ending with a newline).
QString PlainRecord(const TFileRecord& Record);
// One JSON object with the keys path, status, has_tag, title, artist, album,
// year, comment, track, genre, genre_number, size, and id3v2: an object with
// present (false: nothing else follows), version ("2.3"), title, artist,
// album, year, comment, track, genre, agrees, latin1_cyrillic; a tag that
// cannot be parsed gives present true and unreadable true (no newline);
// path_bytes after path when the name is not UTF-8.
QString JsonRecord(const TFileRecord& Record);

// The fields a fill template takes from a name, plain and as one JSON object
// with the keys name, title, artist, album, year, comment, track, genre
// (name_bytes after name when the name is not UTF-8).
QString PlainParsed(const QString& Name, const TSongInfo& Song);
QString JsonParsed(const QString& Name, const TSongInfo& Song);

}  // namespace CliText
