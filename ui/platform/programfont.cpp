#include "platform/programfont.h"

QFont ProgramFont() {
    QFont Font(QStringLiteral("Sans Serif"));
    Font.setStyleHint(QFont::SansSerif);
    Font.setPointSize(8);
    return Font;
}
