#pragma once
// Where the program's data files (Genres.ini, GenresTable.ini, Manual.html ...)
// are found: beside the executable first, then in the installed data folder.

#include <QString>

namespace DataFiles {

// The folder of the running executable, without a trailing "/".
QString ExecutableDir();
// The installed data folder (<prefix>/share/melvarin).
QString InstalledDataDir();
// The folder that holds Name: the executable's folder when the file is there,
// otherwise the installed data folder when it is there, otherwise the
// executable's folder.
QString DirOf(const QString& Name);
// The full path of Name by the same rule.
QString PathOf(const QString& Name);

}  // namespace DataFiles
