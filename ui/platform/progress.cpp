/*
 * Wraps a QProgressDialog that exists only between Start and Finish; Step moves its bar and
 * reports a press of the stop button.
 */
#include "platform/progress.h"

#include <QProgressDialog>

TProgressDialog::TProgressDialog(QWidget* Parent) : Owner(Parent) {}

TProgressDialog::~TProgressDialog() = default;

void TProgressDialog::Start(const QString& Label, int Count) {
    Dialog =
        std::make_unique<QProgressDialog>(Label, QStringLiteral("Остановить"), 0, Count, Owner);
    // Being modal makes setValue() process events, so the stop button reacts during the command's
    // loop.
    Dialog->setWindowModality(Qt::WindowModal);
    Dialog->setMinimumDuration(500);
    Dialog->setAutoClose(false);
    Dialog->setValue(0);
}

bool TProgressDialog::Step(int Done) {
    if (!Dialog) {
        return true;
    }
    Dialog->setValue(Done);  // shows the dialog once the run lasts, and keeps it painted
    return !Dialog->wasCanceled();
}

void TProgressDialog::Finish() {
    Dialog.reset();
}
