/*
 * Collects a song's ID3v1 texts, then its ID3v2 texts, into one list for judging, and names field
 * numbers.
 */
#include "textfixfields.h"

#include "tagstore.h"

namespace TextFix {

TFileTexts FieldsOf(const TSongInfo& Song, const TId3v2Info& Id3v2) {
    TFileTexts Out;
    if (Song.HasTag) {
        for (int Field : kTextFields) {
            Out.append({TSide::Id3v1, Field, TextFixSlotText(Song, Field)});
        }
    }
    if (Id3v2.Present()) {
        for (int Field : kTextFields) {
            // The field number indexes kId3v2Fields, so that array must keep the same order, with
            // the comment at 4.
            Out.append({TSide::Id3v2, Field, Id3v2::FieldText(Id3v2, kId3v2Fields[Field])});
        }
    }
    return Out;
}

QString FieldName(int Field) {
    static const char* const Names[] = {"title",   "artist", "album", "year",
                                        "comment", "track",  "genre"};
    // Numbers outside 0 to 6 give a null string instead of reading past Names.
    return Field >= 0 && Field < 7 ? QString::fromLatin1(Names[Field]) : QString();
}

}  // namespace TextFix
