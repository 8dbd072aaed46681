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
    for (const char* Section : {"Nums", "Table"}) {
        for (const TIniFile::TEntry& E : Ini.Entries(QLatin1String(Section))) {
            TableLines.append(E.first + u'=' + E.second);
        }
    }
}

QString TGenreTable::Lookup(const QString& Key) const {
    for (const QString& Line : TableLines) {
        const qsizetype Eq = Line.indexOf(u'=');
        if (Eq < 0) {
            continue;
        }
        if (QStringView(Line).left(Eq).compare(Key, Qt::CaseInsensitive) == 0) {
            return Line.sliced(Eq + 1);
        }
    }
    return {};
}

QString TGenreTable::GenreNumberToName(quint8 Number) const {
    return Lookup(QString::asprintf("%03d", int(Number)));
}

quint8 TGenreTable::GenreNameToNumber(const QString& Name) const {
    if (Name.isEmpty()) {
        return 255;
    }
    bool Ok = false;
    const int Value = Lookup(Name).toInt(&Ok, 10);
    return Ok ? quint8(Value & 0xFF) : quint8(255);
}
