#pragma once
// The ID3v2 tag at the start of an MP3 file: finding it, reading the seven
// fields the program shares with the ID3v1 tag, changing them, and rendering
// the tag again with every frame it did not change kept byte for byte.
//
// id3v2frames.h walks the frames; the decisions on reading and writing the
// fields stand at the top of id3v2tag.cpp.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>

class TGenreTable;

enum class TId3v2State : quint8 {
    Unknown,     // not looked at (a file the player holds, or one that could not be read)
    Absent,      // no tag at the start of the file
    Present,     // a tag, read
    Unreadable,  // a header, but the tag could not be parsed
};

// The seven fields of a file's ID3v2 tag, as Unicode text.
struct TId3v2Info {
    TId3v2State State = TId3v2State::Unknown;
    quint8 Version = 0;  // the tag's major version: 2, 3 or 4
    QString Title;
    QString Artist;
    QString Album;
    QString Year;  // as stored: "2003", "2003-05-01"
    QString Comment;
    quint16 Track = 0;            // 0: none
    QString Genre;                // a name (numbers resolved through the genre table)
    bool Latin1Cyrillic = false;  // Latin-1-marked frames were read as Windows-1251
    QString Problem;              // Unreadable: why the tag cannot be read whole (English)

    bool Present() const { return State == TId3v2State::Present; }
    friend bool operator==(const TId3v2Info&, const TId3v2Info&) = default;
};

enum class TId3v2Field : quint8 { Title, Artist, Album, Year, Comment, Track, Genre };
inline constexpr TId3v2Field kId3v2Fields[] = {
    TId3v2Field::Title,   TId3v2Field::Artist, TId3v2Field::Album, TId3v2Field::Year,
    TId3v2Field::Comment, TId3v2Field::Track,  TId3v2Field::Genre};

// When the tag writers keep an ID3v2 tag beside the ID3v1 tag.
enum class TId3v2Mode : quint8 {
    Never = 0,   // never write an ID3v2 tag
    Update = 1,  // update a tag the file has
    Always = 2,  // update it, or create one where there is none
};

struct TId3v2Options {
    TId3v2Mode Mode = TId3v2Mode::Update;
    quint8 NewVersion = 3;  // the version of a created tag: 3 (UTF-16) or 4 (UTF-8)
    friend bool operator==(const TId3v2Options&, const TId3v2Options&) = default;
};

namespace Id3v2 {

inline constexpr int kHeaderSize = 10;

// The size of the whole tag (header, frames, padding, footer) that begins
// with Head (at least its first 10 bytes); 0 when Head is no tag header.
qint64 TagSize(QByteArrayView Head);

// The text of Field in Info ("" for no track).
QString FieldText(const TId3v2Info& Info, TId3v2Field Field);

// One tag, parsed, to be read, changed and rendered.
class TTag {
  public:
    // An empty tag of the given major version (3 or 4).
    explicit TTag(int Version);
    // The tag in Bytes (the whole tag: header, frames, padding); IsValid()
    // tells whether it could be parsed.
    explicit TTag(const QByteArray& Bytes);
    ~TTag();
    TTag(TTag&&) noexcept;
    TTag& operator=(TTag&&) noexcept;

    // Every byte of the tag was accounted for; else Problem() says why not
    // (English, for a message: "bytes that are not a frame at byte 130").
    bool IsValid() const;
    QString Problem() const;
    int Version() const;  // the major version it is written in: 2, 3 or 4

    TId3v2Info Info(const TGenreTable& Genres) const;

    // Sets Field to Text (the track as a number, "" or "0" for none) in
    // Unicode; an empty text removes the field.
    void SetField(TId3v2Field Field, const QString& Text);
    // Re-encodes the Latin-1 text frames that hold Windows-1251 Cyrillic as
    // Unicode; returns how many frames changed.
    // SevenOnly limits it to the frames of the seven fields.
    int RepairCyrillic(bool SevenOnly);

    // The tag's bytes, padded with zeros to at least MinSize bytes.
    QByteArray Render(qint64 MinSize = 0) const;

  private:
    struct TData;
    std::unique_ptr<TData> D;
};

}  // namespace Id3v2
