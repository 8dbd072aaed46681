#pragma once
// Finding Cyrillic tag text that was stored in the wrong encoding, and the
// text it was meant to be.
//
// The kinds repaired (each is a way in which the text the program shows was
// made from the text the user meant):
// - KOI8-R (and its Ukrainian form KOI8-U), CP866 or ISO-8859-5 bytes read as
//   Windows-1251 (an ID3v1 tag of a Unix or DOS tool), or read as Latin-1 (an
//   ID3v2 frame marked Latin-1);
// - UTF-8 bytes read as Windows-1251 in an ID3v1 tag, also cut inside a
//   character at the field's end (byte 30);
// - Windows-1251 bytes read as Latin-1 and stored as Unicode (an ID3v2 UTF-16
//   or UTF-8 frame whose characters all lie in U+0080..U+00FF);
// - UTF-8 bytes read as Latin-1, Windows-1252 or Windows-1251 in an ID3v2
//   frame: encoded twice, or UTF-8 in a frame marked Latin-1.
//
// How a text is judged:
// - Every kind is undone on the shown text: the text is turned back into the
//   bytes it was read from (Windows-1251, or Latin-1 / Windows-1252) and those
//   are decoded as the kind says. A text the way back cannot hold, bytes the
//   decoding cannot read, or a result with control characters, box-drawing
//   signs or other symbols no title holds is no candidate.
// - A candidate is weighed by how often each pair of neighbouring letters
//   (and a word's first and last letter) comes in Russian, Ukrainian and
//   Belarusian text: letterpairs.inc, counted from words.txt by
//   scripts/gen-letterpairs.py. A word that mixes Cyrillic with other
//   letters ("Bjцrk"), a capital after a small letter inside a word
//   ("зЧЕ"), or a letter Russian, Ukrainian and Belarusian do not write
//   ("Ђ") counts heavily against.
// - A text with no character above ASCII is never changed, and neither is one
//   that already reads as sane Cyrillic, or that holds no Cyrillic letter in
//   any candidate: Western European text ("Motörhead", "Café del Mar") gives
//   only mixed words, so it stays.
// - One tag of one file is one judgement: its fields were written by one
//   tool, so a kind must explain every broken field of the tag, and the
//   fields' letter pairs are weighed together. The files of one folder
//   (usually one album) are weighed together first; the folder's kind is
//   taken for a file where it explains the file's broken fields. A file the
//   folder's kind does not fit is judged alone, and a tag whose broken fields
//   no single kind explains is judged field by field.
// - A change is proposed only when the best kind reads clearly better than
//   the text as shown and than every other kind: by fixed margins on the mean
//   weight of a letter pair (Thresholds below). Otherwise nothing is
//   proposed.

#include <QList>
#include <QString>

namespace TextFix {

enum class TKind : quint8 {
    Koi8r,           // KOI8-R / KOI8-U bytes
    Cp866,           // CP866 (DOS) bytes
    Iso88595,        // ISO-8859-5 bytes
    Utf8,            // UTF-8 bytes in an ID3v1 tag
    Cp1251AsLatin1,  // Windows-1251 bytes read as Latin-1
    DoubleUtf8,      // UTF-8 bytes read as a single-byte page in an ID3v2 frame
};
// "KOI8-R", "CP866", "ISO-8859-5", "UTF-8", "Windows-1251 as Latin-1",
// "double-encoded UTF-8".
QString KindName(TKind Kind);
// The same as the window says it: "KOI8-R", ..., "Windows-1251 как Latin-1",
// "UTF-8, закодированный дважды".
QString KindCaption(TKind Kind);
// A short name for scripts: "koi8-r", "cp866", "iso-8859-5", "utf-8",
// "cp1251-as-latin1", "double-utf-8".
QString KindId(TKind Kind);

enum class TSide : quint8 { Id3v1, Id3v2 };

// One text field of a file as the program shows it: an ID3v1 field decoded
// from Windows-1251, an ID3v2 field as the ID3v2 reader gives it.
struct TFieldText {
    TSide Side = TSide::Id3v1;
    int Field = 0;  // 0 title, 1 artist, 2 album, 3 year, 4 comment, 5 track, 6 genre
    QString Text;
};

struct TProposal {
    TSide Side = TSide::Id3v1;
    int Field = 0;
    QString Old;
    QString New;
    TKind Kind = TKind::Koi8r;
    friend bool operator==(const TProposal&, const TProposal&) = default;
};

using TFileTexts = QList<TFieldText>;

// The changes proposed for each of the files of one folder, judged together
// (the result has one list per file, in order; most lists are empty).
QList<QList<TProposal>> JudgeFolder(const QList<TFileTexts>& Files);
// The same for a file alone.
QList<TProposal> JudgeFile(const TFileTexts& Fields);

// The weighing, for tests and for the tuning of the thresholds.
struct TWeight {
    int Sum = 0;         // letter-pair weights of the Cyrillic words, in tenths of a bit
    int Pairs = 0;       // letter pairs counted (a word of n letters has n + 1)
    int Cyrillic = 0;    // Cyrillic letters
    int Penalty = 0;     // case breaks, mixed words, letters of other alphabets, junk
    bool Junk = false;   // a character no tag text holds (a control, a box-drawing sign ...)
    bool Mixed = false;  // a word of Cyrillic and other letters, or other letters beside Cyrillic
    // The mean weight of a pair, less the penalties (tenths of a bit).
    double Mean() const;
};
TWeight Weigh(QStringView Text);

// Thresholds of the decision, in tenths of a bit per letter pair.
struct TThresholds {
    static constexpr double Sane = -40;      // shown text at least this good: left alone
    static constexpr double Accept = -56;    // a candidate must reach this
    static constexpr double OverShown = 12;  // ... and beat the shown text by this
    static constexpr double OverOther = 6;   // ... and every other kind by this
};

}  // namespace TextFix
