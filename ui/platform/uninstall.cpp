/*
 * Hands the removal of the program to a detached process that runs from a copy outside the
 * installation. N17Click first asks Owner who installed the running executable: a package name
 * ends the command with advice, an empty one leads on to the question, the private folder, the two
 * copies and the start. A refusal, or a folder, copy or start that fails, returns false before the
 * main window is asked to close.
 */
#include "platform/uninstall.h"

#include "datafiles.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

TUninstaller::TUninstaller(IPrompts& Prompts, std::function<void()> CloseMainWindow)
    : Prompts(Prompts), CloseMainWindow(std::move(CloseMainWindow)) {}

QString TUninstaller::SourceOf(const QString& Name) const {
    return ProgramDir.isEmpty() ? DataFiles::PathOf(Name) : QDir(ProgramDir).filePath(Name);
}

QString TUninstaller::DpkgOwner(const QString& File) {
    const QString Query = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (Query.isEmpty() || !QFileInfo(File).isAbsolute()) {
        return {};
    }
    // The path as given is asked first, then its twin: /usr/bin/x adds /bin/x, while /opt/x adds
    // /usr/opt/x. The first one with an owner ends the search.
    QStringList Candidates{QDir::cleanPath(File)};
    const QString Usr = QStringLiteral("/usr");
    if (Candidates[0].startsWith(Usr + QLatin1Char('/'))) {
        Candidates.append(Candidates[0].mid(Usr.size()));
    } else {
        Candidates.append(Usr + Candidates[0]);
    }
    for (const QString& Path : Candidates) {
        QProcess P;
        P.start(Query, {QStringLiteral("-S"), Path});
        // A query that hangs, crashes or finds no owner moves on to the next path. The caller is
        // blocked meanwhile: up to ten seconds for each path, and one more for the kill.
        if (!P.waitForFinished(10000) || P.exitStatus() != QProcess::NormalExit ||
            P.exitCode() != 0) {
            P.kill();
            P.waitForFinished(1000);
            continue;
        }
        // "package[:arch][, other]: /path"; a diversion line starts with
        // "diversion by" and is not an owner.
        for (const QByteArray& Line : P.readAllStandardOutput().split('\n')) {
            if (Line.startsWith("diversion ")) {
                continue;
            }
            // The space in ": " matters: in "melvarin:amd64, other: /usr/bin/x" it skips the colon
            // before the architecture. The left part is "melvarin:amd64, other", cut at the comma
            // to "melvarin:amd64" and at the colon to "melvarin".
            const qsizetype Colon = Line.indexOf(": ");
            if (Colon > 0) {
                return QString::fromUtf8(Line.left(Colon))
                    .section(QLatin1Char(','), 0, 0)
                    .section(QLatin1Char(':'), 0, 0)
                    .trimmed();
            }
        }
    }
    return {};
}

QString TUninstaller::Owner() const {
    // A query that was set wins even in a packaged build.
    if (PackageQuery) {
        return PackageQuery(QCoreApplication::applicationFilePath());
    }
#ifdef MELVARIN_PACKAGED
    return QStringLiteral("melvarin");
#else
    return DpkgOwner(QCoreApplication::applicationFilePath());
#endif
}

bool TUninstaller::N17Click() {
    if (const QString Package = Owner(); !Package.isEmpty()) {
        Prompts.Information(kUninstallByPackageManager.arg(Package));
        return false;
    }
    if (Prompts.Warning(kUninstallQuestion, IPrompts::Yes | IPrompts::No | IPrompts::SafeDefault) !=
        IPrompts::Yes) {
        return false;
    }
    const QString Base = TempDir.isEmpty() ? QDir::tempPath() : TempDir;
    // A folder of our own: random name, mode 0700. It stays only when the
    // uninstaller has started, which removes it when done.
    QTemporaryDir Private(QDir(Base).filePath(QStringLiteral("melvarin-uninstall-XXXXXX")));
    if (!Private.isValid()) {
        Prompts.Information(kUninstIniNotCopied);
        return false;
    }
    if (!QFile::copy(SourceOf(QStringLiteral("uninst.ini")),
                     Private.filePath(QStringLiteral("uninst.ini")))) {
        Prompts.Information(kUninstIniNotCopied);
        return false;
    }
    const QString ExeCopy = Private.filePath(QStringLiteral("uninst.exe"));
    if (!QFileInfo(SourceOf(QStringLiteral("uninst.exe"))).isFile() ||
        !QFile::copy(SourceOf(QStringLiteral("uninst.exe")), ExeCopy)) {
        Prompts.Information(kUninstExeNotFound);
        return false;
    }
    // QFile::copy carries over the source's permissions, which need not allow execution.
    QFile::setPermissions(ExeCopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess Uninstaller;
    Uninstaller.setProgram(ExeCopy);
    Uninstaller.setArguments({});
    Uninstaller.setWorkingDirectory(Private.path());
    // Built on the inherited environment, because setProcessEnvironment replaces the whole set of
    // variables.
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("MELVARIN_UNINSTALL_TEMP"), Private.path());
    Uninstaller.setProcessEnvironment(Env);
    if (!Uninstaller.startDetached()) {
        Prompts.Information(kUninstExeNotStarted);
        return false;
    }
    // Only after a successful start: any earlier return must still let the destructor delete the
    // folder. The result reports the start, not whether the window really closed.
    Private.setAutoRemove(false);
    if (CloseMainWindow) {
        CloseMainWindow();
    }
    return true;
}
