#pragma once
// A scripted IPrompts for widget tests: every question is recorded, answers are
// taken from a queue (a question without a scripted answer gets Closed / false,
// and is recorded all the same, so a test sees an unexpected question).

#include "platform/prompts.h"

#include <QList>
#include <QString>

#include <optional>

class TFakePrompts final : public IPrompts {
  public:
    enum TKind { kInformation, kConfirmation, kWarning, kInputBox, kError, kChooseChanges };

    struct TAsked {
        TKind Kind;
        QString Text;      // the message, or the input box's prompt
        TButtons Buttons;  // offered buttons (Ok for information and error boxes)
        QString Caption;   // the input box's caption
        QString Value;     // the input box's value as offered
    };

    struct TAnswer {
        TButton Button = Closed;
        QString Value;       // for input boxes: the value typed
        bool Accept = true;  // for input boxes: OK (true) or Cancel
    };

    // Scripting.
    void Answer(TButton Button) { Answers.append({Button, {}, true}); }
    void AnswerInput(const QString& Value, bool Accept = true) {
        Answers.append({Accept ? Ok : Cancel, Value, Accept});
    }

    QList<TAsked> Asked;
    QList<TAnswer> Answers;

    int Count(TKind Kind) const {
        int n = 0;
        for (const TAsked& A : Asked) {
            n += A.Kind == Kind ? 1 : 0;
        }
        return n;
    }
    QString LastText() const { return Asked.isEmpty() ? QString() : Asked.last().Text; }

    void Information(const QString& Text) override {
        Asked.append({kInformation, Text, Ok, {}, {}});
    }
    TButton Confirmation(const QString& Text, TButtons Buttons) override {
        Asked.append({kConfirmation, Text, Buttons, {}, {}});
        return Take().Button;
    }
    TButton Warning(const QString& Text, TButtons Buttons = Ok) override {
        Asked.append({kWarning, Text, Buttons, {}, {}});
        return Take().Button;
    }
    bool InputBox(const QString& Caption, const QString& Prompt, QString& Value) override {
        Asked.append({kInputBox, Prompt, Ok | Cancel, Caption, Value});
        const TAnswer A = Take();
        if (A.Button == Closed || !A.Accept) {
            return false;
        }
        Value = A.Value;
        return true;
    }
    void Error(const QString& Text) override { Asked.append({kError, Text, Ok, {}, {}}); }

    // The preview of changes: the rows offered are kept in Rows; the answer is
    // the next of ChangeAnswers (Checked as given; nothing scripted: "Отмена").
    QList<QList<TChangeRow>> Rows;
    QList<std::optional<QList<bool>>> ChangeAnswers;
    bool ChooseChanges(const QString& Caption, const QList<TChangeRow>& Offered,
                       QList<bool>& Checked) override {
        Asked.append({kChooseChanges, Caption, Ok | Cancel, Caption, {}});
        Rows.append(Offered);
        if (ChangeAnswers.isEmpty() || !ChangeAnswers.front()) {
            if (!ChangeAnswers.isEmpty()) {
                ChangeAnswers.removeFirst();
            }
            return false;
        }
        Checked = *ChangeAnswers.takeFirst();
        return true;
    }

  private:
    // Only questions (confirmation, warning, input) take scripted answers;
    // information and error boxes are recorded and need none.
    TAnswer Take() {
        if (Answers.isEmpty()) {
            return {};
        }
        return Answers.takeFirst();
    }
};
