/*
 * Judges whether bytes marked Latin-1 are really Windows-1251 text, first for one run of bytes and
 * then over several. Judge rules out UTF-8 and then goes word by word: a mixed word ends the
 * search at once, while a finding in favour is held to the end because a later word can overturn
 * it. TTally gathers the verdicts in two flags that are never reset, so the order of Add calls
 * does not matter and each tag needs a fresh tally.
 */
#include "cyrillicguess.h"

namespace CyrillicGuess {
namespace {

bool IsAsciiLetter(unsigned char B) {
    return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z');
}

// A Cyrillic letter of Windows-1251: А..я, Ё ё, and Ў ў Ґ Є Ї І і ґ є ї.
bool IsCyrillicLetter(unsigned char B) {
    if (B >= 0xC0) {
        return true;
    }
    switch (B) {
        case 0xA1:
        case 0xA2:
        case 0xA5:
        case 0xA8:
        case 0xAA:
        case 0xAF:
        case 0xB2:
        case 0xB3:
        case 0xB4:
        case 0xB8:
        case 0xBA:
        case 0xBF:
            return true;
        default:
            return false;
    }
}

// True when the bytes hold at least one well-formed multi-byte UTF-8 sequence
// and no malformed one.
bool IsMultiByteUtf8(QByteArrayView Bytes) {
    bool AnyMulti = false;
    for (qsizetype i = 0; i < Bytes.size();) {
        const auto B = static_cast<unsigned char>(Bytes[i]);
        int Follow = 0;
        if (B < 0x80) {
            ++i;
            continue;
        }
        if (B >= 0xC2 && B <= 0xDF) {
            Follow = 1;
        } else if (B >= 0xE0 && B <= 0xEF) {
            Follow = 2;
        } else if (B >= 0xF0 && B <= 0xF4) {
            Follow = 3;
        } else {
            return false;
        }
        // i + Follow is the index of the last byte of the sequence, so reaching the size means it
        // is cut short.
        if (i + Follow >= Bytes.size()) {
            return false;
        }
        for (int k = 1; k <= Follow; ++k) {
            const auto C = static_cast<unsigned char>(Bytes[i + k]);
            if ((C & 0xC0) != 0x80) {
                return false;
            }
        }
        AnyMulti = true;
        i += Follow + 1;
    }
    // Plain ASCII gives false here, which lets Judge go on to its words.
    return AnyMulti;
}

}  // namespace

TVerdict Judge(QByteArrayView Bytes) {
    // Has to come first: the UTF-8 bytes of "и", D0 B8, are both Cyrillic letters in Windows-1251
    // and would count as a word in favour.
    if (IsMultiByteUtf8(Bytes)) {
        return TVerdict::Against;
    }
    bool For = false;
    int Cyrillic = 0;  // letters of the current word, by kind
    int Latin = 0;
    const auto EndWord = [&]() {
        if (Cyrillic > 0 && Latin > 0) {
            return false;
        }
        For = For || Cyrillic >= 2;
        Cyrillic = Latin = 0;
        return true;
    };
    for (const char Ch : Bytes) {
        const auto B = static_cast<unsigned char>(Ch);
        if (B == 0x98) {
            return TVerdict::Against;
        }
        if (IsAsciiLetter(B)) {
            ++Latin;
        } else if (IsCyrillicLetter(B)) {
            ++Cyrillic;
        } else if (!EndWord()) {
            return TVerdict::Against;
        }
    }
    // The last word has no separator after it. "Beyoncé" is refused here, with six Latin letters
    // and one Cyrillic.
    if (!EndWord()) {
        return TVerdict::Against;
    }
    return For ? TVerdict::For : TVerdict::Neutral;
}

void TTally::Add(TVerdict V) {
    AnyFor = AnyFor || V == TVerdict::For;
    AnyAgainst = AnyAgainst || V == TVerdict::Against;
}

}  // namespace CyrillicGuess
