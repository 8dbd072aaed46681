#pragma once
// The application object. Its notify() is the program's standard error box:
// an exception that escapes an event handler is caught there, its text is shown
// through IPrompts::Error, and the event loop goes on. No exception ever
// crosses Qt's event loop.
//
// It also loads Qt's own Russian translation (qtbase_ru.qm from Qt's
// translations folder), so the standard buttons of message and input boxes
// and the edit boxes' context menus read in Russian as the rest of the
// interface. Without the file they stay English and the program goes on.
//
// The selection's colours: the current item of every list, tree, drop-down
// and menu is drawn in the palette's Highlight and HighlightedText. The text
// must stand out from its background by at least 4.5 to 1 as the user sees
// it (the WCAG ratio for body text), and the translucent focus frame a style
// may lay over the current item takes some of the text's lightness away.
// Where the desktop's palette pairs the two with less than 5.5 to 1 (Qt's
// own palette has 3.7 to 1, white on a light blue), the application's
// Highlight is darkened (or lightened, under dark text) in its own hue until
// the pair reaches it. This is done at start and whenever the desktop changes
// the palette.

#include <QApplication>
#include <QTranslator>

#include <exception>

class IPrompts;

class TMelvarinApplication : public QApplication {
    Q_OBJECT
  public:
    TMelvarinApplication(int& Argc, char** Argv);

    // Where the error box goes; without one the text is written to stderr.
    void SetPrompts(IPrompts* Prompts) { ErrorPrompts = Prompts; }

    bool notify(QObject* Receiver, QEvent* Event) override;

    // Shows the text of the exception in flight (call inside a catch block).
    // Usable by code that catches at its own boundary, e.g. handlers run from
    // a timer callback outside notify().
    void ShowException(std::exception_ptr Error);

    // The text the error box shows for an exception.
    static QString ExceptionText(std::exception_ptr Error);

    // Whether Qt's Russian translation was found and installed.
    bool QtTranslationLoaded() const { return QtTranslationInstalled; }

    // The WCAG contrast ratio of two colours (1 to 21).
    static double ContrastRatio(const QColor& A, const QColor& B);
    // Palette with Highlight moved until it stands out from HighlightedText
    // by the ratio given, in the active and the inactive colour groups.
    static QPalette WithReadableSelection(QPalette Palette, double Ratio = kSelectionContrast);
    static constexpr double kSelectionContrast = 5.5;

  protected:
    bool event(QEvent* Event) override;

  private:
    QTranslator QtTranslation;
    bool QtTranslationInstalled = false;
    IPrompts* ErrorPrompts = nullptr;
    bool InErrorBox = false;
    bool MendingPalette = false;
    void MendSelectionColours();
};

// Shows an exception caught by an event handler in the standard error box:
// through the program's application object when there is one, otherwise
// through Prompts.
void ShowHandlerException(IPrompts& Prompts, std::exception_ptr Error);

// Runs the work of an event handler and shows an exception it raises in the
// standard error box, so that no exception leaves a handler that Qt calls
// through a signal (a menu entry, a button, a timer). False when it raised.
template <typename TWork>
bool RunHandler(IPrompts& Prompts, TWork&& Work) {
    try {
        Work();
        return true;
    } catch (...) {
        ShowHandlerException(Prompts, std::current_exception());
        return false;
    }
}
