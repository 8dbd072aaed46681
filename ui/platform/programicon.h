#pragma once
// The program's icon (MAINICON): a blue tag with a note, as in data/melvarin.svg,
// painted in code so that no image plug-in is needed.

#include <QIcon>
#include <QPixmap>

QPixmap ProgramIconPixmap(int Size);
// The icon in the usual sizes, for the windows and the tray.
QIcon ProgramIcon();
