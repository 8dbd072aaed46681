#pragma once
// The input guard of the tag's edit boxes: they hold only what an ID3v1 tag
// can store, i.e. characters of Windows-1251, one byte each.
//
// TCp1251Validator is a QValidator for a QLineEdit. Whatever reaches the edit
// (a keystroke, a paste, a drop, setText) passes through it, and every character
// that Windows-1251 cannot represent is taken out before the text changes; the
// rest of a paste stays. A keystroke that brings only refused characters is
// taken away before it reaches the edit (an event filter), so it changes
// nothing and counts as no edit. Control characters (codes 0 to 31 and 127) are taken
// out as well: a tag field never gets a tab or a line break from a paste, and a
// control byte read from a tag is not shown.
//
// Limits: every character that passes the guard is one UTF-16 unit and one
// byte of the tag, so the edit's maxLength counts characters exactly as the tag
// stores them (30 for the text fields, 4 for the year, 3 for the track).

#include <QValidator>

class QLineEdit;

class TCp1251Validator final : public QValidator {
    Q_OBJECT
  public:
    explicit TCp1251Validator(QObject* Parent = nullptr);

    // Removes the refused characters from Input (moving Pos with the text
    // before it); always Acceptable afterwards.
    State validate(QString& Input, int& Pos) const override;
    void fixup(QString& Input) const override;

    // Whether the guard lets Ch into a tag field.
    static bool Accepts(QChar Ch);
    // Text without the refused characters.
    static QString Filter(const QString& Text);

    // Puts a guard on Edit (owned by the edit): the validator and the filter
    // of its keystrokes.
    static TCp1251Validator* Install(QLineEdit* Edit);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};
