#include "dialogs/settingsform.h"

#include "platform/appcontext.h"
#include "platform/programfont.h"
#include "platform/textroom.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The designed client area; the dialog grows where its captions need more.
constexpr int kClientWidth = 264;
constexpr int kClientHeight = 259;

template <typename TWidget>
TWidget* Named(TWidget* W, const char* Name, const QString& Hint = {}) {
    W->setObjectName(QLatin1String(Name));
    if (!Hint.isEmpty()) {
        W->setToolTip(Hint);
    }
    return W;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const QString& Caption,
                     const QString& Hint) {
    return Named(new QCheckBox(Caption, Parent), Name, Hint);
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption) {
    return Named(new QLabel(Caption, Parent), Name);
}

// A page control whose tabs always show their whole captions: no scroll
// arrows, no shortened captions; the control is as large as its tabs need.
QTabWidget* MakePageControl(QWidget* Parent, const char* Name) {
    auto* Pages = Named(new QTabWidget(Parent), Name);
    Pages->setUsesScrollButtons(false);
    Pages->tabBar()->setElideMode(Qt::ElideNone);
    Pages->tabBar()->setExpanding(false);
    return Pages;
}

// A layout without margins whose rows or columns touch.
template <typename TLayout>
TLayout* Tight(TLayout* L, int Spacing = 0) {
    L->setContentsMargins(0, 0, 0, 0);
    L->setSpacing(Spacing);
    return L;
}

}  // namespace

TSettingsForm::TSettingsForm(TAppContext& Context, QWidget* Parent)
    : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Настройки"));
    setModal(true);
    // A tool window: small caption bar, not resizable.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(ProgramFont());
    QPalette P = palette();
    P.setColor(QPalette::Window, QColor(216, 216, 216));
    setPalette(P);
    setAutoFillBackground(true);
    // Edits and memos: flat, a lowered inner bevel, on a light gray.
    setStyleSheet(QStringLiteral(
        "QLineEdit, QPlainTextEdit { background-color: rgb(240,240,240); border: 1px solid;"
        " border-color: rgb(128,128,128) rgb(255,255,255) rgb(255,255,255) rgb(128,128,128); }"));

    PageControl1 = MakePageControl(this, "PageControl1");
    TabSheet1 = Named(new QWidget, "TabSheet1");
    TabSheet2 = Named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet1, QStringLiteral("Интерфейс"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Переименование"));

    BuildInterfacePage();
    BuildRenamePages();

    SpeedButton1 = Named(new QToolButton(this), "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("Закрыть"));
    SpeedButton1->setAutoRaise(true);

    // The page control fills the dialog above "Закрыть", which keeps the
    // bottom right corner.
    auto* Box = new QVBoxLayout(this);
    Box->setContentsMargins(0, 0, 1, 1);
    Box->setSpacing(0);
    Box->addWidget(PageControl1, 1);
    auto* Bottom = new QHBoxLayout;
    Bottom->addStretch(1);
    Bottom->addWidget(SpeedButton1);
    Box->addLayout(Bottom);

    FitToFont();
    ConnectHandlers();
    // The line edit takes its mask character from the style only at a style
    // change; polish it now so its characters show as "0" from the start.
    TrackFormatEdit->ensurePolished();
    QEvent StyleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(TrackFormatEdit, &StyleChange);

    if (Ctx.SettingsHost) {
        Host = *Ctx.SettingsHost;
    }
}

void TSettingsForm::FitToFont() {
    // The designed size, or the room the captions need in the program's font,
    // measured as the controls will show (their style sheet applied).
    for (QWidget* W : findChildren<QWidget*>()) {
        W->ensurePolished();
    }
    // The designed sizes are floors: a control larger in the program's font
    // keeps the room its captions need (inner controls first).
    auto AtLeast = [](QWidget* W, QSize Designed) {
        W->setMinimumSize(Designed.expandedTo(W->minimumSizeHint()));
    };
    AtLeast(AutoFocusGroup, {105, 62});
    AtLeast(Label1, {105, 87});
    AtLeast(RadioCase, {229, 66});
    AtLeast(CapitalAfterGroup, {229, 37});
    AtLeast(PageControl2, {257, 0});  // as high as the dialog's designed height leaves
    AtLeast(SpeedButton1, {73, 25});
    setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(minimumSizeHint()));
}

void TSettingsForm::BuildInterfacePage() {
    QWidget* Page = TabSheet1;
    NeedConfirmCheck =
        MakeCheck(Page, "NeedConfirmCheck", QStringLiteral("Подтверждать выход"),
                  QStringLiteral("Если включено, выводится подтвеждение при выходе из программы"));
    MainMenuCheck = MakeCheck(Page, "MainMenuCheck", QStringLiteral("Главное меню"),
                              QStringLiteral("Включить или отключить главное меню"));
    AutoNextFileCheck =
        MakeCheck(Page, "AutoNextFileCheck", QStringLiteral("Играть следующий трек"),
                  QStringLiteral("Проигрыватель ищет следующий файл в списке файлов и играет его"));
    SquareViewCheck = MakeCheck(Page, "SquareViewCheck", QStringLiteral("Включить квадрат"),
                                QStringLiteral("Включи и увидишь"));
    SquareViewCheck->setVisible(false);
    TrashCheck = MakeCheck(Page, "TrashCheck", QStringLiteral("Удалять в корзину"),
                           QStringLiteral("Удалённые файлы попадают в корзину, откуда их можно "
                                          "вернуть; если выключено, файлы удаляются безвозвратно"));

    AutoFocusGroup = Named(
        new QGroupBox(QStringLiteral("Автофокус"), Page), "AutoFocusGroup",
        QStringLiteral("Компоненты, которые будут получать фокус при наведении на них мышью"));
    afExplorerCheck =
        MakeCheck(AutoFocusGroup, "afExplorerCheck", QStringLiteral("Проводник"),
                  QStringLiteral("Проводник включает в себя дерево папок и список файлов"));
    afPlayerCheck =
        MakeCheck(AutoFocusGroup, "afPlayerCheck", QStringLiteral("Проигрыватель"),
                  QStringLiteral("Проигрыватель включает в себя ручку управления позицией"));
    afInfoCheck = MakeCheck(AutoFocusGroup, "afInfoCheck", QStringLiteral("Панель тега"),
                            QStringLiteral("Панель тега включает в себя все поля ввода"));
    auto* Focus = Tight(new QVBoxLayout(AutoFocusGroup));
    Focus->setContentsMargins(2, 0, 4, 2);
    for (QCheckBox* C : {afExplorerCheck, afPlayerCheck, afInfoCheck}) {
        Focus->addWidget(C);
    }

    BlendingCheck = MakeCheck(
        Page, "BlendingCheck", QStringLiteral("Плавное появление"),
        QStringLiteral(
            "Если включено, главное окно программы появляется плавно (Windows 2000 и выше)"));

    // Two rows of two columns, the second at 144 pixels or where the first
    // ends; under them the group with "Плавное появление" to its right.
    auto* Rows = Tight(new QGridLayout);
    Rows->setHorizontalSpacing(6);
    Rows->setColumnMinimumWidth(0, 144 - Rows->horizontalSpacing());
    Rows->addWidget(NeedConfirmCheck, 0, 0);
    Rows->addWidget(MainMenuCheck, 0, 1);
    Rows->addWidget(AutoNextFileCheck, 1, 0);
    Rows->addWidget(TrashCheck, 1, 1);
    Rows->addWidget(SquareViewCheck, 2, 0);  // hidden
    Rows->setColumnStretch(2, 1);
    auto* Group = Tight(new QHBoxLayout, 7);
    Group->addWidget(AutoFocusGroup, 0, Qt::AlignTop);
    Group->addWidget(BlendingCheck, 0, Qt::AlignTop);
    Group->addStretch(1);
    auto* Box = Tight(new QVBoxLayout(Page), 2);
    Box->setContentsMargins(2, 2, 2, 2);
    Box->addLayout(Rows);
    Box->addLayout(Group);
    Box->addStretch(1);

    Id3v2Group = Named(new QGroupBox(QStringLiteral("ID3v2 (Юникод)"), Page), "Id3v2Group",
                       QStringLiteral("Тег ID3v2 с тем же текстом в Юникоде рядом с тегом ID3v1: "
                                      "его читают плееры, телефоны и медиасерверы"));
    Id3v2ModeBox = Named(new QComboBox(Id3v2Group), "Id3v2ModeBox",
                         QStringLiteral("Что делать с тегом ID3v2 при записи тега"));
    Id3v2ModeBox->addItems({QStringLiteral("Не записывать"), QStringLiteral("Обновлять имеющийся"),
                            QStringLiteral("Всегда (создавать)")});
    Id3v2VersionBox =
        Named(new QComboBox(Id3v2Group), "Id3v2VersionBox",
              QStringLiteral("Версия нового тега: 2.3 читают все плееры, 2.4 — новые"));
    Id3v2VersionBox->addItems(
        {QStringLiteral("ID3v2.3 (UTF-16)"), QStringLiteral("ID3v2.4 (UTF-8)")});
    // Each box shows its longest choice whole when closed, with the two
    // pixels a label keeps on each side of its text.
    for (QComboBox* Box : {Id3v2ModeBox, Id3v2VersionBox}) {
        FitBoxToItems(Box);
        Box->setMinimumWidth(Box->minimumWidth() + 4);
    }
    auto* Id3v2Boxes = Tight(new QVBoxLayout(Id3v2Group), 3);
    Id3v2Boxes->setContentsMargins(6, 2, 6, 6);
    Id3v2Boxes->addWidget(Id3v2ModeBox);
    Id3v2Boxes->addWidget(Id3v2VersionBox);
    auto* Id3v2Row = Tight(new QHBoxLayout);
    Id3v2Row->addWidget(Id3v2Group);
    Id3v2Row->addStretch(1);
    Box->insertLayout(2, Id3v2Row);

    // The settings' defaults.
    Id3v2ModeBox->setCurrentIndex(1);
    Id3v2VersionBox->setCurrentIndex(0);
    MainMenuCheck->setChecked(true);
    AutoNextFileCheck->setChecked(true);
    BlendingCheck->setChecked(true);
}

void TSettingsForm::BuildRenamePages() {
    PageControl2 = MakePageControl(TabSheet2, "PageControl2");
    PageControl2->setTabPosition(QTabWidget::East);
    TabSheet3 = Named(new QWidget, "TabSheet3");
    TabSheet4 = Named(new QWidget, "TabSheet4");
    PageControl2->addTab(TabSheet3, QStringLiteral("Форматирование"));
    PageControl2->addTab(TabSheet4, QStringLiteral("Опции"));
    Tight(new QVBoxLayout(TabSheet2))->addWidget(PageControl2);

    // "Форматирование"
    QWidget* Page = TabSheet3;
    const QFontMetrics Metrics(font());
    Label3 = MakeLabel(Page, "Label3", QStringLiteral("Формат файла:"));
    FileFormatEdit = Named(new QLineEdit(QStringLiteral("%1"), Page), "FileFormatEdit");
    FileFormatEdit->setMinimumWidth(92);
    Label2 = MakeLabel(Page, "Label2", QStringLiteral("Параметры:"));
    // The placeholders, one a line (the caption as it wraps in its column).
    Label1 = Named(new QLabel(QStringLiteral("%1-Название песни\n%2-Исполнитель\n%3-Альбом\n"
                                             "%4-Год\n%5-Жанр\n%6-Комментарий\n%7-Трек №"),
                              Page),
                   "Label1");
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label4 = MakeLabel(Page, "Label4", QStringLiteral("Номер трека:"));
    TrackFormatEdit = Named(new QLineEdit(QStringLiteral("00"), Page), "TrackFormatEdit");
    TrackFormatEdit->setMaxLength(3);
    TrackFormatEdit->setEchoMode(QLineEdit::Password);  // every character shown as "0"
    TrackFormatEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 48;"));
    TrackFormatEdit->setFixedWidth(qMax(33, Metrics.horizontalAdvance(QStringLiteral("0000")) + 6));
    Label5 = MakeLabel(Page, "Label5", QStringLiteral("0 - знакоместо"));
    Label6 = MakeLabel(Page, "Label6", QStringLiteral("Замена символов:"));
    ReplFromMemo =
        Named(new QPlainTextEdit(Page), "ReplFromMemo",
              QStringLiteral("Заменяемые символы (можно использовать сочетание символов)"));
    Label7 = MakeLabel(Page, "Label7", QStringLiteral("на:"));
    ReplToMemo =
        Named(new QPlainTextEdit(Page), "ReplToMemo",
              QStringLiteral("Заменяющие символы (можно использовать сочетание символов)"));
    // Five lines of about ten characters ("Смесь", "Сборник") beside the
    // vertical scroll bar a longer list brings: a list only a few characters
    // wide cut its words and lost them under the scroll bars.
    const int ScrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize MemoSize = QSize(41, 73).expandedTo(
        QSize(10 * Metrics.averageCharWidth() + ScrollBar + 16, 5 * Metrics.lineSpacing() + 8));
    for (QPlainTextEdit* Memo : {ReplFromMemo, ReplToMemo}) {
        Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        Memo->setTabChangesFocus(true);
        Memo->setFixedSize(MemoSize);
    }

    // The left column: the template, the track format with its hint, the
    // replacement lists side by side; the placeholders to the right.
    auto* Track = Tight(new QHBoxLayout, 9);
    Track->addWidget(TrackFormatEdit);
    Track->addWidget(Label5);
    Track->addStretch(1);
    auto* Lists = Tight(new QHBoxLayout, 3);
    Lists->addSpacing(8);
    Lists->addWidget(ReplFromMemo);
    Label7->setContentsMargins(0, Metrics.height(), 0, 0);  // beside the lists' second line
    Lists->addWidget(Label7, 0, Qt::AlignTop);
    Lists->addWidget(ReplToMemo);
    Lists->addStretch(1);
    auto* Left = Tight(new QVBoxLayout);
    Left->addWidget(Label3);
    Left->addWidget(FileFormatEdit);
    Left->addSpacing(2);
    Left->addWidget(Label4);
    Left->addLayout(Track);
    Left->addSpacing(2);
    Left->addWidget(Label6);
    Left->addLayout(Lists);
    Left->addStretch(1);
    auto* Right = Tight(new QVBoxLayout, 2);
    Right->addWidget(Label2, 0, Qt::AlignHCenter);
    Right->addWidget(Label1);
    Right->addStretch(1);
    auto* Formatting = Tight(new QHBoxLayout(Page), 6);
    Formatting->setContentsMargins(1, 1, 2, 2);
    Formatting->addLayout(Left, 1);
    Formatting->addLayout(Right);

    // "Опции"
    Page = TabSheet4;
    RenameCheck = MakeCheck(Page, "RenameCheck", QStringLiteral("Подтверждать переименование"),
                            QStringLiteral("Если включено, при переименовании файлов выводится "
                                           "подтверждение для каждого файла"));
    CaseCheck = MakeCheck(Page, "CaseCheck", QStringLiteral("Изменять регистр при переименовании"),
                          QStringLiteral("Управление регистром символов имени файла при "
                                         "переименовании"));
    RadioCase = Named(new QGroupBox(Page), "RadioCase");
    RadioCaseGroup = new QButtonGroup(RadioCase);
    auto* Radios = Tight(new QVBoxLayout(RadioCase));
    Radios->setContentsMargins(6, 2, 6, 2);
    const QString Options[4] = {
        QStringLiteral("Все в нижнем регистре"),
        QStringLiteral("Начинать название с заглавной буквы"),
        QStringLiteral("Каждое слово с заглавной буквы"),
        QStringLiteral("Все в верхнем регистре"),
    };
    for (int i = 0; i < 4; ++i) {
        RadioCaseItem[i] = new QRadioButton(Options[i], RadioCase);
        RadioCaseItem[i]->setObjectName(QStringLiteral("RadioCase%1").arg(i));
        RadioCaseGroup->addButton(RadioCaseItem[i], i);
        Radios->addWidget(RadioCaseItem[i]);
    }
    CapitalAfterGroup =
        Named(new QGroupBox(QStringLiteral("Заглавная буква после таких символов:"), Page),
              "CapitalAfterGroup");
    // Hidden for every option but one; the page keeps its room.
    QSizePolicy Keep = CapitalAfterGroup->sizePolicy();
    Keep.setRetainSizeWhenHidden(true);
    CapitalAfterGroup->setSizePolicy(Keep);
    CapAfterEdit = Named(new QLineEdit(CapitalAfterGroup), "CapAfterEdit",
                         QStringLiteral("Символы, после которых может идти новое слово"));
    CapAfterEdit->setMinimumWidth(92);
    auto* Capital = Tight(new QHBoxLayout(CapitalAfterGroup));
    Capital->setContentsMargins(4, 0, 4, 3);
    Capital->addStretch(1);
    Capital->addWidget(CapAfterEdit, 2);
    Capital->addStretch(1);
    NameEditionCheck =
        MakeCheck(Page, "NameEditionCheck", QStringLiteral("Редактировать название"),
                  QStringLiteral("Выводится диалог, в котором можно вручную отредактировать имя "
                                 "файла"));
    auto* OptionsBox = Tight(new QVBoxLayout(Page));
    OptionsBox->setContentsMargins(1, 1, 2, 2);
    OptionsBox->addWidget(RenameCheck);
    OptionsBox->addWidget(CaseCheck);
    OptionsBox->addWidget(RadioCase);
    OptionsBox->addWidget(CapitalAfterGroup);
    OptionsBox->addWidget(NameEditionCheck);
    OptionsBox->addStretch(1);

    // The settings' defaults: the case changed, every word capitalised.
    CaseCheck->setChecked(true);
    RadioCaseItem[2]->setChecked(true);
}

void TSettingsForm::ConnectHandlers() {
    // A box runs its handler whenever its state changes, also when FormShow sets it.
    connect(AutoNextFileCheck, &QCheckBox::toggled, this, &TSettingsForm::AutoNextFileCheckClick);
    connect(SquareViewCheck, &QCheckBox::toggled, this, &TSettingsForm::SquareViewCheckClick);
    connect(MainMenuCheck, &QCheckBox::toggled, this, &TSettingsForm::MainMenuCheckClick);
    connect(BlendingCheck, &QCheckBox::toggled, this, &TSettingsForm::BlendingCheckClick);
    connect(CaseCheck, &QCheckBox::toggled, this, &TSettingsForm::CaseCheckClick);
    connect(NameEditionCheck, &QCheckBox::toggled, this, &TSettingsForm::CaseCheckClick);
    connect(RadioCaseGroup, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (Checked) {
            RadioCaseClick();
        }
    });
    connect(SpeedButton1, &QToolButton::clicked, this, &TSettingsForm::OKBtnClick);
}

int TSettingsForm::Execute(int Page) {
    PageControl1->setCurrentIndex(qBound(0, Page, PageControl1->count() - 1));
    return exec();
}

QStringList TSettingsForm::MemoLines(const QString& Text) {
    if (Text.isEmpty()) {
        return {};
    }
    QStringList Lines = Text.split(QLatin1Char('\n'));
    if (Lines.last().isEmpty()) {
        Lines.removeLast();  // the empty line after the final line break
    }
    return Lines;
}

QString TSettingsForm::MemoText(const QStringList& Lines) {
    QString Text = Lines.join(QLatin1Char('\n'));
    if (!Lines.isEmpty() && Lines.last().isEmpty()) {
        Text += QLatin1Char('\n');  // a last entry that is empty keeps its line
    }
    return Text;
}

QString TSettingsForm::MemoRawText(const QPlainTextEdit* Memo) {
    // toPlainText() would turn no-break spaces into plain ones and line
    // separators into line breaks; the raw text keeps every character and
    // separates the memo's lines by paragraph separators.
    QString Text = Memo->document()->toRawText();
    Text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return Text;
}

int TSettingsForm::RadioCaseIndex() const {
    return RadioCaseGroup->checkedId();
}

void TSettingsForm::showEvent(QShowEvent* Event) {
    if (!Event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(Event);
}

void TSettingsForm::done(int Result) {
    if (isVisible()) {
        FormClose();
    }
    QDialog::done(Result);
}

void TSettingsForm::FormShow() {
    const TAppSettings& S = Ctx.Settings;
    NeedConfirmCheck->setChecked(S.IsNeedConfirmExit);
    TrashCheck->setChecked(S.DeleteToTrash);
    SquareViewCheck->setChecked(S.IsShowSquare);
    RenameCheck->setChecked(S.IsNeedConfirmRename);

    afExplorerCheck->setChecked(S.AutoFocus.Has(afExplorer));
    afPlayerCheck->setChecked(S.AutoFocus.Has(afPlayer));
    afInfoCheck->setChecked(S.AutoFocus.Has(afInfo));

    FileFormatEdit->setText(S.RenameFileFormat);
    TrackFormatEdit->setText(S.TrackNumFormat);

    NameEditionCheck->setChecked(S.IsCanEditName);

    const int CaseType = S.WhatIsCaseType;
    CaseCheck->setChecked(CaseType != 4);
    if (CaseType != 4) {
        RadioCaseItem[qMin(CaseType, 3)]->setChecked(true);
    }

    AutoNextFileCheck->setChecked(S.AutoNextFile);
    MainMenuCheck->setChecked(S.MainMenu);

    ShownReplFrom = Ctx.ReplFrom;
    ShownReplTo = Ctx.ReplTo;
    ReplFromMemo->setPlainText(MemoText(Ctx.ReplFrom));
    ReplToMemo->setPlainText(MemoText(Ctx.ReplTo));
    ShownFromText = MemoRawText(ReplFromMemo);
    ShownToText = MemoRawText(ReplToMemo);

    CapAfterEdit->setText(S.CapAfter);
    BlendingCheck->setChecked(S.Blending);
    Id3v2ModeBox->setCurrentIndex(qBound(0, int(S.Id3v2Mode), 2));
    Id3v2VersionBox->setCurrentIndex(S.Id3v2Version == 4 ? 1 : 0);

    // The two rules hold from the first showing on, whatever the boxes held.
    CaseCheckClick();
    RadioCaseClick();
}

void TSettingsForm::FormClose() {
    TAppSettings& S = Ctx.Settings;
    S.IsNeedConfirmExit = NeedConfirmCheck->isChecked();
    S.DeleteToTrash = TrashCheck->isChecked();
    S.IsNeedConfirmRename = RenameCheck->isChecked();

    S.AutoFocus = {};
    S.AutoFocus.Set(afExplorer, afExplorerCheck->isChecked());
    S.AutoFocus.Set(afPlayer, afPlayerCheck->isChecked());
    S.AutoFocus.Set(afInfo, afInfoCheck->isChecked());

    S.RenameFileFormat = FileFormatEdit->text();
    S.TrackNumFormat = TrackFormatEdit->text();

    S.IsCanEditName = NameEditionCheck->isChecked();

    const int Option = RadioCaseIndex();
    S.WhatIsCaseType = CaseCheck->isChecked() && Option >= 0 ? quint8(Option) : quint8(4);

    // A memo the user did not touch gives its list back as it was shown, so
    // no character of it can change on the way through the memo.
    const QString FromText = MemoRawText(ReplFromMemo);
    const QString ToText = MemoRawText(ReplToMemo);
    if (FromText != ShownFromText) {
        Ctx.ReplFrom = MemoLines(FromText);
    }
    if (ToText != ShownToText) {
        Ctx.ReplTo = MemoLines(ToText);
    }
    if (Ctx.ReplFrom != ShownReplFrom || Ctx.ReplTo != ShownReplTo) {
        Ctx.Store.MarkListsEdited();
    }

    S.CapAfter = CapAfterEdit->text();
    S.Id3v2Mode = quint8(qBound(0, Id3v2ModeBox->currentIndex(), 2));
    S.Id3v2Version = Id3v2VersionBox->currentIndex() == 1 ? 4 : 3;
    Ctx.Tags.SetId3v2Options(S.Id3v2Options());

    // Last, once every setting holds its new value: the rename group's edits
    // take both formats and its example shows the new case rule, capital-after
    // characters and lists at once.
    if (Host.SetRenameFormats) {
        Host.SetRenameFormats(S.RenameFileFormat, S.TrackNumFormat);
    }
}

void TSettingsForm::OKBtnClick() {
    close();
}

void TSettingsForm::AutoNextFileCheckClick() {
    Ctx.Settings.AutoNextFile = AutoNextFileCheck->isChecked();
}

void TSettingsForm::SquareViewCheckClick() {
    Ctx.Settings.IsShowSquare = SquareViewCheck->isChecked();
    if (Host.SetSquareVisible) {
        Host.SetSquareVisible(Ctx.Settings.IsShowSquare);
    }
}

void TSettingsForm::MainMenuCheckClick() {
    Ctx.Settings.MainMenu = MainMenuCheck->isChecked();
    if (Host.ShowMainMenu) {
        Host.ShowMainMenu(Ctx.Settings.MainMenu);
    }
}

void TSettingsForm::BlendingCheckClick() {
    Ctx.Settings.Blending = BlendingCheck->isChecked();
    if (Host.SetBlending) {
        Host.SetBlending(Ctx.Settings.Blending);
    }
    // The window has just turned nearly transparent: it fades back in at once.
    if (Ctx.Settings.Blending && Host.AppEvntsActivate) {
        Host.AppEvntsActivate();
    }
}

void TSettingsForm::CaseCheckClick() {
    RadioCase->setEnabled(CaseCheck->isChecked());
}

void TSettingsForm::RadioCaseClick() {
    CapitalAfterGroup->setVisible(RadioCaseIndex() == 2);
}
