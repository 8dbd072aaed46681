#include "textfix.h"

#include "cp1251.h"

#include <array>
#include <optional>

namespace TextFix {
namespace {

#include "codepages.inc"
#include "letterpairs.inc"

// How a shown text is turned back into bytes.
enum class TBack : quint8 { Cp1251, Western };
// How those bytes are read.
enum class TRead : quint8 { Koi8, Cp866, Iso88595, Utf8, Cp1251 };

struct THypothesis {
    TBack Back;
    TRead Read;
};

constexpr std::array<THypothesis, 9> kHypotheses{{
    {TBack::Cp1251, TRead::Koi8},
    {TBack::Cp1251, TRead::Cp866},
    {TBack::Cp1251, TRead::Iso88595},
    {TBack::Cp1251, TRead::Utf8},
    {TBack::Western, TRead::Cp1251},
    {TBack::Western, TRead::Utf8},
    {TBack::Western, TRead::Koi8},
    {TBack::Western, TRead::Cp866},
    {TBack::Western, TRead::Iso88595},
}};

TKind KindOf(const THypothesis& H, TSide Side) {
    switch (H.Read) {
        case TRead::Koi8:
            return TKind::Koi8r;
        case TRead::Cp866:
            return TKind::Cp866;
        case TRead::Iso88595:
            return TKind::Iso88595;
        case TRead::Utf8:
            return Side == TSide::Id3v1 ? TKind::Utf8 : TKind::DoubleUtf8;
        case TRead::Cp1251:
            break;
    }
    return TKind::Cp1251AsLatin1;
}

// Windows-1252, the page Western systems read single bytes with, back to
// bytes; a character U+0080..U+00FF is its Latin-1 byte (what a Latin-1
// reader, or Windows-1252 at a byte it leaves undefined, made of the byte).
std::optional<QByteArray> WesternBytes(QStringView Text) {
    QByteArray Out;
    Out.reserve(Text.size());
    for (QChar Ch : Text) {
        const char16_t U = Ch.unicode();
        if (U <= 0xFF) {
            Out.append(char(U));
            continue;
        }
        int Byte = -1;
        for (int i = 0; i < 32 && Byte < 0; ++i) {  // only 0x80..0x9F differ from Latin-1
            Byte = kCp1252[i] == U ? 0x80 + i : -1;
        }
        if (Byte < 0) {
            return std::nullopt;
        }
        Out.append(char(Byte));
    }
    return Out;
}

std::optional<QString> ByTable(QByteArrayView Bytes, const char16_t (&Table)[128]) {
    QString Out;
    Out.reserve(Bytes.size());
    for (char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        const char16_t U = B < 0x80 ? char16_t(B) : Table[B - 0x80];
        if (U == 0xFFFD) {
            return std::nullopt;
        }
        Out.append(QChar(U));
    }
    return Out;
}

// Strict UTF-8 (no overlong forms, no surrogates). With Cut, a sequence the
// end of the bytes cuts short is dropped: a 30-byte field ends mid-character.
std::optional<QString> FromUtf8(QByteArrayView Bytes, bool Cut) {
    QString Out;
    bool AnyMulti = false;
    for (qsizetype i = 0; i < Bytes.size();) {
        const auto B = static_cast<unsigned char>(Bytes[i]);
        if (B < 0x80) {
            Out.append(QChar(B));
            ++i;
            continue;
        }
        int Follow = 0;
        char32_t Code = 0;
        if (B >= 0xC2 && B <= 0xDF) {
            Follow = 1;
            Code = B & 0x1F;
        } else if (B >= 0xE0 && B <= 0xEF) {
            Follow = 2;
            Code = B & 0x0F;
        } else if (B >= 0xF0 && B <= 0xF4) {
            Follow = 3;
            Code = B & 0x07;
        } else {
            return std::nullopt;
        }
        qsizetype k = 1;
        for (; k <= Follow && i + k < Bytes.size(); ++k) {
            const auto C = static_cast<unsigned char>(Bytes[i + k]);
            if ((C & 0xC0) != 0x80) {
                return std::nullopt;
            }
            Code = (Code << 6) | (C & 0x3F);
        }
        if (k <= Follow) {  // the bytes end inside the sequence
            if (!Cut) {
                return std::nullopt;
            }
            break;
        }
        if ((Follow == 2 && Code < 0x800) || (Follow == 3 && (Code < 0x10000 || Code > 0x10FFFF)) ||
            (Code >= 0xD800 && Code <= 0xDFFF)) {
            return std::nullopt;
        }
        Out.append(QString::fromUcs4(&Code, 1));
        AnyMulti = true;
        i += Follow + 1;
    }
    if (!AnyMulti) {
        return std::nullopt;
    }
    return Out;
}

bool AnyAboveAscii(QStringView Text) {
    for (QChar Ch : Text) {
        if (Ch.unicode() > 0x7F) {
            return true;
        }
    }
    return false;
}

// The candidate reading of Text under H, or nothing when H cannot have made it.
// Cut: the field may end inside a UTF-8 character (an ID3v1 field of 30 or
// 28 bytes).
std::optional<QString> Undo(QStringView Text, const THypothesis& H, bool Cut) {
    std::optional<QByteArray> Bytes;
    if (H.Back == TBack::Cp1251) {
        Bytes = Cp1251::Encode(Text);
    } else {
        Bytes = WesternBytes(Text);
    }
    if (!Bytes) {
        return std::nullopt;
    }
    switch (H.Read) {
        case TRead::Koi8:
            return ByTable(*Bytes, kKoi8u);
        case TRead::Cp866:
            return ByTable(*Bytes, kCp866);
        case TRead::Iso88595:
            return ByTable(*Bytes, kIso88595);
        case TRead::Utf8:
            return FromUtf8(*Bytes, Cut && Bytes->size() >= 28);
        case TRead::Cp1251:
            return Cp1251::Decode(*Bytes);
    }
    return std::nullopt;
}

// Index of a letter in the table (1..), 0 for none; Ch lower case.
int LetterIndex(char16_t Ch) {
    // The table's letters all lie in U+0430..U+049F (ґ is U+0491).
    constexpr char16_t kFirst = 0x430;
    constexpr size_t kSpan = 0x70;
    static const std::array<quint8, kSpan> Index = [] {
        std::array<quint8, kSpan> I{};
        for (int k = 0; k + 1 < kLetterCount; ++k) {
            I.at(size_t(kLetters[k] - kFirst)) = quint8(k + 1);
        }
        return I;
    }();
    if (Ch < kFirst || Ch >= kFirst + kSpan) {
        return 0;
    }
    return Index[size_t(Ch - kFirst)];
}

// Characters that stand between words in tag text.
bool IsSeparator(char16_t U) {
    if (U < 0x80) {
        const bool Letter = (U >= 'a' && U <= 'z') || (U >= 'A' && U <= 'Z');
        return U >= 0x20 && U != 0x7F && !Letter;
    }
    switch (U) {
        case 0x00A0:  // no-break space
        case 0x00AB:  // « »
        case 0x00BB:
        case 0x00B7:  // ·
        case 0x2013:  // – —
        case 0x2014:
        case 0x2018:  // ‘ ’ ‚ “ ” „
        case 0x2019:
        case 0x201A:
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2026:  // …
        case 0x2116:  // №
        case 0x02BC:  // ʼ (the Ukrainian apostrophe)
            return true;
        default:
            return false;
    }
}

constexpr int kCaseBreakPenalty = 150;   // per capital after a small letter inside a word
constexpr int kForeignPenalty = 80;      // per letter of another alphabet beside Cyrillic
constexpr int kOddCyrillicPenalty = 80;  // per Cyrillic letter outside the table (Ђ, Ћ ...)

}  // namespace

QString KindName(TKind Kind) {
    switch (Kind) {
        case TKind::Koi8r:
            return QStringLiteral("KOI8-R");
        case TKind::Cp866:
            return QStringLiteral("CP866");
        case TKind::Iso88595:
            return QStringLiteral("ISO-8859-5");
        case TKind::Utf8:
            return QStringLiteral("UTF-8");
        case TKind::Cp1251AsLatin1:
            return QStringLiteral("Windows-1251 as Latin-1");
        case TKind::DoubleUtf8:
            return QStringLiteral("double-encoded UTF-8");
    }
    return {};
}

QString KindCaption(TKind Kind) {
    switch (Kind) {
        case TKind::Cp1251AsLatin1:
            return QStringLiteral("Windows-1251 как Latin-1");
        case TKind::DoubleUtf8:
            return QStringLiteral("UTF-8, закодированный дважды");
        default:
            return KindName(Kind);
    }
}

QString KindId(TKind Kind) {
    switch (Kind) {
        case TKind::Koi8r:
            return QStringLiteral("koi8-r");
        case TKind::Cp866:
            return QStringLiteral("cp866");
        case TKind::Iso88595:
            return QStringLiteral("iso-8859-5");
        case TKind::Utf8:
            return QStringLiteral("utf-8");
        case TKind::Cp1251AsLatin1:
            return QStringLiteral("cp1251-as-latin1");
        case TKind::DoubleUtf8:
            return QStringLiteral("double-utf-8");
    }
    return {};
}

double TWeight::Mean() const {
    if (Pairs == 0) {
        return -1000;
    }
    return double(Sum - Penalty) / Pairs;
}

TWeight Weigh(QStringView Text) {
    TWeight W;
    int Prev = 0;  // the previous letter's index inside a Cyrillic word
    bool PrevSmall = false;
    int WordCyr = 0;  // letters of the word, by kind
    int WordOther = 0;
    const auto EndWord = [&] {
        if (WordCyr > 0) {
            W.Sum += kPairScore[Prev][0];
            ++W.Pairs;
            if (WordOther > 0) {
                W.Mixed = true;
                W.Penalty += kForeignPenalty * WordOther;
            }
        }
        Prev = 0;
        PrevSmall = false;
        WordCyr = WordOther = 0;
    };
    for (QChar Ch : Text) {
        const char16_t U = Ch.unicode();
        if (IsSeparator(U)) {
            EndWord();
            continue;
        }
        if (!Ch.isLetter()) {
            W.Junk = true;
            EndWord();
            continue;
        }
        const bool Small = Ch.isLower();
        const int Index = LetterIndex(Ch.toLower().unicode());
        if (Index == 0) {
            ++WordOther;
            if (U >= 0x400 && U < 0x530) {
                W.Penalty += kOddCyrillicPenalty;
            }
            if (U > 0x7F) {
                W.Mixed = W.Mixed || WordCyr > 0;
            }
            PrevSmall = Small;
            continue;
        }
        if (PrevSmall && !Small) {
            W.Penalty += kCaseBreakPenalty;
        }
        W.Sum += kPairScore[Prev][Index];
        ++W.Pairs;
        ++W.Cyrillic;
        ++WordCyr;
        Prev = Index;
        PrevSmall = Small;
    }
    EndWord();
    return W;
}

namespace {

// The sum of the weights of several texts.
void Add(TWeight& Total, const TWeight& W) {
    Total.Sum += W.Sum;
    Total.Pairs += W.Pairs;
    Total.Cyrillic += W.Cyrillic;
    Total.Penalty += W.Penalty;
    Total.Junk = Total.Junk || W.Junk;
    Total.Mixed = Total.Mixed || W.Mixed;
}

// A text worth a look: above ASCII, and not sane Cyrillic as it stands.
bool Suspect(const TFieldText& F) {
    if (!AnyAboveAscii(F.Text)) {
        return false;
    }
    const TWeight W = Weigh(F.Text);
    const bool Sane = W.Cyrillic > 0 && !W.Junk && !W.Mixed && W.Mean() >= TThresholds::Sane;
    return !Sane;
}

bool MayBeCut(const TFieldText& F) {
    return F.Side == TSide::Id3v1;
}

// A text that is itself UTF-8 read as Windows-1251 ("Р”Р”Рў"): a step on
// the way back, not the end of it. Whole Cyrillic text is never valid UTF-8
// in Windows-1251 (its letters are no UTF-8 continuation bytes but for a few).
bool HalfWay(QStringView Text) {
    const auto Bytes = Cp1251::Encode(Text);
    return Bytes && FromUtf8(*Bytes, false).has_value();
}

// What one hypothesis makes of a set of suspect fields.
struct TReading {
    bool Valid = false;  // every field has a candidate with Cyrillic and no junk
    TWeight Weight;      // of the candidates
    TWeight Shown;       // of the texts as shown
    QList<QString> Texts;
};

TReading Read(const QList<const TFieldText*>& Fields, const THypothesis& H) {
    TReading R;
    R.Valid = !Fields.isEmpty();
    for (const TFieldText* F : Fields) {
        const auto Text = Undo(F->Text, H, MayBeCut(*F));
        if (!Text || *Text == F->Text) {
            R.Valid = false;
            return R;
        }
        const TWeight W = Weigh(*Text);
        if (W.Junk || W.Mixed || W.Cyrillic == 0 || HalfWay(*Text)) {
            R.Valid = false;
            return R;
        }
        Add(R.Weight, W);
        Add(R.Shown, Weigh(F->Text));
        R.Texts.append(*Text);
    }
    return R;
}

struct TChoice {
    int Hypothesis = -1;  // index into kHypotheses; -1: none clearly best
    TReading Reading;
    bool AnyValid = false;
};

// The hypothesis that reads Fields clearly best, if one does. Extra: the
// weight of the same hypothesis over other files of the folder, added in.
TChoice Choose(const QList<const TFieldText*>& Fields) {
    TChoice C;
    std::array<TReading, kHypotheses.size()> Readings;
    int Best = -1;
    for (size_t h = 0; h < kHypotheses.size(); ++h) {
        Readings[h] = Read(Fields, kHypotheses[h]);
        if (!Readings[h].Valid) {
            continue;
        }
        C.AnyValid = true;
        if (Best < 0 || Readings[h].Weight.Mean() > Readings[size_t(Best)].Weight.Mean()) {
            Best = int(h);
        }
    }
    if (Best < 0) {
        return C;
    }
    const TReading& B = Readings[size_t(Best)];
    const double Mean = B.Weight.Mean();
    if (Mean < TThresholds::Accept) {
        return C;
    }
    const TWeight& Shown = B.Shown;
    const double ShownMean = Shown.Junk ? -1000 : Shown.Mean();
    if (Shown.Pairs > 0 && Mean - ShownMean < TThresholds::OverShown) {
        return C;
    }
    for (size_t h = 0; h < kHypotheses.size(); ++h) {
        if (int(h) == Best || !Readings[h].Valid || Readings[h].Texts == B.Texts) {
            continue;
        }
        if (Mean - Readings[h].Weight.Mean() < TThresholds::OverOther) {
            return C;
        }
    }
    C.Hypothesis = Best;
    C.Reading = B;
    return C;
}

void Propose(const QList<const TFieldText*>& Fields, const TChoice& C, QList<TProposal>& Out) {
    for (qsizetype i = 0; i < Fields.size(); ++i) {
        const TFieldText& F = *Fields[i];
        Out.append(TProposal{F.Side, F.Field, F.Text, C.Reading.Texts[i],
                             KindOf(kHypotheses[size_t(C.Hypothesis)], F.Side)});
    }
}

// The suspect fields of one side of a file.
QList<const TFieldText*> SuspectFields(const TFileTexts& File, TSide Side) {
    QList<const TFieldText*> Out;
    for (const TFieldText& F : File) {
        if (F.Side == Side && Suspect(F)) {
            Out.append(&F);
        }
    }
    return Out;
}

// One side of one file: the folder's hypothesis where it fits, else the
// tag's own, else field by field.
void JudgeSide(const QList<const TFieldText*>& Fields, int FolderChoice, QList<TProposal>& Out) {
    if (Fields.isEmpty()) {
        return;
    }
    if (FolderChoice >= 0) {
        const TReading R = Read(Fields, kHypotheses[size_t(FolderChoice)]);
        if (R.Valid && R.Weight.Mean() >= TThresholds::Accept &&
            R.Weight.Mean() - R.Shown.Mean() >= TThresholds::OverShown) {
            TChoice C;
            C.Hypothesis = FolderChoice;
            C.Reading = R;
            Propose(Fields, C, Out);
            return;
        }
    }
    const TChoice Whole = Choose(Fields);
    if (Whole.Hypothesis >= 0) {
        Propose(Fields, Whole, Out);
        return;
    }
    if (Fields.size() == 1 || Whole.AnyValid) {
        return;  // a kind fits all, but none clearly: nothing is changed
    }
    for (const TFieldText* F : Fields) {
        const TChoice One = Choose({F});
        if (One.Hypothesis >= 0) {
            Propose({F}, One, Out);
        }
    }
}

}  // namespace

QList<QList<TProposal>> JudgeFolder(const QList<TFileTexts>& Files) {
    QList<QList<TProposal>> Out(Files.size());
    for (const TSide Side : {TSide::Id3v1, TSide::Id3v2}) {
        QList<QList<const TFieldText*>> Suspects;
        QList<const TFieldText*> All;
        for (const TFileTexts& File : Files) {
            Suspects.append(SuspectFields(File, Side));
            All.append(Suspects.back());
        }
        // The folder's kind, when several files need one: a single file is
        // judged alone anyway.
        int FolderChoice = -1;
        qsizetype FilesWithSuspects = 0;
        for (const auto& S : Suspects) {
            FilesWithSuspects += S.isEmpty() ? 0 : 1;
        }
        if (FilesWithSuspects > 1) {
            FolderChoice = Choose(All).Hypothesis;
        }
        for (qsizetype i = 0; i < Files.size(); ++i) {
            JudgeSide(Suspects[i], FolderChoice, Out[i]);
        }
    }
    return Out;
}

QList<TProposal> JudgeFile(const TFileTexts& Fields) {
    return JudgeFolder({Fields}).front();
}

}  // namespace TextFix
