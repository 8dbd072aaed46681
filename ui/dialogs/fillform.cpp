/*
 * Ties seven tag fields to an input control and a three-state check box each, and hands the user's
 * choices to the core's fill logic. CheckOf and InputOf translate a field into its controls, and
 * the functions that work on fields go through them. A changed check box recolours its input; a
 * changed template is stored in Ctx.Settings and then parsed against the sample name in
 * FileExLabel. That preview writes into the same inputs that Values reads, so a previewed text
 * becomes the field's value once its box is black. Construction has to build, connect and then
 * fill the genre list, in that order.
 */
#include "dialogs/fillform.h"

#include "cp1251.h"
#include "nameparse.h"
#include "platform/appcontext.h"
#include "platform/elidedlabel.h"
#include "platform/textroom.h"
#include "tag/cp1251validator.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kInputHint = QStringLiteral(
    "Серый цвет шрифта означает, что это поле будет формироваться из имени файла по шаблону");
const QString kCheckHint = QStringLiteral(
    "Поле, отмеченное черной галкой, записывается в тег непосредственно из "
    "этого диалога, серой галкой - формируется из имени файла по шаблону");
constexpr int kDesignedWidth = 360;
// HasGreyFont compares an input's whole style sheet with the grey string, so these two strings are
// also state: a style sheet extended elsewhere would no longer count as grey.
const QString kMaroonStyle = QStringLiteral("color: rgb(128,0,0);");
const QString kGreyStyle = QStringLiteral("color: rgb(128,128,128);");

// The pictures of the two flag buttons: a box with a tick, an empty box.
QIcon FlagPicture(bool Ticked) {
    QPixmap P(16, 16);
    P.fill(Qt::transparent);
    QPainter G(&P);
    G.setPen(QPen(Qt::black, 1));
    G.setBrush(Qt::white);
    G.drawRect(2, 2, 11, 11);
    if (Ticked) {
        // Smoothing is switched on after the box is drawn, so the straight edges stay sharp and
        // the slanted tick alone is smoothed.
        G.setRenderHint(QPainter::Antialiasing);
        G.setPen(QPen(Qt::black, 2));
        G.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
    }
    return QIcon(P);
}

QString Trimmed(QByteArrayView Bytes) {
    return TrimBlanks(Cp1251::Decode(Bytes));
}

}  // namespace

// ---------------------------------------------------------------- TFieldCheck

TFieldCheck::TFieldCheck(QWidget* Parent) : QCheckBox(Parent) {
    setTristate(true);
}

// Qt calls this for a click and not from setCheckState, so AllowGray limits clicks while program
// code can still set grey. The grey case does not ask AllowGray: a box left grey after grey was
// withdrawn still moves on to black.
void TFieldCheck::nextCheckState() {
    switch (checkState()) {
        case Qt::Unchecked:
            setCheckState(AllowGray ? Qt::PartiallyChecked : Qt::Checked);
            break;
        case Qt::PartiallyChecked:
            setCheckState(Qt::Checked);
            break;
        case Qt::Checked:
            setCheckState(Qt::Unchecked);
            break;
    }
}

// ---------------------------------------------------------------- TFillForm

TFillForm::TFillForm(TAppContext& Context, QWidget* Parent) : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("FillForm"));
    setWindowTitle(QStringLiteral("Заполнение файлов информацией"));
    setModal(true);
    BuildLayout();
    // Connected after building, because handlers reach across controls: TrackNumCheckClick uses
    // ANum, which is made later than the check boxes and would still be null.
    Wire();
    FormCreate();
}

void TFillForm::BuildLayout() {
    auto MakeEdit = [this](const char* Name, int MaxLength) {
        auto* E = new QLineEdit(this);
        E->setObjectName(QLatin1String(Name));
        // The limit also cuts text set by the program. With a limit of 4, "20031" put in by
        // setText shows as "2003".
        E->setMaxLength(MaxLength);
        E->setToolTip(kInputHint);
        E->setStyleSheet(kMaroonStyle);
        // The hover focus in eventFilter depends on move events that arrive with no button
        // pressed.
        E->setMouseTracking(true);
        return E;
    };
    auto MakeCheck = [this](const char* Name, Qt::CheckState State) {
        auto* C = new TFieldCheck(this);
        C->setObjectName(QLatin1String(Name));
        C->setProperty("Tag", kFieldCheckTag);
        C->setToolTip(kCheckHint);
        C->setCheckState(State);
        return C;
    };

    Label1 = new QLabel(QStringLiteral("Выберите поля, которыми нужно заполнить выделенные файлы"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    FileExLabel = new TElidedLabel(QString(), this);  // a long name ends in "…"
    FileExLabel->setObjectName(QStringLiteral("FileExLabel"));
    FileExLabel->setAutoFillBackground(true);  // covers the heading line while shown
    FileExLabel->setVisible(false);

    SongEdt = MakeEdit("SongEdt", 30);
    GroupEdt = MakeEdit("GroupEdt", 30);
    AlbumEdt = MakeEdit("AlbumEdt", 30);
    YearEdt = MakeEdit("YearEdt", 4);
    RemEdt = MakeEdit("RemEdt", 30);
    TrackNumEdit = MakeEdit("TrackNumEdit", 3);
    for (QLineEdit* E : {SongEdt, GroupEdt, AlbumEdt, YearEdt, RemEdt}) {
        TCp1251Validator::Install(E);
    }
    GenreBox = new QComboBox(this);
    GenreBox->setObjectName(QStringLiteral("GenreBox"));
    GenreBox->setEditable(true);
    // A typed genre stays in the edit line without joining the list. Values reads the current
    // text, so it counts just like a listed one.
    GenreBox->setInsertPolicy(QComboBox::NoInsert);
    GenreBox->setToolTip(kInputHint);
    GenreBox->setStyleSheet(kMaroonStyle);
    // The inner line edit exists only once the box is editable, so this has to follow setEditable.
    TCp1251Validator::Install(GenreBox->lineEdit());

    NameCheck = MakeCheck("NameCheck", Qt::Unchecked);
    ArtistCheck = MakeCheck("ArtistCheck", Qt::Checked);
    AlbumCheck = MakeCheck("AlbumCheck", Qt::Checked);
    YearCheck = MakeCheck("YearCheck", Qt::Checked);
    CommentCheck = MakeCheck("CommentCheck", Qt::Checked);
    TrackNumCheck = MakeCheck("TrackNumCheck", Qt::Unchecked);
    GenreCheck = MakeCheck("GenreCheck", Qt::Checked);

    ANum = new QCheckBox(QStringLiteral("Автонумерация"), this);
    ANum->setObjectName(QStringLiteral("ANum"));
    ANum->setLayoutDirection(Qt::RightToLeft);  // the caption left of the box
    ANum->setToolTip(
        QStringLiteral("Автоинкремент номера трека, начиная с заданного в поле 'Трек №'"));
    ANum->setChecked(true);
    QSizePolicy Keep = ANum->sizePolicy();
    Keep.setRetainSizeWhenHidden(true);  // the dialog keeps its size when it shows
    ANum->setSizePolicy(Keep);
    // Hidden by hand to agree with TrackNumCheck, which starts empty; no handler is connected yet
    // that would do it.
    ANum->setVisible(false);

    ByTemplateCheck = new QCheckBox(this);
    ByTemplateCheck->setObjectName(QStringLiteral("ByTemplateCheck"));
    ByTemplateCheck->setToolTip(QStringLiteral("Заполнение тега именем файла по шаблону"));
    TemplateEdit = new QLineEdit(QStringLiteral("%7. %1"), this);
    TemplateEdit->setObjectName(QStringLiteral("TemplateEdit"));
    TemplateEdit->setEnabled(false);

    // Tag has two readings: FlagsCheckBtnClick takes it as on or off, DialogBtnClick as the modal
    // result. A new button's Tag must suit the slot it is connected to.
    auto MakeButton = [this](const char* Name, int Tag) {
        auto* B = new QToolButton(this);
        B->setObjectName(QLatin1String(Name));
        B->setAutoRaise(true);  // flat
        B->setProperty("Tag", Tag);
        // Without focus of their own, the buttons leave the cursor in the field being edited when
        // they are clicked.
        B->setFocusPolicy(Qt::NoFocus);
        return B;
    };
    FlagsCheckBtn = MakeButton("FlagsCheckBtn", 1);
    FlagsCheckBtn->setIcon(FlagPicture(true));
    FlagsCheckBtn->setToolTip(QStringLiteral("Включить все флаги"));
    FlagsUnCheckBtn = MakeButton("FlagsUnCheckBtn", 0);
    FlagsUnCheckBtn->setIcon(FlagPicture(false));
    FlagsUnCheckBtn->setToolTip(QStringLiteral("Выключить все флаги"));
    OkBtn = MakeButton("OkBtn", kOk);
    OkBtn->setText(QStringLiteral("OK"));
    QFont Bold = OkBtn->font();
    Bold.setBold(true);
    OkBtn->setFont(Bold);
    CancelBtn = MakeButton("CancelBtn", kCancel);
    CancelBtn->setText(QStringLiteral("Cancel"));
    for (QToolButton* B : {OkBtn, CancelBtn}) {
        B->setMinimumWidth(70);
    }

    // Rows: label, input control, its check box.
    auto* Grid = new QGridLayout;
    Grid->setHorizontalSpacing(6);
    Grid->setVerticalSpacing(3);
    struct TRow {
        const char* Label;
        QWidget* Input;
        QCheckBox* Check;
    };
    // The table copies the pointers, so the controls must exist by now. The order of entries is
    // the order of rows on screen.
    const TRow Rows[] = {
        {"Название:", SongEdt, NameCheck},      {"Исполнитель:", GroupEdt, ArtistCheck},
        {"Альбом:", AlbumEdt, AlbumCheck},      {"Год:", YearEdt, YearCheck},
        {"Комментарий:", RemEdt, CommentCheck}, {"Трек №", TrackNumEdit, TrackNumCheck},
        {"Жанр:", GenreBox, GenreCheck},
    };
    int Row = 0;
    for (const TRow& R : Rows) {
        auto* L = new QLabel(QString::fromUtf8(R.Label), this);
        L->setBuddy(R.Input);
        Grid->addWidget(L, Row, 0);
        // The track number shares its cell with ANum, so both go into a nested row whose stretch
        // pushes ANum to the right edge.
        if (R.Input == TrackNumEdit) {
            auto* TrackRow = new QHBoxLayout;
            TrackNumEdit->setFixedWidth(40);
            TrackRow->addWidget(TrackNumEdit);
            TrackRow->addStretch(1);
            TrackRow->addWidget(ANum);
            Grid->addLayout(TrackRow, Row, 1);
        } else {
            Grid->addWidget(R.Input, Row, 1);
        }
        Grid->addWidget(R.Check, Row, 2);
        ++Row;
    }
    YearEdt->setFixedWidth(50);
    Grid->setColumnStretch(1, 1);

    auto* Heading = new QGridLayout;
    Heading->addWidget(Label1, 0, 0);
    // Both labels share one cell. FileExLabel was created later and therefore lies above Label1,
    // which stays visible underneath as long as the other is hidden.
    Heading->addWidget(FileExLabel, 0, 0);

    auto* TemplateRow = new QHBoxLayout;
    TemplateRow->addWidget(ByTemplateCheck);
    auto* TemplateLabel = new QLabel(QStringLiteral("Шаблон файла:"), this);
    TemplateLabel->setBuddy(TemplateEdit);
    TemplateRow->addWidget(TemplateLabel);
    TemplateRow->addWidget(TemplateEdit, 1);

    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(FlagsCheckBtn);
    Buttons->addWidget(FlagsUnCheckBtn);
    Buttons->addStretch(1);
    Buttons->addWidget(OkBtn);
    Buttons->addWidget(CancelBtn);

    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(8, 8, 8, 8);
    Main->addLayout(Heading);
    Main->addLayout(Grid);
    Main->addLayout(TemplateRow);
    Main->addLayout(Buttons);

    // A fixed-size dialog window: 360 pixels wide, or wider where its heading
    // needs more in the program's font.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // expandedTo takes the larger value in each direction: a hint of 320 by 240 gives 360 by 240,
    // one of 400 by 240 stays as it is. The height of 0 leaves the height to the layout.
    setFixedSize(QSize(kDesignedWidth, 0).expandedTo(sizeHint()));

    // Every key is seen by the dialog first; the six edit boxes report the pointer.
    for (QWidget* W : findChildren<QWidget*>()) {
        W->installEventFilter(this);
    }
}

void TFillForm::Wire() {
    connect(OkBtn, &QToolButton::clicked, this, &TFillForm::DialogBtnClick);
    connect(CancelBtn, &QToolButton::clicked, this, &TFillForm::DialogBtnClick);
    connect(FlagsCheckBtn, &QToolButton::clicked, this, &TFillForm::FlagsCheckBtnClick);
    connect(FlagsUnCheckBtn, &QToolButton::clicked, this, &TFillForm::FlagsCheckBtnClick);
    // A state set by the program runs the click handler as a user's click does.
    connect(TrackNumCheck, &QCheckBox::stateChanged, this, &TFillForm::TrackNumCheckClick);
    connect(NameCheck, &QCheckBox::stateChanged, this, &TFillForm::NameCheckClick);
    connect(ArtistCheck, &QCheckBox::stateChanged, this, &TFillForm::ArtistCheckClick);
    connect(AlbumCheck, &QCheckBox::stateChanged, this, &TFillForm::AlbumCheckClick);
    connect(YearCheck, &QCheckBox::stateChanged, this, &TFillForm::YearCheckClick);
    connect(GenreCheck, &QCheckBox::stateChanged, this, &TFillForm::GenreCheckClick);
    connect(CommentCheck, &QCheckBox::stateChanged, this, &TFillForm::CommentCheckClick);
    connect(ByTemplateCheck, &QCheckBox::stateChanged, this, &TFillForm::ByTemplateCheckClick);
    // textChanged fires for setText as well, so a template put in by the program is stored and
    // previewed like a typed one.
    connect(TemplateEdit, &QLineEdit::textChanged, this, &TFillForm::TemplateEditChange);
}

void TFillForm::FormCreate() {
    // Clearing first lets this slot run again without doubling the list.
    GenreBox->clear();
    GenreBox->addItems(Ctx.GenreItems);
    // Adding items to an empty combo box makes the first one current. Index -1 and the empty text
    // undo that, so no genre is preselected.
    GenreBox->setCurrentIndex(-1);
    GenreBox->setEditText(QString());
    FitPopupToItems(GenreBox);
}

// ---------------------------------------------------------------- operations

void TFillForm::ShowSong(const TSongInfo& Song) {
    GenreBox->setEditText(TrimBlanks(Song.Genre));
    TrackNumEdit->setText(QString::number(Song.Track));
    SongEdt->setText(Trimmed(Song.Title.text()));
    GroupEdt->setText(Trimmed(Song.Artist.text()));
    AlbumEdt->setText(Trimmed(Song.Album.text()));
    YearEdt->setText(Trimmed(Song.Year.text()));
    RemEdt->setText(Trimmed(Song.Comment.text()));
}

// Callers use the result without a null test, so a field added to TFillField needs a case here and
// in InputOf.
TFieldCheck* TFillForm::CheckOf(TFillField Field) const {
    switch (Field) {
        case TFillField::Title:
            return NameCheck;
        case TFillField::Artist:
            return ArtistCheck;
        case TFillField::Album:
            return AlbumCheck;
        case TFillField::Year:
            return YearCheck;
        case TFillField::Comment:
            return CommentCheck;
        case TFillField::Track:
            return TrackNumCheck;
        case TFillField::Genre:
            return GenreCheck;
    }
    return nullptr;
}

// The common type is QWidget because GenreBox is no line edit. This suits the style sheet calls;
// Values has to read the texts control by control.
QWidget* TFillForm::InputOf(TFillField Field) const {
    switch (Field) {
        case TFillField::Title:
            return SongEdt;
        case TFillField::Artist:
            return GroupEdt;
        case TFillField::Album:
            return AlbumEdt;
        case TFillField::Year:
            return YearEdt;
        case TFillField::Comment:
            return RemEdt;
        case TFillField::Track:
            return TrackNumEdit;
        case TFillField::Genre:
            return GenreBox;
    }
    return nullptr;
}

TFillChoices TFillForm::Choices() const {
    TFillChoices C;
    for (TFillField F : kFillFields) {
        switch (CheckOf(F)->checkState()) {
            case Qt::Checked:
                C[F] = TFillChoice::FromValue;
                break;
            case Qt::PartiallyChecked:
                C[F] = TFillChoice::FromName;
                break;
            case Qt::Unchecked:
                C[F] = TFillChoice::Keep;
                break;
        }
    }
    return C;
}

// Texts leave as they stand in the controls, untrimmed, and the track number stays text: no
// conversion happens here.
TFillValues TFillForm::Values() const {
    TFillValues V;
    V.Title = SongEdt->text();
    V.Artist = GroupEdt->text();
    V.Album = AlbumEdt->text();
    V.Year = YearEdt->text();
    V.Comment = RemEdt->text();
    V.Track = TrackNumEdit->text();
    V.Genre = GenreBox->currentText();
    return V;
}

// Reads the controls anew at each call. ANum takes no part, so with unchanged controls Values
// gives the same track text for every file. The leading :: is needed because this member hides the
// free function of the same name.
void TFillForm::ApplyFillFields(const QString& FileName, TSongInfo& Song) const {
    ::ApplyFillFields(FileName, Ctx.Settings.FileToTagFormat, Choices(), Values(), Song);
}

// Changes what later clicks can reach, not the present states: a box that is grey now stays grey
// and still yields FromName in Choices.
void TFillForm::SetGrayedAllowed(bool Allowed) {
    for (TFillField F : kFillFields) {
        CheckOf(F)->SetGrayedAllowed(Allowed);
    }
}

void TFillForm::SetAllFlags(bool On) {
    for (QCheckBox* C : findChildren<QCheckBox*>()) {
        // A box without the property reads as 0, which keeps ANum and ByTemplateCheck out. Each
        // box whose state changes runs its own handler, so the font colours follow.
        if (C->property("Tag").toInt() == kFieldCheckTag) {
            C->setCheckState(On ? Qt::Checked : Qt::Unchecked);
        }
    }
}

bool TFillForm::HasGreyFont(TFillField Field) const {
    return InputOf(Field)->styleSheet() == kGreyStyle;
}

int TFillForm::Execute() {
    return exec();
}

// ---------------------------------------------------------------- events

void TFillForm::DialogBtnClick() {
    // sender() is null when the slot is called directly instead of by a signal; the dialog then
    // closes as cancelled.
    const QObject* Button = sender();
    done(Button ? Button->property("Tag").toInt() : int(kCancel));
}

void TFillForm::FlagsCheckBtnClick() {
    const QObject* Button = sender();
    // A direct call has no sender and empties the boxes, like Tag 0.
    SetAllFlags(Button && Button->property("Tag").toInt() != 0);
}

// Grey stands for the partial state alone. Black and empty boxes share maroon, so the colour does
// not tell whether a field will be written.
void TFillForm::SetFieldFont(TFillField Field) {
    InputOf(Field)->setStyleSheet(
        CheckOf(Field)->checkState() == Qt::PartiallyChecked ? kGreyStyle : kMaroonStyle);
}

void TFillForm::TrackNumCheckClick() {
    // Counting starts from the number in the track field, so the option is offered when that
    // field's value comes from the dialog, that is, when its box is black.
    ANum->setVisible(TrackNumCheck->checkState() == Qt::Checked);
    SetFieldFont(TFillField::Track);
}

void TFillForm::NameCheckClick() {
    SetFieldFont(TFillField::Title);
}

void TFillForm::ArtistCheckClick() {
    SetFieldFont(TFillField::Artist);
}

void TFillForm::AlbumCheckClick() {
    SetFieldFont(TFillField::Album);
}

void TFillForm::YearCheckClick() {
    SetFieldFont(TFillField::Year);
}

void TFillForm::GenreCheckClick() {
    SetFieldFont(TFillField::Genre);
}

void TFillForm::CommentCheckClick() {
    SetFieldFont(TFillField::Comment);
}

void TFillForm::ByTemplateCheckClick() {
    const bool T = ByTemplateCheck->isChecked();
    TemplateEdit->setEnabled(T);
    FileExLabel->setVisible(T);
    // Template mode hides the numbering option. Leaving the mode brings it back only if the track
    // box is black at that moment.
    ANum->setVisible(!T && TrackNumCheck->checkState() == Qt::Checked);
    SetGrayedAllowed(T);
    if (T) {
        // Ticking the box overwrites whatever was typed in the seven inputs. Unticking does not
        // bring the old texts back; the parsed ones remain.
        Preview();
    }
}

void TFillForm::TemplateEditChange() {
    // Must be stored before Preview, which takes the template from Ctx.Settings and not from
    // TemplateEdit. ByTemplateCheck is not consulted, so a text change from the program replaces
    // the inputs even while that box is empty.
    Ctx.Settings.FileToTagFormat = TemplateEdit->text();
    Preview();
}

void TFillForm::Preview() {
    // A fresh record for each run, so nothing parsed with an earlier template remains in the
    // inputs. FileExLabel starts empty and needs a file name before the result means anything.
    TSongInfo Parsed;
    ParseFileName(FileExLabel->text(), Ctx.Settings.FileToTagFormat, Parsed);
    ShowSong(Parsed);
}

// Serves all six edit boxes, not just the track number. With afInfo set, pointing at a box is
// enough to move the focus there.
void TFillForm::TrackNumEditMouseMove(QWidget* Edit) {
    if (Ctx.Settings.AutoFocus.Has(afInfo)) {
        Edit->setFocus();
    }
}

// Modifier keys are not looked at, so Ctrl+Enter closes with kOk as well.
bool TFillForm::FormKeyPress(int Key) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        done(kOk);
        return true;
    }
    if (Key == Qt::Key_Escape) {
        done(kCancel);
        return true;
    }
    return false;
}

bool TFillForm::eventFilter(QObject* Watched, QEvent* Event) {
    const auto* Widget = qobject_cast<QWidget*>(Watched);
    if (Event->type() == QEvent::KeyPress && Widget && Widget->window() == this) {
        // (An open genre list is a window of its own and keeps its keys.)
        if (FormKeyPress(static_cast<QKeyEvent*>(Event)->key())) {
            // Stops the key here, so the focused control does not act on it after the dialog has
            // been closed.
            return true;
        }
    } else if (Event->type() == QEvent::MouseMove) {
        // GenreBox is not in the list, so moving the pointer over it leaves the focus where it
        // was.
        for (QLineEdit* E : {SongEdt, GroupEdt, AlbumEdt, YearEdt, RemEdt, TrackNumEdit}) {
            if (Watched == E) {
                TrackNumEditMouseMove(E);
                break;
            }
        }
    }
    // Pointer moves are passed on even after a focus change, so selecting text with the mouse
    // keeps working.
    return QDialog::eventFilter(Watched, Event);
}

// The filter sits on the children and not on the dialog itself, so keys sent straight to the
// dialog are handled here. Otherwise QDialog would treat Escape as reject and return 0 instead of
// kCancel.
void TFillForm::keyPressEvent(QKeyEvent* Event) {
    if (!FormKeyPress(Event->key())) {
        QDialog::keyPressEvent(Event);
    }
}
