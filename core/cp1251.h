#pragma once
// Windows-1251, the single-byte code page of tag text, at the edges of the
// program: tag bytes are decoded for display and encoded when the user's text
// is stored.
//
// Decisions:
// - Decoding never fails: every byte maps to one character. The one byte that
//   Windows-1251 leaves undefined, 0x98, decodes to U+0098 and encodes back to
//   0x98, so any tag round-trips byte for byte through QString.
// - Encoding is exact or refused: Encode() returns nullopt when a character has
//   no Windows-1251 byte (the tag panel refuses such characters as they are
//   typed). EncodeLossy() puts "?" in their place; it serves text that comes
//   from outside and must be stored somehow (parts of file names, command-line
//   values, which report the substitution).

#include <QByteArray>
#include <QString>

#include <optional>

namespace Cp1251 {

QString Decode(QByteArrayView Bytes);
std::optional<QByteArray> Encode(QStringView Text);
QByteArray EncodeLossy(QStringView Text, bool* Lossless = nullptr);
bool CanEncode(QChar Ch);

// Letter case by the letters of Windows-1251 (Latin, Cyrillic with Ё/ё, and the
// other letters of the page): a character changes only when both of its forms
// exist in the page, one character for one.
QChar ToUpper(QChar Ch);
QChar ToLower(QChar Ch);
QString ToUpper(const QString& Text);
QString ToLower(const QString& Text);

}  // namespace Cp1251
