#include "batch/stucknote.h"

#include "batch/batchcommon.h"
#include "browser/listwait.h"
#include "platform/waitinput.h"

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

TStuckFileNote::TStuckFileNote(QWidget* Host) : Host(Host) {}

TStuckFileNote::~TStuckFileNote() {
    Over();
    delete Label;
}

QString TStuckFileNote::Text(const QString& Path) {
    return QStringLiteral("Файл не отвечает: ") + Path + QStringLiteral(". Esc — пропустить");
}

bool TStuckFileNote::Waiting(const QString& Path) {
    if (!Filter) {
        Escaped = false;
        Filter = std::make_unique<TWaitInputFilter>([this] { Escaped = true; });
    }
    if (Host) {
        if (!Label) {
            Label = ListWait::NewNote(Host, QStringLiteral("StuckFileLabel"));
        }
        const QString Shown = Text(Path);
        if (Label->text() != Shown || Label->isHidden()) {
            Label->setText(Shown);
            ListWait::ShowNote(Label);
        }
    }
    QCoreApplication::processEvents();
    if (!Escaped) {
        return false;
    }
    Escaped = false;  // the next file that does not answer is asked about afresh
    return true;
}

void TStuckFileNote::Over() {
    Filter.reset();
    if (Label) {
        Label->hide();
    }
}

void TStuckFileNote::Connect(TBatchCallbacks& Callbacks) {
    Callbacks.FileStuck = [this](const QString& Path) { return Waiting(Path); };
    Callbacks.FileStuckOver = [this] { Over(); };
}
