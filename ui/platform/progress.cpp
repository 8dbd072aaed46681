#include "platform/progress.h"

#include <QProgressDialog>

#include <limits>

// QProgressDialog shows itself by a timer of its own (its minimum duration
// after the start); that timer is set beyond any run here, and the dialog is
// shown from Step through forceShow, which also lets each later step keep it
// painted and its stop button answering.
class TProgressDialog::TDialog final : public QProgressDialog {
  public:
    using QProgressDialog::QProgressDialog;
    void ShowNow() { forceShow(); }
};

TProgressDialog::TProgressDialog(QWidget* Parent) : Owner(Parent) {}

TProgressDialog::~TProgressDialog() = default;

void TProgressDialog::Start(const QString& Label, int Count) {
    Dialog = std::make_unique<TDialog>(Label, QStringLiteral("Остановить"), 0, Count, Owner);
    Dialog->setWindowModality(Qt::WindowModal);
    Dialog->setMinimumDuration(std::numeric_limits<int>::max());
    Dialog->setAutoClose(false);
    Dialog->setValue(0);
    Clock.start();
}

bool TProgressDialog::Step(int Done) {
    if (!Dialog) {
        return true;
    }
    if (!Dialog->isVisible() && Clock.elapsed() >= kShowAfterMs) {
        Dialog->ShowNow();
    }
    Dialog->setValue(Done);  // keeps the shown dialog painted
    return !Dialog->wasCanceled();
}

void TProgressDialog::Finish() {
    Dialog.reset();
}
