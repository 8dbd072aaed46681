#pragma once
// The two-way genre lookup. GenresTable.ini (sections Nums: "000".."255" =
// name, and Table: name = number) becomes one list of "key=value" lines,
// Nums first, each section in file order; lookups take the first line whose
// key matches without regard to letter case. Genres.ini is plain text, one
// genre name a line: the items offered in the genre boxes.
//
// Every tag read and written looks a genre up, so the lines are indexed when
// they are set: the names of the 256 numbers in an array, the other keys in a
// hash by their case-folded text (the first line of a key wins, as in a scan).

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

class TGenreTable {
  public:
    // Reads Genres.ini (returned: the genre box items, in file order) and builds
    // the table from GenresTable.ini, both in Dir. Missing files give no items or
    // an empty table; nothing is reported.
    QStringList LoadGenres(const QString& Dir);
    // Builds the table from one GenresTable.ini.
    void LoadTable(const QString& IniPath);
    // Builds the table from lines "key=value" (tests, and other sources).
    void SetLines(const QStringList& Lines);
    const QStringList& Lines() const { return TableLines; }

    // The name for Number ("000" key), empty when there is none.
    QString GenreNumberToName(quint8 Number) const;
    // The number for Name; 255 when there is none or its value is no decimal integer.
    quint8 GenreNameToNumber(const QString& Name) const;

    QString Lookup(const QString& Key) const;

  private:
    void BuildIndex();

    QStringList TableLines;
    QHash<QString, QString> Index;         // case-folded key -> value of its first line
    std::array<QString, 256> NumberNames;  // GenreNumberToName, looked up once
};

// The lines of a plain text file, each a line (CR, LF or CR LF ends a line).
QStringList ReadGenreNames(const QString& Path);
