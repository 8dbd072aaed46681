/*
 * Keeps the title in one function-local static, built on first use and shared by the getter and
 * setter.
 */
#include "platform/apptitle.h"

namespace {

QString& Title() {
    static QString T = QStringLiteral("Melvarin");
    return T;
}

}  // namespace

QString ApplicationTitle() {
    return Title();
}

void SetApplicationTitle(const QString& NewTitle) {
    Title() = NewTitle;
}
