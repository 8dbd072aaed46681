/*
 * Sets up an empty modal dialog that keeps a reference to the application context, which must
 * outlive it.
 */
#include "fillform.h"

#include "appcontext.h"

TFillForm::TFillForm(TAppContext& Context, QWidget* Parent) : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("FillForm"));
    setWindowTitle(QStringLiteral("Заполнение файлов информацией"));
    setModal(true);
}
