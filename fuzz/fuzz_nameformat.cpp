// Fuzz target of the file-name formatter. The input is lines:
//   0 case type   1 capital-after characters   2 template   3 track picture
//   4-8 title, artist, album, year, comment (raw Windows-1251 bytes)
//   9 track   10 genre
//   then replacement lines: "<text" goes to the From list, any other line to To.
// Checks: no crash; EReplacementError exactly for a From line without a To line;
// the length cut; trimmed ends and the letter case of the case types; capitals
// after the capital-after characters; a template without placeholders unchanged.

#include "cp1251.h"
#include "fuzzinput.h"
#include "nameformat.h"
#include "songinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const FuzzInput::TLines In(Data, Size);
    const quint8 CaseType = quint8(In.Number(0));
    const QString CapAfter = In.Text(1);
    const QString Template = In.Text(2);
    const QString Picture = In.Text(3);
    TSongInfo Song;
    Song.HasTag = true;
    Song.Status = ssTagRead;
    Song.Title.setText(In.Bytes(4));
    Song.Artist.setText(In.Bytes(5));
    Song.Album.setText(In.Bytes(6));
    Song.Year.setText(In.Bytes(7));
    Song.Comment.setText(In.Bytes(8));
    Song.Track = quint16(In.Number(9));
    Song.Genre = In.Text(10);
    QStringList From, To;
    for (qsizetype i = 11; i < In.Count(); ++i) {
        const QString Line = In.Text(i);
        if (Line.startsWith(u'<')) {
            From.append(Line.sliced(1));
        } else {
            To.append(Line);
        }
    }

    QString Name;
    try {
        Name = FormatFileName(Song, CaseType, CapAfter, Template, Picture, From, To);
    } catch (const EReplacementError& E) {
        FUZZ_CHECK(!Template.isEmpty());
        FUZZ_CHECK(From.size() > To.size());
        FUZZ_CHECK(E.LineIndex() == To.size());
        FUZZ_CHECK(!E.Text().isEmpty());
        return 0;
    }
    FUZZ_CHECK(Template.isEmpty() || From.size() <= To.size());
    FUZZ_CHECK(Name.size() <= 65536);
    if (Template.isEmpty()) {
        FUZZ_CHECK(Name.isEmpty());
    }
    const quint8 Case = CaseType <= ctKeepCase ? CaseType : quint8(ctLowerCase);
    if (Case != ctKeepCase && !Name.isEmpty()) {
        FUZZ_CHECK(TrimBlanks(Name) == Name);
    }
    if (Case == ctUpperCase) {
        FUZZ_CHECK(Cp1251::ToUpper(Name) == Name);
    }
    if (Case == ctLowerCase) {
        FUZZ_CHECK(Cp1251::ToLower(Name) == Name);
    }
    if (Case == ctFirstCapital && !Name.isEmpty()) {
        FUZZ_CHECK(Cp1251::ToLower(Name.sliced(1)) == Name.sliced(1));
    }
    if ((Case == ctFirstCapital || Case == ctEachWordCapital) && !Name.isEmpty()) {
        FUZZ_CHECK(Cp1251::ToUpper(Name[0]) == Name[0]);
    }
    if (Case == ctEachWordCapital) {
        for (qsizetype p = 1; p < Name.size(); ++p) {
            if (CapAfter.contains(Name[p - 1])) {
                FUZZ_CHECK(Cp1251::ToUpper(Name[p]) == Name[p]);
            }
        }
    }
    // A template without placeholders, kept in its case and with no pairs, is the name.
    if (Case == ctKeepCase && From.isEmpty() && !Template.contains(u'%')) {
        FUZZ_CHECK(Name == Template.left(65536));
    }
    // The track picture alone: digits only, at least as many as the places.
    const QString Track = FormatTrackNumber(Song.Track, Picture);
    FUZZ_CHECK(Track.size() >= Picture.count(u'0'));
    FUZZ_CHECK(Track.toUInt() == Song.Track);
    return 0;
}
