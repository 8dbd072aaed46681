#pragma once
// A corpus of MP3 files as other tools leave them, built byte by byte: ID3v2
// tags of every version with the odd shapes found in real collections (empty
// frames, extended headers, 2.2 tags, damaged sizes, unsynchronisation,
// compressed frames, footers), APEv2 and Lyrics3 tags before the ID3v1 tag,
// files that are all tag. Each shape keeps the bytes of its frames as the
// file holds them, so a test can look for each one after a write.

#include "id3v2util.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Id3v2Corpus {

struct TFrameBytes {
    QByteArray Id;
    QByteArray Bytes;  // header and data, as in the file
};

struct TShape {
    QString Name;
    QByteArray Tag;             // the ID3v2 tag at the start (empty: none)
    QList<TFrameBytes> Frames;  // the tag's frames in order
    QByteArray Audio;           // what follows the tag
    QByteArray BeforeSlot;      // an APEv2 or Lyrics3 tag after the audio
    QByteArray Slot;            // the ID3v1 tag at the end (empty: none)
    bool Walks = true;          // the ID3v2 tag can be read whole
    QByteArray File() const { return Tag + Audio + BeforeSlot + Slot; }
};

inline QByteArray Be(quint32 N, int Count) {
    QByteArray B(Count, '\0');
    for (int i = Count - 1; i >= 0; --i) {
        B[i] = char(N & 0xFF);
        N >>= 8;
    }
    return B;
}

// One frame of a version: 2.2 has 3-byte IDs and sizes, 2.3 plain sizes,
// 2.4 synchsafe ones (Plain: a plain size, as some writers put into 2.4).
inline TFrameBytes Frame(int Version, const QByteArray& Id, const QByteArray& Payload,
                         quint16 Flags = 0, bool Plain = false) {
    const quint32 Size = quint32(Payload.size());
    QByteArray B = Id;
    if (Version == 2) {
        B += Be(Size, 3);
    } else {
        B += (Version == 4 && !Plain ? Id3v2Util::SyncSafe(Size) : Be(Size, 4)) + Be(Flags, 2);
    }
    return {Id, B + Payload};
}

inline QByteArray Header(int Version, quint8 Flags, qsizetype BodySize) {
    return QByteArray("ID3") + char(Version) + '\0' + char(Flags) +
           Id3v2Util::SyncSafe(quint32(BodySize));
}

inline QByteArray Joined(const QList<TFrameBytes>& Frames) {
    QByteArray B;
    for (const TFrameBytes& F : Frames) {
        B += F.Bytes;
    }
    return B;
}

// An ID3v1 tag of the plain form.
inline QByteArray V1Slot(const QByteArray& Title, const QByteArray& Artist, quint8 Track) {
    const auto Field = [](const QByteArray& T, int W) {
        return T.left(W) + QByteArray(W - qMin<int>(T.size(), W), '\0');
    };
    QByteArray S = "TAG" + Field(Title, 30) + Field(Artist, 30) + Field("Album v1", 30) + "1999" +
                   Field("", 28) + '\0' + char(Track) + char(17);
    return S;
}

// Latin-1, UTF-16 (byte-order mark) and UTF-8 text payloads; a COMM.
inline QByteArray L1(const QByteArray& T) {
    return '\0' + T;
}
inline QByteArray U16(const QString& T) {
    return Id3v2Util::Utf16Text(T);
}
inline QByteArray U8(const QString& T) {
    return Id3v2Util::Utf8Text(T);
}
inline QByteArray Comm(const QByteArray& Description, const QByteArray& Text) {
    return QByteArray("\0eng", 4) + Description + '\0' + Text;
}

// Binary data that holds false syncs (0xFF before 0xE0 and above).
inline QByteArray Binary(int Size) {
    QByteArray B(Size, '\0');
    for (int i = 0; i < Size; ++i) {
        B[i] = char(i % 3 == 0 ? 0xFF : (i % 3 == 1 ? 0xE7 : i));
    }
    return B;
}

// The shapes over Audio (MPEG frames, at least 4 KiB).
inline QList<TShape> Shapes(const QByteArray& Audio) {
    QList<TShape> Out;
    const QByteArray Slot = V1Slot("Title v1", "Artist v1", 5);
    const auto Add = [&](const QString& Name, int Version, quint8 Flags,
                         const QList<TFrameBytes>& Frames, int Padding,
                         const QByteArray& Extended = {}) {
        TShape S;
        S.Name = Name;
        S.Frames = Frames;
        const QByteArray Body = Extended + Joined(Frames) + QByteArray(Padding, '\0');
        S.Tag = Header(Version, Flags, Body.size()) + Body;
        S.Audio = Audio;
        S.Slot = Slot;
        Out.append(S);
        return &Out.back();
    };
    const QList<TFrameBytes> Usual23{Frame(3, "TIT2", U16(u"Песня"_qs)),
                                     Frame(3, "TPE1", U16(u"Группа"_qs)),
                                     Frame(3, "TALB", U16(u"Альбом"_qs)),
                                     Frame(3, "TYER", L1("2003")),
                                     Frame(3, "TRCK", L1("3/12")),
                                     Frame(3, "TCON", L1("(17)")),
                                     Frame(3, "COMM", Comm("", "note")),
                                     Frame(3, "APIC", Binary(300)),
                                     Frame(3, "TXXX", L1(QByteArray("key\0value", 9))),
                                     Frame(3, "PRIV", Binary(40))};
    Add("2.3 usual", 3, 0, Usual23, 256);
    Add("2.4 usual", 4, 0,
        {Frame(4, "TIT2", U8(u"Песня"_qs)), Frame(4, "TPE1", U8(u"Группа"_qs)),
         Frame(4, "TDRC", U8("2010-04-03")), Frame(4, "TRCK", U8("7")),
         Frame(4, "APIC", Binary(200)), Frame(4, "TXXX", U8(u"k\u0000v"_qs))},
        128);
    // Empty frames first: a reader that stops at the first one sees nothing.
    Add("zero-size frames", 3, 0,
        {Frame(3, "TENC", {}), Frame(3, "TCOP", {}), Frame(3, "TPE1", L1("Artist")),
         Frame(3, "TALB", L1("Album")), Frame(3, "TRCK", L1("4")), Frame(3, "TYER", L1("2001")),
         Frame(3, "TCON", L1("Rock")), Frame(3, "POPM", QByteArray("a@b\0\x80\0\0\0\x05", 9)),
         Frame(3, "TCOM", L1("Composer")), Frame(3, "COMM", Comm("", "comment"))},
        64);
    Add("2.4 extended header", 4, 0x40,
        {Frame(4, "TIT2", U8("Title")), Frame(4, "TPE1", U8("Artist")), Frame(4, "TRCK", U8("9"))},
        32, Id3v2Util::SyncSafe(6) + QByteArray("\x01\x00", 2));
    Add("2.3 extended header with checksum", 3, 0x40,
        {Frame(3, "TIT2", L1("Title")), Frame(3, "TPE1", L1("Artist"))}, 40,
        Be(10, 4) + QByteArray("\x80\x00", 2) + Be(40, 4) + Be(0x12345678, 4));
    Add("2.2", 2, 0,
        {Frame(2, "TT2", L1("Title")), Frame(2, "TP1", L1("Artist")), Frame(2, "TAL", L1("Album")),
         Frame(2, "TYE", L1("2010")), Frame(2, "TDA", L1("0304")), Frame(2, "RVA", Binary(10)),
         Frame(2, "TRK", L1("2")), Frame(2, "COM", Comm("", "note"))},
        50);
    {
        // Unsynchronised: the frames' false syncs carry a 0x00 after each 0xFF.
        QList<TFrameBytes> Frames{Frame(3, "TIT2", L1("Title")), Frame(3, "APIC", Binary(90)),
                                  Frame(3, "TPE1", L1("Artist"))};
        QByteArray Plain = Joined(Frames) + QByteArray(30, '\0');
        QByteArray Raw;
        for (qsizetype i = 0; i < Plain.size(); ++i) {
            Raw += Plain[i];
            if (uchar(Plain[i]) == 0xFF && i + 1 < Plain.size() &&
                (Plain[i + 1] == '\0' || uchar(Plain[i + 1]) >= 0xE0)) {
                Raw += '\0';
            }
        }
        TShape S;
        S.Name = "2.3 unsynchronised";
        S.Tag = Header(3, 0x80, Raw.size()) + Raw;
        for (TFrameBytes& F : Frames) {
            if (F.Id == "APIC") {
                F.Bytes.clear();  // found only through the walk: not looked for raw
            }
        }
        Frames.removeIf([](const TFrameBytes& F) { return F.Bytes.isEmpty(); });
        S.Frames = Frames;
        S.Audio = Audio;
        S.Slot = Slot;
        Out.append(S);
    }
    Add("2.3 compressed frame", 3, 0,
        {Frame(3, "TIT2", L1("Title")),
         Frame(3, "TXXX", Be(18, 4) + qCompress(QByteArray("\0key\0compressed ok", 18)).mid(4),
               0x0080),
         Frame(3, "TPE1", L1("Artist"))},
        20);
    {
        TShape S;
        S.Name = "2.4 footer";
        S.Frames = {Frame(4, "TIT2", U8("Title")), Frame(4, "TPE1", U8("Artist"))};
        const QByteArray Body = Joined(S.Frames);
        const QByteArray H = Header(4, 0x10, Body.size());
        S.Tag = H + Body + "3DI" + H.mid(3);
        S.Audio = Audio;
        S.Slot = Slot;
        Out.append(S);
    }
    Add("2.4 plain frame sizes", 4, 0,
        {Frame(4, "TIT2", U8("Title"), 0, true), Frame(4, "APIC", Binary(200), 0, true),
         Frame(4, "TPE1", U8("Artist"), 0, true)},
        16);
    Add("2.4 with TYER", 4, 0, {Frame(4, "TIT2", U8("Title")), Frame(4, "TYER", U8("1987"))}, 64);
    Add("Latin-1 frame with a byte-order mark", 3, 0,
        {Frame(3, "TIT2", L1("\xFE\xFFTitle")), Frame(3, "TPE1", L1("Artist"))}, 32);
    {
        TShape* S = Add("ID3v2 only", 3, 0, Usual23, 100);
        S->Slot.clear();
    }
    {
        TShape* S = Add("all tag", 3, 0, Usual23, 100);
        S->Audio.clear();
        S->Slot.clear();
    }
    {
        TShape* S = Add("60 bytes after the tag", 3, 0, Usual23, 100);
        S->Audio = Audio.left(60);
        S->Slot.clear();
    }
    {
        TShape* S = Add("APEv2 before the ID3v1 tag", 3, 0, Usual23.mid(0, 3), 20);
        const QByteArray Item =
            QByteArray("\x05\0\0\0", 4) + QByteArray(4, '\0') + "Title" + '\0' + "hello";
        const auto Ape = [&](quint32 Flags) {
            QByteArray B = "APETAGEX";
            B += QByteArray("\xD0\x07\0\0", 4);  // version 2000, little-endian
            const quint32 Size = quint32(Item.size() + 32);
            B += QByteArray(1, char(Size & 0xFF)) + QByteArray(1, char(Size >> 8)) +
                 QByteArray(2, '\0');
            B += QByteArray("\x01\0\0\0", 4);  // one item
            B += QByteArray(1, char(Flags & 0xFF)) + QByteArray(2, '\0') +
                 QByteArray(1, char(Flags >> 24));
            B += QByteArray(8, '\0');
            return B;
        };
        S->BeforeSlot = Ape(0xA0000000u) + Item + Ape(0x80000000u);
    }
    {
        TShape* S = Add("Lyrics3v2 before the ID3v1 tag", 3, 0, Usual23.mid(0, 3), 20);
        const QByteArray Fields = QByteArray("IND0000210") + "LYR00011hello world";
        const QByteArray Body = "LYRICSBEGIN" + Fields;
        S->BeforeSlot = Body + QByteArray::number(Body.size()).rightJustified(6, '0') + "LYRICS200";
    }
    // Damaged: nothing may be written into these tags.
    {
        // The size claims 64 bytes more than frames and padding: audio follows inside it.
        TShape* S = Add("size claims more than the tag holds", 3, 0, Usual23.mid(0, 4), 20);
        S->Tag.replace(6, 4, Id3v2Util::SyncSafe(quint32(S->Tag.size() - 10 + 64)));
        S->Walks = false;
    }
    {
        TShape* S = Add("bytes in the padding", 3, 0, Usual23.mid(0, 4), 20);
        S->Tag[S->Tag.size() - 5] = 'x';
        S->Walks = false;
    }
    {
        TShape* S = Add("frame longer than the tag", 3, 0,
                        {Frame(3, "TIT2", L1("Title")), Frame(3, "TPE1", L1("Artist"))}, 0);
        // The last frame claims 40 bytes more than there are.
        const qsizetype At = S->Tag.size() - S->Frames.back().Bytes.size() + 4;
        S->Tag.replace(At, 4, Be(quint32(S->Frames.back().Bytes.size() - 10 + 40), 4));
        S->Frames.back().Bytes = S->Tag.mid(At - 4);
        S->Walks = false;
    }
    return Out;
}

}  // namespace Id3v2Corpus
