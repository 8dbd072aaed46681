#pragma once
// The program's font, set on the application at start and on the windows that
// keep their own.

#include <QFont>

// The system's sans-serif at a size at which the main window's captions fit its
// designed size.
QFont ProgramFont();
