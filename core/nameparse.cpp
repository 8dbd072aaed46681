// The file-name parser. See nameparse.h for the rules; the decisions below.

#include "nameparse.h"

// Decisions of this unit (its interface is in nameparse.h):
// - Text parts are stored as Windows-1251 bytes; a character that Windows-1251
//   lacks becomes "?" (Cp1251::EncodeLossy). Title, artist, album and comment are
//   cut to 30 bytes, the year to 4. The genre is kept whole as a name.
// - Track: the ASCII digits at the start of the part make the number, modulo 65536
//   however long the run; reading stops at the first other character. A sign or a
//   hexadecimal prefix is not a number: "-3", "+3", "$1F" give 0 and "0x1F" gives 0
//   (the "0" before the "x"). Other digit scripts are not digits.

#include "cp1251.h"

namespace {

bool IsDigit(QChar Ch) {
    return Ch.unicode() >= u'0' && Ch.unicode() <= u'9';
}

// The name without its extension: everything from the last "." that comes after the
// last folder or drive delimiter is removed.
QStringView StripExtension(QStringView FileName) {
    const qsizetype Dot = FileName.lastIndexOf(QLatin1Char('.'));
    if (Dot < 0) {
        return FileName;
    }
    for (qsizetype i = Dot + 1; i < FileName.size(); ++i) {
        const QChar Ch = FileName[i];
        if (Ch == QLatin1Char('\\') || Ch == QLatin1Char(':') || Ch == QLatin1Char('/')) {
            return FileName;
        }
    }
    return FileName.first(Dot);
}

// Drops up to Count characters from the front of Text.
void DropFront(QStringView& Text, qsizetype Count) {
    Text = Text.sliced(qMin(Count, Text.size()));
}

void Store(TSongInfo& Song, int N, QStringView RawPart) {
    const QString Part = TrimBlanks(RawPart.toString());
    switch (N) {
        case 1:
            Song.Title.setText(Cp1251::EncodeLossy(Part));
            break;
        case 2:
            Song.Artist.setText(Cp1251::EncodeLossy(Part));
            break;
        case 3:
            Song.Album.setText(Cp1251::EncodeLossy(Part));
            break;
        case 4:
            Song.Year.setText(Cp1251::EncodeLossy(Part));
            break;
        case 5:
            Song.Comment.setText(Cp1251::EncodeLossy(Part));
            break;
        case 6:
            Song.Genre = Part;
            break;
        case 7:
            Song.Track = ParseTrackNumber(Part);
            break;
        default:
            break;  // %0, %8, %9: the part is dropped
    }
}

}  // namespace

quint16 ParseTrackNumber(const QString& Part) {
    quint32 Value = 0;
    for (const QChar Ch : Part) {
        if (!IsDigit(Ch)) {
            break;
        }
        Value = (Value * 10 + quint32(Ch.unicode() - u'0')) % 65536u;
    }
    return quint16(Value);
}

void ParseFileName(const QString& FileName, const QString& Template, TSongInfo& Song) {
    QStringView Name = StripExtension(FileName);
    QStringView Rest = Template;
    TrimSongInfo(Song);

    while (!Rest.isEmpty()) {
        // The literal text before the next "%" is skipped in the name by its length.
        const qsizetype P = Rest.indexOf(QLatin1Char('%'));
        if (P < 0) {
            break;
        }
        DropFront(Rest, P);
        DropFront(Name, P);

        // "%" followed by anything but a digit, or by nothing: any two characters.
        if (Rest.size() < 2 || !IsDigit(Rest[1])) {
            DropFront(Rest, 2);
            DropFront(Name, 2);
            continue;
        }
        const int N = Rest[1].unicode() - u'0';
        DropFront(Rest, 2);

        QStringView Part;
        if (Rest.isEmpty()) {
            Part = Name;  // the last placeholder takes all that is left
            Name = {};
        } else {
            const qsizetype NextPercent = Rest.indexOf(QLatin1Char('%'));
            const QStringView Sep = NextPercent < 0 ? Rest : Rest.first(NextPercent);
            const qsizetype Q = Sep.isEmpty() ? -1 : Name.indexOf(Sep, 0, Qt::CaseSensitive);
            if (Q < 0) {
                continue;  // field unchanged; the next pass drops len(Sep) characters
            }
            Part = Name.first(Q);
            DropFront(Name, Q);
        }
        Store(Song, N, Part);
    }
}
