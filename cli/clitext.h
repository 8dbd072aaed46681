#pragma once
// Texts of the command-line tool: status names and reasons, the record of one
// file as plain text and as one JSON line.

#include "songinfo.h"

#include <QString>

#include <optional>

namespace CliText {

// "ssTagRead", "ssNotMp3", ...
QString StatusName(quint8 Status);
// Why Path cannot be worked on, for a status other than ssTagRead (English).
QString StatusReason(const QString& Path, quint8 Status);

// A JSON string literal (quotes included) for Text.
QString JsonString(const QString& Text);

// The values the tool prints for one file.
struct TFileRecord {
    QString Path;
    TSongInfo Song;
    std::optional<quint8> GenreNumber;  // the raw byte, when the file has a tag
    qint64 Size = 0;                    // bytes
};

// The tag text of a record: decoded from Windows-1251; empty without a tag.
QString Title(const TSongInfo& Song);
QString Artist(const TSongInfo& Song);
QString Album(const TSongInfo& Song);
QString Year(const TSongInfo& Song);
QString Comment(const TSongInfo& Song);

// One readable block (ending with a newline).
QString PlainRecord(const TFileRecord& Record);
// One JSON object with the keys path, status, has_tag, title, artist, album,
// year, comment, track, genre, genre_number, size (no newline).
QString JsonRecord(const TFileRecord& Record);

// The fields a fill template takes from a name, plain and as one JSON object
// with the keys name, title, artist, album, year, comment, track, genre.
QString PlainParsed(const QString& Name, const TSongInfo& Song);
QString JsonParsed(const QString& Name, const TSongInfo& Song);

}  // namespace CliText
