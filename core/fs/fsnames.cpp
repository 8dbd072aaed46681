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

// Loses nothing: EncodeName turns the result back into the same bytes, even for a name that is not
// UTF-8.
QString DecodeName(QByteArrayView Raw) {
    QString Name;
    Name.reserve(Raw.size());
    for (qsizetype i = 0; i < Raw.size();) {
        const auto Byte = static_cast<unsigned char>(Raw[i]);
        if (Byte < 0x80) {
            Name.append(QChar(Byte));
            ++i;
            continue;
        }
        char32_t Code = 0;
        const int Length = Utf8Sequence(Raw, i, Code);
        if (Length == 0) {
            // Just one byte is escaped and skipped, so a valid sequence right after it is still
            // found. A lone 0xE9 at the end of a name becomes U+DCE9.
            Name.append(QChar(char16_t(kEscapeBase + Byte)));
            ++i;
            continue;
        }
        if (Code >= 0x10000) {
            Name.append(QChar(QChar::highSurrogate(Code)));
            Name.append(QChar(QChar::lowSurrogate(Code)));
        } else {
            Name.append(QChar(char16_t(Code)));
        }
        i += Length;
    }
    return Name;
}

QByteArray EncodeName(QStringView Name) {
    QByteArray Raw;
    Raw.reserve(Name.size());
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char16_t C = Name[i].unicode();
        char32_t Code = C;
        if (C < 0x80) {
            Raw.append(char(C));
            continue;
        }
        // The pair test must come before the escape test, because the low half of a real pair can
        // lie in the escape range: U+1F480 is D83D DC80, and its second unit would otherwise be
        // written as the byte 0x80.
        if (QChar::isHighSurrogate(C) && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
            Code = QChar::surrogateToUcs4(C, Name[i + 1].unicode());
            ++i;
        } else if (C >= kEscapeBase + 0x80 && C <= kEscapeBase + 0xFF) {
            Raw.append(char(C - kEscapeBase));  // a byte that was not UTF-8
            continue;
        } else if (QChar::isSurrogate(C)) {
            Code = 0xFFFD;  // a lone surrogate no name decodes to
        }
        // The branches write all but the last byte, which the line after them adds for each
        // length. U+0416 gives 0xD0 here and 0x96 there.
        if (Code < 0x800) {
            Raw.append(char(0xC0 | (Code >> 6)));
        } else if (Code < 0x10000) {
            Raw.append(char(0xE0 | (Code >> 12)));
            Raw.append(char(0x80 | ((Code >> 6) & 0x3F)));
        } else {
            Raw.append(char(0xF0 | (Code >> 18)));
            Raw.append(char(0x80 | ((Code >> 12) & 0x3F)));
            Raw.append(char(0x80 | ((Code >> 6) & 0x3F)));
        }
        Raw.append(char(0x80 | (Code & 0x3F)));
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
