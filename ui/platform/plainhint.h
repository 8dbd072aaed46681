#pragma once
// A hint (tool tip) that shows a text exactly as it is. Qt takes a hint that
// looks like markup ("<b>x</b>.mp3", "a &lt; b.mp3") for rich text; such a text
// is handed over escaped, its line breaks kept, so a file name or a tag text
// never turns into formatting.

#include <QString>
#include <QTextDocument>

inline QString PlainHint(const QString& Text) {
    return Qt::mightBeRichText(Text) ? Qt::convertFromPlainText(Text, Qt::WhiteSpaceNoWrap) : Text;
}
