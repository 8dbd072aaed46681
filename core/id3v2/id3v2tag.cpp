/*
 * Turns the raw bytes at the start of an MP3 file into an editable ID3v2 tag and back. TagSize
 * judges a header and says how many bytes belong to the tag; the TTag constructor has TagLib parse
 * such bytes in memory. TData holds the result, and its Tag pointer stays null when parsing
 * failed, so IsValid must hold before SetField or Render is called. Info copies the fields out as
 * Unicode, SetField and RepairCyrillic change the frames, and Render makes bytes again.
 * TData::Cyrillic gives one verdict for the whole tag, which steers both how Info reads Latin-1
 * text and whether RepairCyrillic acts.
 */
#include "id3v2tag.h"

#include "cp1251.h"
#include "cyrillicguess.h"
#include "genres.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

#include <optional>

namespace Id3v2 {
namespace {

using TagLib::ByteVector;
using TagLib::String;
using TagLib::StringList;
using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::Frame;
using TagLib::ID3v2::TextIdentificationFrame;

// Frame::Header is protected in TagLib's Frame; a derived class may name it.
struct TFrameAccess : Frame {
    using THeader = Frame::Header;
};

// TagLib's own factory, except that it keeps the frames of version 2.3 that
// version 2.4 dropped: a tag that stays 2.3 loses nothing on a write.
class TKeepingFactory final : public TagLib::ID3v2::FrameFactory {
  public:
    static TKeepingFactory& Instance() {
        static TKeepingFactory Factory;
        return Factory;
    }

  protected:
    // Returning true tells TagLib to keep the frame; the base class would answer false for these
    // four and the frame would be dropped. All other frames, and other tag versions, still get
    // TagLib's usual conversion.
    bool updateFrame(TFrameAccess::THeader* Header) const override {
        if (Header->version() == 3) {
            const ByteVector Id = Header->frameID();
            if (Id == "EQUA" || Id == "RVAD" || Id == "TRDA" || Id == "TSIZ") {
                return true;
            }
        }
        return FrameFactory::updateFrame(Header);
    }
};

QString ToQString(const String& S) {
    const std::string Utf8 = S.to8Bit(true);
    return QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size()));
}

String ToTagString(const QString& S) {
    const QByteArray Utf8 = S.toUtf8();
    return String(std::string(Utf8.constData(), size_t(Utf8.size())), String::UTF8);
}

// The view owns nothing, so Bytes must outlive it. Callers pass a temporary and use the view up
// within the same expression; storing the result would leave it dangling.
QByteArrayView Latin1Bytes(const ByteVector& Bytes) {
    return QByteArrayView(Bytes.data(), qsizetype(Bytes.size()));
}

// Codes up to 0x7F mean the same in Latin-1 and Windows-1251, so text without higher ones needs no
// decoding.
bool HasHighBytes(const String& S) {
    for (const wchar_t Ch : S) {
        if (Ch > 0x7F) {
            return true;
        }
    }
    return false;
}

const char* FrameId(TId3v2Field Field) {
    switch (Field) {
        case TId3v2Field::Title:
            return "TIT2";
        case TId3v2Field::Artist:
            return "TPE1";
        case TId3v2Field::Album:
            return "TALB";
        case TId3v2Field::Year:
            return "TDRC";
        case TId3v2Field::Comment:
            return "COMM";
        case TId3v2Field::Track:
            return "TRCK";
        case TId3v2Field::Genre:
            return "TCON";
    }
    return "";
}

bool IsFieldFrame(const ByteVector& Id) {
    for (TId3v2Field F : kId3v2Fields) {
        if (Id == FrameId(F)) {
            return true;
        }
    }
    return false;
}

// A text frame whose text the Cyrillic test looks at: T*** except TXXX, and COMM.
TextIdentificationFrame* AsText(Frame* F) {
    // TagLib's TXXX class derives from TextIdentificationFrame, so the cast below would let it
    // through without this test.
    if (F->frameID() == "TXXX") {
        return nullptr;
    }
    return dynamic_cast<TextIdentificationFrame*>(F);
}

// The user's comment: the first COMM frame without a description.
CommentsFrame* UserComment(const TagLib::ID3v2::Tag& Tag) {
    const auto& Map = Tag.frameListMap();
    const auto It = Map.find("COMM");
    if (It == Map.end()) {
        return nullptr;
    }
    for (Frame* F : It->second) {
        auto* C = dynamic_cast<CommentsFrame*>(F);
        if (C && C->description().isEmpty()) {
            return C;
        }
    }
    return nullptr;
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
    // A parsed tag lives in TagLib's MPEG file over the tag's bytes (the
    // stream must outlive the file); a new tag stands alone.
    std::unique_ptr<TagLib::ByteVectorStream> Stream;
    // Declared after Stream so that it is destroyed first; swapping the two members would leave
    // the file with a dead stream.
    std::unique_ptr<TagLib::MPEG::File> File;
    std::unique_ptr<TagLib::ID3v2::Tag> Own;
    // Not owned: points either to Own or into File, and is null when the bytes could not be
    // parsed.
    TagLib::ID3v2::Tag* Tag = nullptr;
    int Version = 3;

    // Version 2.3 defines no UTF-8 text encoding, so it has to use UTF-16.
    String::Type Encoding() const { return Version == 4 ? String::UTF8 : String::UTF16; }

    // True when the tag's Latin-1 text frames hold Windows-1251 Cyrillic.
    bool Cyrillic() const {
        // The strings are judged one by one but tallied together, so a field too short to tell
        // anything by itself follows the verdict on the tag.
        CyrillicGuess::TTally Tally;
        for (Frame* F : Tag->frameList()) {
            if (auto* T = AsText(F); T && T->textEncoding() == String::Latin1) {
                for (const String& S : T->fieldList()) {
                    Tally.Add(CyrillicGuess::Judge(Latin1Bytes(S.data(String::Latin1))));
                }
            } else if (auto* C = dynamic_cast<CommentsFrame*>(F);
                       C && C->textEncoding() == String::Latin1) {
                Tally.Add(CyrillicGuess::Judge(Latin1Bytes(C->text().data(String::Latin1))));
            }
        }
        return Tally.IsCyrillic();
    }
};

TTag::TTag(int Version) : D(std::make_unique<TData>()) {
    D->Own = std::make_unique<TagLib::ID3v2::Tag>();
    D->Tag = D->Own.get();
    // Any number other than 4 falls back to 3.
    D->Version = Version == 4 ? 4 : 3;
}

TTag::TTag(const QByteArray& Bytes) : D(std::make_unique<TData>()) {
    D->Stream = std::make_unique<TagLib::ByteVectorStream>(
        ByteVector(Bytes.constData(), unsigned(Bytes.size())));
    // The last argument turns off reading of audio properties, as the stream holds the tag's bytes
    // and no audio is needed.
    D->File =
        std::make_unique<TagLib::MPEG::File>(D->Stream.get(), &TKeepingFactory::Instance(), false);
    if (D->File->isValid() && D->File->hasID3v2Tag()) {
        D->Tag = D->File->ID3v2Tag(false);
        D->Version = D->Tag->header()->majorVersion() == 4 ? 4 : 3;
    }
}

// These are defaulted here and not in the header because unique_ptr needs the complete TData to
// destroy it. A move hands over the whole TData, so its inner pointers stay good.
TTag::~TTag() = default;
TTag::TTag(TTag&&) noexcept = default;
TTag& TTag::operator=(TTag&&) noexcept = default;

bool TTag::IsValid() const {
    return D->Tag != nullptr;
}

int TTag::Version() const {
    return D->Version;
}

TId3v2Info TTag::Info(const TGenreTable& Genres) const {
    TId3v2Info Info;
    if (!D->Tag) {
        Info.State = TId3v2State::Unreadable;
        return Info;
    }
    Info.State = TId3v2State::Present;
    // This is the version as found: a 2.2 tag reports 2 here, while Version() says 3, the version
    // it will be written in.
    Info.Version = quint8(D->Tag->header()->majorVersion());
    // Must be set before the first use of Text below, which reads this flag through its reference
    // to Info.
    Info.Latin1Cyrillic = D->Cyrillic();
    // The frame's encoding is compared where it is read, never kept: TagLib keeps
    // the frame's encoding byte as it found it, which may be no encoding at all.
    const auto Text = [&Info](const String& S, bool MarkedLatin1) {
        if (Info.Latin1Cyrillic && MarkedLatin1 && HasHighBytes(S)) {
            return Cp1251::Decode(Latin1Bytes(S.data(String::Latin1)));
        }
        return ToQString(S);
    };
    const auto FirstText = [&](TId3v2Field Field) {
        const auto& Map = D->Tag->frameListMap();
        const auto It = Map.find(FrameId(Field));
        if (It == Map.end() || It->second.isEmpty()) {
            return QString();
        }
        // With several frames of one kind, or several values in a frame, the first one counts.
        auto* T = dynamic_cast<TextIdentificationFrame*>(It->second.front());
        if (!T || T->fieldList().isEmpty()) {
            return QString();
        }
        return Text(T->fieldList().front(), T->textEncoding() == String::Latin1);
    };
    Info.Title = FirstText(TId3v2Field::Title);
    Info.Artist = FirstText(TId3v2Field::Artist);
    Info.Album = FirstText(TId3v2Field::Album);
    Info.Year = FirstText(TId3v2Field::Year);
    if (const CommentsFrame* C = UserComment(*D->Tag)) {
        Info.Comment = Text(C->text(), C->textEncoding() == String::Latin1);
    }
    Info.Track = TrackNumber(FirstText(TId3v2Field::Track)).value_or(0);
    Info.Genre = FirstText(TId3v2Field::Genre);
    bool IsNumber = false;
    const uint Number = Info.Genre.toUInt(&IsNumber);
    // A bare "17" becomes the table's name for 17. A number the table has no name for stays as
    // digits, and other text stays as it is.
    if (IsNumber && Number <= 255) {
        const QString Name = Genres.GenreNumberToName(quint8(Number));
        if (!Name.isEmpty()) {
            Info.Genre = Name;
        }
    }
    return Info;
}

void TTag::SetField(TId3v2Field Field, const QString& Text) {
    TagLib::ID3v2::Tag& Tag = *D->Tag;
    const bool Empty = Text.isEmpty() || (Field == TId3v2Field::Track && Text == u"0");
    if (Field == TId3v2Field::Comment) {
        // With a text, the first matching comment is changed and the loop ends by returning. With
        // an empty text, each pass removes one match and searches again, since the removal changes
        // the frame list being searched.
        while (CommentsFrame* Old = UserComment(Tag)) {
            if (!Empty) {
                Old->setTextEncoding(D->Encoding());
                Old->setText(ToTagString(Text));
                return;
            }
            Tag.removeFrame(Old);
        }
        if (!Empty) {
            auto* New = new CommentsFrame(D->Encoding());
            New->setLanguage("XXX");
            New->setText(ToTagString(Text));
            // The tag takes ownership of the new frame, so it is not deleted here.
            Tag.addFrame(New);
        }
        return;
    }
    const ByteVector Id(FrameId(Field));
    // A copy of the list, because removing frames from the tag while walking its own list would
    // upset the loop.
    const TagLib::ID3v2::FrameList Existing = Tag.frameList(Id);
    auto* First =
        Existing.isEmpty() ? nullptr : dynamic_cast<TextIdentificationFrame*>(Existing.front());
    for (Frame* F : Existing) {
        // Duplicates go and the first frame is reused. If the first is not a text frame, First is
        // null, so all of them go and a new one is made below.
        if (Empty || F != First) {
            Tag.removeFrame(F);
        }
    }
    if (Empty) {
        return;
    }
    if (!First) {
        First = new TextIdentificationFrame(Id, D->Encoding());
        Tag.addFrame(First);
    }
    First->setTextEncoding(D->Encoding());
    First->setText(ToTagString(Text));
}

int TTag::RepairCyrillic(bool SevenOnly) {
    // The verdict is taken once, before any change: re-encoded frames no longer count as Latin-1
    // and would shift the tally midway. It covers the whole tag even when SevenOnly limits the
    // repair.
    if (!D->Tag || !D->Cyrillic()) {
        return 0;
    }
    int Changed = 0;
    const auto Decode = [](const String& S) {
        return HasHighBytes(S) ? ToTagString(Cp1251::Decode(Latin1Bytes(S.data(String::Latin1))))
                               : S;
    };
    for (Frame* F : D->Tag->frameList()) {
        if (SevenOnly && !IsFieldFrame(F->frameID())) {
            continue;
        }
        if (auto* T = AsText(F); T && T->textEncoding() == String::Latin1) {
            StringList Fields = T->fieldList();
            // A frame of plain ASCII is left in Latin-1 and not counted, so the result tells
            // whether anything needs writing.
            if (!std::any_of(Fields.begin(), Fields.end(), HasHighBytes)) {
                continue;
            }
            for (String& S : Fields) {
                S = Decode(S);
            }
            T->setTextEncoding(D->Encoding());
            T->setText(Fields);
            ++Changed;
        } else if (auto* C = dynamic_cast<CommentsFrame*>(F);
                   C && C->textEncoding() == String::Latin1 &&
                   (HasHighBytes(C->text()) || HasHighBytes(C->description()))) {
            const String Text = Decode(C->text());
            // A comment frame has one encoding byte for both its texts, so the description must be
            // converted along with the text.
            const String Description = Decode(C->description());
            C->setTextEncoding(D->Encoding());
            C->setDescription(Description);
            C->setText(Text);
            ++Changed;
        }
    }
    return Changed;
}

QByteArray TTag::Render(qint64 MinSize) const {
    const ByteVector Rendered =
        D->Tag->render(D->Version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
    QByteArray Bytes(Rendered.data(), qsizetype(Rendered.size()));
    const bool Footer = Bytes.size() > 5 && (Bytes[5] & 0x10);
    // The ID3v2.4 standard allows no padding in a tag with a footer, so such a tag is returned as
    // rendered and may be shorter than MinSize.
    if (Bytes.size() >= MinSize || Bytes.size() < kHeaderSize || Footer) {
        return Bytes;
    }
    // More padding: zeros after the frames, and the header's size to match.
    Bytes.append(QByteArray(MinSize - Bytes.size(), '\0'));
    qint64 Size = Bytes.size() - kHeaderSize;
    // The reverse of the loop in TagSize: seven bits per byte, lowest in byte 9. Padding to 267
    // bytes gives size 257, stored as 00 00 02 01. Without this the header would not cover the
    // added zeros.
    for (int i = 9; i >= 6; --i) {
        Bytes[i] = char(Size & 0x7F);
        Size >>= 7;
    }
    return Bytes;
}

}  // namespace Id3v2
