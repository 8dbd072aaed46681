// The codec of file names: bytes to text and back (see filesystem.h).

#include "filesystem.h"

namespace Fs {
namespace {

// Valid UTF-8 never decodes to a surrogate, so these code units are free to carry raw bytes
// without clashing with real text.
constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF stand for bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at Raw[i], or 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF,
// or a sequence cut short).
int Utf8Sequence(QByteArrayView Raw, qsizetype i, char32_t& Code) {
    const auto B = [&Raw](qsizetype k) { return static_cast<unsigned char>(Raw[k]); };
    const unsigned char Lead = B(i);
    int Length = 0;
    char32_t Min = 0;
    // 0xC0 and 0xC1 could begin nothing but overlong forms, and leads above 0xF4 nothing but codes
    // beyond U+10FFFF.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2, Code = Lead & 0x1F, Min = 0x80;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3, Code = Lead & 0x0F, Min = 0x800;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4, Code = Lead & 0x07, Min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, which reads up to Raw[i + Length - 1].
    if (i + Length > Raw.size()) {
        return 0;
    }
    for (int k = 1; k < Length; ++k) {
        if ((B(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        Code = (Code << 6) | (B(i + k) & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 gives 0, below the minimum 0x800, and ED
    // A0 80 gives the surrogate 0xD800. Code has been written by then, so a caller must look at
    // the returned length first.
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
        return 0;
    }
    return Length;
}

}  // namespace

// Both ways write into a buffer sized for the longest outcome and cut it to
// what was written: a name is a path of a folder of any size, taken a
// character at a time, and appending each one checked the room every time.
// (A byte gives at most one UTF-16 unit, a unit at most three bytes.)
// Decoding keeps the room of one unit for each byte, as before.

QString DecodeName(QByteArrayView Raw) {
    QString Name(Raw.size(), Qt::Uninitialized);
    char16_t* Out = reinterpret_cast<char16_t*>(Name.data());
    char16_t* const Start = Out;
    for (qsizetype i = 0; i < Raw.size();) {
        const auto Byte = static_cast<unsigned char>(Raw[i]);
        if (Byte < 0x80) {
            *Out++ = char16_t(Byte);
            ++i;
            continue;
        }
        char32_t Code = 0;
        const int Length = Utf8Sequence(Raw, i, Code);
        if (Length == 0) {
            *Out++ = char16_t(kEscapeBase + Byte);
            ++i;
            continue;
        }
        if (Code >= 0x10000) {
            *Out++ = QChar::highSurrogate(Code);
            *Out++ = QChar::lowSurrogate(Code);
        } else {
            *Out++ = char16_t(Code);
        }
        i += Length;
    }
    Name.truncate(Out - Start);
    return Name;
}

QByteArray EncodeName(QStringView Name) {
    // Most names are ASCII: their bytes take exactly the room of their units.
    qsizetype Ascii = 0;
    while (Ascii < Name.size() && Name[Ascii].unicode() < 0x80) {
        ++Ascii;
    }
    const bool AllAscii = Ascii == Name.size();
    QByteArray Raw(AllAscii ? Name.size() : Name.size() * 3, Qt::Uninitialized);
    char* Out = Raw.data();
    char* const Start = Out;
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char16_t C = Name[i].unicode();
        char32_t Code = C;
        if (C < 0x80) {
            *Out++ = char(C);
            continue;
        }
        if (QChar::isHighSurrogate(C) && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
            Code = QChar::surrogateToUcs4(C, Name[i + 1].unicode());
            ++i;
        } else if (C >= kEscapeBase + 0x80 && C <= kEscapeBase + 0xFF) {
            *Out++ = char(C - kEscapeBase);  // a byte that was not UTF-8
            continue;
        } else if (QChar::isSurrogate(C)) {
            Code = 0xFFFD;  // a lone surrogate no name decodes to
        }
        if (Code < 0x800) {
            *Out++ = char(0xC0 | (Code >> 6));
        } else if (Code < 0x10000) {
            *Out++ = char(0xE0 | (Code >> 12));
            *Out++ = char(0x80 | ((Code >> 6) & 0x3F));
        } else {
            *Out++ = char(0xF0 | (Code >> 18));
            *Out++ = char(0x80 | ((Code >> 12) & 0x3F));
            *Out++ = char(0x80 | ((Code >> 6) & 0x3F));
        }
        *Out++ = char(0x80 | (Code & 0x3F));
    }
    Raw.truncate(Out - Start);
    if (!AllAscii) {
        Raw.squeeze();  // the name may be kept: no room left over
    }
    return Raw;
}

bool HasRawBytes(QStringView Name) {
    for (const QChar Ch : Name) {
        if (Ch.unicode() >= kEscapeBase + 0x80 && Ch.unicode() <= kEscapeBase + 0xFF) {
            return true;
        }
    }
    return false;
}

}  // namespace Fs
