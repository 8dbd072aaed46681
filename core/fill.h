#pragma once
// The fill of tag fields, without any dialog: for each of the seven fields a
// choice (keep the file's own value, take a common value, or take the part of
// the file's name that a fill template cuts out), the values, and the record
// that the field-mask writer (TTagStore::WriteSongFields) then puts into a file.
// The fill dialog of the main window and the command-line tool both use it.
//
// Decisions:
// - Values are the user's text (QString). Title, artist, album, year and
//   comment are encoded to Windows-1251 and cut to their width (30 bytes, the
//   year 4) before they are stored; a character that Windows-1251 lacks becomes
//   "?" there. Callers that must not lose characters check the values first
//   (UnencodableValue) - the tag panel and the dialog refuse such characters as
//   they are typed, the command-line tool refuses the value.
// - The track text is read as a whole decimal number: blanks around it are
//   ignored, a "+" or "-" sign is allowed, anything else (an empty text, "5a",
//   "abc", "$1F", a number outside 32 bits) gives 0. The number is stored in 16
//   bits, modulo 65536 ("-1" gives 65535, which the tag writer stores as no track).
// - The genre is stored as the name typed; the writer turns it into a number.

#include "songinfo.h"
#include "tagstore.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

enum class TFillField : quint8 { Title, Artist, Album, Year, Comment, Track, Genre };

inline constexpr std::array<TFillField, 7> kFillFields = {
    TFillField::Title,   TFillField::Artist, TFillField::Album, TFillField::Year,
    TFillField::Comment, TFillField::Track,  TFillField::Genre};

// "title", "artist", "album", "year", "comment", "track", "genre".
QString FillFieldName(TFillField Field);
// The field of such a name (letter case ignored).
std::optional<TFillField> FillFieldByName(const QString& Name);
// The width of a text field in bytes (30, the year 4); 0 for the track and the genre.
int FillFieldWidth(TFillField Field);

enum class TFillChoice : quint8 {
    Keep,       // not written: the file's own value stays
    FromValue,  // the common value, the same for every file
    FromName,   // the part of the file's name that the template gives
};

struct TFillChoices {
    TFillChoice Title = TFillChoice::Keep;
    TFillChoice Artist = TFillChoice::Keep;
    TFillChoice Album = TFillChoice::Keep;
    TFillChoice Year = TFillChoice::Keep;
    TFillChoice Comment = TFillChoice::Keep;
    TFillChoice Track = TFillChoice::Keep;
    TFillChoice Genre = TFillChoice::Keep;

    TFillChoice& operator[](TFillField Field);
    TFillChoice operator[](TFillField Field) const;
    // The fields to write: every field that is not kept.
    TFieldMask Mask() const;
    bool AnyFromName() const;
};

struct TFillValues {
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Comment;
    QString Track;  // the text of the track field, read by TrackFromText
    QString Genre;  // a genre name

    QString& operator[](TFillField Field);
    const QString& operator[](TFillField Field) const;
};

// The track text read as a whole decimal number, or 0 (see the decisions above).
quint16 TrackFromText(const QString& Text);

// Puts the chosen fields into Song. FromName fields come from ParseFileName of
// FileName (the bare name with its extension) by Template into an empty record:
// a field whose placeholder is missing from the template becomes empty (track 0).
// FromValue fields come from Values. Kept fields of Song are left as they are.
void ApplyFillFields(const QString& FileName, const QString& Template, const TFillChoices& Choices,
                     const TFillValues& Values, TSongInfo& Song);

// Automatic numbering of a batch: when the track comes from the value, numbering
// is on and the track text is not empty, the track of the Index-th file (from 0)
// is the value's number plus Index (16-bit arithmetic). Call after ApplyFillFields.
void ApplyAutoNumber(TSongInfo& Song, const TFillChoices& Choices, const TFillValues& Values,
                     bool AutoNumber, int Index);

// FromValue text fields whose value (in Windows-1251) is longer than the field,
// and so will be cut.
QList<TFillField> LongValues(const TFillChoices& Choices, const TFillValues& Values);

// The first character of Text that Windows-1251 lacks, if any.
std::optional<char32_t> UnencodableChar(const QString& Text);
// The first FromValue text field whose value holds such a character, if any.
std::optional<TFillField> UnencodableValue(const TFillChoices& Choices, const TFillValues& Values);
