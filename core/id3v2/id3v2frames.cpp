/*
 * Splits the bytes of an ID3v2 tag into frames and joins frames into a tag again. Walk checks the
 * header, undoes whole-body unsynchronisation and cuts the body into frames; Assemble takes the
 * resulting TLayout with a possibly changed frame list and recomputes sizes, checksums and
 * padding. Frames built by MakeFrame can stand among walked ones if made for the same version. A
 * walk that stops early still returns the frames found so far, so Walked() has to be asked before
 * the layout is used.
 */
#include "id3v2frames.h"

namespace Id3v2 {
namespace {

constexpr int kHeaderSize = 10;
// The padding a tag gets when it must grow (or is new): room for the next
// few edits without writing the file anew.
constexpr qint64 kGrowthPadding = 1024;

// Plain char may be signed, so without the cast a byte such as 0xFF would turn negative and spoil
// the shifts and comparisons built on this.
quint32 U8(const QByteArray& B, qsizetype i) {
    return static_cast<unsigned char>(B[i]);
}

quint32 BigEndian(const QByteArray& B, qsizetype At, int Count) {
    quint32 N = 0;
    for (int i = 0; i < Count; ++i) {
        N = (N << 8) | U8(B, At + i);
    }
    return N;
}

// Seven bits from each byte: 00 00 02 01 gives 2 * 128 + 1 = 257. Top bits are dropped silently,
// so where they matter IsSyncSafe is asked first.
quint32 SyncSafe(const QByteArray& B, qsizetype At) {
    quint32 N = 0;
    for (int i = 0; i < 4; ++i) {
        N = (N << 7) | (U8(B, At + i) & 0x7F);
    }
    return N;
}

bool IsSyncSafe(const QByteArray& B, qsizetype At) {
    for (int i = 0; i < 4; ++i) {
        if (U8(B, At + i) & 0x80) {
            return false;
        }
    }
    return true;
}

void PutBigEndian(QByteArray& B, qsizetype At, quint32 N, int Count) {
    for (int i = Count - 1; i >= 0; --i) {
        B[At + i] = char(N & 0xFF);
        N >>= 8;
    }
}

// The inverse of SyncSafe. Four bytes hold 28 bits; a 32-bit checksum needs the five-byte form,
// which holds 35.
QByteArray SyncSafeBytes(quint64 N, int Count = 4) {
    QByteArray B(Count, '\0');
    for (int i = Count - 1; i >= 0; --i) {
        B[i] = char(N & 0x7F);
        N >>= 7;
    }
    return B;
}

QByteArray BigEndianBytes(quint32 N, int Count) {
    QByteArray B(Count, '\0');
    PutBigEndian(B, 0, N, Count);
    return B;
}

// Unsynchronisation undone: every 0xFF 0x00 becomes 0xFF.
QByteArray Resync(const QByteArray& Raw) {
    QByteArray Out;
    Out.reserve(Raw.size());
    for (qsizetype i = 0; i < Raw.size(); ++i) {
        Out.append(Raw[i]);
        // Only one zero goes with each 0xFF: FF 00 00 becomes FF 00, because the second zero was
        // data.
        if (U8(Raw, i) == 0xFF && i + 1 < Raw.size() && Raw[i + 1] == '\0') {
            ++i;
        }
    }
    return Out;
}

// Unsynchronisation: a 0x00 after every 0xFF that a 0x00 or a byte of 0xE0
// and above follows, and after a 0xFF at the very end.
QByteArray Unsync(const QByteArray& Plain) {
    QByteArray Out;
    Out.reserve(Plain.size() + Plain.size() / 64);
    for (qsizetype i = 0; i < Plain.size(); ++i) {
        Out.append(Plain[i]);
        // A real zero after 0xFF needs the extra one too, or Resync would swallow it. FF E0
        // becomes FF 00 E0, while FF 41 stays as it is.
        if (U8(Plain, i) == 0xFF &&
            (i + 1 == Plain.size() || Plain[i + 1] == '\0' || U8(Plain, i + 1) >= 0xE0)) {
            Out.append('\0');
        }
    }
    return Out;
}

quint32 Crc32(const QByteArray& Bytes) {
    quint32 Crc = 0xFFFFFFFFu;
    for (const char C : Bytes) {
        Crc ^= static_cast<unsigned char>(C);
        for (int k = 0; k < 8; ++k) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in without a branch.
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
        }
    }
    return ~Crc;
}

bool IsIdByte(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
}

bool IsFrameStart(const QByteArray& Body, qsizetype At, qsizetype End, int IdSize) {
    if (At + IdSize > End) {
        return false;
    }
    for (int i = 0; i < IdSize; ++i) {
        if (!IsIdByte(Body[At + i])) {
            return false;
        }
    }
    return true;
}

// The walk lands well at At: the end, padding, or another frame.
bool LandsWell(const QByteArray& Body, qsizetype At, qsizetype End, int IdSize) {
    // A position beyond End fails all three tests before a byte is read, so Walk may pass in an
    // unchecked frame size.
    return At == End || (At < End && Body[At] == '\0') || IsFrameStart(Body, At, End, IdSize);
}

}  // namespace

TLayout Walk(const QByteArray& Tag) {
    TLayout L;
    if (Tag.size() < kHeaderSize || !Tag.startsWith("ID3")) {
        L.Problem = QStringLiteral("no tag header");
        return L;
    }
    L.Header = Tag.left(kHeaderSize);
    L.Version = int(U8(Tag, 3));
    const quint32 Flags = U8(Tag, 5);
    const qint64 Size = SyncSafe(Tag, 6);
    const bool Footer = L.Version == 4 && (Flags & 0x10);
    // The size field counts neither header nor footer: a field of 257 means 267 bytes on disk, or
    // 277 with a footer.
    L.TagSize = kHeaderSize + Size + (Footer ? kHeaderSize : 0);
    if (L.Version < 2 || L.Version > 4) {
        L.Problem = QStringLiteral("version 2.%1, which this program does not know").arg(L.Version);
        return L;
    }
    if (Tag.size() < L.TagSize) {
        L.Problem = QStringLiteral("the tag is cut short");
        return L;
    }
    // This bit means compression in 2.2 but an extended header from 2.3 on, hence the version test
    // here and again below.
    if (L.Version == 2 && (Flags & 0x40)) {
        L.Problem = QStringLiteral("a compressed version 2.2 tag");
        return L;
    }
    QByteArray Body = Tag.mid(kHeaderSize, Size);
    // This has to come before the extended header and frames are read, since their sizes count the
    // restored bytes; End is taken afterwards because Body may have shrunk.
    if (L.Version < 4 && (Flags & 0x80)) {
        L.Unsynchronised = true;
        Body = Resync(Body);
    }
    const qsizetype End = Body.size();
    qsizetype At = 0;
    if (L.Version >= 3 && (Flags & 0x40)) {
        // 2.3: the size leaves out its own four bytes; 2.4: synchsafe, all of it.
        qint64 Ext = -1;
        if (End >= 4) {
            Ext = L.Version == 3 ? qint64(BigEndian(Body, 0, 4)) + 4
                                 : (IsSyncSafe(Body, 0) ? qint64(SyncSafe(Body, 0)) : -1);
        }
        // In 2.3 a stored 6 gives 10 bytes, and a stored 10 gives 14, the form with a checksum.
        // The -1 of a missing or non-synchsafe size fails either test.
        const bool Sound = L.Version == 3 ? (Ext == 10 || Ext == 14) : Ext >= 6;
        if (!Sound || Ext > End) {
            L.Problem = QStringLiteral("its extended header is damaged");
            return L;
        }
        L.Extended = Body.left(Ext);
        At = Ext;
    }
    const int IdSize = L.Version == 2 ? 3 : 4;
    const int FrameHeader = L.Version == 2 ? 6 : 10;
    while (At < End) {
        // A zero cannot begin a frame id, so it starts the padding. The rest must be zero as well,
        // because Assemble writes fresh padding and anything else there would be lost.
        if (Body[At] == '\0') {
            for (qsizetype i = At; i < End; ++i) {
                if (Body[i] != '\0') {
                    L.Problem = QStringLiteral(
                        "bytes that are not zero after its last frame "
                        "(its size claims more than its frames fill)");
                    return L;
                }
            }
            break;
        }
        if (At + FrameHeader > End || !IsFrameStart(Body, At, End, IdSize)) {
            L.Problem =
                QStringLiteral("bytes that are not a frame at byte %1").arg(At + kHeaderSize);
            return L;
        }
        qint64 DataSize = 0;
        if (L.Version == 2) {
            DataSize = BigEndian(Body, At + 3, 3);
        } else if (L.Version == 3) {
            DataSize = BigEndian(Body, At + 4, 4);
        } else {
            const qint64 Plain = BigEndian(Body, At + 4, 4);
            DataSize = IsSyncSafe(Body, At + 4) ? qint64(SyncSafe(Body, At + 4)) : Plain;
            // The bytes 00 00 01 00 are 128 as synchsafe and 256 as plain. Plain wins only if 128
            // lands badly and 256 lands well; if both or neither do, synchsafe stays. Below 128
            // the two readings are equal.
            if (DataSize != Plain && !LandsWell(Body, At + FrameHeader + DataSize, End, IdSize) &&
                LandsWell(Body, At + FrameHeader + Plain, End, IdSize)) {
                DataSize = Plain;
            }
        }
        const QByteArray Id = Body.mid(At, IdSize);
        // DataSize is 64 bits wide, so even a claimed size of 0xFFFFFFFF fails here instead of
        // wrapping. A size of zero passes, and the walk still advances by the frame header.
        if (At + FrameHeader + DataSize > End) {
            L.Problem = QStringLiteral("its frame %1 claims more bytes than the tag holds")
                            .arg(QString::fromLatin1(Id));
            return L;
        }
        TFrame F;
        F.Id = Id;
        F.HeaderSize = FrameHeader;
        F.Bytes = Body.mid(At, FrameHeader + DataSize);
        F.Flags = L.Version == 2 ? 0 : quint16(BigEndian(Body, At + 8, 2));
        L.Frames.append(std::move(F));
        At += FrameHeader + DataSize;
    }
    return L;
}

// Version must be that of the tag the frame goes into, since the size is coded differently: 200
// data bytes are 00 00 01 48 in 2.4 but 00 00 00 C8 in 2.3.
TFrame MakeFrame(int Version, const QByteArray& Id, const QByteArray& Data) {
    TFrame F;
    F.Id = Id;
    F.HeaderSize = Version == 2 ? 6 : 10;
    const quint32 Size = quint32(Data.size());
    if (Version == 2) {
        F.Bytes = Id.left(3) + BigEndianBytes(Size, 3);
    } else {
        F.Bytes = Id.left(4) + (Version == 4 ? SyncSafeBytes(Size) : BigEndianBytes(Size, 4)) +
                  QByteArray(2, '\0');
    }
    F.Bytes += Data;
    return F;
}

QByteArray PlainData(int Version, const TFrame& Frame, bool& Readable) {
    Readable = true;
    QByteArray Data = Frame.Data();
    const quint32 Low = Frame.Flags & 0xFF;
    if (Version == 3) {
        if (Low & 0xC0) {  // compressed or encrypted
            Readable = false;
            return {};
        }
        // No Resync here, as Walk has already undone it for the whole 2.3 body.
        return Low & 0x20 ? Data.mid(1) : Data;  // a group byte first
    }
    if (Version == 4) {
        if (Low & 0x0C) {
            Readable = false;
            return {};
        }
        // A group byte and a four-byte length indicator may precede the data, five bytes with
        // both. If the frame is shorter than that, mid yields empty data and Readable stays true.
        qsizetype Skip = (Low & 0x40 ? 1 : 0) + (Low & 0x01 ? 4 : 0);
        Data = Data.mid(Skip);
        return Low & 0x02 ? Resync(Data) : Data;
    }
    return Data;
}

QByteArray Assemble(const TLayout& L, const QList<TFrame>& Frames, qint64 MinSize) {
    QByteArray FrameBytes;
    for (const TFrame& F : Frames) {
        FrameBytes += F.Bytes;
    }
    const bool Footer = L.Version == 4 && (U8(L.Header, 5) & 0x10);
    // Each call starts from a fresh copy of L.Extended, so building several times with different
    // padding leaves nothing behind from the try before.
    const auto Build = [&](qint64 Padding) {
        QByteArray Ext = L.Extended;
        if (L.Version == 3 && Ext.size() >= 10) {
            PutBigEndian(Ext, 6, quint32(Padding), 4);
            if (Ext.size() >= 14 && (U8(Ext, 4) & 0x80)) {
                // The 2.3 checksum covers the frames alone, the 2.4 one below the frames and
                // padding, so that one changes with the padding.
                PutBigEndian(Ext, 10, Crc32(FrameBytes), 4);
            }
        } else if (L.Version == 4 && Ext.size() >= 6) {
            // Flag data in order: update (no data), checksum (5 bytes), restrictions.
            const quint32 ExtFlags = U8(Ext, 5);
            qsizetype At = 6;
            if (ExtFlags & 0x40) {
                At += 1;
            }
            if ((ExtFlags & 0x20) && At + 6 <= Ext.size()) {
                const QByteArray Crc =
                    SyncSafeBytes(Crc32(FrameBytes + QByteArray(Padding, '\0')), 5);
                // At points to the length byte of the checksum, which is kept. With the update
                // flag also set At is 7, and the checksum fills bytes 8 to 12.
                Ext.replace(At + 1, 5, Crc);
            }
        }
        QByteArray Body = Ext + FrameBytes + QByteArray(Padding, '\0');
        if (L.Unsynchronised) {
            Body = Unsync(Body);
        }
        QByteArray Out = L.Header;
        Out.replace(6, 4, SyncSafeBytes(quint64(Body.size())));
        Out += Body;
        if (Footer) {
            // The footer repeats header bytes 3 to 9, so it can be added only after the new size
            // is in place.
            Out += "3DI" + Out.mid(3, 7);
        }
        return Out;
    };
    const qint64 Bare = Build(0).size();
    if (Footer) {
        return Build(0);  // a tag with a footer has no padding
    }
    // A bare tag of 900 bytes with MinSize 1000 gets 100 bytes of padding; one of 1200 outgrows
    // the old space and becomes 2224.
    qint64 Padding = MinSize > Bare ? MinSize - Bare : kGrowthPadding;
    QByteArray Out = Build(Padding);
    // The padding count in a 2.3 extended header can itself contain an 0xFF that Unsync lengthens,
    // so the true size shows only after building. The last test keeps the corrected padding above
    // zero.
    if (MinSize > Bare && Out.size() != MinSize && Padding > Out.size() - MinSize) {
        Padding -= Out.size() - MinSize;  // unsynchronisation took a byte more or less
        Out = Build(Padding);
    }
    return Out;
}

}  // namespace Id3v2
