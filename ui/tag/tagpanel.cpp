#include "tag/tagpanel.h"

// Decisions of this unit (its interface is in tagpanel.h):
// - Text of the tag is decoded from Windows-1251 for the boxes; the boxes hold
//   only characters of that page (TCp1251Validator), so the typed text is
//   encoded exactly when it is written.
// - The rename example is refreshed after a successful update as well, from
//   the record just written, so that it keeps showing the name of the file as
//   it now is.
// - Removing tags is a command on all selected files: the list is completed
//   first (ITagPanelSelection::SelectedPaths); when the user ends that wait
//   with Esc, no tag is removed.
// - TagPanel keeps its place while it is hidden, so the groups below it do not
//   move when the selection becomes empty.
// - The line under the boxes tells about the file's ID3v2 tag: "ID3v2: нет",
//   "ID3v2: совпадает" (its seven fields agree with the ID3v1 tag, see
//   id3v2file.h), "ID3v2: отличается", or "ID3v2: не читается" for a tag
//   that cannot be parsed; nothing for a file that could not be read. Its
//   hint lists the ID3v2 values, and says when Windows-1251 text marked
//   Latin-1 was read as the Cyrillic it is. It is read with the refresh and
//   again after an update. While the player holds the file (it cannot be
//   read then) the line keeps what the last read of that file found, so it
//   stays right through playback and after Stop.

#include "browser/filebrowser.h"
#include "cp1251.h"
#include "fill.h"
#include "platform/prompts.h"
#include "tag/cp1251validator.h"
#include "tag/filegroupwidget.h"
#include "tag/tagpanelwidget.h"
#include "tagstore.h"
#include "textfixfields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

const QString kNoFiles = QStringLiteral("Нет выбранных файлов");
const QString kNotMp3 = QStringLiteral("Файл не является МР3");
const QString kCannotUpdateBecause = QStringLiteral("Информация не может быть обновлена.");
const QString kCannotUpdate =
    kCannotUpdateBecause + QStringLiteral("\rВозможно, файл только для чтения");
const QString kRemoveFailed = QStringLiteral("Тег не удалён в файлах:\r");
const QString kRemoveQuestion = QStringLiteral("Удалить информацию в выделенных файлах?");

// The box's text as the tag's bytes. The guard keeps the boxes within
// Windows-1251, so nothing is lost here; a character that still had no byte
// would be left out rather than written as a substitute.
QByteArray TagBytes(const QString& Text) {
    // If Encode gives no value, the field becomes empty bytes.
    return Cp1251::Encode(TCp1251Validator::Filter(Text)).value_or(QByteArray());
}

}  // namespace

// ---------------------------------------------------------------- selection

int TBrowserSelection::SelectedCount() const {
    return Browser.SelectedCount();
}

QString TBrowserSelection::FirstSelectedCaption() const {
    return Browser.FirstSelectedCaption();
}

QString TBrowserSelection::FirstSelectedPath() const {
    return Browser.FirstSelectedPath();
}

// An empty list means either that nothing is selected or that the wait was given up; a caller that
// loops over it does nothing in both cases.
QStringList TBrowserSelection::SelectedPaths() {
    QStringList Paths;
    if (!Browser.WaitForFill()) {
        return Paths;  // the user gave up waiting for the list: nothing is done
    }
    for (int Row : Browser.SelectedRows()) {
        Paths.append(Browser.Item(Row).Path);
    }
    return Paths;
}

QString TBrowserSelection::FolderPath() const {
    return Browser.TreePath();
}

// ---------------------------------------------------------------- the panel

TTagPanel::TTagPanel(TTagPanelWidget& Controls, TFileGroupWidget& FileGroup, TTagStore& Tags,
                     IPrompts& Prompts, ITagPanelSelection& Selection, TSongInfo& CurrentSong,
                     bool& ShowingInfo, QObject* Parent)
    : QObject(Parent),
      CurrentSong(CurrentSong),
      ShowingInfo(ShowingInfo),
      Controls(Controls),
      FileGroup(FileGroup),
      Tags(Tags),
      Prompts(Prompts),
      Selection(Selection) {
    for (QLineEdit* Edit : Controls.Edits()) {
        TCp1251Validator::Install(Edit);
        if (Edit != Controls.TrackNumEdit) {
            Edit->installEventFilter(this);
        }
    }
}

// Call it once: a second call would connect the same signals again and run each handler twice.
void TTagPanel::ConnectControls(bool UpdateButton) {
    for (QLineEdit* Edit : Controls.Edits()) {
        connect(Edit, &QLineEdit::textChanged, this, &TTagPanel::TagEditsChange);
    }
    // Unlike toggled, clicked is not emitted by setChecked, so the refresh that ends ID3CheckClick
    // cannot call that handler again.
    connect(Controls.ID3Check, &QCheckBox::clicked, this, &TTagPanel::ID3CheckClick);
    if (UpdateButton) {
        connect(Controls.BtnUpd, &QToolButton::clicked, this, &TTagPanel::BtnUpdateClick);
    }
}

// Rounds to one decimal, then cuts a zero decimal off. With a decimal comma, 4.56 gives "4,6 MB",
// 3.04 becomes "3,0" and then "3 MB", and 1234.5 gives "1234,5 MB" without a group separator.
QString TTagPanel::FormatSize(double SizeMB) {
    QLocale Locale;
    Locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString Text = Locale.toString(SizeMB, 'f', 1);
    // "0.#": the one decimal only when it is not zero.
    const QString Zero = Locale.decimalPoint() + Locale.zeroDigit();
    if (Text.endsWith(Zero)) {
        Text.chop(Zero.size());
    }
    // A small negative such as -0.04 rounds to zero and may keep its sign; the bare "-0" is turned
    // into "0".
    if (Text == Locale.negativeSign() + Locale.zeroDigit()) {
        Text = Locale.zeroDigit();
    }
    return Text + QStringLiteral(" MB");
}

void TTagPanel::SetCheckSilently(bool Checked) {
    // The check box's handler runs on clicks only; the signals are held all
    // the same, so nothing else reacts to a state set by the program.
    const QSignalBlocker Block(Controls.ID3Check);
    Controls.ID3Check->setChecked(Checked);
}

// Agrees counts only for a tag that is present; the other states return before it is looked at.
QString TTagPanel::Id3v2Text(const TId3v2Info& Info, bool Agrees) {
    switch (Info.State) {
        case TId3v2State::Unknown:
            return {};
        case TId3v2State::Absent:
            return QStringLiteral("ID3v2: нет");
        case TId3v2State::Unreadable:
            return QStringLiteral("ID3v2: не читается");
        case TId3v2State::Present:
            break;
    }
    return Agrees ? QStringLiteral("ID3v2: совпадает") : QStringLiteral("ID3v2: отличается");
}

QString TTagPanel::Id3v2Hint(const TId3v2Info& Info) {
    switch (Info.State) {
        case TId3v2State::Unknown:
            return {};
        case TId3v2State::Absent:
            return QStringLiteral("В файле нет тега ID3v2");
        case TId3v2State::Unreadable:
            return QStringLiteral(
                "Тег ID3v2 в файле повреждён и не читается; при записи он остаётся как есть");
        case TId3v2State::Present:
            break;
    }
    QStringList Lines{QStringLiteral("Тег ID3v2.%1").arg(Info.Version),
                      QStringLiteral("Название: ") + Info.Title,
                      QStringLiteral("Исполнитель: ") + Info.Artist,
                      QStringLiteral("Альбом: ") + Info.Album,
                      QStringLiteral("Год: ") + Info.Year,
                      QStringLiteral("Комментарий: ") + Info.Comment,
                      QStringLiteral("Трек №: ") + Id3v2::FieldText(Info, TId3v2Field::Track),
                      QStringLiteral("Жанр: ") + Info.Genre};
    if (Info.Latin1Cyrillic) {
        Lines << QStringLiteral(
            "Текст в кодировке Windows-1251, помеченный как Latin-1, "
            "прочитан как кириллица");
    }
    // Mis-encoded text the repair would change ("Исправить кодировку…").
    static const char* const Names[] = {"название",    "исполнитель", "альбом", "год",
                                        "комментарий", "трек №",      "жанр"};
    for (const TextFix::TProposal& P : TextFix::JudgeFile(TextFix::FieldsOf(TSongInfo{}, Info))) {
        Lines << QStringLiteral("Похоже, %1 в кодировке %2: «%3» (исправить кодировку)")
                     .arg(QString::fromUtf8(Names[P.Field]), TextFix::KindCaption(P.Kind), P.New);
    }
    return Lines.join(QLatin1Char('\n'));
}

// Compares Info with CurrentSong, so CurrentSong must already describe the same file. A file
// without an ID3v1 tag is compared as a blank record, whatever else CurrentSong holds.
void TTagPanel::ShowId3v2(const TId3v2Info& Info) {
    TSongInfo Slot;  // the ID3v1 fields; none without a tag
    if (CurrentSong.HasTag) {
        Slot = CurrentSong;
    }
    const bool Agrees = Id3v2::Agrees(Info, Slot, Tags.Genres());
    Controls.Id3v2Label->setText(Id3v2Text(Info, Agrees));
    Controls.Id3v2Label->setToolTip(Id3v2Hint(Info));
}

TId3v2Info TTagPanel::Remembered(const QString& Path, const TSongInfo& Song,
                                 const TId3v2Info& Read) {
    if (Song.Status == ssHeldByPlayer && Read.State == TId3v2State::Unknown) {
        // The player holds the file: its tag as last read.
        return Path == Id3v2Path ? Id3v2Seen : Read;
    }
    Id3v2Path = Path;
    Id3v2Seen = Read;
    return Read;
}

void TTagPanel::UpdateRenameExample() {
    if (OnUpdateRenameExample) {
        OnUpdateRenameExample();
    }
}

void TTagPanel::ShowInfoClick() {
    ShowingInfo = true;

    const bool AnySelected = Selection.SelectedCount() > 0;
    const QString Path = AnySelected ? Selection.FirstSelectedPath() : Selection.FolderPath();
    Controls.TagPanel->setVisible(AnySelected);
    Controls.ID3Check->setVisible(AnySelected);

    TId3v2Info Id3v2;
    Tags.ReadSongInfo(Path, CurrentSong, Id3v2);
    const TSongInfo& Song = CurrentSong;
    ShowId3v2(Remembered(Path, Song, Id3v2));

    Controls.TagPanel->setEnabled(Song.HasTag);
    SetCheckSilently(Song.HasTag);
    Controls.ID3Check->setEnabled(true);
    if (!Song.HasTag &&
        (Song.Status == ssNotMp3 || Song.Status == ssNoAccess || Song.Status == ssNotFound)) {
        Controls.ID3Check->setEnabled(false);
    }

    // The computer node by the name the tree shows, not its stored "My Computer".
    FileGroup.FilePathEdit->setText(
        TFileBrowser::IsComputerPath(Path) ? QStringLiteral("Мой компьютер") : Path);
    FileGroup.FSizeEdit->setText(FormatSize(Song.SizeMB));

    Controls.SongEdt->setText(Cp1251::Decode(Song.Title.text()));
    Controls.GroupEdt->setText(Cp1251::Decode(Song.Artist.text()));
    Controls.AlbumEdt->setText(Cp1251::Decode(Song.Album.text()));
    Controls.YearEdt->setText(Cp1251::Decode(Song.Year.text()));
    Controls.RemEdt->setText(Cp1251::Decode(Song.Comment.text()));
    Controls.TrackNumEdit->setText(Song.Track == 0 ? QString() : QString::number(Song.Track));
    QComboBox* Genre = Controls.GenreBox;
    const int Index = Genre->findText(Song.Genre, Qt::MatchExactly);
    Genre->setCurrentIndex(Index);
    Genre->setEditText(Song.Genre);
    // A text longer than its box shows its beginning, not its end.
    for (QLineEdit* Edit : {Controls.SongEdt, Controls.GroupEdt, Controls.AlbumEdt, Controls.RemEdt,
                            Genre->lineEdit()}) {
        Edit->setCursorPosition(0);
    }

    UpdateRenameExample();

    ShowingInfo = false;
    Controls.BtnUpd->setEnabled(false);
}

void TTagPanel::TagEditsChange() {
    if (!ShowingInfo) {
        Controls.BtnUpd->setEnabled(true);
    }
}

void TTagPanel::InfoEditsDblClick(QLineEdit* Edit) {
    if (Edit) {
        Edit->selectAll();
    }
}

bool TTagPanel::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonDblClick) {
        if (auto* Edit = qobject_cast<QLineEdit*>(Watched)) {
            InfoEditsDblClick(Edit);
            return true;  // the whole text, not the word under the pointer
        }
    }
    return QObject::eventFilter(Watched, Event);
}

void TTagPanel::BtnUpdateClick() {
    Controls.BtnUpd->setEnabled(false);
    if (Selection.SelectedCount() == 0) {
        Prompts.Information(kNoFiles);
        return;
    }
    if (!Selection.FirstSelectedCaption().toLower().endsWith(QLatin1String(".mp3"))) {
        Prompts.Information(kNotMp3);
        return;
    }
    // A greyed-out panel shows a file without a tag: Enter or the menu
    // command must not append an empty one. A tag is added through the check
    // box or the fill dialog.
    if (!Controls.TagPanel->isEnabled()) {
        return;
    }
    const QString Path = Selection.FirstSelectedPath();
    Tags.ReadSongInfo(Path, CurrentSong);

    CurrentSong.Title.setText(TagBytes(Controls.SongEdt->text()));
    CurrentSong.Artist.setText(TagBytes(Controls.GroupEdt->text()));
    CurrentSong.Album.setText(TagBytes(Controls.AlbumEdt->text()));
    CurrentSong.Year.setText(TagBytes(Controls.YearEdt->text()));
    CurrentSong.Comment.setText(TagBytes(Controls.RemEdt->text()));
    CurrentSong.Track = TrackFromText(Controls.TrackNumEdit->text());
    CurrentSong.Genre = Controls.GenreBox->currentText();

    Fs::TError Why;
    if (!Tags.WriteSongInfo(Path, CurrentSong, &Why)) {
        // The cause, when the system told it, in place of the guess.
        Prompts.Information(Why.Failed() ? kCannotUpdateBecause + CauseLine(Why) : kCannotUpdate);
        return;
    }
    // The typed texts are in the file now: Ctrl+Z undoes the update, not the typing.
    for (QLineEdit* Edit : Controls.Edits()) {
        Edit->setModified(false);
    }
    TSongInfo Written;
    TId3v2Info Id3v2;
    Tags.ReadSongInfo(Path, Written, Id3v2);
    ShowId3v2(Remembered(Path, Written, Id3v2));
    UpdateRenameExample();
}

void TTagPanel::ID3CheckClick() {
    const bool Checked = Controls.ID3Check->isChecked();
    Controls.TagPanel->setEnabled(Checked);
    if (Checked) {
        if (OnFillAllFields) {
            OnFillAllFields();
        }
        return;
    }
    if (Selection.SelectedCount() == 0) {
        Prompts.Information(kNoFiles);
        return;
    }
    if (Prompts.Confirmation(kRemoveQuestion, IPrompts::Ok | IPrompts::Cancel |
                                                  IPrompts::SafeDefault) == IPrompts::Ok) {
        // The tags of the whole selection go as one command (one undo).
        QStringList Failed;
        {
            TJournalOperation Operation(Tags.ChangeJournal(), QStringLiteral("remove"),
                                        Selection.SelectedCount());
            for (const QString& Path : Selection.SelectedPaths()) {
                Fs::TError Why;
                if (!Tags.RemoveTag(Path, &Why)) {
                    Failed << Path + QStringLiteral(" (") +
                                  (Why.Failed() ? Fs::CauseText(Why)
                                                : QStringLiteral("файл недоступен")) +
                                  QStringLiteral(")");
                }
            }
        }
        ShowInfoClick();
        // One box after the loop names every file left as it was.
        if (!Failed.isEmpty()) {
            Prompts.Warning(kRemoveFailed + Failed.join(QLatin1Char('\r')));
        }
        return;
    }
    ShowInfoClick();
}
