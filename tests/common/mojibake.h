#pragma once
// Cyrillic text broken the ways old taggers broke it, made with Qt's own
// (ICU) encoders rather than the program's tables, for the tests and the
// benchmark of the text repair. Each maker returns the text as the program
// would show it and what the repair should give back (the text cut where the
// broken form was cut), or nothing when the code page cannot hold the text.

#include "cp1251.h"
#include "cyrillicguess.h"
#include "testutil.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <optional>

namespace Mojibake {

// The kinds the tests make; the ID3v1 ones as the slot's 30 bytes read as
// Windows-1251, the ID3v2 ones as the reader gives the frame's text.
enum class TMade {
    V1Koi8,          // KOI8-R/U bytes in the ID3v1 slot
    V1Cp866,         // CP866 bytes in the ID3v1 slot
    V1Iso88595,      // ISO-8859-5 bytes in the ID3v1 slot
    V1Utf8,          // UTF-8 bytes in the ID3v1 slot, cut at byte 30
    V2Cp1251Latin1,  // Windows-1251 bytes read as Latin-1, stored as Unicode
    V2DoubleUtf8,    // UTF-8 bytes read as Windows-1252, stored as Unicode
    V2Utf8Latin1,    // UTF-8 bytes in a Latin-1 frame
    V2Koi8Latin1,    // KOI8-R bytes in a Latin-1 frame
    V2Cp866Latin1,   // CP866 bytes in a Latin-1 frame
};

struct TBroken {
    QString Shown;
    QString Meant;
};

inline std::optional<QByteArray> Encode(const char* Page, const QString& Text) {
    QStringEncoder E(Page);
    const QByteArray Out = E(Text);
    if (E.hasError()) {
        return std::nullopt;
    }
    // ICU maps some characters to a near one ("ґ" to "г" in KOI8-R): only an
    // exact round trip counts.
    QStringDecoder D(Page);
    if (QString(D(Out)) != Text) {
        return std::nullopt;
    }
    return Out;
}

// Windows-1252 as Western readers apply it: its undefined bytes as Latin-1.
inline QString ReadWestern(QByteArrayView Bytes) {
    QString Out;
    for (char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        QStringDecoder D("windows-1252");
        const QString One = D(QByteArrayView(&C, 1));
        Out += (D.hasError() || One.size() != 1 || One == QChar(0xFFFD)) ? QString(QChar(B)) : One;
    }
    return Out;
}

// What the ID3v2 reader shows for a Latin-1 frame holding Bytes.
inline QString ReadLatin1Frame(const QByteArray& Bytes) {
    return CyrillicGuess::Judge(Bytes) == CyrillicGuess::TVerdict::For ? Cp1251::Decode(Bytes)
                                                                       : QString::fromLatin1(Bytes);
}

// The first Width bytes of Text in Page, whole characters only.
inline QString CutTo(const char* Page, const QString& Text, int Width) {
    QString Out;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const auto Bytes = Encode(Page, Text.left(i + 1));
        if (!Bytes || Bytes->size() > Width) {
            break;
        }
        Out = Text.left(i + 1);
    }
    return Out;
}

inline std::optional<TBroken> Make(TMade Kind, const QString& Text) {
    const auto Slot = [&](const char* Page) -> std::optional<TBroken> {
        if (!Encode(Page, Text)) {
            return std::nullopt;
        }
        const QString Meant = CutTo(Page, Text, 30).trimmed();
        const auto Bytes = Encode(Page, Meant);
        if (!Bytes || Meant.isEmpty()) {
            return std::nullopt;
        }
        return TBroken{Cp1251::Decode(*Bytes), Meant};
    };
    const auto Frame = [&](const char* Page) -> std::optional<TBroken> {
        const auto Bytes = Encode(Page, Text);
        if (!Bytes) {
            return std::nullopt;
        }
        return TBroken{ReadLatin1Frame(*Bytes), Text};
    };
    switch (Kind) {
        case TMade::V1Koi8:
            return Slot("KOI8-U");
        case TMade::V1Cp866:
            return Slot("IBM866");
        case TMade::V1Iso88595:
            return Slot("ISO-8859-5");
        case TMade::V1Utf8: {
            // Cut at byte 30 as a tool that counted bytes did: mid-character.
            const QByteArray Bytes = Text.toUtf8().left(30);
            QString Meant = QString::fromUtf8(Bytes);
            if (Meant.endsWith(QChar(0xFFFD))) {
                Meant.chop(1);
            }
            return TBroken{Cp1251::Decode(Bytes), Meant};
        }
        case TMade::V2Cp1251Latin1: {
            const auto Bytes = Encode("windows-1251", Text);
            if (!Bytes) {
                return std::nullopt;
            }
            return TBroken{QString::fromLatin1(*Bytes), Text};
        }
        case TMade::V2DoubleUtf8:
            return TBroken{ReadWestern(Text.toUtf8()), Text};
        case TMade::V2Utf8Latin1:
            return TBroken{ReadLatin1Frame(Text.toUtf8()), Text};
        case TMade::V2Koi8Latin1:
            return Frame("KOI8-R");
        case TMade::V2Cp866Latin1:
            return Frame("IBM866");
    }
    return std::nullopt;
}

inline bool IsId3v1(TMade Kind) {
    return Kind == TMade::V1Koi8 || Kind == TMade::V1Cp866 || Kind == TMade::V1Iso88595 ||
           Kind == TMade::V1Utf8;
}

// The lines of a text list (tests/data/textfix/), read from a copy in Dir.
inline QStringList ReadList(const QTemporaryDir& Dir, const QString& Name) {
    const QString Copy = TestUtil::CopyFixture(Dir, QStringLiteral("textfix/") + Name, Name);
    QStringList Out;
    for (const QString& Line : QString::fromUtf8(TestUtil::ReadAll(Copy)).split(u'\n')) {
        if (!Line.isEmpty() && !Line.startsWith(u'#')) {
            Out.append(Line);
        }
    }
    return Out;
}

// Each text alone and beside the one Stride lines further ("A - B"): field
// texts of one word and of several.
inline QStringList WithPairs(const QStringList& Texts, const QString& Joint, int Stride = 1) {
    QStringList Out = Texts;
    for (qsizetype i = 0; i + Stride < Texts.size(); ++i) {
        Out.append(Texts[i] + Joint + Texts[i + Stride]);
    }
    Out.removeDuplicates();
    return Out;
}

}  // namespace Mojibake
