#include "batch/batchtrim.h"

#include "platform/prompts.h"
#include "trimtag.h"

QString TBatchTrim::UnavailableText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" недоступен.") + CauseLine(Why) +
           QStringLiteral("\rОтменить (Abort), Продолжить (Ignore)?");
}

QString TBatchTrim::WriteFailedText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" не удалось записать.") +
           CauseLine(Why) + QStringLiteral("\rОтменить (Abort), Продолжить (Ignore)?");
}

void TBatchTrim::Run(const TBatchSelection& Selection, TSongInfo& Work) {
    IPrompts& Prompts = Env.Prompts;
    if (Selection.IsEmpty()) {
        Prompts.Information(QStringLiteral("Нет выбранных файлов"));
        return;
    }
    IPrompts::TButton LastAnswer = IPrompts::None;
    for (const TFileItem& Item : Selection.Items) {
        QString Question;
        Fs::TError Why;
        switch (TrimTagFile(Env.Tags, Item.Path, Work, &Why)) {
            case TTrimOutcome::Rewritten:
            case TTrimOutcome::NotMp3:
            case TTrimOutcome::NoTag:
                continue;
            case TTrimOutcome::Unavailable:
                Question = UnavailableText(Item.Path, Why);
                break;
            case TTrimOutcome::WriteFailed:
                Question = WriteFailedText(Item.Path, Why);
                break;
        }
        LastAnswer = Prompts.Confirmation(Question, IPrompts::Abort | IPrompts::Ignore);
        if (LastAnswer == IPrompts::Abort) {
            break;
        }
    }
    Env.Callbacks.ShowInfo();
    Prompts.Information(LastAnswer == IPrompts::Abort ? QStringLiteral("Операция отменена")
                                                      : QStringLiteral("Выполнено"));
}
