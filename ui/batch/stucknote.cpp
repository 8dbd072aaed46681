#include "batch/stucknote.h"

#include "batch/batchcommon.h"
#include "browser/listwait.h"
#include "platform/waitinput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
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

QString TStuckFileNote::Fitted(const QString& Path) const {
    // The note stands on the list's viewport: a path too long for it is
    // shortened in the middle of its folder, so that the file's name, the
    // start of the path (its drive) and "Esc" stay in view. Asked at each
    // call, so the note follows the window's size.
    const QFontMetrics Metrics(Label->font());
    const int Frame = 2 * (Label->margin() + Label->frameWidth() + Label->x()) + 4;
    const int Room = Host->width() - Frame - Metrics.horizontalAdvance(Text(QString()));
    if (Metrics.horizontalAdvance(Path) <= Room) {
        return Text(Path);
    }
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    const QString Name = Path.mid(Slash);
    const int ForFolder = Room - Metrics.horizontalAdvance(Name);
    if (Slash > 0 && ForFolder >= 6 * Metrics.horizontalAdvance(QChar(0x2026))) {
        return Text(Metrics.elidedText(Path.left(Slash), Qt::ElideMiddle, ForFolder) + Name);
    }
    return Text(Metrics.elidedText(Path, Qt::ElideLeft, qMax(Room, 0)));  // the name's end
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
        const QString Shown = Fitted(Path);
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
