/*
 * Turns the results of reading, writing and parsing into the text a caller prints. A filled
 * TFileRecord goes through PlainRecord or JsonRecord. The plain form drops the lines of a missing
 * tag, while the JSON form keeps its keys with empty values. Both take the ID3v1 texts through
 * TagText, which decodes Windows-1251 and gives nothing without a tag. Names and values become
 * JSON strings in AppendJsonString, and names in plain output pass through QuotedName. Nothing is
 * kept between calls, but StatusReason may look at the path on disk again, so its answer can
 * depend on when it is asked.
 */
#include "clitext.h"

#include "cp1251.h"
#include "filesystem.h"

#include <QStringList>

#include <algorithm>

namespace CliText {
namespace {

// The text of a field of a tag; a record without a tag has none (its comment
// then holds the status text, which is not tag content).
template <int Width>
QString TagText(const TSongInfo& Song, const TTagText<Width>& Field) {
    return Song.HasTag ? Cp1251::Decode(Field.text()) : QString();
}

QString Line(const QString& Label, const QString& Value) {
    // The label and its colon are padded to eight characters, so "year" with 1999 gives "  year:
    // 1999" and "comment:" just fits; a longer label pushes its value to the right. The value goes
    // in last, so a "%1" inside a title is printed and not taken for a place to fill.
    return QStringLiteral("  %1 %2\n").arg(Label + QLatin1Char(':'), -8).arg(Value);
}

}  // namespace

QString StatusName(quint8 Status) {
    switch (Status) {
        case ssTagRead:
            return QStringLiteral("ssTagRead");
        case ssNotMp3:
            return QStringLiteral("ssNotMp3");
        case ssNoTag:
            return QStringLiteral("ssNoTag");
        case ssNoAccess:
            return QStringLiteral("ssNoAccess");
        case ssNotFound:
            return QStringLiteral("ssNotFound");
        case ssHeldByPlayer:
            return QStringLiteral("ssHeldByPlayer");
    }
    // A number outside the named statuses is still printed, as its decimal digits.
    return QString::number(Status);
}

// What the read met (Why) comes before a new look at the path, since the file may have changed in
// between. The path is looked at only when Why does not settle the reason.
QString StatusReason(const QString& Path, quint8 Status, const Fs::TError& Why) {
    switch (Status) {
        case ssNotMp3:
            return QStringLiteral("not an MP3 file (the name does not end in .mp3)");
        case ssNoTag:
            return QStringLiteral("the file has no tag");
        case ssNoAccess:
            // Two ways lead to this text: the read itself said so, or it left no error and the
            // path is now seen to be something else than a file or a folder.
            if (Why.Cause == Fs::TCause::NotRegular ||
                (!Why.Failed() && Fs::PathKind(Path) == Fs::TPathKind::Other)) {
                return QStringLiteral("not a regular file");
            }
            if (!Why.Failed()) {
                return QStringLiteral("cannot open the file");
            }
            return QStringLiteral("cannot open the file: ") + Fs::CauseTextEnglish(Why);
        case ssHeldByPlayer:
            return QStringLiteral("the file is held by the player");
        case ssNotFound:
            // The status can say "not found" while the read failed for another reason; that reason
            // is then the whole text, without "no such file".
            if (Why.Failed() && Why.Cause != Fs::TCause::NotFound) {
                return Fs::CauseTextEnglish(Why);
            }
            // Here the cause is "not found" or there is none, so the path is asked what stands
            // there now; a folder, for one, is told apart from a missing file.
            switch (Fs::PathKind(Path)) {
                case Fs::TPathKind::Directory:
                    return QStringLiteral("is a folder, not a file");
                case Fs::TPathKind::Other:
                    return QStringLiteral("not a regular file");
                default:
                    return QStringLiteral("no such file");
            }
    }
    // Reached for ssTagRead and for numbers not listed above; each of the other cases returns by
    // itself.
    return QStringLiteral("cannot read the file");
}

namespace {

// Whether Ch goes into a JSON string as it is.
bool PlainJsonChar(char16_t Ch) {
    // Must agree with the loop in AppendJsonString: a text whose characters all pass here is
    // copied without going through it. Surrogates are refused even in valid pairs, because one
    // character alone cannot show whether its partner is there; the loop then looks at both.
    return Ch >= 0x20 && Ch != u'"' && Ch != u'\\' && Ch != 0x7F && !(Ch >= 0x80 && Ch < 0xA0) &&
           !QChar::isSurrogate(Ch);
}

// Appends Text as a JSON string literal to Out (see JsonString).
void AppendJsonString(QString& Out, const QString& Text) {
    Out += QLatin1Char('"');
    // Most texts need no escape: taken whole.
    if (std::all_of(Text.begin(), Text.end(),
                    [](QChar Ch) { return PlainJsonChar(Ch.unicode()); })) {
        Out += Text;
        Out += QLatin1Char('"');
        return;
    }
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar Ch = Text.at(i);
        switch (Ch.unicode()) {
            case u'"':
                Out += QLatin1String("\\\"");
                break;
            case u'\\':
                Out += QLatin1String("\\\\");
                break;
            case u'\n':
                Out += QLatin1String("\\n");
                break;
            case u'\r':
                Out += QLatin1String("\\r");
                break;
            case u'\t':
                Out += QLatin1String("\\t");
                break;
            default:
                if (Ch.unicode() < 0x20 || Ch.unicode() == 0x7F ||
                    (Ch.unicode() >= 0x80 && Ch.unicode() < 0xA0)) {
                    Out += QStringLiteral("\\u%1").arg(Ch.unicode(), 4, 16, QLatin1Char('0'));
                } else if (Ch.isHighSurrogate() && i + 1 < Text.size() &&
                           Text.at(i + 1).isLowSurrogate()) {
                    // A valid pair is copied whole; ++i steps over the low half, which would
                    // otherwise be met alone in the next round and replaced.
                    Out += Ch;
                    Out += Text.at(++i);
                } else if (Ch.isSurrogate()) {
                    // Half a pair has no UTF-8 form, so it cannot be written out as it is. For a
                    // name, the exact bytes go out under a key of their own (NameBytes).
                    Out += QChar(QChar::ReplacementCharacter);
                } else {
                    Out += Ch;
                }
        }
    }
    Out += QLatin1Char('"');
}

// Appends ",\"Key\":" (without the comma for the first key).
void AppendKey(QString& Out, QLatin1StringView Key) {
    // The first key is known by the length: Out must then hold the opening brace and nothing more.
    // The key is not escaped, so it has to be a plain literal, and the caller appends the value
    // right after.
    Out += Out.size() > 1 ? QLatin1StringView(",\"") : QLatin1StringView("\"");
    Out += Key;
    Out += QLatin1StringView("\":");
}

}  // namespace

QString WithCause(const QString& What, const Fs::TError& Why) {
    return Why.Failed() ? What + QStringLiteral(": ") + Fs::CauseTextEnglish(Why) : What;
}

QString WriteFailure(TWriteResult Result, const Fs::TError& Why) {
    switch (Result) {
        case TWriteResult::Written:
            return {};
        case TWriteResult::NotMp3:
            // The path can be empty because the ssNotMp3 case never looks at it.
            return StatusReason(QString(), ssNotMp3);
        case TWriteResult::CannotOpen:
            return WithCause(QStringLiteral("cannot open the file for writing"), Why);
        case TWriteResult::WriteFailed:
            return WithCause(QStringLiteral("the tag could not be written"), Why);
    }
    return {};
}

QString Id3v2LeftText(const QString& Cause) {
    return QStringLiteral("ID3v2 tag left as it is: ") + Cause;
}

QString CodePoint(char32_t Ch) {
    // Four digits are the least, not the most: 0x416 gives U+0416, and 0x1F3B5 keeps its five as
    // U+1F3B5.
    return QStringLiteral("U+") +
           QString::number(quint32(Ch), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString JsonString(const QString& Text) {
    QString Out;
    Out.reserve(Text.size() + 2);
    AppendJsonString(Out, Text);
    return Out;
}

QString QuotedName(const QString& Name) {
    const auto NeedsEscape = [](QChar Ch) {
        const char16_t C = Ch.unicode();
        return C < 0x20 || C == 0x7F || (C >= 0x80 && C < 0xA0) || Ch.isSurrogate();
    };
    // A name that itself starts with $' is quoted too, or it would be taken for a quoted one: $'a
    // is printed as $'$\'a'. A backslash or a quote elsewhere does not by itself cause quoting.
    if (!Name.startsWith(QLatin1String("$'")) &&
        std::none_of(Name.begin(), Name.end(), NeedsEscape)) {
        return Name;
    }
    const QByteArray Raw = Fs::EncodeName(Name);
    QString Out = QStringLiteral("$'");
    // Through the bytes and back: an escape character stays the byte it
    // stands for, any other lone surrogate becomes U+FFFD.
    const QString Decoded = Fs::DecodeName(Raw);
    for (qsizetype i = 0; i < Decoded.size(); ++i) {
        const QChar Ch = Decoded.at(i);
        const char16_t C = Ch.unicode();
        // Each continue goes on to the next character of the name, past the numeric escapes below;
        // only the default case reaches them.
        switch (C) {
            case u'\n':
                Out += QLatin1String("\\n");
                continue;
            case u'\t':
                Out += QLatin1String("\\t");
                continue;
            case u'\r':
                Out += QLatin1String("\\r");
                continue;
            case u'\\':
                Out += QLatin1String("\\\\");
                continue;
            case u'\'':
                Out += QLatin1String("\\'");
                continue;
            default:
                break;
        }
        if (C >= 0xDC80 && C <= 0xDCFF) {
            Out += QStringLiteral("\\x%1").arg(C - 0xDC00, 2, 16, QLatin1Char('0'));
        } else if (C < 0x20 || C == 0x7F) {
            // Two digits each time, so that a digit after it is not read into the escape: 0x07
            // followed by 5 gives \x075, while \x75 would be the letter u.
            Out += QStringLiteral("\\x%1").arg(C, 2, 16, QLatin1Char('0'));
        } else if (C >= 0x80 && C < 0xA0) {
            // Written as a code point, not as a byte: U+0085 is the two bytes C2 85 in UTF-8, so
            // \x85 would paste back a different name.
            Out += QStringLiteral("\\u%1").arg(C, 4, 16, QLatin1Char('0'));
        } else {
            Out += Ch;
        }
    }
    Out += QLatin1Char('\'');
    return Out;
}

QString NameBytes(const QString& Name) {
    // An empty result tells JsonRecord and JsonParsed to leave the bytes key out.
    if (!Fs::HasRawBytes(Name)) {
        return {};
    }
    return QString::fromLatin1(Fs::EncodeName(Name).toBase64());
}

// This function and the four after it share one signature, which lets JsonRecord keep them in a
// table.
QString Title(const TSongInfo& Song) {
    return TagText(Song, Song.Title);
}
QString Artist(const TSongInfo& Song) {
    return TagText(Song, Song.Artist);
}
QString Album(const TSongInfo& Song) {
    return TagText(Song, Song.Album);
}
QString Year(const TSongInfo& Song) {
    return TagText(Song, Song.Year);
}
QString Comment(const TSongInfo& Song) {
    return TagText(Song, Song.Comment);
}

QString PlainRecord(const TFileRecord& R) {
    const TSongInfo& S = R.Song;
    QString Out = QuotedName(R.Path) + QLatin1Char('\n');
    Out += Line(QStringLiteral("status"), StatusName(S.Status));
    Out += Line(QStringLiteral("tag"), S.HasTag ? QStringLiteral("yes") : QStringLiteral("no"));
    if (S.HasTag) {
        Out += Line(QStringLiteral("title"), Title(S));
        Out += Line(QStringLiteral("artist"), Artist(S));
        Out += Line(QStringLiteral("album"), Album(S));
        Out += Line(QStringLiteral("year"), Year(S));
        Out += Line(QStringLiteral("comment"), Comment(S));
        // Track 0 stands for no track and leaves the value empty; the JSON forms write the number
        // 0 instead.
        Out += Line(QStringLiteral("track"), S.Track == 0 ? QString() : QString::number(S.Track));
        QString Genre = S.Genre;
        // Tests whether there is a number, not its value, so genre 0 is shown as well. "Rock" with
        // 17 gives "Rock (17)"; without a name, only "(17)" is left.
        if (R.GenreNumber) {
            Genre += (Genre.isEmpty() ? QString() : QStringLiteral(" ")) +
                     QStringLiteral("(%1)").arg(*R.GenreNumber);
        }
        Out += Line(QStringLiteral("genre"), Genre);
    }
    Out += Line(QStringLiteral("size"), QStringLiteral("%1 bytes").arg(R.Size));
    const TId3v2Info& V2 = R.Id3v2;
    switch (V2.State) {
        // A tag that was not read gets no line at all, so that it is not reported as absent.
        // JsonId3v2 does not make this difference.
        case TId3v2State::Unknown:
            break;
        case TId3v2State::Absent:
            Out += Line(QStringLiteral("id3v2"), QStringLiteral("no"));
            break;
        case TId3v2State::Unreadable:
            Out +=
                Line(QStringLiteral("id3v2"), QStringLiteral("yes, cannot be read: ") + V2.Problem);
            break;
        case TId3v2State::Present:
            Out += Line(
                QStringLiteral("id3v2"),
                QStringLiteral("2.%1, %2%3")
                    .arg(V2.Version)
                    .arg(R.Id3v2Agrees ? QStringLiteral("agrees with the tag")
                                       : QStringLiteral("differs from the tag"))
                    .arg(V2.Latin1Cyrillic ? QStringLiteral(", Windows-1251 text marked Latin-1")
                                           : QString()));
            // The two extra spaces set these fields under the id3v2 line; they count towards the
            // padding in Line, so "  title:" fills it exactly and "  artist:" runs one over.
            for (TId3v2Field Field : kId3v2Fields) {
                Out +=
                    Line(QStringLiteral("  ") + Id3v2FieldName(Field), Id3v2::FieldText(V2, Field));
            }
            break;
    }
    return Out;
}

// These names serve as labels in the plain record and as keys in the JSON object, so a change here
// alters both outputs.
QString Id3v2FieldName(TId3v2Field Field) {
    switch (Field) {
        case TId3v2Field::Title:
            return QStringLiteral("title");
        case TId3v2Field::Artist:
            return QStringLiteral("artist");
        case TId3v2Field::Album:
            return QStringLiteral("album");
        case TId3v2Field::Year:
            return QStringLiteral("year");
        case TId3v2Field::Comment:
            return QStringLiteral("comment");
        case TId3v2Field::Track:
            return QStringLiteral("track");
        case TId3v2Field::Genre:
            return QStringLiteral("genre");
    }
    return {};
}

QString JsonId3v2(const TFileRecord& R) {
    const TId3v2Info& V2 = R.Id3v2;
    const auto Bool = [](bool B) { return B ? QStringLiteral("true") : QStringLiteral("false"); };
    // Has to come before the next test, which would otherwise report an unreadable tag as not
    // present.
    if (V2.State == TId3v2State::Unreadable) {
        return QStringLiteral("{\"present\":true,\"unreadable\":true,\"cause\":") +
               JsonString(V2.Problem) + QLatin1Char('}');
    }
    // Covers both Absent and Unknown: a tag that was not read also gives present false.
    if (V2.State != TId3v2State::Present) {
        return QStringLiteral("{\"present\":false}");
    }
    QStringList Items;
    Items << QStringLiteral("\"present\":true")
          << QStringLiteral("\"version\":\"2.%1\"").arg(V2.Version);
    for (TId3v2Field Field : kId3v2Fields) {
        // The track goes out as a bare number, the other fields as strings.
        Items << JsonString(Id3v2FieldName(Field)) + QLatin1Char(':') +
                     (Field == TId3v2Field::Track ? QString::number(V2.Track)
                                                  : JsonString(Id3v2::FieldText(V2, Field)));
    }
    Items << QStringLiteral("\"agrees\":") + Bool(R.Id3v2Agrees)
          << QStringLiteral("\"latin1_cyrillic\":") + Bool(V2.Latin1Cyrillic);
    return QLatin1Char('{') + Items.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString JsonRecord(const TFileRecord& R) {
    // One line for each file of a folder of any size: built in one buffer.
    const TSongInfo& S = R.Song;
    QString Out;
    // A starting size only: room for the path and for the keys and usual values; a longer record
    // makes the buffer grow.
    Out.reserve(R.Path.size() + 320);
    Out += QLatin1Char('{');
    AppendKey(Out, QLatin1StringView("path"));
    AppendJsonString(Out, R.Path);
    if (const QString Bytes = NameBytes(R.Path); !Bytes.isEmpty()) {
        AppendKey(Out, QLatin1StringView("path_bytes"));
        AppendJsonString(Out, Bytes);
    }
    AppendKey(Out, QLatin1StringView("status"));
    AppendJsonString(Out, StatusName(S.Status));
    AppendKey(Out, QLatin1StringView("has_tag"));
    Out += S.HasTag ? QLatin1StringView("true") : QLatin1StringView("false");
    const std::pair<const char*, QString (*)(const TSongInfo&)> Texts[] = {{"title", Title},
                                                                           {"artist", Artist},
                                                                           {"album", Album},
                                                                           {"year", Year},
                                                                           {"comment", Comment}};
    // The keys are written for a file without a tag too, with empty strings, so each line has the
    // same fields for a script to read.
    for (const auto& [Key, Text] : Texts) {
        AppendKey(Out, QLatin1StringView(Key));
        AppendJsonString(Out, Text(S));
    }
    AppendKey(Out, QLatin1StringView("track"));
    // Without a tag, the track and the genre below are forced to 0 and empty, whatever the record
    // holds.
    Out += QString::number(S.HasTag ? S.Track : 0);
    AppendKey(Out, QLatin1StringView("genre"));
    AppendJsonString(Out, S.HasTag ? S.Genre : QString());
    AppendKey(Out, QLatin1StringView("genre_number"));
    // null means that no genre byte was read, which keeps it apart from genre number 0.
    Out += R.GenreNumber ? QString::number(*R.GenreNumber) : QStringLiteral("null");
    AppendKey(Out, QLatin1StringView("size"));
    Out += QString::number(R.Size);
    AppendKey(Out, QLatin1StringView("id3v2"));
    // Already a finished JSON object, so it is appended as it is; as a string it would be quoted
    // and escaped.
    Out += JsonId3v2(R);
    Out += QLatin1Char('}');
    return Out;
}

QString PlainParsed(const QString& Name, const TSongInfo& S) {
    QString Out = QuotedName(Name) + QLatin1Char('\n');
    // Decoded here directly, not through Title() and its like: those give nothing when HasTag is
    // false, and fields taken from a name are to be shown without regard to it.
    Out += Line(QStringLiteral("title"), Cp1251::Decode(S.Title.text()));
    Out += Line(QStringLiteral("artist"), Cp1251::Decode(S.Artist.text()));
    Out += Line(QStringLiteral("album"), Cp1251::Decode(S.Album.text()));
    Out += Line(QStringLiteral("year"), Cp1251::Decode(S.Year.text()));
    Out += Line(QStringLiteral("comment"), Cp1251::Decode(S.Comment.text()));
    Out += Line(QStringLiteral("track"), S.Track == 0 ? QString() : QString::number(S.Track));
    Out += Line(QStringLiteral("genre"), S.Genre);
    return Out;
}

QString JsonParsed(const QString& Name, const TSongInfo& S) {
    QStringList Items;
    Items << QStringLiteral("\"name\":") + JsonString(Name);
    if (const QString Bytes = NameBytes(Name); !Bytes.isEmpty()) {
        Items << QStringLiteral("\"name_bytes\":") + JsonString(Bytes);
    }
    // Decoded directly for the same reason as in PlainParsed; these keys are written even when
    // their values are empty.
    Items << QStringLiteral("\"title\":") + JsonString(Cp1251::Decode(S.Title.text()))
          << QStringLiteral("\"artist\":") + JsonString(Cp1251::Decode(S.Artist.text()))
          << QStringLiteral("\"album\":") + JsonString(Cp1251::Decode(S.Album.text()))
          << QStringLiteral("\"year\":") + JsonString(Cp1251::Decode(S.Year.text()))
          << QStringLiteral("\"comment\":") + JsonString(Cp1251::Decode(S.Comment.text()))
          << QStringLiteral("\"track\":") + QString::number(S.Track)
          << QStringLiteral("\"genre\":") + JsonString(S.Genre);
    return QLatin1Char('{') + Items.join(QLatin1Char(',')) + QLatin1Char('}');
}

}  // namespace CliText
