/*
 * Gives the dialog its object name, title and modality; adds no controls here.
 */
#include "anketaform.h"

#include "appcontext.h"

TAnketaForm::TAnketaForm(TAppContext& Context, QWidget* Parent) : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("AnketaForm"));
    setWindowTitle(QStringLiteral("Анкета"));
    setModal(true);
}
