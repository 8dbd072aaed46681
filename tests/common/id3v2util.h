#pragma once
// Raw ID3v2 tags for the tests, built and taken apart byte by byte (no
// library in between), so a test sees exactly what a writer put down.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringEncoder>

namespace Id3v2Util {

struct TRawFrame {
    QByteArray Id;
    QByteArray Payload;
};

inline QByteArray SyncSafe(quint32 N) {
    QByteArray B(4, '\0');
    for (int i = 3; i >= 0; --i) {
        B[i] = char(N & 0x7F);
        N >>= 7;
    }
    return B;
}

inline QByteArray BigEndian(quint32 N) {
    const char B[4] = {char(N >> 24), char(N >> 16), char(N >> 8), char(N)};
    return QByteArray(B, 4);
}

// A whole tag: header, frames, Padding zero bytes.
inline QByteArray RawTag(int Version, const QList<TRawFrame>& Frames, int Padding) {
    QByteArray Body;
    for (const TRawFrame& F : Frames) {
        const quint32 Size = quint32(F.Payload.size());
        Body += F.Id + (Version == 4 ? SyncSafe(Size) : BigEndian(Size)) + QByteArray(2, '\0') +
                F.Payload;
    }
    Body += QByteArray(Padding, '\0');
    return QByteArray("ID3") + char(Version) + '\0' + '\0' + SyncSafe(quint32(Body.size())) + Body;
}

// Text frame payloads: encoding byte, then the text.
inline QByteArray Latin1Text(const QByteArray& Bytes) {
    return '\0' + Bytes;
}
inline QByteArray Utf16Text(const QString& Text) {
    QByteArray B("\x01\xFF\xFE", 3);
    B.append(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
    return B;
}
inline QByteArray Utf8Text(const QString& Text) {
    return '\x03' + Text.toUtf8();
}
// A COMM payload: encoding, language, description, NUL, text (Latin-1 or UTF-8 forms).
inline QByteArray CommPayload(char Encoding, const QByteArray& Lang, const QByteArray& Description,
                              const QByteArray& Text) {
    return Encoding + Lang + Description + '\0' + Text;
}

// The frames of the tag at the start of Data: ID -> payloads in order.
inline QMap<QByteArray, QList<QByteArray>> Frames(const QByteArray& Data) {
    QMap<QByteArray, QList<QByteArray>> Map;
    if (!Data.startsWith("ID3") || Data.size() < 10) {
        return Map;
    }
    const int Version = Data[3];
    const auto U = [&Data](int i) { return quint32(static_cast<unsigned char>(Data[i])); };
    const qsizetype End = 10 + ((U(6) << 21) | (U(7) << 14) | (U(8) << 7) | U(9));
    qsizetype At = 10;
    while (At + 10 <= End && Data[At] != '\0') {
        const quint32 Size =
            Version == 4 ? (U(At + 4) << 21) | (U(At + 5) << 14) | (U(At + 6) << 7) | U(At + 7)
                         : (U(At + 4) << 24) | (U(At + 5) << 16) | (U(At + 6) << 8) | U(At + 7);
        Map[Data.mid(At, 4)].append(Data.mid(At + 10, Size));
        At += 10 + Size;
    }
    return Map;
}

// The size of the tag at the start of Data (0 without one).
inline qsizetype TagSize(const QByteArray& Data) {
    if (!Data.startsWith("ID3") || Data.size() < 10) {
        return 0;
    }
    const auto U = [&Data](int i) { return quint32(static_cast<unsigned char>(Data[i])); };
    return 10 + ((U(6) << 21) | (U(7) << 14) | (U(8) << 7) | U(9));
}

// The audio of an MP3 file: what lies between the ID3v2 tag and the ID3v1 slot.
inline QByteArray Audio(const QByteArray& Data) {
    const qsizetype Start = TagSize(Data);
    const qsizetype End = Data.size() >= 128 && Data.mid(Data.size() - 128, 3) == "TAG"
                              ? Data.size() - 128
                              : Data.size();
    return Data.mid(Start, End - Start);
}

}  // namespace Id3v2Util
