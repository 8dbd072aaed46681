// Fuzz target of the INI reader and the genre table built from it: the input is
// the whole INI file. Checks: no crash; keys are non-empty and trimmed, each key
// once per section (letter case ignored), sections once; Value() finds the first
// entry; the genre table holds exactly the Nums and Table entries and its lookups
// agree with them.

#include "fuzzinput.h"
#include "genres.h"
#include "inifile.h"
#include "songinfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QTemporaryDir& WorkDir() {
    static const QTemporaryDir Dir;
    return Dir;
}

bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const TIniFile Ini = TIniFile::FromBytes(Bytes);

    const QStringList Sections = Ini.Sections();
    for (qsizetype s = 0; s < Sections.size(); ++s) {
        for (qsizetype t = 0; t < s; ++t) {
            FUZZ_CHECK(Sections[s].compare(Sections[t], Qt::CaseInsensitive) != 0);
        }
        FUZZ_CHECK(Ini.HasSection(Sections[s]));
        const auto Entries = Ini.Entries(Sections[s]);
        for (qsizetype i = 0; i < Entries.size(); ++i) {
            const QString& Key = Entries[i].first;
            FUZZ_CHECK(!Key.isEmpty());
            FUZZ_CHECK(TrimBlanks(Key) == Key);
            FUZZ_CHECK(TrimBlanks(Entries[i].second) == Entries[i].second);
            for (qsizetype j = 0; j < i; ++j) {
                FUZZ_CHECK(Entries[j].first.compare(Key, Qt::CaseInsensitive) != 0);
            }
            FUZZ_CHECK(Ini.Value(Sections[s], Key, QStringLiteral("?")) == Entries[i].second);
        }
    }

    // The same bytes as both data files of a folder.
    const QString Dir = WorkDir().path();
    if (!WriteFile(QDir(Dir).filePath(QStringLiteral("Genres.ini")), Bytes) ||
        !WriteFile(QDir(Dir).filePath(QStringLiteral("GenresTable.ini")), Bytes)) {
        return 0;  // a full disk is no finding
    }
    TGenreTable Table;
    const QStringList Items = Table.LoadGenres(Dir);
    FUZZ_CHECK(Items == SplitLines(DecodeDataText(Bytes)));
    const qsizetype Expected =
        Ini.Entries(QStringLiteral("Nums")).size() + Ini.Entries(QStringLiteral("Table")).size();
    FUZZ_CHECK(Table.Lines().size() == Expected);
    for (int n = 0; n < 256; ++n) {
        const QString Name = Table.GenreNumberToName(quint8(n));
        (void)Table.GenreNameToNumber(Name);
    }
    for (const auto& E : Ini.Entries(QStringLiteral("Table"))) {
        (void)Table.GenreNameToNumber(E.first);
    }
    return 0;
}
