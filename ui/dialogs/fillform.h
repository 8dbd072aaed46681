#pragma once
// The fill dialog TFillForm ("Заполнение файлов информацией"): for each of the
// seven tag fields a three-state check box says whether the field is written
// and from where - black: the value in the dialog, the same for every file;
// grey: the part of each file's name that the fill template cuts out; empty:
// not written. The record logic is the core's (fill.h); the dialog maps its
// boxes to TFillChoices and its controls to TFillValues.
//
// Created once at start and hidden between its modal showings, so its controls
// keep their states from one use to the next.
//
// Decisions:
// - The modal showing is Execute(), virtual, so tests replace the event loop by
//   a script; it returns the modal result (kOk, kCancel, or 0 for the window's
//   close box, which counts as Cancel).
// - The text fields and the genre box refuse characters that Windows-1251
//   lacks as they are typed (the tag could not store them; cp1251validator.h).
// - Enter and Escape are seen first, whichever control has the focus (an open
//   genre list keeps its own Enter and Escape).

#include "fill.h"
#include "platform/elidedlabel.h"
#include "songinfo.h"

#include <QCheckBox>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TAppContext;

// A field check box: three states with the dialog's click cycle - empty, then
// grey when grey is allowed (black otherwise), then black, then empty; a click
// on a grey box makes it black. Programs may set any state.
class TFieldCheck : public QCheckBox {
    Q_OBJECT
  public:
    explicit TFieldCheck(QWidget* Parent = nullptr);
    bool GrayedAllowed() const { return AllowGray; }
    void SetGrayedAllowed(bool Allowed) { AllowGray = Allowed; }

  protected:
    void nextCheckState() override;

  private:
    bool AllowGray = false;
};

class TFillForm : public QDialog {
    Q_OBJECT
  public:
    enum TModalResult { kOk = 1, kCancel = 2 };
    // The Tag that marks the seven field check boxes (property "Tag").
    static constexpr int kFieldCheckTag = 666;

    explicit TFillForm(TAppContext& Context, QWidget* Parent = nullptr);

    // ---- controls (names as the program knows them)
    QLabel* Label1 = nullptr;
    TElidedLabel* FileExLabel = nullptr;
    QLineEdit* SongEdt = nullptr;
    QLineEdit* GroupEdt = nullptr;
    QLineEdit* AlbumEdt = nullptr;
    QLineEdit* YearEdt = nullptr;
    QLineEdit* RemEdt = nullptr;
    QLineEdit* TrackNumEdit = nullptr;
    QComboBox* GenreBox = nullptr;
    TFieldCheck* NameCheck = nullptr;
    TFieldCheck* ArtistCheck = nullptr;
    TFieldCheck* AlbumCheck = nullptr;
    TFieldCheck* YearCheck = nullptr;
    TFieldCheck* CommentCheck = nullptr;
    TFieldCheck* TrackNumCheck = nullptr;
    TFieldCheck* GenreCheck = nullptr;
    QToolButton* FlagsCheckBtn = nullptr;
    QToolButton* FlagsUnCheckBtn = nullptr;
    QCheckBox* ANum = nullptr;
    QCheckBox* ByTemplateCheck = nullptr;
    QLineEdit* TemplateEdit = nullptr;
    QToolButton* OkBtn = nullptr;
    QToolButton* CancelBtn = nullptr;

    // ---- operations
    // Puts the song's fields (trimmed) into the seven input controls.
    void ShowSong(const TSongInfo& Song);
    // Puts the chosen fields of the dialog into Song for the file FileName
    // (the bare name with extension), by the template FileToTagFormat.
    void ApplyFillFields(const QString& FileName, TSongInfo& Song) const;
    void SetGrayedAllowed(bool Allowed);
    // Every check box of the dialog with Tag 666 black (true) or empty (false).
    void SetAllFlags(bool On);

    // The choices the seven boxes make (black: FromValue, grey: FromName).
    TFillChoices Choices() const;
    // The texts of the seven input controls.
    TFillValues Values() const;
    TFieldCheck* CheckOf(TFillField Field) const;
    QWidget* InputOf(TFillField Field) const;
    // Whether a field's input control shows the grey font.
    bool HasGreyFont(TFillField Field) const;

    // Shows the dialog modally; the modal result.
    virtual int Execute();

  public slots:
    void FormCreate();
    void DialogBtnClick();
    void FlagsCheckBtnClick();
    void TrackNumCheckClick();
    void NameCheckClick();
    void ArtistCheckClick();
    void AlbumCheckClick();
    void YearCheckClick();
    void GenreCheckClick();
    void CommentCheckClick();
    void ByTemplateCheckClick();
    void TemplateEditChange();

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

    TAppContext& Ctx;

  private:
    void BuildLayout();
    void Wire();
    // FormKeyPress: true when the key closed the dialog.
    bool FormKeyPress(int Key);
    void TrackNumEditMouseMove(QWidget* Edit);
    void SetFieldFont(TFillField Field);
    void Preview();
};
