#pragma once
// The program's own mouse cursor "AmazingCursor": a 32 x 32 monochrome
// outlined arrow pointing up-left, hot spot at its tip, drawn in code. It is
// the application cursor (AppCursor): the bottom of Qt's override-cursor
// stack, so every busy phase pushes the hourglass and pops back to it.

#include <QCursor>

inline constexpr int AppCursor = 1;

QCursor AmazingCursor();
// Makes AmazingCursor the application's cursor (replacing an application cursor
// set before, so repeated calls do not stack).
void SetAppCursor();
