#pragma once
// The file-name parser: the reverse of the formatter. A fill template such as
// "%7. %1" cuts a file name into parts stored in a song record.
// Placeholders: %1 title, %2 artist, %3 album, %4 year, %5 comment, %6 genre,
// %7 track; %0, %8, %9 take a part and store it nowhere.
//
// The template is matched in one pass from left to right. The literal text before
// a "%" is skipped in the name by its length alone, never compared. A "%" followed
// by anything but a digit 0-9 (or by nothing) stands for any two characters of the
// name. A placeholder's separator is the template text up to the next "%"; the
// part is the name up to the first occurrence of that separator (case significant;
// an empty separator is never found). A missing separator leaves the field as it
// was, and the next step drops as many characters of the name as the separator is
// long. The last placeholder of the template takes the rest of the name. A placeholder
// that occurs twice stores twice; the later part wins. Parts are trimmed (codes 1 to
// 32 at both ends). The extension is everything from the last "." that comes after
// the last "\", ":" or "/".

#include "songinfo.h"

#include <QString>

// FileName is the bare name with its extension. Fields whose placeholder is not
// in the template keep their values (after trimming). Never fails.
void ParseFileName(const QString& FileName, const QString& Template, TSongInfo& Song);

// The number a track part begins with (see the decisions in nameparse.cpp). The part is
// expected trimmed: a leading blank gives 0.
quint16 ParseTrackNumber(const QString& Part);
