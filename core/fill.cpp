#include "fill.h"

#include "cp1251.h"
#include "nameparse.h"

#include <limits>

namespace {

// Stores Text (user's text) into a fixed-width field: Windows-1251, cut to the width.
template <int Width>
void StoreText(TTagText<Width>& Field, const QString& Text) {
    Field.setText(Cp1251::EncodeLossy(Text));
}

// Copies one field between records of the same type, so texts arrive already encoded and cut. The
// switch has no default: a new field without a case here would be left unchanged in Song.
void ApplyField(TFillField Field, const TSongInfo& From, TSongInfo& Song) {
    switch (Field) {
        case TFillField::Title:
            Song.Title = From.Title;
            break;
        case TFillField::Artist:
            Song.Artist = From.Artist;
            break;
        case TFillField::Album:
            Song.Album = From.Album;
            break;
        case TFillField::Year:
            Song.Year = From.Year;
            break;
        case TFillField::Comment:
            Song.Comment = From.Comment;
            break;
        case TFillField::Track:
            Song.Track = From.Track;
            break;
        case TFillField::Genre:
            Song.Genre = From.Genre;
            break;
    }
}

}  // namespace

QString FillFieldName(TFillField Field) {
    switch (Field) {
        case TFillField::Title:
            return QStringLiteral("title");
        case TFillField::Artist:
            return QStringLiteral("artist");
        case TFillField::Album:
            return QStringLiteral("album");
        case TFillField::Year:
            return QStringLiteral("year");
        case TFillField::Comment:
            return QStringLiteral("comment");
        case TFillField::Track:
            return QStringLiteral("track");
        case TFillField::Genre:
            return QStringLiteral("genre");
    }
    return {};
}

// Compares against FillFieldName, so the two directions cannot drift apart. The whole name must
// match: "Title" is found, " title" is not.
std::optional<TFillField> FillFieldByName(const QString& Name) {
    for (TFillField Field : kFillFields) {
        if (Name.compare(FillFieldName(Field), Qt::CaseInsensitive) == 0) {
            return Field;
        }
    }
    return std::nullopt;
}

// A width of 0 also marks a field as not being fixed-width text; LongValues and UnencodableValue
// skip such fields on that ground.
int FillFieldWidth(TFillField Field) {
    switch (Field) {
        case TFillField::Title:
        case TFillField::Artist:
        case TFillField::Album:
        case TFillField::Comment:
            return 30;
        case TFillField::Year:
            return 4;
        case TFillField::Track:
        case TFillField::Genre:
            return 0;
    }
    return 0;
}

namespace {

// The member of a choices or values record that stands for Field (both records
// name their members after the fields).
template <typename TRecord>
auto& FieldOf(TRecord& Record, TFillField Field) {
    switch (Field) {
        case TFillField::Title:
            return Record.Title;
        case TFillField::Artist:
            return Record.Artist;
        case TFillField::Album:
            return Record.Album;
        case TFillField::Year:
            return Record.Year;
        case TFillField::Comment:
            return Record.Comment;
        case TFillField::Track:
            return Record.Track;
        case TFillField::Genre:
            break;
    }
    // Genre is returned after the switch so that every path yields a reference, even for a value
    // outside the enum.
    return Record.Genre;
}

}  // namespace

TFillChoice& TFillChoices::operator[](TFillField Field) {
    return FieldOf(*this, Field);
}

TFillChoice TFillChoices::operator[](TFillField Field) const {
    return const_cast<TFillChoices&>(*this)[Field];
}

TFieldMask TFillChoices::Mask() const {
    TFieldMask M;
    M.Title = Title != TFillChoice::Keep;
    M.Artist = Artist != TFillChoice::Keep;
    M.Album = Album != TFillChoice::Keep;
    M.Year = Year != TFillChoice::Keep;
    M.Comment = Comment != TFillChoice::Keep;
    M.Track = Track != TFillChoice::Keep;
    M.Genre = Genre != TFillChoice::Keep;
    return M;
}

bool TFillChoices::AnyFromName() const {
    for (TFillField Field : kFillFields) {
        if ((*this)[Field] == TFillChoice::FromName) {
            return true;
        }
    }
    return false;
}

QString& TFillValues::operator[](TFillField Field) {
    return FieldOf(*this, Field);
}

const QString& TFillValues::operator[](TFillField Field) const {
    // The reference points into this record and is valid only as long as the record is.
    return const_cast<TFillValues&>(*this)[Field];
}

quint16 TrackFromText(const QString& Text) {
    const QString T = TrimBlanks(Text);
    qsizetype i = 0;
    bool Negative = false;
    if (i < T.size() && (T[i] == QLatin1Char('+') || T[i] == QLatin1Char('-'))) {
        Negative = T[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text and a lone sign both end here.
    if (i == T.size()) {
        return 0;
    }
    qint64 Value = 0;
    for (; i < T.size(); ++i) {
        const char16_t Ch = T[i].unicode();
        // Compares with ASCII digits, so digits of other scripts and blanks inside the number ("1
        // 2") give 0.
        if (Ch < u'0' || Ch > u'9') {
            return 0;
        }
        Value = Value * 10 + (Ch - u'0');
        // Checked after each digit, so a long row of digits cannot overflow Value. The limit is
        // one above the 32-bit maximum because the sign is not applied yet: "-2147483648" must
        // pass.
        if (Value > qint64(std::numeric_limits<qint32>::max()) + 1) {
            return 0;
        }
    }
    if (Negative) {
        Value = -Value;
    }
    // Catches the one value the loop lets through too generously: 2147483648 without a minus sign.
    if (Value > std::numeric_limits<qint32>::max()) {
        return 0;
    }
    // Keeps the low 16 bits: "70000" gives 4464 and "-2" gives 65534.
    return static_cast<quint16>(static_cast<quint32>(static_cast<qint32>(Value)) & 0xFFFFu);
}

void ApplyFillFields(const QString& FileName, const QString& Template, const TFillChoices& Choices,
                     const TFillValues& Values, TSongInfo& Song) {
    TSongInfo FromName;
    // Without a FromName choice the record stays empty, and the loop below never reads it.
    if (Choices.AnyFromName()) {
        ParseFileName(FileName, Template, FromName);
    }
    // Every value is converted whatever its choice; the loop below decides which ones reach Song.
    TSongInfo FromValue;
    StoreText(FromValue.Title, Values.Title);
    StoreText(FromValue.Artist, Values.Artist);
    StoreText(FromValue.Album, Values.Album);
    StoreText(FromValue.Year, Values.Year);
    StoreText(FromValue.Comment, Values.Comment);
    FromValue.Track = TrackFromText(Values.Track);
    FromValue.Genre = Values.Genre;

    for (TFillField Field : kFillFields) {
        switch (Choices[Field]) {
            case TFillChoice::Keep:
                break;
            case TFillChoice::FromValue:
                ApplyField(Field, FromValue, Song);
                break;
            case TFillChoice::FromName:
                ApplyField(Field, FromName, Song);
                break;
        }
    }
}

void ApplyAutoNumber(TSongInfo& Song, const TFillChoices& Choices, const TFillValues& Values,
                     bool AutoNumber, int Index) {
    if (Choices.Track == TFillChoice::FromValue && AutoNumber && !Values.Track.isEmpty()) {
        // Adds to the track already in Song, so a second call for the same file would count Index
        // twice. "7" with Index 2 gives 9, and 65535 with Index 1 wraps to 0. A text such as "abc"
        // is not empty and reads as 0, so the files get 0, 1, 2 and so on.
        Song.Track = static_cast<quint16>(Song.Track + static_cast<quint16>(Index));
    }
}

QList<TFillField> LongValues(const TFillChoices& Choices, const TFillValues& Values) {
    QList<TFillField> Long;
    for (TFillField Field : kFillFields) {
        const int Width = FillFieldWidth(Field);
        // The length is measured on the encoded bytes, the form that is stored. A title of 30
        // bytes fits, one of 31 is listed.
        if (Width > 0 && Choices[Field] == TFillChoice::FromValue &&
            Cp1251::EncodeLossy(Values[Field]).size() > Width) {
            Long.append(Field);
        }
    }
    return Long;
}

std::optional<char32_t> UnencodableChar(const QString& Text) {
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar Ch = Text[i];
        if (Cp1251::CanEncode(Ch)) {
            continue;
        }
        // A character beyond U+FFFF takes two QChars; they are joined so that the caller gets the
        // real character, D83D DE00 becoming U+1F600. Half a pair on its own is returned as its
        // bare code.
        if (Ch.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
            return QChar::surrogateToUcs4(Ch, Text[i + 1]);
        }
        return Ch.unicode();
    }
    return std::nullopt;
}

std::optional<TFillField> UnencodableValue(const TFillChoices& Choices, const TFillValues& Values) {
    for (TFillField Field : kFillFields) {
        // The optional is tested for holding a character, not for that character's value. With
        // several bad values, the first in kFillFields order is reported.
        if (FillFieldWidth(Field) > 0 && Choices[Field] == TFillChoice::FromValue &&
            UnencodableChar(Values[Field])) {
            return Field;
        }
    }
    return std::nullopt;
}
