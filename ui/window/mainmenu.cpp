/*
 * Creates the menu bar and three pop-up menus, and keeps pointers to them and their entries in
 * TMainMenu and TPopupMenus. Both Build functions append entries through small helpers that also
 * name them, so the order of the calls is the order on screen. No entry is connected to a handler
 * here, and the pointers are null until Build has run, so Build must come before any code that
 * connects or changes entries. Qt's parent links hold the objects: entries go with their menu,
 * menus with the bar or Owner.
 */
#include "window/mainmenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// The padding is a fixed count, not measured, so a longer label pushes its shortcut text to the
// right. For "Стоп", 6 and "Alt+V" the result has 4 + 6 + 5 = 15 characters. A count of zero or
// less adds no blanks.
QString MenuCaption(const QString& Label, int Blanks, const QString& Shortcut) {
    return Label + QString(Blanks, QLatin1Char(' ')) + Shortcut;
}

namespace {

// The menu owns the returned action, so callers keep the pointer but must not delete it. Name is
// read as Latin-1, so it has to stay plain ASCII, unlike Caption.
QAction* Item(QMenu* Menu, const char* Name, const QString& Caption) {
    QAction* A = Menu->addAction(Caption);
    A->setObjectName(QLatin1String(Name));
    return A;
}

QAction* Separator(QMenu* Menu, const char* Name) {
    QAction* A = Menu->addSeparator();
    A->setObjectName(QLatin1String(Name));
    return A;
}

// The new menu is a child of Bar and is deleted with it.
QMenu* Submenu(QMenuBar* Bar, const char* Name, const QString& Caption) {
    QMenu* M = Bar->addMenu(Caption);
    M->setObjectName(QLatin1String(Name));
    return M;
}

}  // namespace

// Meant to run once per object: a second call would overwrite the pointers while the first bar
// stayed alive as a child of Owner.
void TMainMenu::Build(QWidget* Owner) {
    Bar = new QMenuBar(Owner);
    Bar->setObjectName(QStringLiteral("MainMenu"));

    FileMenu = Submenu(Bar, "FileMenu", QStringLiteral("&Файл"));
    N1 = Item(FileMenu, "N1",
              MenuCaption(QStringLiteral("Выделить все"), 17, QStringLiteral("Ctrl+A")));
    N28 = Item(FileMenu, "N28",
               MenuCaption(QStringLiteral("Искать во вложенных"), 3, QStringLiteral("Ctrl+F")));
    N13 = Item(FileMenu, "N13",
               MenuCaption(QStringLiteral("&Переименовать"), 14, QStringLiteral("Ctrl+R")));
    N14 = Item(FileMenu, "N14",
               MenuCaption(QStringLiteral("&Удалить"), 25, QStringLiteral("Shift+Del")));
    mmId3v2Sep = Separator(FileMenu, "mmId3v2Sep");
    mmWriteId3v2 = Item(FileMenu, "mmWriteId3v2", QStringLiteral("Записать ID3v2 из ID3v1"));
    mmFillId3v1 = Item(FileMenu, "mmFillId3v1", QStringLiteral("Заполнить ID3v1 из ID3v2"));
    mmFixText = Item(FileMenu, "mmFixText", QStringLiteral("Исправить кодировку…"));
    mmJournalSep = Separator(FileMenu, "mmJournalSep");
    mmUndo = Item(FileMenu, "mmUndo",
                  MenuCaption(QStringLiteral("Отменить"), 3, QStringLiteral("Ctrl+Z")));
    mmHistory = Item(FileMenu, "mmHistory", QStringLiteral("Журнал изменений"));
    N15 = Separator(FileMenu, "N15");
    N3 = Item(FileMenu, "N3", QStringLiteral("&Выход"));

    InfoMenu = Submenu(Bar, "InfoMenu", QStringLiteral("&Информация"));
    N11 =
        Item(InfoMenu, "N11", MenuCaption(QStringLiteral("&Обновить"), 4, QStringLiteral("Enter")));
    N12 = Item(InfoMenu, "N12",
               MenuCaption(QStringLiteral("&Заполнить"), 2, QStringLiteral("Ctrl+D")));
    N16 =
        Item(InfoMenu, "N16", MenuCaption(QStringLiteral("Побрить"), 5, QStringLiteral("Ctrl+B")));

    PlayerMenu = Submenu(Bar, "PlayerMenu", QStringLiteral("Проигрыватель"));
    N22 =
        Item(PlayerMenu, "N22", MenuCaption(QStringLiteral("Играть"), 3, QStringLiteral("Alt+X")));
    N23 = Item(PlayerMenu, "N23", MenuCaption(QStringLiteral("Пауза"), 5, QStringLiteral("Alt+C")));
    N25 = Item(PlayerMenu, "N25", MenuCaption(QStringLiteral("Стоп"), 6, QStringLiteral("Alt+V")));

    ViewMenu = Submenu(Bar, "ViewMenu", QStringLiteral("&Вид"));
    // F5 is caption text here, not a shortcut of the action; choosing the entry reaches the same
    // key handler through RefreshItemClick.
    RefreshItem = Item(ViewMenu, "RefreshItem",
                       MenuCaption(QStringLiteral("&Освежить"), 3, QStringLiteral("F5")));
    N30 = Separator(ViewMenu, "N30");
    N32 =
        Item(ViewMenu, "N32", MenuCaption(QStringLiteral("Спрятать"), 3, QStringLiteral("Alt+W")));

    Settings = Submenu(Bar, "Settings", QStringLiteral("&Настройки"));
    mmInterface = Item(Settings, "mmInterface",
                       MenuCaption(QStringLiteral("&Интерфейс"), 13, QStringLiteral("Ctrl+P")));
    mmRename = Item(Settings, "mmRename",
                    MenuCaption(QStringLiteral("&Переименование"), 3, QStringLiteral("Ctrl+O")));

    HelpMenu = Submenu(Bar, "HelpMenu", QStringLiteral("&Помощь"));
    N4 = Item(HelpMenu, "N4", MenuCaption(QStringLiteral("Инструкция"), 3, QStringLiteral("F1")));
    N27 = Separator(HelpMenu, "N27");
    N2 = Item(HelpMenu, "N2", QStringLiteral("О &программе"));
    Windows1 = Item(HelpMenu, "Windows1", QStringLiteral("О Windows"));
    N6 = Separator(HelpMenu, "N6");
    N5 = Item(HelpMenu, "N5", QStringLiteral("Анкета"));
    N26 = Separator(HelpMenu, "N26");
    N17 = Item(HelpMenu, "N17", QStringLiteral("Деинсталляция"));
}

// Run this once only: FormatItems is appended to and never cleared, so a second call would leave
// 14 entries, the first seven from the earlier menu.
void TPopupMenus::Build(QWidget* Owner) {
    FilePopMenu = new QMenu(Owner);
    FilePopMenu->setObjectName(QStringLiteral("FilePopMenu"));
    N20 = Item(FilePopMenu, "N20", QStringLiteral("Выделить все"));
    N21 = Separator(FilePopMenu, "N21");
    N18 = Item(FilePopMenu, "N18", QStringLiteral("Найти играемый файл"));
    // Unlike the captions padded with shortcut text, this is a real Qt shortcut. With the widget
    // context below, it fires only for a focused widget that holds the action, so N18 must also be
    // among the file list's own actions.
    N18->setShortcut(QKeySequence(QStringLiteral("Alt+D")));
    N18->setShortcutContext(Qt::WidgetShortcut);  // active while the file list has the focus
    N24 = Item(FilePopMenu, "N24", QStringLiteral("Играть"));

    FormatPopupMenu = new QMenu(Owner);
    FormatPopupMenu->setObjectName(QStringLiteral("FormatPopupMenu"));
    // The position in this array fixes the placeholder number, so the entries cannot be reordered
    // without changing their "%n" text too.
    const char* Captions[7] = {"Название (%1)", "Исполнитель (%2)", "Альбом (%3)", "Год (%4)",
                               "Жанр (%5)",     "Комменарий (%6)",  "Трек № (%7)"};
    for (int i = 0; i < 7; ++i) {
        // The narrow literals are decoded as UTF-8. The caption must not go through arg(), which
        // would replace its "%1" instead of showing it.
        QAction* A = FormatPopupMenu->addAction(QString::fromUtf8(Captions[i]));
        A->setObjectName(QStringLiteral("FormatItem%1").arg(i + 1));
        // Index 2 ("Альбом") gives "%3", the same placeholder as in its caption.
        const QString Hint = QStringLiteral("%") + QString::number(i + 1);
        A->setToolTip(Hint);
        A->setStatusTip(Hint);
        // The data holds the bare placeholder, so it can be read from the action without parsing
        // the caption.
        A->setData(Hint);
        FormatItems.append(A);
    }

    TrayPopup = new QMenu(Owner);
    TrayPopup->setObjectName(QStringLiteral("TrayPopup"));
    N33 = Item(TrayPopup, "N33", QStringLiteral("Открыть"));
    // This only highlights the entry in the menu; it does not tie it to a click on the tray icon.
    TrayPopup->setDefaultAction(N33);
    N35 = Separator(TrayPopup, "N35");
    N37 = Item(TrayPopup, "N37", QStringLiteral("Играть"));
    N38 = Item(TrayPopup, "N38", QStringLiteral("Пауза"));
    N39 = Item(TrayPopup, "N39", QStringLiteral("Стоп"));
    N36 = Separator(TrayPopup, "N36");
    N34 = Item(TrayPopup, "N34", QStringLiteral("Выйти"));
}
