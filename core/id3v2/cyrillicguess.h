#pragma once
// Telling Windows-1251 Cyrillic from Latin-1 in the bytes of an ID3v2 text
// frame that says "Latin-1". Old tag writers put the system's Windows-1251
// bytes into such frames, and every reader that honours the marking shows
// "Çâåçäà" where "Звезда" was meant.
//
// The bytes of one frame are judged as Windows-1251 text:
// - A word is a run of letters: ASCII letters, and the bytes that are
//   Cyrillic letters in Windows-1251 (0xC0..0xFF, Ё 0xA8, ё 0xB8 and the
//   Ukrainian and Belarusian letters of 0xA1..0xBF).
// - Against: a word that mixes ASCII letters with such bytes ("Beyoncé",
//   "Motörhead", "Ça"): real Latin-1 text puts its accented letters inside
//   Latin words, misread Cyrillic never does; the byte 0x98, which
//   Windows-1251 leaves undefined; bytes that are well-formed multi-byte
//   UTF-8 (another kind of mislabelled text, not ours to reinterpret).
// - For: a word of two or more Cyrillic letter bytes and no ASCII letter.
//   In Latin-1 such a word would be a run of accented letters alone
//   ("Çâåçäà"), which no language writes.
// - Otherwise neutral: plain ASCII, or single accented letters ("à", "é"),
//   which prove nothing either way.
// A tag is taken as Windows-1251 when at least one of its Latin-1 text frames
// says For and none says Against; then every such frame with bytes above
// 0x7F is read as Windows-1251 (see id3v2tag.h).

#include <QByteArrayView>

namespace CyrillicGuess {

enum class TVerdict { Against, Neutral, For };

TVerdict Judge(QByteArrayView Bytes);

// Combines the verdicts of a tag's frames: For when one says For and none Against.
class TTally {
  public:
    void Add(TVerdict V);
    bool IsCyrillic() const { return AnyFor && !AnyAgainst; }

  private:
    bool AnyFor = false;
    bool AnyAgainst = false;
};

}  // namespace CyrillicGuess
