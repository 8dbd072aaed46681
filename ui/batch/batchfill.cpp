#include "batch/batchfill.h"

#include "appsettings.h"
#include "dialogs/fillform.h"
#include "fill.h"
#include "platform/prompts.h"

#include <QLabel>
#include <QLineEdit>

QString TBatchFill::NotAvailableText(const QString& Path, const Fs::TError& Why) {
    return QStringLiteral("Файл ") + Path + QStringLiteral(" недоступен") + CauseLine(Why);
}

bool TBatchFill::WriteSongFields(const QString& Path, const TSongInfo& Song,
                                 const TFieldMask& Fields, Fs::TError* Why) {
    const TWriteResult Result = Env.Tags.WriteSongFields(Path, Song, Fields, Why);
    if (Result == TWriteResult::NotMp3) {
        Env.Prompts.Information(QStringLiteral("Файл не MP3"));
    }
    return Result == TWriteResult::Written;
}

void TBatchFill::Run(const TBatchSelection& Selection, const TSongInfo& CurrentSong) {
    if (Selection.IsEmpty()) {
        Env.Prompts.Information(QStringLiteral("Нет выбранных файлов"));
        return;
    }
    Form.TemplateEdit->setText(Env.Settings.FileToTagFormat);
    Form.FileExLabel->setText(Selection.Items.first().Caption());
    Form.ShowSong(CurrentSong);

    if (Form.Execute() != TFillForm::kOk) {
        Env.Callbacks.ShowInfo();
        return;
    }

    const TFillChoices Choices = Form.Choices();
    const TFieldMask Fields = Choices.Mask();
    const TFillValues Values = Form.Values();
    const bool AutoNumber = Form.ANum->isChecked();
    Env.Settings.FileToTagFormat = Form.TemplateEdit->text();

    TSongInfo A;  // empty: no text, track 0, no genre
    int Count = 0;
    for (const TFileItem& Item : Selection.Items) {
        Form.ApplyFillFields(Item.Caption(), A);
        ApplyAutoNumber(A, Choices, Values, AutoNumber, Count);
        ++Count;
        for (;;) {
            // No read first: the writer itself takes the file over from the
            // player when the player's lock is what stands in the way.
            Fs::TError Why;
            if (WriteSongFields(Item.Path, A, Fields, &Why)) {
                break;
            }
            const IPrompts::TButton Answer =
                Env.Prompts.Confirmation(NotAvailableText(Item.Path, Why),
                                         IPrompts::Abort | IPrompts::Retry | IPrompts::Ignore);
            if (Answer == IPrompts::Retry) {
                continue;
            }
            if (Answer == IPrompts::Ignore) {
                break;
            }
            return;  // Abort, or the box closed: the tag panel is not refreshed
        }
    }
    Env.Callbacks.ShowInfo();
}
