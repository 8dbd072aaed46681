#include "dialogs/settingsform.h"

#include "platform/appcontext.h"
#include "platform/programfont.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kClientWidth = 264;
constexpr int kClientHeight = 259;

// Places a control at X, Y; a width or height of -1 takes the control's own.
template <typename TWidget>
TWidget* Place(TWidget* W, int X, int Y, int Width = -1, int Height = -1) {
    const QSize Hint = W->sizeHint();
    W->setGeometry(X, Y, Width < 0 ? Hint.width() : Width, Height < 0 ? Hint.height() : Height);
    return W;
}

template <typename TWidget>
TWidget* Named(TWidget* W, const char* Name, const QString& Hint = {}) {
    W->setObjectName(QLatin1String(Name));
    if (!Hint.isEmpty()) {
        W->setToolTip(Hint);
    }
    return W;
}

QCheckBox* MakeCheck(QWidget* Page, const char* Name, const QString& Caption, const QString& Hint,
                     int X, int Y) {
    return Place(Named(new QCheckBox(Caption, Page), Name, Hint), X, Y);
}

QLabel* MakeLabel(QWidget* Page, const char* Name, const QString& Caption, int X, int Y) {
    return Place(Named(new QLabel(Caption, Page), Name), X, Y);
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

    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(0, 0, kClientWidth + 1, 233);
    PageControl1->tabBar()->setExpanding(false);
    TabSheet1 = Named(new QWidget, "TabSheet1");
    TabSheet2 = Named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet1, QStringLiteral("Интерфейс"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Переименование"));

    BuildInterfacePage();
    BuildRenamePages();

    SpeedButton1 = Named(new QToolButton(this), "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("Закрыть"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(190, 233, 73, 25);  // moved to the corner by FitToFont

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
    // The right edge a page's controls need in the program's font.
    auto RightEdge = [](const QWidget* Page) {
        int Edge = 0;
        for (const QWidget* W :
             Page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!W->isHidden()) {
                Edge = qMax(Edge, W->x() + qMax(W->width(), W->sizeHint().width()));
            }
        }
        return Edge;
    };
    int Options = RightEdge(TabSheet4);
    for (const QRadioButton* B : RadioCaseItem) {
        Options = qMax(Options, RadioCase->x() + B->x() + B->sizeHint().width() + 6);
    }
    RadioCase->resize(qMax(229, Options - RadioCase->x()), RadioCase->height());
    CapitalAfterGroup->resize(qMax(229, Options - CapitalAfterGroup->x()),
                              CapitalAfterGroup->height());
    Options = qMax(Options, RightEdge(TabSheet3));

    // The inner page control: its tab bar on the right and its frame.
    const int InnerFrame = PageControl2->tabBar()->sizeHint().width() + 4;
    const int InnerWidth = qMax(257, Options + InnerFrame + 2);
    PageControl2->resize(InnerWidth, PageControl2->height());

    const int OuterWidth = std::max({kClientWidth + 1, InnerWidth + 8, RightEdge(TabSheet1) + 8});
    PageControl1->resize(OuterWidth, PageControl1->height());
    const int Width = OuterWidth - 1;
    setFixedSize(Width, kClientHeight);
    // "Закрыть" stays at the bottom right corner.
    SpeedButton1->move(Width - SpeedButton1->width() - 1,
                       kClientHeight - SpeedButton1->height() - 1);
}

void TSettingsForm::BuildInterfacePage() {
    QWidget* Page = TabSheet1;
    NeedConfirmCheck = MakeCheck(
        Page, "NeedConfirmCheck", QStringLiteral("Подтверждать выход"),
        QStringLiteral("Если включено, выводится подтвеждение при выходе из программы"), 0, 0);
    MainMenuCheck = MakeCheck(Page, "MainMenuCheck", QStringLiteral("Главное меню"),
                              QStringLiteral("Включить или отключить главное меню"), 144, 0);
    AutoNextFileCheck = MakeCheck(
        Page, "AutoNextFileCheck", QStringLiteral("Играть следующий трек"),
        QStringLiteral("Проигрыватель ищет следующий файл в списке файлов и играет его"), 0, 15);
    SquareViewCheck = MakeCheck(Page, "SquareViewCheck", QStringLiteral("Включить квадрат"),
                                QStringLiteral("Включи и увидишь"), 144, 16);
    SquareViewCheck->setVisible(false);

    AutoFocusGroup = Named(
        new QGroupBox(QStringLiteral("Автофокус"), Page), "AutoFocusGroup",
        QStringLiteral("Компоненты, которые будут получать фокус при наведении на них мышью"));
    afExplorerCheck =
        MakeCheck(AutoFocusGroup, "afExplorerCheck", QStringLiteral("Проводник"),
                  QStringLiteral("Проводник включает в себя дерево папок и список файлов"), 2, 13);
    afPlayerCheck =
        MakeCheck(AutoFocusGroup, "afPlayerCheck", QStringLiteral("Проигрыватель"),
                  QStringLiteral("Проигрыватель включает в себя ручку управления позицией"), 2, 28);
    afInfoCheck = MakeCheck(AutoFocusGroup, "afInfoCheck", QStringLiteral("Панель тега"),
                            QStringLiteral("Панель тега включает в себя все поля ввода"), 2, 43);
    // The group grows to hold its boxes in the program's font.
    const int GroupWidth = qMax(105, afPlayerCheck->width() + 6);
    AutoFocusGroup->setGeometry(0, 32, GroupWidth, qMax(62, afInfoCheck->geometry().bottom() + 3));

    BlendingCheck = MakeCheck(
        Page, "BlendingCheck", QStringLiteral("Плавное появление"),
        QStringLiteral(
            "Если включено, главное окно программы появляется плавно (Windows 2000 и выше)"),
        qMax(112, GroupWidth + 7), 32);

    // The settings' defaults.
    MainMenuCheck->setChecked(true);
    AutoNextFileCheck->setChecked(true);
    BlendingCheck->setChecked(true);
}

void TSettingsForm::BuildRenamePages() {
    PageControl2 = Named(new QTabWidget(TabSheet2), "PageControl2");
    PageControl2->setTabPosition(QTabWidget::East);
    PageControl2->setGeometry(0, 0, 257, 206);
    TabSheet3 = Named(new QWidget, "TabSheet3");
    TabSheet4 = Named(new QWidget, "TabSheet4");
    PageControl2->addTab(TabSheet3, QStringLiteral("Форматирование"));
    PageControl2->addTab(TabSheet4, QStringLiteral("Опции"));

    // "Форматирование"
    QWidget* Page = TabSheet3;
    Label3 = MakeLabel(Page, "Label3", QStringLiteral("Формат файла:"), 0, 0);
    FileFormatEdit = Named(new QLineEdit(QStringLiteral("%1"), Page), "FileFormatEdit");
    FileFormatEdit->setGeometry(0, 13, 92, 21);
    Label2 = MakeLabel(Page, "Label2", QStringLiteral("Параметры:"), 134, 0);
    // The placeholders, one a line (the caption as it wraps in its column).
    Label1 = Named(new QLabel(QStringLiteral("%1-Название песни\n%2-Исполнитель\n%3-Альбом\n"
                                             "%4-Год\n%5-Жанр\n%6-Комментарий\n%7-Трек №"),
                              Page),
                   "Label1");
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label4 = MakeLabel(Page, "Label4", QStringLiteral("Номер трека:"), 1, 34);
    TrackFormatEdit = Named(new QLineEdit(QStringLiteral("00"), Page), "TrackFormatEdit");
    TrackFormatEdit->setMaxLength(3);
    TrackFormatEdit->setEchoMode(QLineEdit::Password);  // every character shown as "0"
    TrackFormatEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 48;"));
    TrackFormatEdit->setGeometry(1, 47, 33, 21);
    Label5 = MakeLabel(Page, "Label5", QStringLiteral("0 - знакоместо"), 43, 50);
    // Right of the track-format hint, with its caption centred above it.
    const int ItemWidth = qMax(105, Label1->sizeHint().width() + 4);
    const int Label1X = qMax(120, Label5->geometry().right() + 6);
    Label1->setGeometry(Label1X, 15, ItemWidth, qMax(87, Label1->sizeHint().height()));
    Label2->move(Label1X + (ItemWidth - Label2->width()) / 2, 0);
    Label6 = MakeLabel(Page, "Label6", QStringLiteral("Замена символов:"), 8, 72);
    ReplFromMemo =
        Named(new QPlainTextEdit(Page), "ReplFromMemo",
              QStringLiteral("Заменяемые символы (можно использовать сочетание символов)"));
    ReplFromMemo->setGeometry(8, 86, 41, 73);
    Label7 = MakeLabel(Page, "Label7", QStringLiteral("на:"), 52, 100);
    ReplToMemo =
        Named(new QPlainTextEdit(Page), "ReplToMemo",
              QStringLiteral("Заменяющие символы (можно использовать сочетание символов)"));
    ReplToMemo->setGeometry(72, 86, 41, 73);
    for (QPlainTextEdit* Memo : {ReplFromMemo, ReplToMemo}) {
        Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        Memo->setTabChangesFocus(true);
    }

    // "Опции"
    Page = TabSheet4;
    RenameCheck = MakeCheck(Page, "RenameCheck", QStringLiteral("Подтверждать переименование"),
                            QStringLiteral("Если включено, при переименовании файлов выводится "
                                           "подтверждение для каждого файла"),
                            1, 0);
    CaseCheck = MakeCheck(Page, "CaseCheck", QStringLiteral("Изменять регистр при переименовании"),
                          QStringLiteral("Управление регистром символов имени файла при "
                                         "переименовании"),
                          1, 17);
    RadioCase = Named(new QGroupBox(Page), "RadioCase");
    RadioCase->setGeometry(0, 34, 229, 70);
    RadioCaseGroup = new QButtonGroup(RadioCase);
    const QString Options[4] = {
        QStringLiteral("Все в нижнем регистре"),
        QStringLiteral("Начинать название с заглавной буквы"),
        QStringLiteral("Каждое слово с заглавной буквы"),
        QStringLiteral("Все в верхнем регистре"),
    };
    for (int i = 0; i < 4; ++i) {
        RadioCaseItem[i] = Place(new QRadioButton(Options[i], RadioCase), 6, 3 + i * 16);
        RadioCaseItem[i]->setObjectName(QStringLiteral("RadioCase%1").arg(i));
        RadioCaseGroup->addButton(RadioCaseItem[i], i);
    }
    CapitalAfterGroup =
        Named(new QGroupBox(QStringLiteral("Заглавная буква после таких символов:"), Page),
              "CapitalAfterGroup");
    CapitalAfterGroup->setGeometry(0, 105, 229, 43);
    CapAfterEdit = Named(new QLineEdit(CapitalAfterGroup), "CapAfterEdit",
                         QStringLiteral("Символы, после которых может идти новое слово"));
    CapAfterEdit->setGeometry(67, 17, 92, 21);
    NameEditionCheck =
        MakeCheck(Page, "NameEditionCheck", QStringLiteral("Редактировать название"),
                  QStringLiteral("Выводится диалог, в котором можно вручную отредактировать имя "
                                 "файла"),
                  1, 150);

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

    CapAfterEdit->setText(S.CapAfter);
    BlendingCheck->setChecked(S.Blending);

    // The two rules hold from the first showing on, whatever the boxes held.
    CaseCheckClick();
    RadioCaseClick();
}

void TSettingsForm::FormClose() {
    TAppSettings& S = Ctx.Settings;
    S.IsNeedConfirmExit = NeedConfirmCheck->isChecked();
    S.IsNeedConfirmRename = RenameCheck->isChecked();

    S.AutoFocus = {};
    S.AutoFocus.Set(afExplorer, afExplorerCheck->isChecked());
    S.AutoFocus.Set(afPlayer, afPlayerCheck->isChecked());
    S.AutoFocus.Set(afInfo, afInfoCheck->isChecked());

    S.RenameFileFormat = FileFormatEdit->text();
    S.TrackNumFormat = TrackFormatEdit->text();
    if (Host.SetRenameFormats) {
        Host.SetRenameFormats(S.RenameFileFormat, S.TrackNumFormat);
    }

    S.IsCanEditName = NameEditionCheck->isChecked();

    const int Option = RadioCaseIndex();
    S.WhatIsCaseType = CaseCheck->isChecked() && Option >= 0 ? quint8(Option) : quint8(4);

    Ctx.ReplFrom = MemoLines(ReplFromMemo->toPlainText());
    Ctx.ReplTo = MemoLines(ReplToMemo->toPlainText());
    if (Ctx.ReplFrom != ShownReplFrom || Ctx.ReplTo != ShownReplTo) {
        Ctx.Store.MarkListsEdited();
    }

    S.CapAfter = CapAfterEdit->text();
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
