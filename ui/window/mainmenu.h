#pragma once
// The main window's menus: the main menu MainMenu and the pop-up menus
// FilePopMenu, FormatPopupMenu and TrayPopup (PopupMenu2 belongs to the file
// browser). Items keep their component names (N1, mmRename ...). The shortcut
// written at the end of a caption is text only; the keys are handled by the
// window's key handler.

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Label, the given number of blanks, shortcut text.
QString MenuCaption(const QString& Label, int Blanks, const QString& Shortcut);

struct TMainMenu {
    QMenuBar* Bar = nullptr;
    QMenu* FileMenu = nullptr;    // "&Файл"
    QMenu* InfoMenu = nullptr;    // "&Информация"
    QMenu* PlayerMenu = nullptr;  // "Проигрыватель"
    QMenu* ViewMenu = nullptr;    // "&Вид"
    QMenu* Settings = nullptr;    // "&Настройки"
    QMenu* HelpMenu = nullptr;    // "&Помощь"

    QAction *N1 = nullptr, *N28 = nullptr, *N13 = nullptr, *N14 = nullptr, *N15 = nullptr,
            *N3 = nullptr;
    // The journal of changes: the undo of the last operation (its caption
    // names the operation, see JournalText::UndoCaption) and the history.
    QAction *mmJournalSep = nullptr, *mmUndo = nullptr, *mmHistory = nullptr;
    QAction *mmWriteId3v2 = nullptr, *mmFillId3v1 = nullptr, *mmId3v2Sep = nullptr;
    QAction* mmFixText = nullptr;
    QAction *N11 = nullptr, *N12 = nullptr, *N16 = nullptr;
    QAction *N22 = nullptr, *N23 = nullptr, *N25 = nullptr;
    QAction *RefreshItem = nullptr, *N30 = nullptr, *N32 = nullptr;
    QAction *mmInterface = nullptr, *mmRename = nullptr;
    QAction *N4 = nullptr, *N27 = nullptr, *N2 = nullptr, *Windows1 = nullptr, *N6 = nullptr,
            *N5 = nullptr, *N26 = nullptr, *N17 = nullptr;

    // Builds the menu bar for Owner (not yet installed on the window).
    void Build(QWidget* Owner);
};

struct TPopupMenus {
    QMenu* FilePopMenu = nullptr;
    QAction *N20 = nullptr, *N21 = nullptr, *N18 = nullptr, *N24 = nullptr;

    // Seven items "Название (%1)" ... "Трек № (%7)", each with its placeholder
    // as hint (tool tip and data).
    QMenu* FormatPopupMenu = nullptr;
    QList<QAction*> FormatItems;

    QMenu* TrayPopup = nullptr;
    QAction *N33 = nullptr, *N35 = nullptr, *N37 = nullptr, *N38 = nullptr, *N39 = nullptr,
            *N36 = nullptr, *N34 = nullptr;

    void Build(QWidget* Owner);
};
