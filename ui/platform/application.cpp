#include "platform/application.h"

#include "nameformat.h"
#include "platform/prompts.h"

#include <QLibraryInfo>
#include <QTextStream>

#include <new>
#include <stdexcept>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Freed memory kept for reuse instead of being handed back to the system.
// Leaving a folder of 100,000 files frees some 25 MB of small strings; by
// default the C library returns it at once, and the next large fill faults
// every page back in, which costs a quarter of the fill's time.
constexpr int kKeptFreeBytes = 32 * 1024 * 1024;

}  // namespace

TMelvarinApplication::TMelvarinApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
#endif
    QtTranslationInstalled =
        QtTranslation.load(QStringLiteral("qtbase_ru"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        installTranslator(&QtTranslation);
}

bool TMelvarinApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        ShowException(std::current_exception());
    }
    return false;
}

QString TMelvarinApplication::ExceptionText(std::exception_ptr Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const EReplacementError& E) {
        return E.Text();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Недостаточно памяти");
    } catch (const std::exception& E) {
        return QString::fromUtf8(E.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

void TMelvarinApplication::ShowException(std::exception_ptr Error) {
    const QString Text = ExceptionText(Error);
    // An error raised while the error box itself is up goes to stderr only,
    // so errors cannot stack boxes on each other.
    if (ErrorPrompts == nullptr || InErrorBox) {
        QTextStream(stderr) << Text << '\n';
        return;
    }
    InErrorBox = true;
    try {
        ErrorPrompts->Error(Text);
    } catch (...) {
        QTextStream(stderr) << Text << '\n';
    }
    InErrorBox = false;
}

void ShowHandlerException(IPrompts& Prompts, std::exception_ptr Error) {
    if (auto* App = qobject_cast<TMelvarinApplication*>(QCoreApplication::instance())) {
        App->ShowException(Error);
    } else {
        Prompts.Error(TMelvarinApplication::ExceptionText(Error));
    }
}
