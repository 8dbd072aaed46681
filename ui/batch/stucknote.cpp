#include "batch/stucknote.h"

#include "batch/batchcommon.h"
#include "browser/listwait.h"
#include "platform/waitinput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressDialog>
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
        // A command that shows its progress box: the note is told there too,
        // where the user looks, and the box's stop button answers (it skips
        // the file, and the command stops at its next step).
        Box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (Box && Box->isVisible()) {
            BoxLabel = Box->labelText();
        } else {
            Box = nullptr;
        }
        Filter = std::make_unique<TWaitInputFilter>([this] { Escaped = true; }, Box.data());
    }
    if (Box && Box->labelText() != Text(Path)) {
        Box->setLabelText(Text(Path));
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
    if (Box && Box->wasCanceled()) {
        Escaped = true;
    }
    if (!Escaped) {
        return false;
    }
    Escaped = false;  // the next file that does not answer is asked about afresh
    return true;
}

void TStuckFileNote::Over() {
    Filter.reset();
    if (Box) {
        Box->setLabelText(BoxLabel);
        Box = nullptr;
    }
    if (Label) {
        Label->hide();
    }
}

void TStuckFileNote::Connect(TBatchCallbacks& Callbacks) {
    Callbacks.FileStuck = [this](const QString& Path) { return Waiting(Path); };
    Callbacks.FileStuckOver = [this] { Over(); };
}
