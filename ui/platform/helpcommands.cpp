#include "platform/helpcommands.h"

#include "datafiles.h"
#include "platform/prompts.h"
#include "platform/sysinfo.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace Help {

namespace {

TUrlOpener& Opener() {
    static TUrlOpener O;
    return O;
}

}  // namespace

bool OpenUrl(const QUrl& Url) {
    if (Opener()) {
        return Opener()(Url);
    }
    return QDesktopServices::openUrl(Url);
}

void SetUrlOpener(TUrlOpener NewOpener) {
    Opener() = std::move(NewOpener);
}

QString ManualPath() {
    return DataFiles::PathOf(QStringLiteral("Manual.html"));
}

void HelpInstructionClick(IPrompts& Prompts, const QString& ManualFile) {
    const QString Path = ManualFile.isEmpty() ? ManualPath() : ManualFile;
    if (!QFileInfo(Path).isFile()) {
        Prompts.Information(QStringLiteral("Файл ") + Path + QStringLiteral(" не найден"));
        return;
    }
    OpenUrl(QUrl::fromLocalFile(Path));
}

void Windows1Click(IPrompts& Prompts) {
    Prompts.Information(SysInfo::AboutText());
}

}  // namespace Help
