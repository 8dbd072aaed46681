/*
 * Sets up an application-modal dialog that keeps the context by reference, not owned.
 */
#include "aboutbox.h"

#include "appcontext.h"

TAboutBox::TAboutBox(TAppContext& Context, QWidget* Parent) : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);
}
