/*
 * Asks for consent, copies the uninstaller and its ini file to a temporary folder, starts the copy
 * there and closes the main window. Each step runs only if the one before succeeded; a failure
 * shows its message and returns false, leaving files already copied in place.
 */
#include "platform/uninstall.h"

#include "datafiles.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

TUninstaller::TUninstaller(IPrompts& Prompts, std::function<void()> CloseMainWindow)
    : Prompts(Prompts), CloseMainWindow(std::move(CloseMainWindow)) {}

QString TUninstaller::SourceOf(const QString& Name) const {
    return ProgramDir.isEmpty() ? DataFiles::PathOf(Name) : QDir(ProgramDir).filePath(Name);
}

// The isSymLink() test catches a dangling link, for which exists() is false although the name is
// taken.
bool TUninstaller::CopyReplacing(const QString& From, const QString& To) {
    if (!QFileInfo(From).isFile()) {
        return false;
    }
    // QFile::copy never overwrites; a copy of an earlier run goes first. A
    // file there that is not ours to remove makes the copy fail.
    if (QFileInfo(To).exists() || QFileInfo(To).isSymLink()) {
        // For a link this removes the link itself, not its target.
        if (!QFile::remove(To)) {
            return false;
        }
    }
    return QFile::copy(From, To);
}

bool TUninstaller::N17Click() {
    if (Prompts.Warning(kUninstallQuestion, IPrompts::Yes | IPrompts::No) != IPrompts::Yes) {
        return false;
    }
    const QString Temp = TempDir.isEmpty() ? QDir::tempPath() : TempDir;
    const QDir TempFolder(Temp);

    if (!CopyReplacing(SourceOf(QStringLiteral("uninst.ini")),
                       TempFolder.filePath(QStringLiteral("uninst.ini")))) {
        Prompts.Information(kUninstIniNotCopied);
        return false;
    }
    const QString ExeCopy = TempFolder.filePath(QStringLiteral("uninst.exe"));
    if (!CopyReplacing(SourceOf(QStringLiteral("uninst.exe")), ExeCopy)) {
        Prompts.Information(kUninstExeNotFound);
        return false;
    }
    // The copy takes over the source's permissions, which may lack the execute bit needed to start
    // it.
    QFile::setPermissions(ExeCopy, QFile::permissions(ExeCopy) | QFile::ExeOwner |
                                       QFile::ReadOwner | QFile::WriteOwner);

    QProcess Uninstaller;
    Uninstaller.setProgram(ExeCopy);
    Uninstaller.setArguments({});
    Uninstaller.setWorkingDirectory(QDir::cleanPath(Temp));
    // Detached, so the uninstaller outlives this program.
    if (!Uninstaller.startDetached()) {
        Prompts.Information(kUninstExeNotStarted);
        return false;
    }
    // Reached only once the uninstaller runs; the callback may be empty.
    if (CloseMainWindow) {
        CloseMainWindow();
    }
    return true;
}
