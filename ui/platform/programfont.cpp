/*
 * Builds a new QFont on each call from one process-wide point size; fonts already handed out keep
 * theirs.
 */
#include "platform/programfont.h"

namespace {

int& FontSize() {
    static int Points = 8;
    return Points;
}

}  // namespace

QFont ProgramFont() {
    QFont Font(QStringLiteral("Sans Serif"));
    Font.setStyleHint(QFont::SansSerif);
    Font.setPointSize(FontSize());
    return Font;
}

void SetProgramFontSize(int Points) {
    FontSize() = Points;
}
