/*
 * Keeps text outside Windows-1251 out of a line edit at two points. The event filter swallows a
 * keystroke made up of refused characters, and validate strips them from whatever else arrives.
 * Both rest on Accepts, so they cannot disagree about a character.
 */
#include "tag/cp1251validator.h"

#include "cp1251.h"

#include <QKeyEvent>
#include <QLineEdit>

TCp1251Validator::TCp1251Validator(QObject* Parent) : QValidator(Parent) {}

bool TCp1251Validator::Accepts(QChar Ch) {
    const char16_t Code = Ch.unicode();
    if (Code < 0x20 || Code == 0x7F) {
        return false;
    }
    return Cp1251::CanEncode(Ch);
}

QString TCp1251Validator::Filter(const QString& Text) {
    QString Result;
    Result.reserve(Text.size());
    for (QChar Ch : Text) {
        if (Accepts(Ch)) {
            Result.append(Ch);
        }
    }
    return Result;
}

QValidator::State TCp1251Validator::validate(QString& Input, int& Pos) const {
    QString Kept;
    Kept.reserve(Input.size());
    // Each refused character before the caret pulls it back by one: of five characters with the
    // third refused, Pos 3 becomes 2. Those at or after Pos leave it alone.
    int NewPos = Pos;
    for (qsizetype i = 0; i < Input.size(); ++i) {
        if (Accepts(Input[i])) {
            Kept.append(Input[i]);
        } else if (i < Pos) {
            --NewPos;
        }
    }
    if (Kept.size() != Input.size()) {
        Input = Kept;
        Pos = NewPos;
    }
    return Acceptable;
}

void TCp1251Validator::fixup(QString& Input) const {
    Input = Filter(Input);
}

TCp1251Validator* TCp1251Validator::Install(QLineEdit* Edit) {
    auto* V = new TCp1251Validator(Edit);
    // setValidator does not take ownership; the parent given above makes the edit delete the
    // guard.
    Edit->setValidator(V);
    Edit->installEventFilter(V);
    return V;
}

bool TCp1251Validator::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        const QString Text = static_cast<QKeyEvent*>(Event)->text();
        // Keys that write text the guard refuses as a whole; keys with control
        // characters (editing keys, shortcuts) pass on.
        bool Printable = !Text.isEmpty();
        for (QChar Ch : Text) {
            if (Ch.unicode() < 0x20 || Ch.unicode() == 0x7F) {
                Printable = false;
            }
        }
        // Text with at least one accepted character goes on to the edit, where validate removes
        // the rest.
        if (Printable && Filter(Text).isEmpty()) {
            // Without accept, the key event could still travel on to the parent widget.
            Event->accept();
            return true;
        }
    }
    return QValidator::eventFilter(Watched, Event);
}
