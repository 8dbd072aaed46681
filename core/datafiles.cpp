/*
 * Looks for a data file beside the executable first and in the installed folder second; PathOf
 * adds the name to the folder that DirOf picks.
 */
#include "datafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace DataFiles {

QString ExecutableDir() {
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationDirPath();
    }
    // Without an application object (early start-up, some tools): ask the kernel.
    const QString Exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath is empty when the link cannot be resolved.
    return Exe.isEmpty() ? QDir::currentPath() : QFileInfo(Exe).absolutePath();
}

QString InstalledDataDir() {
    return QStringLiteral(MELVARIN_DATADIR);
}

QString DirOf(const QString& Name) {
    const QString Exe = ExecutableDir();
    if (QFileInfo::exists(QDir(Exe).filePath(Name))) {
        return Exe;
    }
    const QString Installed = InstalledDataDir();
    if (QFileInfo::exists(QDir(Installed).filePath(Name))) {
        return Installed;
    }
    // Neither folder has the file, so PathOf then gives a path with nothing at it.
    return Exe;
}

QString PathOf(const QString& Name) {
    return QDir(DirOf(Name)).filePath(Name);
}

}  // namespace DataFiles
