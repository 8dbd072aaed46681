#pragma once
// The file-name parser: the reverse of the formatter. A fill template such as
// "%7. %1" cuts a file name into parts stored in a song record.
// Placeholders: %1 title, %2 artist, %3 album, %4 year, %5 comment, %6 genre,
// %7 track; %0, %8, %9 take a part and store it nowhere.

#include "songinfo.h"

#include <QString>

// FileName is the bare name with its extension. Fields whose placeholder is not
// in the template keep their values (after trimming). Never fails.
void ParseFileName(const QString& FileName, const QString& Template, TSongInfo& Song);

// The number a track part begins with (see the header comment of nameparse.cpp).
quint16 ParseTrackNumber(const QString& Part);
