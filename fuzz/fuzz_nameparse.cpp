// Fuzz target of the file-name parser. The input is lines:
//   0 file name   1 template   2-6 the record's title, artist, album, year, comment
//   (raw bytes)   7 track   8 genre
// Checks: no crash; every text array ends with NUL; no field starts with a blank
// (a part is trimmed before it is cut to the field's width, so a cut may end on
// one); the genre is trimmed; a field whose placeholder the template lacks keeps
// its (trimmed) value.

#include "fuzzinput.h"
#include "nameparse.h"
#include "songinfo.h"

namespace {

template <int Width>
bool WellFormed(const TTagText<Width>& Field) {
    const QByteArray Text = Field.text();
    return Field.Bytes[Width] == '\0' &&
           (Text.isEmpty() || static_cast<unsigned char>(Text[0]) > 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const FuzzInput::TLines In(Data, Size);
    const QString FileName = In.Text(0);
    const QString Template = In.Text(1);
    TSongInfo Song;
    Song.Title.setText(In.Bytes(2));
    Song.Artist.setText(In.Bytes(3));
    Song.Album.setText(In.Bytes(4));
    Song.Year.setText(In.Bytes(5));
    Song.Comment.setText(In.Bytes(6));
    Song.Track = quint16(In.Number(7));
    Song.Genre = In.Text(8);
    TSongInfo Before = Song;
    TrimSongInfo(Before);

    ParseFileName(FileName, Template, Song);

    FUZZ_CHECK(WellFormed(Song.Title));
    FUZZ_CHECK(WellFormed(Song.Artist));
    FUZZ_CHECK(WellFormed(Song.Album));
    FUZZ_CHECK(WellFormed(Song.Year));
    FUZZ_CHECK(WellFormed(Song.Comment));
    FUZZ_CHECK(TrimBlanks(Song.Genre) == Song.Genre);
    const auto Has = [&](char N) {
        return Template.contains(QStringLiteral("%") + QLatin1Char(N));
    };
    FUZZ_CHECK(Has('1') || Song.Title == Before.Title);
    FUZZ_CHECK(Has('2') || Song.Artist == Before.Artist);
    FUZZ_CHECK(Has('3') || Song.Album == Before.Album);
    FUZZ_CHECK(Has('4') || Song.Year == Before.Year);
    FUZZ_CHECK(Has('5') || Song.Comment == Before.Comment);
    FUZZ_CHECK(Has('6') || Song.Genre == Before.Genre);
    FUZZ_CHECK(Has('7') || Song.Track == Before.Track);
    return 0;
}
