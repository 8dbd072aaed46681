#pragma once
// The two commands between the ID3v1 and the ID3v2 tag, on the selected files
// in list order (menu "Файл"):
// - "Записать ID3v2 из ID3v1" (WriteId3v2Click): creates or updates each
//   file's ID3v2 tag from its ID3v1 fields (TTagStore::SyncId3v2, in the
//   version the settings give a new tag) and repairs Windows-1251 text marked
//   Latin-1. Files without an ID3v1 tag and files that are not MP3 files are
//   passed over.
// - "Заполнить ID3v1 из ID3v2" (FillId3v1Click): fills each file's ID3v1 tag
//   from its ID3v2 text (TTagStore::WriteSlotFromId3v2). Files without an
//   ID3v2 tag are passed over. A text Windows-1251 cannot hold refuses the
//   file with a question naming it and the field (Abort / Ignore); a text
//   longer than its field asks whether to cut it to the field's bytes (Yes,
//   No to pass the file over, Yes to all).
// Both ask first (OK / Cancel), show their progress when the run lasts, stop
// when the progress is stopped, bring an Abort / Ignore question for a file
// that cannot be written (the file is then as it was), refresh the tag panel
// and end with "Выполнено" or, after Abort or a stop, "Операция отменена".

#include "batch/batchcommon.h"

class IProgress;

class TBatchId3v2 {
  public:
    TBatchId3v2(TBatchEnv Env, IProgress* Progress) : Env(std::move(Env)), Progress(Progress) {}

    void WriteId3v2(const TBatchSelection& Selection);
    void FillId3v1(const TBatchSelection& Selection);

    static const QString kWriteCaption;  // the menu items' captions, the progress's labels
    static const QString kFillCaption;
    static const QString kWriteQuestion;
    static const QString kFillQuestion;
    // The question at a file that cannot be written, with its cause.
    static QString WriteFailedText(const QString& Path, const Fs::TError& Why = {});
    static QString UnencodableText(const QString& Path, const QString& Field);
    static QString TooLongText(const QString& Path, const QString& Field, int Bytes);
    // The field's name as the tag panel labels it ("название", "исполнитель" ...).
    static QString FieldCaption(int Field);

  private:
    // Runs Work over the selection with the question, the progress and the
    // closing message; Work returns the answer of a question it asked (None
    // when it asked none).
    template <typename TWork>
    void RunEach(const TBatchSelection& Selection, const QString& Question, const QString& Label,
                 const QString& Command, TWork Work);

    TBatchEnv Env;
    IProgress* Progress;
};
