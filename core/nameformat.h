#pragma once
// The file-name formatter: a rename template such as "%7. %2 - %1" filled from a
// song record, passed through the user's replacement pairs and a letter-case rule.
//
// Placeholders: %1 title, %2 artist, %3 album, %4 year, %5 genre, %6 comment,
// %7 track (by the track picture). Each is replaced in turn on the whole current
// name, so text brought in by one is searched by the later ones. Any other "%x"
// stays as it is. The tag's bytes are decoded from Windows-1251 and trimmed.

#include "songinfo.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

enum TCaseType : quint8 {
    ctLowerCase = 0,
    ctFirstCapital = 1,
    ctEachWordCapital = 2,
    ctUpperCase = 3,
    ctKeepCase = 4,
};

// Raised when ReplFrom has a line without a partner line in ReplTo.
class EReplacementError : public std::runtime_error {
  public:
    explicit EReplacementError(int LineIndex);
    int LineIndex() const { return Index; }
    QString Text() const;  // the message for the user (Russian)

  private:
    int Index;
};

// The bare new name (no folder, no extension). Throws EReplacementError.
QString FormatFileName(const TSongInfo& Song, quint8 CaseType, const QString& CapAfter,
                       const QString& Template, const QString& TrackFormat,
                       const QStringList& ReplFrom, const QStringList& ReplTo);

// Every occurrence of Old replaced by New, left to right, not overlapping, the
// inserted text not searched again, case significant; an empty Old changes nothing.
QString ReplaceAll(const QString& Text, const QString& Old, const QString& New);
// Part occurs in Text (case significant). An empty Part is never found, as in
// ReplaceAll and in the parser's separators.
bool Contains(const QString& Text, const QString& Part);

// The track number written by a picture such as "00" (see the decisions in nameformat.cpp).
QString FormatTrackNumber(quint16 Track, const QString& Picture);
