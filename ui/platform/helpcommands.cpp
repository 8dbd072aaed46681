/*
 * Opens the manual and other addresses, and shows the system information box. OpenUrl takes the
 * first route available: the replacement opener, then the desktop's helper program, then
 * QDesktopServices. The menu command checks that the manual exists before using OpenUrl, and hears
 * of a failure through a callback that may run after the call has returned.
 */
#include "platform/helpcommands.h"

#include "datafiles.h"
#include "platform/prompts.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Help {

namespace {

// An empty function here means that no replacement is set, and OpenUrl goes on to the desktop's
// routes.
TUrlOpener& Opener() {
    static TUrlOpener O;
    return O;
}

}  // namespace

void OpenUrl(const QUrl& Url, std::function<void()> Failed) {
    // Failed is captured by value because the process handlers below can run long after this
    // function's parameters are gone.
    auto Fail = [Failed] {
        if (Failed) {
            Failed();
        }
    };
    if (Opener()) {
        if (!Opener()(Url)) {
            Fail();
        }
        return;
    }
    const bool Mail = Url.scheme() == QLatin1String("mailto");
    const QString Helper = QStandardPaths::findExecutable(Mail ? QStringLiteral("xdg-email")
                                                               : QStringLiteral("xdg-open"));
    if (Helper.isEmpty()) {
        if (!QDesktopServices::openUrl(Url)) {
            Fail();
        }
        return;
    }
    // The helper ends when the program it started has taken the address (or
    // when that program ends, for some desktops); its status tells whether
    // there was one. It belongs to the application, so it outlives the window
    // that asked.
    auto* Process = new QProcess(QCoreApplication::instance());
    Process->setProgram(Helper);
    // A local file is passed as a plain path, so a space in its name stays a space; other
    // addresses go percent-encoded.
    Process->setArguments(
        {Url.isLocalFile() ? Url.toLocalFile() : Url.toString(QUrl::FullyEncoded)});
    Process->setStandardOutputFile(QProcess::nullDevice());
    Process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(Process, &QProcess::finished, Process,
                     [Process, Fail](int Code, QProcess::ExitStatus Status) {
                         if (Status != QProcess::NormalExit || Code != 0) {
                             Fail();
                         }
                         Process->deleteLater();
                     });
    QObject::connect(Process, &QProcess::errorOccurred, Process,
                     [Process, Fail](QProcess::ProcessError Error) {
                         // After a failed start finished is never emitted, so the report and the
                         // cleanup must happen here. Other errors, such as a crash, are followed
                         // by finished; handling them here too would report them twice.
                         if (Error == QProcess::FailedToStart) {
                             Fail();
                             Process->deleteLater();
                         }
                     });
    // Started last, so both handlers are connected before any result can arrive.
    Process->start();
}

QString ManualNotOpenedText(const QString& Path) {
    return QStringLiteral(
               "Не удалось открыть инструкцию: на компьютере нет программы для "
               "просмотра страниц HTML.\rФайл инструкции: ") +
           Path;
}

void SetUrlOpener(TUrlOpener NewOpener) {
    Opener() = std::move(NewOpener);
}

QString ManualPath() {
    return DataFiles::PathOf(QStringLiteral("Manual.html"));
}

void HelpInstructionClick(IPrompts& Prompts, const QString& ManualFile) {
    const QString Path = ManualFile.isEmpty() ? ManualPath() : ManualFile;
    // A folder of that name also counts as not found.
    if (!QFileInfo(Path).isFile()) {
        Prompts.Information(QStringLiteral("Файл ") + Path + QStringLiteral(" не найден"));
        return;
    }
    // The callback may run after this function returns, so it holds its own copy of the path,
    // while the prompts object must still exist by then.
    IPrompts* Ask = &Prompts;
    OpenUrl(QUrl::fromLocalFile(Path),
            [Ask, Path] { Ask->Information(ManualNotOpenedText(Path)); });
}

void Windows1Click(IPrompts& Prompts) {
    Prompts.Information(SysInfo::AboutText());
}

}  // namespace Help
