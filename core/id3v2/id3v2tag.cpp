// The ID3v2 tag's seven fields, read from and written into the frames that
// id3v2frames.h walks. Decisions:
// - The seven fields are the frames TIT2 (title), TPE1 (artist), TALB
//   (album), the year (TDRC, TYER or, in 2.2, TYE, whichever the tag has, in
//   any version; a TDAT/TDA beside TYER/TYE makes the date "2010-04-03"),
//   COMM with an empty description (comment; a COMM with a description, such
//   as iTunNORM, is not the user's comment), TRCK (track: the number before a
//   "/") and TCON (genre: its first value; a number, or "(17)", is looked up
//   in the genre table). Version 2.2 names them TT2, TP1, TAL, TYE, COM, TRK
//   and TCO.
// - Latin-1 text frames (T*** but TXXX, and COMM) holding Windows-1251
//   Cyrillic are read as Windows-1251 when the whole tag passes the test of
//   cyrillicguess.h; TId3v2Info::Latin1Cyrillic says so. Bytes that are not
//   text (a byte-order mark in a Latin-1 frame, control bytes) count against
//   it; a stray byte-order mark at the start of Latin-1 text is dropped.
// - A write changes only the frames of the fields it sets: such a frame is
//   rendered anew in place, a new one goes after the last frame, and every
//   other frame keeps its bytes and its place. The tag keeps its version
//   (2.2 too), its extended header and its unsynchronisation.
// - Written text is Unicode: UTF-16 with a byte-order mark in 2.2 and 2.3,
//   UTF-8 in 2.4. An empty value removes its frame (a comment: only the COMM
//   with the empty description). A new COMM gets the language "XXX"
//   (unknown); an existing one keeps its language. The year goes into the
//   year frame the tag has; a new one is TDRC in 2.4, TYER in 2.3, TYE in 2.2.
//   A track "3/12" set to 5 becomes "5/12".
// - Rendering pads the tag up to a size the caller asks for, so a tag that
//   shrinks still fills the space of the old one and the audio stays put.

#include "id3v2tag.h"

#include "cp1251.h"
#include "cyrillicguess.h"
#include "genres.h"
#include "id3v2frames.h"

#include <optional>

namespace Id3v2 {
namespace {

// A text value of a frame: its Unicode text, and for Latin-1 its bytes.
struct TText {
    QString Text;
    QByteArray Latin1;  // the bytes of a Latin-1 value (for the Cyrillic test)
    bool IsLatin1 = false;
    bool NotText = false;  // a Latin-1 value with bytes no text holds
};

// Bytes that no writer of text puts down: a byte-order mark, control bytes
// other than tab and line breaks.
bool NotText(QByteArrayView Bytes) {
    if (Bytes.size() >= 2 && ((uchar(Bytes[0]) == 0xFF && uchar(Bytes[1]) == 0xFE) ||
                              (uchar(Bytes[0]) == 0xFE && uchar(Bytes[1]) == 0xFF))) {
        return true;
    }
    for (const char C : Bytes) {
        const auto B = uchar(C);
        if (B < 0x20 && B != '\t' && B != '\n' && B != '\r') {
            return true;
        }
    }
    return false;
}

QString FromUtf16(QByteArrayView Bytes, bool BigEndian) {
    QString S;
    S.reserve(Bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < Bytes.size(); i += 2) {
        const auto A = static_cast<unsigned char>(Bytes[i]);
        const auto B = static_cast<unsigned char>(Bytes[i + 1]);
        S.append(QChar(BigEndian ? char16_t(A << 8 | B) : char16_t(B << 8 | A)));
    }
    return S;
}

// The values of text in Encoding (the frame's encoding byte), split at its
// terminators; a UTF-16 value may carry its own byte-order mark.
QList<TText> DecodeValues(QByteArrayView Bytes, int Encoding) {
    QList<TText> Out;
    const bool Wide = Encoding == 1 || Encoding == 2;
    qsizetype Start = 0;
    const auto Take = [&](qsizetype End) {
        QByteArrayView V = Bytes.sliced(Start, End - Start);
        TText T;
        if (Wide) {
            bool Big = Encoding == 2;
            if (V.size() >= 2 && uchar(V[0]) == 0xFF && uchar(V[1]) == 0xFE) {
                Big = false;
                V = V.sliced(2);
            } else if (V.size() >= 2 && uchar(V[0]) == 0xFE && uchar(V[1]) == 0xFF) {
                Big = true;
                V = V.sliced(2);
            }
            T.Text = FromUtf16(V, Big);
        } else if (Encoding == 3) {
            T.Text = QString::fromUtf8(V);
        } else {
            T.NotText = NotText(V);
            // A byte-order mark has no place in Latin-1 text: a writer's slip.
            if (V.size() >= 2 && ((uchar(V[0]) == 0xFF && uchar(V[1]) == 0xFE) ||
                                  (uchar(V[0]) == 0xFE && uchar(V[1]) == 0xFF))) {
                V = V.sliced(2);
            }
            T.IsLatin1 = true;
            T.Latin1 = V.toByteArray();
            T.Text = QString::fromLatin1(V);
        }
        Out.append(std::move(T));
    };
    qsizetype i = 0;
    while (i < Bytes.size()) {
        if (Wide) {
            if (i + 1 < Bytes.size() && Bytes[i] == '\0' && Bytes[i + 1] == '\0') {
                Take(i);
                i += 2;
                Start = i;
                continue;
            }
            i += 2;
        } else {
            if (Bytes[i] == '\0') {
                Take(i);
                Start = i + 1;
            }
            ++i;
        }
    }
    if (Start < Bytes.size()) {
        Take(qMin(i, Bytes.size()));
    }
    // Trailing terminators leave empty values behind: they are no values.
    while (!Out.isEmpty() && Out.back().Text.isEmpty()) {
        Out.removeLast();
    }
    return Out;
}

// Where the description of a COMM ends in Bytes (after encoding and
// language), and where its text starts.
qsizetype AfterTerminator(QByteArrayView Bytes, int Encoding, qsizetype& TextAt) {
    const bool Wide = Encoding == 1 || Encoding == 2;
    for (qsizetype i = 0; i < Bytes.size(); i += Wide ? 2 : 1) {
        if (Bytes[i] == '\0' && (!Wide || (i + 1 < Bytes.size() && Bytes[i + 1] == '\0'))) {
            TextAt = i + (Wide ? 2 : 1);
            return i;
        }
    }
    TextAt = Bytes.size();
    return Bytes.size();
}

// Encoding a text for a new frame of Version: the encoding byte and the bytes.
QByteArray EncodeText(int Version, const QString& Text) {
    if (Version == 4) {
        return '\x03' + Text.toUtf8();
    }
    QByteArray B("\x01\xFF\xFE", 3);
    for (const QChar C : Text) {
        B.append(char(C.unicode() & 0xFF));
        B.append(char(C.unicode() >> 8));
    }
    return B;
}

QByteArray Terminator(int Version) {
    return Version == 4 ? QByteArray(1, '\0') : QByteArray(2, '\0');
}

bool HasHighBytes(QByteArrayView Bytes) {
    for (const char C : Bytes) {
        if (uchar(C) > 0x7F) {
            return true;
        }
    }
    return false;
}

const char* FrameId(TId3v2Field Field, int Version) {
    const bool Old = Version == 2;
    switch (Field) {
        case TId3v2Field::Title:
            return Old ? "TT2" : "TIT2";
        case TId3v2Field::Artist:
            return Old ? "TP1" : "TPE1";
        case TId3v2Field::Album:
            return Old ? "TAL" : "TALB";
        case TId3v2Field::Year:
            return Old ? "TYE" : Version == 3 ? "TYER" : "TDRC";
        case TId3v2Field::Comment:
            return Old ? "COM" : "COMM";
        case TId3v2Field::Track:
            return Old ? "TRK" : "TRCK";
        case TId3v2Field::Genre:
            return Old ? "TCO" : "TCON";
    }
    return "";
}

bool IsYearId(const QByteArray& Id) {
    return Id == "TDRC" || Id == "TYER" || Id == "TYE";
}

bool IsCommentId(const QByteArray& Id) {
    return Id == "COMM" || Id == "COM";
}

// The frames of Field: for the year every year frame, for the comment only
// those COMM frames the caller tells apart.
bool IsFieldId(const QByteArray& Id, TId3v2Field Field, int Version) {
    if (Field == TId3v2Field::Year) {
        return IsYearId(Id);
    }
    return Id == FrameId(Field, Version);
}

bool IsFieldFrame(const QByteArray& Id, int Version) {
    for (TId3v2Field F : kId3v2Fields) {
        if (IsFieldId(Id, F, Version)) {
            return true;
        }
    }
    return false;
}

// A text frame whose text the Cyrillic test looks at: T*** (T?? in 2.2)
// but TXXX.
bool IsTextId(const QByteArray& Id) {
    return Id.startsWith('T') && Id != "TXXX" && Id != "TXX";
}

// The number before a "/" ("3/12" -> 3); nothing for other text.
std::optional<quint16> TrackNumber(const QString& Text) {
    bool Ok = false;
    // Text without a "/" is taken whole. Empty text, letters or a number above 65535 give nothing,
    // which Info turns into track 0.
    const uint N = Text.section(QLatin1Char('/'), 0, 0).trimmed().toUInt(&Ok);
    if (!Ok || N > 0xFFFF) {
        return std::nullopt;
    }
    return quint16(N);
}

// The genre of a TCON text: "(17)" and "17" are numbers, "(17)Rock" its
// refinement "Rock", "((text" the text "(text".
QString GenreText(const QString& Text) {
    if (Text.startsWith(u"((")) {
        return Text.mid(1);
    }
    if (Text.startsWith(u'(')) {
        const qsizetype Close = Text.indexOf(u')');
        if (Close > 1) {
            const QString Number = Text.mid(1, Close - 1);
            const QString Rest = Text.mid(Close + 1);
            if (!Rest.isEmpty() && !Rest.startsWith(u'(')) {
                return Rest;
            }
            return Number;
        }
    }
    return Text;
}

// A frame's content as read: a text frame's values; a COMM's language,
// description and text.
struct TContent {
    bool Readable = false;
    int Encoding = 0;
    QList<TText> Values;       // text frames; a COMM: its text
    QList<TText> Description;  // a COMM
    QByteArray Language;       // a COMM
};

TContent ReadContent(int Version, const TFrame& F) {
    TContent C;
    bool Readable = false;
    const QByteArray Data = PlainData(Version, F, Readable);
    if (!Readable || Data.isEmpty()) {
        return C;
    }
    C.Encoding = uchar(Data[0]);
    if (C.Encoding > 3) {
        return C;  // not an encoding: not text this program reads
    }
    if (IsCommentId(F.Id)) {
        if (Data.size() < 4) {
            return C;
        }
        C.Language = Data.mid(1, 3);
        const QByteArrayView Rest = QByteArrayView(Data).sliced(4);
        qsizetype TextAt = 0;
        const qsizetype DescEnd = AfterTerminator(Rest, C.Encoding, TextAt);
        C.Description = DecodeValues(Rest.first(DescEnd), C.Encoding);
        C.Values = DecodeValues(Rest.sliced(TextAt), C.Encoding);
    } else if (IsTextId(F.Id)) {
        C.Values = DecodeValues(QByteArrayView(Data).sliced(1), C.Encoding);
    } else {
        return C;
    }
    C.Readable = true;
    return C;
}

bool IsUserComment(int Version, const TFrame& F) {
    if (!IsCommentId(F.Id)) {
        return false;
    }
    const TContent C = ReadContent(Version, F);
    return C.Readable && C.Description.isEmpty();
}

}  // namespace

qint64 TagSize(QByteArrayView Head) {
    if (Head.size() < kHeaderSize || !Head.startsWith("ID3")) {
        return 0;
    }
    const auto B = [&Head](int i) { return static_cast<unsigned char>(Head[i]); };
    const int Major = B(3);
    if (Major < 2 || Major > 4 || B(4) == 0xFF) {
        return 0;
    }
    // Each version defines its own flag bits, counted from the top: two in 2.2, three in 2.3, four
    // in 2.4. Any other set bit means this is not a header we can rely on.
    const unsigned KnownFlags = Major == 2 ? 0xC0 : Major == 3 ? 0xE0 : 0xF0;
    if ((B(5) & ~KnownFlags) != 0) {
        return 0;
    }
    qint64 Size = 0;
    for (int i = 6; i < 10; ++i) {
        // A synchsafe byte carries seven bits and keeps its top bit clear. The bytes 00 00 02 01
        // give 2 * 128 + 1 = 257, so the whole tag is 267 bytes long.
        if (B(i) & 0x80) {
            return 0;
        }
        Size = (Size << 7) | B(i);
    }
    // The stored size counts neither the header nor the footer, so a footer adds another 10 bytes.
    // The bit has this meaning in version 2.4 alone.
    const bool Footer = Major == 4 && (B(5) & 0x10);
    return kHeaderSize + Size + (Footer ? kHeaderSize : 0);
}

QString FieldText(const TId3v2Info& Info, TId3v2Field Field) {
    switch (Field) {
        case TId3v2Field::Title:
            return Info.Title;
        case TId3v2Field::Artist:
            return Info.Artist;
        case TId3v2Field::Album:
            return Info.Album;
        case TId3v2Field::Year:
            return Info.Year;
        case TId3v2Field::Comment:
            return Info.Comment;
        case TId3v2Field::Track:
            return Info.Track ? QString::number(Info.Track) : QString();
        case TId3v2Field::Genre:
            return Info.Genre;
    }
    return {};
}

struct TTag::TData {
    TLayout Layout;
    QList<TFrame> Frames;

    int Version() const { return Layout.Version; }

    // The index of the user's comment: the first COMM without a description.
    qsizetype UserComment() const {
        for (qsizetype i = 0; i < Frames.size(); ++i) {
            if (IsUserComment(Version(), Frames[i])) {
                return i;
            }
        }
        return -1;
    }

    qsizetype First(TId3v2Field Field) const {
        if (Field == TId3v2Field::Comment) {
            return UserComment();
        }
        for (qsizetype i = 0; i < Frames.size(); ++i) {
            if (IsFieldId(Frames[i].Id, Field, Version())) {
                return i;
            }
        }
        return -1;
    }

    // True when the tag's Latin-1 text frames hold Windows-1251 Cyrillic.
    bool Cyrillic() const {
        CyrillicGuess::TTally Tally;
        for (const TFrame& F : Frames) {
            if (!IsTextId(F.Id) && !IsCommentId(F.Id)) {
                continue;
            }
            bool Readable = false;
            const QByteArray Data = PlainData(Version(), F, Readable);
            if (!Readable || Data.isEmpty() || Data[0] != '\0') {
                continue;
            }
            for (const TText& T : ReadContent(Version(), F).Values) {
                Tally.Add(T.NotText ? CyrillicGuess::TVerdict::Against
                                    : CyrillicGuess::Judge(T.Latin1));
            }
        }
        return Tally.IsCyrillic();
    }

    // The first value of the frame at Index as the user should see it.
    QString FirstText(qsizetype Index, bool Cyrillic) const {
        if (Index < 0) {
            return {};
        }
        const TContent C = ReadContent(Version(), Frames[Index]);
        if (!C.Readable || C.Values.isEmpty()) {
            return {};
        }
        const TText& T = C.Values.front();
        if (Cyrillic && T.IsLatin1 && HasHighBytes(T.Latin1)) {
            return Cp1251::Decode(T.Latin1);
        }
        return T.Text;
    }

    void Put(qsizetype Index, TFrame Frame) {
        if (Index < 0) {
            Frames.append(std::move(Frame));
        } else {
            Frames[Index] = std::move(Frame);
        }
    }
};

TTag::TTag(int Version) : D(std::make_unique<TData>()) {
    const int V = Version == 4 ? 4 : 3;
    D->Layout.Version = V;
    D->Layout.Header = QByteArray("ID3") + char(V) + QByteArray(6, '\0');
}

TTag::TTag(const QByteArray& Bytes) : D(std::make_unique<TData>()) {
    D->Layout = Walk(Bytes);
    D->Frames = D->Layout.Frames;
}

// These are defaulted here and not in the header because unique_ptr needs the complete TData to
// destroy it. A move hands over the whole TData, so its inner pointers stay good.
TTag::~TTag() = default;
TTag::TTag(TTag&&) noexcept = default;
TTag& TTag::operator=(TTag&&) noexcept = default;

bool TTag::IsValid() const {
    return D->Layout.Walked();
}

QString TTag::Problem() const {
    return D->Layout.Problem;
}

int TTag::Version() const {
    return D->Version();
}

TId3v2Info TTag::Info(const TGenreTable& Genres) const {
    TId3v2Info Info;
    if (!IsValid()) {
        Info.State = TId3v2State::Unreadable;
        Info.Problem = D->Layout.Problem;
        return Info;
    }
    Info.State = TId3v2State::Present;
    Info.Version = quint8(D->Version());
    Info.Latin1Cyrillic = D->Cyrillic();
    const bool Cyr = Info.Latin1Cyrillic;
    Info.Title = D->FirstText(D->First(TId3v2Field::Title), Cyr);
    Info.Artist = D->FirstText(D->First(TId3v2Field::Artist), Cyr);
    Info.Album = D->FirstText(D->First(TId3v2Field::Album), Cyr);
    Info.Comment = D->FirstText(D->First(TId3v2Field::Comment), Cyr);
    // The year: TDRC first, then TYER / TYE with a TDAT / TDA day beside it.
    QString Dated;
    QString Year;
    QString Day;
    for (qsizetype i = 0; i < D->Frames.size(); ++i) {
        const QByteArray& Id = D->Frames[i].Id;
        if (Id == "TDRC" && Dated.isEmpty()) {
            Dated = D->FirstText(i, Cyr).trimmed();
        } else if ((Id == "TYER" || Id == "TYE") && Year.isEmpty()) {
            Year = D->FirstText(i, Cyr).trimmed();
        } else if ((Id == "TDAT" || Id == "TDA") && Day.isEmpty()) {
            Day = D->FirstText(i, Cyr).trimmed();
        }
    }
    if (!Dated.isEmpty()) {
        Info.Year = Dated;
    } else {
        Info.Year = Year;
        bool DayOk = false;
        Day.toUInt(&DayOk);
        if (Year.size() == 4 && Day.size() == 4 && DayOk) {
            Info.Year = Year + u'-' + Day.mid(2, 2) + u'-' + Day.left(2);
        }
    }
    Info.Track = TrackNumber(D->FirstText(D->First(TId3v2Field::Track), Cyr)).value_or(0);
    Info.Genre = GenreText(D->FirstText(D->First(TId3v2Field::Genre), Cyr));
    bool IsNumber = false;
    const uint Number = Info.Genre.toUInt(&IsNumber);
    if (IsNumber && Number <= 255) {
        const QString Name = Genres.GenreNumberToName(quint8(Number));
        if (!Name.isEmpty()) {
            Info.Genre = Name;
        }
    }
    return Info;
}

void TTag::SetField(TId3v2Field Field, const QString& Text) {
    const int V = D->Version();
    const bool Empty = Text.isEmpty() || (Field == TId3v2Field::Track && Text == u"0");
    const qsizetype Keep = Empty ? -1 : D->First(Field);
    QByteArray Language = "XXX";
    QString Value = Text;
    if (Keep >= 0 && Field == TId3v2Field::Comment) {
        const TContent Old = ReadContent(V, D->Frames[Keep]);
        if (Old.Language.size() == 3) {
            Language = Old.Language;
        }
    }
    if (Keep >= 0 && Field == TId3v2Field::Track) {
        const QString Old = D->FirstText(Keep, false);
        const qsizetype Slash = Old.indexOf(u'/');
        if (Slash >= 0) {
            Value += Old.mid(Slash);
        }
    }
    // The other frames of the field go (a second TIT2; every user comment).
    const QByteArray Id = Keep >= 0 ? D->Frames[Keep].Id : QByteArray(FrameId(Field, V));
    const qsizetype Comment = Field == TId3v2Field::Comment ? D->UserComment() : -1;
    QList<TFrame> Frames;
    qsizetype At = -1;
    for (qsizetype i = 0; i < D->Frames.size(); ++i) {
        const TFrame& F = D->Frames[i];
        const bool Ours = Field == TId3v2Field::Comment ? i == Comment || IsUserComment(V, F)
                                                        : IsFieldId(F.Id, Field, V);
        if (i == Keep) {
            At = Frames.size();
        } else if (Ours) {
            continue;
        }
        Frames.append(F);
    }
    D->Frames = std::move(Frames);
    if (Empty) {
        return;
    }
    QByteArray Data;
    if (Field == TId3v2Field::Comment) {
        const QByteArray Encoded = EncodeText(V, Value);
        // An empty description in UTF-16 keeps its byte-order mark: some
        // readers refuse a UTF-16 string without one.
        Data = EncodeText(V, QString()) + Terminator(V) + Encoded.mid(1);
        Data.insert(1, Language);
    } else {
        Data = EncodeText(V, Value);
    }
    D->Put(At, MakeFrame(V, Id, Data));
}

int TTag::RepairCyrillic(bool SevenOnly) {
    if (!IsValid() || !D->Cyrillic()) {
        return 0;
    }
    const int V = D->Version();
    const auto Decoded = [](const QList<TText>& Values) {
        QStringList Out;
        for (const TText& T : Values) {
            Out.append(T.IsLatin1 && HasHighBytes(T.Latin1) ? Cp1251::Decode(T.Latin1) : T.Text);
        }
        return Out;
    };
    const auto AnyHigh = [](const QList<TText>& Values) {
        return std::any_of(Values.begin(), Values.end(),
                           [](const TText& T) { return T.IsLatin1 && HasHighBytes(T.Latin1); });
    };
    int Changed = 0;
    for (TFrame& F : D->Frames) {
        if (SevenOnly && !IsFieldFrame(F.Id, V) && !IsCommentId(F.Id)) {
            continue;
        }
        const TContent C = ReadContent(V, F);
        if (!C.Readable || C.Encoding != 0 || !(AnyHigh(C.Values) || AnyHigh(C.Description))) {
            continue;
        }
        const QString Sep = QString(QChar(0));
        if (IsCommentId(F.Id)) {
            const QByteArray Desc = EncodeText(V, Decoded(C.Description).join(Sep));
            const QByteArray Text = EncodeText(V, Decoded(C.Values).join(Sep));
            F = MakeFrame(V, F.Id,
                          Desc.left(1) + C.Language + Desc.mid(1) + Terminator(V) + Text.mid(1));
        } else {
            F = MakeFrame(V, F.Id, EncodeText(V, Decoded(C.Values).join(Sep)));
        }
        ++Changed;
    }
    return Changed;
}

QByteArray TTag::Render(qint64 MinSize) const {
    return Assemble(D->Layout, D->Frames, MinSize);
}

}  // namespace Id3v2
