#pragma once
// The application's title: "Melvarin", or the player's caption followed by
// " - Melvarin" while a file is loaded. It titles the program's message boxes.
//
// It is held here rather than as QGuiApplication's display name: Qt on X11
// and Wayland appends the display name to every window title that does not
// already end with it, so the window manager would show "Настройки —
// Melvarin" for the settings dialog and a second title behind the main
// window's caption. With no display name set, each window shows exactly its
// own caption.

#include <QString>

QString ApplicationTitle();
void SetApplicationTitle(const QString& Title);
