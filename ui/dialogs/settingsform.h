#pragma once
// The settings dialog TSettingsForm: the interface options on the page
// "Интерфейс", the renaming options on the page "Переименование" (with its own
// pages "Форматирование" and "Опции", their tabs on the right side).
// Created once at start and hidden between its modal showings, so its controls
// keep their states (the inner page, the option of RadioCase while the case is
// not changed).
//
// The ID3v2 setting reaches the tag store when the dialog closes.
//
// Four check boxes act the moment they change: AutoNextFileCheck,
// SquareViewCheck (never visible), MainMenuCheck and BlendingCheck. Everything
// else is taken over when the dialog closes, whichever way it is closed (the
// button "Закрыть", the title bar's close button, Esc, Alt+F4): there is no
// Cancel. Nothing is written to the store here; the main window saves at its
// close.
//
// The click handlers run whenever a box changes its state, by the user or by
// FormShow, so FormShow keeps the two rules in force: RadioCase is enabled
// exactly while CaseCheck is checked, and CapitalAfterGroup is visible exactly
// while RadioCase has option 2 selected.
//
// Decisions:
// - The controls keep their designed arrangement in layouts: the dialog is
//   264 x 259 (the designed client area) or larger where its captions need
//   more room in the program's font, and stays fixed in size; "Закрыть" keeps
//   the bottom right corner. The page tabs always show whole captions.
// - At creation the boxes show the settings' defaults (menu, fading and the
//   next track on, the case option 2), so the first FormShow runs a handler
//   only for a setting that differs from its default.
// - Each memo line is one list entry, empty lines in the middle included; an
//   empty last line after the final line break is none. The lists count as
//   edited by the user (TSettingsStore::MarkListsEdited) when the dialog's
//   lists differ from those it was shown with.
// - The lists keep every character: a memo's text is read raw (a no-break
//   space stays one), and a memo whose text the user did not change gives
//   back its list exactly as it was shown, whatever characters it holds.
// - FormClose hands the formats to the rename group last, when the case rule,
//   the capital-after characters and the lists hold their new values too, so
//   the example shows all of them at once.

#include <QDialog>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TAppContext;

// What the dialog changes on the main window.
struct TSettingsHost {
    std::function<void(bool)> ShowMainMenu;
    std::function<void(bool)> SetBlending;
    std::function<void()> AppEvntsActivate;
    std::function<void(bool)> SetSquareVisible;
    // Puts both values into the rename group's edits, then refreshes the group
    // once (FormatEditsChange).
    std::function<void(const QString& Template, const QString& TrackFormat)> SetRenameFormats;
};

class TSettingsForm : public QDialog {
    Q_OBJECT
  public:
    // Acts on the host the main window has left in Context.SettingsHost, when
    // there is one; SetHost replaces it.
    explicit TSettingsForm(TAppContext& Context, QWidget* Parent = nullptr);

    void SetHost(TSettingsHost Host) { this->Host = std::move(Host); }

    // Selects the outer page (0 "Интерфейс", 1 "Переименование") and shows the
    // dialog modally.
    int Execute(int Page);

    // The memo's lines as list entries, and the list as the memo's text.
    static QStringList MemoLines(const QString& Text);
    static QString MemoText(const QStringList& Lines);
    // The memo's text with every character as shown (no-break spaces kept),
    // its lines separated by "\n".
    static QString MemoRawText(const QPlainTextEdit* Memo);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;

    // "Интерфейс"
    QCheckBox* NeedConfirmCheck = nullptr;
    QCheckBox* MainMenuCheck = nullptr;
    QCheckBox* AutoNextFileCheck = nullptr;
    QCheckBox* SquareViewCheck = nullptr;
    QCheckBox* TrashCheck = nullptr;  // "Удалять в корзину" (DeleteToTrash)
    QGroupBox* AutoFocusGroup = nullptr;
    QCheckBox* afExplorerCheck = nullptr;
    QCheckBox* afPlayerCheck = nullptr;
    QCheckBox* afInfoCheck = nullptr;
    QCheckBox* BlendingCheck = nullptr;
    // "ID3v2 (Юникод)": when the writers keep an ID3v2 tag beside the ID3v1
    // tag (items in the order of Id3v2Mode: 0 never, 1 update, 2 always), and
    // the version of a created tag (2.3, 2.4).
    QGroupBox* Id3v2Group = nullptr;
    QComboBox* Id3v2ModeBox = nullptr;
    QComboBox* Id3v2VersionBox = nullptr;

    // "Форматирование"
    QLabel* Label3 = nullptr;
    QLineEdit* FileFormatEdit = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* TrackFormatEdit = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QPlainTextEdit* ReplFromMemo = nullptr;
    QLabel* Label7 = nullptr;
    QPlainTextEdit* ReplToMemo = nullptr;

    // "Опции"
    QCheckBox* RenameCheck = nullptr;
    QCheckBox* CaseCheck = nullptr;
    QWidget* RadioCase = nullptr;
    QButtonGroup* RadioCaseGroup = nullptr;  // ids 0 to 3
    QRadioButton* RadioCaseItem[4] = {};
    QGroupBox* CapitalAfterGroup = nullptr;
    QLineEdit* CapAfterEdit = nullptr;
    QCheckBox* NameEditionCheck = nullptr;

    QToolButton* SpeedButton1 = nullptr;  // "Закрыть"

    // The selected option of RadioCase (-1: none).
    int RadioCaseIndex() const;

    // Every way of closing ends here: FormClose, then the dialog hides.
    void done(int Result) override;

  public slots:
    void FormShow();
    void FormClose();
    void OKBtnClick();
    void AutoNextFileCheckClick();
    void SquareViewCheckClick();
    void MainMenuCheckClick();
    void BlendingCheckClick();
    void CaseCheckClick();
    void RadioCaseClick();

  protected:
    void showEvent(QShowEvent* Event) override;

    TAppContext& Ctx;

  private:
    void BuildInterfacePage();
    void BuildRenamePages();
    void ConnectHandlers();
    // Fixes the dialog's size: the designed one, or the room its captions need.
    void FitToFont();

    TSettingsHost Host;
    QStringList ShownReplFrom;
    QStringList ShownReplTo;
    QString ShownFromText;  // the memos' raw text right after FormShow
    QString ShownToText;
};
