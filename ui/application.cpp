/*
 * Catches exceptions that escape event handlers, turns them into text and shows them through
 * ErrorPrompts, or on stderr when no box can be used, so the event loop keeps running.
 */
#include "application.h"

#include "nameformat.h"
#include "prompts.h"

#include <QTextStream>

#include <new>
#include <stdexcept>

TMelvarinApplication::TMelvarinApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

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
        // Rethrowing lets the handlers choose by type; bad_alloc must come before std::exception,
        // its base, which would otherwise take it.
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
    // Reached even when the box throws, since the catch above swallows it; a flag left set would
    // send later errors to stderr only.
    InErrorBox = false;
}
