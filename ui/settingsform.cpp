/*
 * Sets up a modal settings dialog with its title and holds the given context.
 */
#include "settingsform.h"

#include "appcontext.h"

TSettingsForm::TSettingsForm(TAppContext& Context, QWidget* Parent)
    : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Настройки"));
    setModal(true);
}
