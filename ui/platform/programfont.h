#pragma once
// The program's font, set on the application at start and on the windows that
// keep their own.

#include <QFont>

// The system's sans-serif, 8 points unless SetProgramFontSize chose another
// size. The windows take their sizes from this font's measures, so they grow
// where a larger font needs more room.
QFont ProgramFont();

// The point size of ProgramFont, for the windows made from now on (tests build
// the windows at a larger font with it).
void SetProgramFontSize(int Points);
