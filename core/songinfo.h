#pragma once
// The song record: one file's ID3v1 tag as the program sees it, plus the outcome
// of reading it. Text fields hold Windows-1251 bytes exactly as the tag stores
// them; conversion to QString happens at the edges (see cp1251.h).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstring>

enum TSongStatus : quint8 {
    ssTagRead = 0,       // an MP3 file with a tag, and the tag was read
    ssNotMp3 = 1,        // the extension is not ".mp3" (any letter case)
    ssNoTag = 2,         // an MP3 file without the "TAG" marker
    ssNoAccess = 3,      // the file exists but cannot be opened (and the player does not hold it)
    ssNotFound = 4,      // no such file (a folder's path too)
    ssHeldByPlayer = 5,  // the player holds the file; the record is a copy of PlayingSong
};

// A fixed-width text field of the tag: up to Width bytes, then NUL. The last
// byte is always NUL; the text is the bytes up to the first NUL.
template <int Width>
struct TTagText {
    static constexpr int Size = Width;
    std::array<char, Width + 1> Bytes{};

    QByteArray text() const { return QByteArray(Bytes.data(), qstrnlen(Bytes.data(), Width)); }
    // Stores at most Width bytes of Text; the rest of the array becomes NUL.
    void setText(QByteArrayView Text) {
        Bytes.fill('\0');
        const qsizetype n = qMin<qsizetype>(Text.size(), Width);
        if (n > 0) {
            std::memcpy(Bytes.data(), Text.data(), size_t(n));
        }
    }
    bool isEmpty() const { return Bytes[0] == '\0'; }
    friend bool operator==(const TTagText&, const TTagText&) = default;
};

struct TSongInfo {
    bool HasTag = false;
    quint8 Status = ssNoAccess;
    TTagText<30> Title;
    TTagText<30> Artist;
    TTagText<30> Album;
    TTagText<4> Year;
    TTagText<30> Comment;
    quint16 Track = 0;
    QString Genre;  // the genre name, not its number
    double SizeMB = 0;

    friend bool operator==(const TSongInfo&, const TSongInfo&) = default;
};

// Removes leading and trailing bytes with codes 1 to 32 from the text fields
// (inner runs of blanks stay) and NUL-fills the rest of each array. Genre is
// trimmed by the same rule.
void TrimSongInfo(TSongInfo& Song);

// The trimming rule above on a byte string and on a QString.
QByteArray TrimBlanks(QByteArrayView Text);
QString TrimBlanks(const QString& Text);
