/*
 * Keeps the genre table as "key=value" lines and answers lookups by name and by number from an
 * index over them. LoadTable and SetLines replace the lines and end with BuildIndex, without which
 * lookups would still answer from the old table.
 */
#include "genres.h"

#include "inifile.h"

#include <QDir>
#include <QFile>

QStringList ReadGenreNames(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    return SplitLines(DecodeDataText(F.readAll()));
}

QStringList TGenreTable::LoadGenres(const QString& Dir) {
    const QStringList Items = ReadGenreNames(QDir(Dir).filePath(QStringLiteral("Genres.ini")));
    LoadTable(QDir(Dir).filePath(QStringLiteral("GenresTable.ini")));
    return Items;
}

void TGenreTable::LoadTable(const QString& IniPath) {
    const TIniFile Ini = TIniFile::FromFile(IniPath);
    TableLines.clear();
    // The order decides which line wins when both sections hold the same key.
    for (const char* Section : {"Nums", "Table"}) {
        for (const TIniFile::TEntry& E : Ini.Entries(QLatin1String(Section))) {
            TableLines.append(E.first + u'=' + E.second);
        }
    }
    BuildIndex();
}

void TGenreTable::SetLines(const QStringList& Lines) {
    TableLines = Lines;
    BuildIndex();
}

void TGenreTable::BuildIndex() {
    Index.clear();
    for (const QString& Line : TableLines) {
        const qsizetype Eq = Line.indexOf(u'=');
        // A line without "=" stays in Lines() but cannot be looked up.
        if (Eq < 0) {
            continue;
        }
        const QString Key = Line.left(Eq).toCaseFolded();
        // Needed because QHash::insert would replace the earlier value.
        if (!Index.contains(Key)) {
            Index.insert(Key, Line.sliced(Eq + 1));
        }
    }
    for (int Number = 0; Number < 256; ++Number) {
        // Number 7 is looked up as "007"; a missing key leaves an empty name.
        NumberNames[size_t(Number)] = Index.value(QString::asprintf("%03d", Number));
    }
}

QString TGenreTable::Lookup(const QString& Key) const {
    return Index.value(Key.toCaseFolded());
}

QString TGenreTable::GenreNumberToName(quint8 Number) const {
    return NumberNames[Number];
}

quint8 TGenreTable::GenreNameToNumber(const QString& Name) const {
    // Keeps a line with an empty key from giving an empty name a number.
    if (Name.isEmpty()) {
        return 255;
    }
    bool Ok = false;
    const int Value = Lookup(Name).toInt(&Ok, 10);
    return Ok ? quint8(Value & 0xFF) : quint8(255);
}
