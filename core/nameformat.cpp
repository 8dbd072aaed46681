// The file-name formatter. See nameformat.h for the rules; the decisions below.

#include "nameformat.h"

// Decisions of this unit (its interface is in nameformat.h):
// - Track picture: every "0" is one digit place, wherever it stands; all other
//   characters are ignored (the picture field shows every character as "0", so
//   anything else would be invisible text in the name). A picture without "0"
//   (the empty one included) writes the number in plain decimal. A number with
//   more digits than places is written in full.
// - Replacement pairs: line i of ReplFrom is replaced by line i of ReplTo. The
//   first ReplFrom line without a ReplTo line throws EReplacementError, even when
//   that line is empty: the list pair is broken and no name is returned. Its text
//   names the lists as the settings dialog shows them: "В списках замен у строки
//   N нет пары: заменяемых строк больше, чем заменяющих.\rИсправьте списки замен
//   в настройках (страница "Переименование")." with the line number N counted
//   from 1; LineIndex() counts from 0. An empty template
//   returns "" before the pairs are looked at.
// - Letter case follows the letters of Windows-1251 (Cp1251::ToLower/ToUpper), one
//   character for one. The capital-after test compares Latin a-z without regard to
//   case and every other character exactly, and sees the characters already
//   changed. A case type above 4 acts as ctLowerCase.
// - While placeholders and pairs are applied the name is cut to 65536 characters,
//   so that self-referring fields or growing pairs cannot exhaust memory; no file
//   system takes a name of that length, so no usable name is affected.

#include "cp1251.h"

#include <vector>

namespace {

QString ErrorText(int LineIndex) {
    return QStringLiteral(
               "В списках замен у строки %1 нет пары: заменяемых строк больше, чем "
               "заменяющих.\rИсправьте списки замен в настройках (страница "
               "\"Переименование\").")
        .arg(LineIndex + 1);
}

// A name is never allowed to grow past this many characters while placeholders and
// replacement pairs are applied. Self-referring fields ("%2%2%2..." as a title) and
// growing replacement pairs could otherwise blow a short template up exponentially.
// No file system accepts a name of even a small part of this length, so the cut
// never changes a name that could be used.
constexpr qsizetype MaxNameLength = 65536;

void LimitLength(QString& Name) {
    if (Name.size() > MaxNameLength) {
        Name.truncate(MaxNameLength);
    }
}

QString FieldText(QByteArrayView Bytes) {
    return TrimBlanks(Cp1251::Decode(Bytes));
}

// The case type in effect: unknown values act as ctLowerCase.
quint8 EffectiveCaseType(quint8 CaseType) {
    return CaseType <= ctKeepCase ? CaseType : quint8(ctLowerCase);
}

bool IsLatinLetter(QChar Ch) {
    const char16_t U = Ch.unicode();
    return (U >= u'a' && U <= u'z') || (U >= u'A' && U <= u'Z');
}

QChar LatinLower(QChar Ch) {
    const char16_t U = Ch.unicode();
    return (U >= u'A' && U <= u'Z') ? QChar(char16_t(U + (u'a' - u'A'))) : Ch;
}

// Ch is one of the capital-after characters: Latin letters compare without regard
// to case, every other character exactly.
bool IsCapAfter(QChar Ch, const QString& CapAfter) {
    for (const QChar C : CapAfter) {
        if (C == Ch) {
            return true;
        }
        if (IsLatinLetter(C) && IsLatinLetter(Ch) && LatinLower(C) == LatinLower(Ch)) {
            return true;
        }
    }
    return false;
}

}  // namespace

EReplacementError::EReplacementError(int LineIndex)
    : std::runtime_error(ErrorText(LineIndex).toStdString()), Index(LineIndex) {}

QString EReplacementError::Text() const {
    return ErrorText(Index);
}

QString ReplaceAll(const QString& Text, const QString& Old, const QString& New) {
    const qsizetype M = Old.size();
    if (M == 0 || Text.size() < M || !Text.contains(Old)) {
        return Text;  // (the search is the library's fast one; most calls end here)
    }
    // Knuth-Morris-Pratt: one pass over Text, whatever Old looks like.
    std::vector<qsizetype> Fail(size_t(M), 0);
    for (qsizetype i = 1, k = 0; i < M; ++i) {
        while (k > 0 && Old[i] != Old[k]) {
            k = Fail[size_t(k - 1)];
        }
        if (Old[i] == Old[k]) {
            ++k;
        }
        Fail[size_t(i)] = k;
    }

    QString Result;
    bool Found = false;
    qsizetype Copied = 0;  // Text before this index is already in Result
    qsizetype k = 0;       // characters of Old matched so far
    for (qsizetype i = 0; i < Text.size(); ++i) {
        while (k > 0 && Text[i] != Old[k]) {
            k = Fail[size_t(k - 1)];
        }
        if (Text[i] == Old[k]) {
            ++k;
        }
        if (k == M) {
            if (!Found) {
                Found = true;
                Result.reserve(Text.size());
            }
            const qsizetype Start = i - M + 1;
            Result.append(QStringView(Text).sliced(Copied, Start - Copied));
            Result.append(New);
            Copied = i + 1;
            k = 0;  // matches do not overlap
        }
    }
    if (!Found) {
        return Text;
    }
    Result.append(QStringView(Text).sliced(Copied));
    return Result;
}

bool Contains(const QString& Text, const QString& Part) {
    return !Part.isEmpty() && Text.contains(Part, Qt::CaseSensitive);
}

QString FormatTrackNumber(quint16 Track, const QString& Picture) {
    const qsizetype Places = Picture.count(QLatin1Char('0'));
    QString Digits = QString::number(Track);
    if (Digits.size() < Places) {
        Digits.prepend(QString(Places - Digits.size(), QLatin1Char('0')));
    }
    return Digits;
}

QString FormatFileName(const TSongInfo& Song, quint8 CaseType, const QString& CapAfter,
                       const QString& Template, const QString& TrackFormat,
                       const QStringList& ReplFrom, const QStringList& ReplTo) {
    if (Template.isEmpty()) {
        return {};
    }
    // The value of %N, made only when the name holds %N at its turn.
    const auto Value = [&](int N) {
        switch (N) {
            case 1:
                return FieldText(Song.Title.text());
            case 2:
                return FieldText(Song.Artist.text());
            case 3:
                return FieldText(Song.Album.text());
            case 4:
                return FieldText(Song.Year.text());
            case 5:
                return TrimBlanks(Song.Genre);
            case 6:
                return FieldText(Song.Comment.text());
            default:
                return FormatTrackNumber(Song.Track, TrackFormat);
        }
    };
    QString Name = Template;
    LimitLength(Name);
    for (int N = 1; N <= 7; ++N) {
        const QString Placeholder = QStringLiteral("%") + QChar(u'0' + N);
        if (Name.contains(Placeholder)) {
            Name = ReplaceAll(Name, Placeholder, Value(N));
            LimitLength(Name);
        }
    }

    for (qsizetype i = 0; i < ReplFrom.size(); ++i) {
        if (i >= ReplTo.size()) {
            throw EReplacementError(int(i));
        }
        Name = ReplaceAll(Name, ReplFrom[i], ReplTo[i]);
        LimitLength(Name);
    }
    if (Name.isEmpty()) {
        return Name;
    }

    const quint8 Case = EffectiveCaseType(CaseType);
    if (Case == ctKeepCase) {
        return Name;
    }
    Name = TrimBlanks(Cp1251::ToLower(Name));
    if (Name.isEmpty()) {
        return Name;
    }
    if (Case == ctFirstCapital || Case == ctEachWordCapital) {
        Name[0] = Cp1251::ToUpper(Name[0]);
    }
    if (Case == ctEachWordCapital && !CapAfter.isEmpty()) {
        for (qsizetype p = 1; p < Name.size(); ++p) {
            if (IsCapAfter(Name[p - 1], CapAfter)) {
                Name[p] = Cp1251::ToUpper(Name[p]);
            }
        }
    }
    if (Case == ctUpperCase) {
        Name = TrimBlanks(Cp1251::ToUpper(Name));
    }
    return Name;
}
