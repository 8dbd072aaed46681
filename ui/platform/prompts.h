#pragma once
// Every message box, question and input box of the program goes through
// IPrompts, so that tests can replace the dialogs by scripted answers.

#include "fserror.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

class IPrompts {
  public:
    // The standard buttons of a confirmation or warning box.
    enum TButton : unsigned {
        None = 0,
        Yes = 1u << 0,
        No = 1u << 1,
        Ok = 1u << 2,
        Cancel = 1u << 3,
        Abort = 1u << 4,
        Retry = 1u << 5,
        Ignore = 1u << 6,
        YesToAll = 1u << 7,
        // Not a button: a destructive question, whose Enter answers No (or
        // Cancel where there is no No) rather than the first button.
        SafeDefault = 1u << 30,
        // Returned when the box was closed without a button (see Confirmation).
        Closed = 1u << 31,
    };
    Q_DECLARE_FLAGS(TButtons, TButton)

    virtual ~IPrompts() = default;

    // Information box with OK.
    virtual void Information(const QString& Text) = 0;
    // Confirmation box with a question icon and the given buttons; the pressed
    // button, or Closed. Esc and the title bar's close box answer as the box's
    // Cancel button when it has one, else as its No button, else as OK when OK
    // is its only button; a box with none of these (Abort and Ignore; Abort,
    // Retry and Ignore) answers Closed. The same holds for Warning.
    virtual TButton Confirmation(const QString& Text, TButtons Buttons) = 0;
    // Warning box with the given buttons (OK alone by default).
    virtual TButton Warning(const QString& Text, TButtons Buttons = Ok) = 0;
    // Input box: Caption as the title, Prompt above one field that starts with
    // Value. True and the edited Value on OK; false (Value unchanged) otherwise.
    virtual bool InputBox(const QString& Caption, const QString& Prompt, QString& Value) = 0;
    // The application's standard error box.
    virtual void Error(const QString& Text) = 0;

    // One proposed change of a file's text, as the preview of a repair lists it.
    struct TChangeRow {
        QString File;   // the file's name
        QString Tag;    // "ID3v1", "ID3v2"
        QString Field;  // "Название" ...
        QString Old;
        QString New;
        QString Kind;  // how the text was broken ("KOI8-R" ...)
    };
    // A list of proposed changes with a check box each, all checked at first:
    // true when the user chose to write them ("Записать"), with Checked (one
    // for each row) saying which; false when nothing is to be written
    // ("Отмена", or the box closed).
    virtual bool ChooseChanges(const QString& Caption, const QList<TChangeRow>& Rows,
                               QList<bool>& Checked) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(IPrompts::TButtons)

// The line a message gives to the cause of a failed file operation, with the
// break before it: "\rПричина: Нет места на диске"; empty when there is no
// cause to name (the message then stays as it was).
QString CauseLine(const Fs::TError& Why);

// The real dialogs: QMessageBox and QInputDialog, titled with the application's
// title. Each box is owned by the window the user is at: the open modal
// dialog (a progress box, say), else the active window, else the owner given
// (the main window), so the window manager keeps it above its window; and it
// is raised and activated when it shows, never left behind another window
// while the program waits for its answer. The program's "\r" line breaks are shown
// as line breaks; texts are plain (a file named "<b>x</b>.mp3" shows so). Their
// standard buttons speak the application's language (Qt's own translation,
// loaded by TMelvarinApplication).
class TMessagePrompts final : public IPrompts {
  public:
    void Information(const QString& Text) override;
    TButton Confirmation(const QString& Text, TButtons Buttons) override;
    TButton Warning(const QString& Text, TButtons Buttons = Ok) override;
    bool InputBox(const QString& Caption, const QString& Prompt, QString& Value) override;
    void Error(const QString& Text) override;

    // The window that owns a box when no window is active (the main window).
    void SetOwner(QWidget* Window) { Owner = Window; }

    // Shown by the dialog the window's room provides (SetChangesDialog), owned
    // as the boxes are; none set: nothing is chosen.
    bool ChooseChanges(const QString& Caption, const QList<TChangeRow>& Rows,
                       QList<bool>& Checked) override;

    using TChangesDialog = std::function<bool(QWidget* Parent, const QString& Caption,
                                              const QList<TChangeRow>&, QList<bool>&)>;
    void SetChangesDialog(TChangesDialog Dialog) { ChangesDialog = std::move(Dialog); }

  private:
    QWidget* Parent() const;

    QWidget* Owner = nullptr;
    TChangesDialog ChangesDialog;
};
