/*
 * Trims blanks from both ends of byte strings and QStrings, and applies this to a song record's
 * text fields and genre.
 */
#include "songinfo.h"

namespace {

// Space and the control characters below it.
constexpr bool IsBlank(unsigned Code) {
    return Code >= 1 && Code <= 32;
}

template <int Width>
void TrimField(TTagText<Width>& Field) {
    // text() returns a separate copy, so setText can clear the array before storing the result.
    Field.setText(TrimBlanks(QByteArrayView(Field.text())));
}

}  // namespace

QByteArray TrimBlanks(QByteArrayView Text) {
    qsizetype Begin = 0;
    qsizetype End = Text.size();
    while (Begin < End && IsBlank(static_cast<unsigned char>(Text[Begin]))) {
        ++Begin;
    }
    // Text of blanks alone has Begin at End already, so this loop is skipped and the result is
    // empty; " ab " leaves Begin 1 and End 3.
    while (End > Begin && IsBlank(static_cast<unsigned char>(Text[End - 1]))) {
        --End;
    }
    return Text.sliced(Begin, End - Begin).toByteArray();
}

QString TrimBlanks(const QString& Text) {
    qsizetype Begin = 0;
    qsizetype End = Text.size();
    while (Begin < End && IsBlank(Text[Begin].unicode())) {
        ++Begin;
    }
    while (End > Begin && IsBlank(Text[End - 1].unicode())) {
        --End;
    }
    return Text.sliced(Begin, End - Begin);
}

void TrimSongInfo(TSongInfo& Song) {
    TrimField(Song.Title);
    TrimField(Song.Artist);
    TrimField(Song.Album);
    TrimField(Song.Comment);
    TrimField(Song.Year);
    Song.Genre = TrimBlanks(Song.Genre);
}
