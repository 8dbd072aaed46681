// Windows-1251 conversion through Qt's codec, turned into a fixed table once.
//
// The table is built by decoding each of the 256 bytes on its own with
// QStringDecoder("windows-1251"). A byte the codec rejects (only 0x98, which
// the code page leaves undefined, and only with codec libraries that reject it)
// becomes the C1 control of the same value, U+0098; ICU already maps it so.
// Should the codec be missing altogether, the page's published upper half
// below is used. Encoding is the reverse of the table, so Decode and Encode
// are exact inverses of each other for every byte.

#include "cp1251.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace Cp1251 {
namespace {

// Bytes 0x80..0xFF of Windows-1251 (0x98 is undefined in the page: U+0098).
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

struct TTables {
    std::array<char16_t, 256> ToUnicode{};
    QHash<char16_t, char> FromUnicode;

    TTables() {
        // The 256 bytes decoded in one go: a codec that takes every byte
        // gives one character for each, as it would for the byte alone. One
        // that rejects a byte (or gives anything else) is asked byte by byte.
        // (Each codec made here is a codec library's converter made anew:
        // 256 of them took half a millisecond of every start.)
        std::array<char, 256> Every{};
        for (int b = 0; b < 256; ++b) {
            Every[size_t(b)] = char(b);
        }
        QStringDecoder Decoder("windows-1251");
        const QString All =
            Decoder.isValid() ? Decoder(QByteArrayView(Every.data(), 256)) : QString();
        if (Decoder.isValid() && !Decoder.hasError() && All.size() == 256 &&
            !All.contains(QChar::ReplacementCharacter)) {
            for (int b = 0; b < 256; ++b) {
                ToUnicode[size_t(b)] = All[b].unicode();
                FromUnicode.insert(All[b].unicode(), char(b));
            }
            return;
        }
        for (int b = 0; b < 256; ++b) {
            char16_t Ch = b < 0x80 ? char16_t(b) : kUpperHalf[size_t(b - 0x80)];
            if (Decoder.isValid()) {
                const char Byte = char(b);
                QStringDecoder One("windows-1251");
                const QString S = One(QByteArrayView(&Byte, 1));
                if (!One.hasError() && S.size() == 1 && S[0] != QChar::ReplacementCharacter) {
                    Ch = S[0].unicode();
                }
            }
            ToUnicode[size_t(b)] = Ch;
            FromUnicode.insert(Ch, char(b));
        }
    }
};

const TTables& Tables() {
    static const TTables T;
    return T;
}

}  // namespace

QString Decode(QByteArrayView Bytes) {
    const TTables& T = Tables();
    QString Result(Bytes.size(), Qt::Uninitialized);
    QChar* Out = Result.data();
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        Out[i] = QChar(T.ToUnicode[static_cast<unsigned char>(Bytes[i])]);
    }
    return Result;
}

bool CanEncode(QChar Ch) {
    // The lower half of the code page is ASCII: no table lookup for it.
    return Ch.unicode() < 0x80 ||
           (!Ch.isSurrogate() && Tables().FromUnicode.contains(Ch.unicode()));
}

QByteArray EncodeLossy(QStringView Text, bool* Lossless) {
    const TTables& T = Tables();
    QByteArray Result;
    Result.reserve(Text.size());
    bool Exact = true;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar Ch = Text[i];
        if (Ch.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
            // One character outside the Basic Multilingual Plane: one "?".
            ++i;
            Result.append('?');
            Exact = false;
            continue;
        }
        const auto It =
            Ch.isSurrogate() ? T.FromUnicode.cend() : T.FromUnicode.constFind(Ch.unicode());
        if (It == T.FromUnicode.cend()) {
            Result.append('?');
            Exact = false;
        } else {
            Result.append(It.value());
        }
    }
    if (Lossless) {
        *Lossless = Exact;
    }
    return Result;
}

std::optional<QByteArray> Encode(QStringView Text) {
    bool Exact = false;
    QByteArray Bytes = EncodeLossy(Text, &Exact);
    if (!Exact) {
        return std::nullopt;
    }
    return Bytes;
}

QChar ToUpper(QChar Ch) {
    if (Ch.unicode() < 0x80) {
        return Ch >= u'a' && Ch <= u'z' ? QChar(Ch.unicode() - 0x20) : Ch;
    }
    if (!CanEncode(Ch)) {
        return Ch;
    }
    const QChar Up = Ch.toUpper();
    return CanEncode(Up) ? Up : Ch;
}

QChar ToLower(QChar Ch) {
    if (Ch.unicode() < 0x80) {
        return Ch >= u'A' && Ch <= u'Z' ? QChar(Ch.unicode() + 0x20) : Ch;
    }
    if (!CanEncode(Ch)) {
        return Ch;
    }
    const QChar Low = Ch.toLower();
    return CanEncode(Low) ? Low : Ch;
}

QString ToUpper(const QString& Text) {
    QString Result = Text;
    for (QChar& Ch : Result) {
        Ch = ToUpper(Ch);
    }
    return Result;
}

QString ToLower(const QString& Text) {
    QString Result = Text;
    for (QChar& Ch : Result) {
        Ch = ToLower(Ch);
    }
    return Result;
}

}  // namespace Cp1251
