#pragma once
// A small reader of INI files that keeps the order of the file.
//
// Rules:
// - Lines end with CR, LF or CR LF.
// - Text is UTF-8 (a byte-order mark is skipped); a file that is not valid
//   UTF-8 is read as Windows-1251, the code page such files were written in.
// - "[Name]" starts a section; section names compare without regard to letter
//   case, and a section that occurs again goes on where it left off.
// - "key=value": the text before the first "=" is the key, the rest the value;
//   blanks (codes 1 to 32) around both are dropped. Lines with an empty key,
//   lines without "=", and lines before the first section are ignored.
// - A line whose first non-blank character is ";" is a comment.
// - Within a section the first occurrence of a key (letter case ignored) wins;
//   later ones are dropped. Quotes around values are kept as they are.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TIniFile {
  public:
    using TEntry = QPair<QString, QString>;

    TIniFile() = default;
    // Reads the file; a missing or unreadable file gives an empty INI.
    static TIniFile FromFile(const QString& Path);
    static TIniFile FromBytes(const QByteArray& Data);

    QStringList Sections() const;
    bool HasSection(const QString& Section) const;
    // The entries of a section, in file order.
    QList<TEntry> Entries(const QString& Section) const;
    QString Value(const QString& Section, const QString& Key, const QString& Default = {}) const;

  private:
    struct TSection {
        QString Name;
        QList<TEntry> Entries;
    };
    const TSection* Find(const QString& Section) const;

    QList<TSection> SectionList;
};

// Text of a data file: UTF-8 (BOM skipped) when valid, otherwise Windows-1251.
QString DecodeDataText(const QByteArray& Data);
// Splits text into lines at CR, LF or CR LF; a final line end adds no empty line.
QStringList SplitLines(const QString& Text);
