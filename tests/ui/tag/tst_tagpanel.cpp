// The tag panel: the refresh from the selection (nothing, one, several files;
// files without a tag, not MP3, missing or locked), the size box, the update
// of the first selected file (track text, Windows-1251 text, a file without a
// tag, a failed write), the update button's state, the removal of tags with OK
// and Cancel, the input guard of the edit boxes, and a few runs through the
// main window.
#include "cp1251.h"
#include "fakeprompts.h"
#include "platform/appcontext.h"
#include "rename/renamegroupwidget.h"
#include "tag/cp1251validator.h"
#include "tag/filegroupwidget.h"
#include "tag/tagpanel.h"
#include "tag/tagpanelwidget.h"
#include "testutil.h"
#include "window/mainform.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace {

// The macro has to be a string literal, since the compiler joins it with the relative part that
// climbs two folders up from the test data.
QString DataDir() {
    return QStringLiteral(MELVARIN_TEST_DATA "/../../data");
}

// The file list's selection as the panel sees it.
class TFakeSelection final : public ITagPanelSelection {
  public:
    // The tests set this directly. The fake sends no signal, so the panel learns of a change only
    // when ShowInfoClick() is called, as TRig::Select() does.
    QStringList Paths;  // the selected items, in list order
    QString Folder;
    int CompletedLists = 0;

    int SelectedCount() const override { return int(Paths.size()); }
    QString FirstSelectedCaption() const override {
        return Paths.isEmpty() ? QString() : QFileInfo(Paths.first()).fileName();
    }
    QString FirstSelectedPath() const override {
        return Paths.isEmpty() ? QString() : Paths.first();
    }
    // The calls are counted because this is the one query for the whole list; the removal test
    // checks that a removal asks for it exactly once.
    QStringList SelectedPaths() override {
        ++CompletedLists;
        return Paths;
    }
    QString FolderPath() const override { return Folder; }
};

// An exclusive lock held by another open file, as another program holds a file.
class THeldFile {
  public:
    explicit THeldFile(const QString& Path) {
        // flock() ties the lock to this one opening of the file, so a second opening conflicts
        // with it even within the same process. That is why the test can play the other program
        // itself. Reading rights are enough for an exclusive lock.
        Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY);
        // Without a lock the descriptor is closed and reset, so that Held() tells the truth and
        // the destructor does not close it a second time.
        if (Fd >= 0 && ::flock(Fd, LOCK_EX) != 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    // Closing the descriptor drops the lock, so the lifetime of the object is the time the file is
    // held.
    ~THeldFile() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    // The tests check this before they go on: without the lock they would run against a free file
    // and show nothing about a held one.
    bool Held() const { return Fd >= 0; }

  private:
    int Fd = -1;
};

// A panel with its real controls and tag store, and with fakes for the prompts and the selection.
// The order of the members counts: Tags is built from Genres and Player, and Panel works on the
// members above it, so it is made after them and destroyed before them.
struct TRig {
    QTemporaryDir Dir;
    TTagPanelWidget Controls;
    TFileGroupWidget FileGroup;
    TGenreTable Genres;
    TPlayerRelay Player;
    TTagStore Tags{Genres, Player};
    TFakePrompts Prompts;
    TFakeSelection Selection;
    TSongInfo CurrentSong;
    bool ShowingInfo = false;
    std::unique_ptr<TTagPanel> Panel;
    int ExampleRuns = 0;
    int FillRuns = 0;

    TRig() {
        Controls.GenreBox->addItems(Genres.LoadGenres(DataDir()));
        Panel = std::make_unique<TTagPanel>(Controls, FileGroup, Tags, Prompts, Selection,
                                            CurrentSong, ShowingInfo);
        // The two callbacks only count. The rename example is not made and the fill writes no tag,
        // so what a test sees on disk comes from the panel and the store alone.
        Panel->OnUpdateRenameExample = [this] { ++ExampleRuns; };
        Panel->OnFillAllFields = [this] { ++FillRuns; };
        Panel->ConnectControls(true);
        Selection.Folder = Dir.path();
    }
    QString Copy(const QString& Fixture, const QString& Name = {}) {
        return TestUtil::CopyFixture(Dir, Fixture, Name);
    }
    // Sets the selection and runs the refresh at once, in the place of the list's own notice. The
    // panel afterwards shows the first path, or the folder when Paths is empty.
    void Select(const QStringList& Paths) {
        Selection.Paths = Paths;
        Panel->ShowInfoClick();
    }
    // Goes to the file through the store and not to CurrentSong, so a comparison shows what was
    // written and not what the panel remembers.
    TSongInfo Read(const QString& Path) const { return Tags.ReadSongInfo(Path); }
};

// The tag's fields hold Windows-1251 bytes; they are decoded here to be compared with the text of
// the boxes.
QString Text(const TTagText<30>& Field) {
    return Cp1251::Decode(Field.text());
}

// Types Text into Edit as key events with text, as a keyboard does.
void Type(QWidget* Edit, const QString& Text) {
    // The loop goes by UTF-16 units, so a character outside the BMP would arrive as two halves.
    // typedCharacters() therefore sends its text in one event and does not use this helper.
    for (QChar Ch : Text) {
        QTest::sendKeyEvent(QTest::Click, Edit, Qt::Key_unknown, QString(Ch), Qt::NoModifier);
    }
}

}  // namespace

class TTagPanelTest : public QObject {
    Q_OBJECT
  private slots:
    // The default locale belongs to the whole process and decides the decimal sign of the size
    // box. Setting it before each test keeps expected texts such as "1.5 MB" independent of the
    // machine's language.
    void init() { QLocale::setDefault(QLocale::c()); }
    // Runs after a failed check too, so a row that switched to Russian does not leave its comma to
    // the next one.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void nothingSelectedShowsTheFolder();
    void taggedFileFillsTheBoxes();
    void fileStates_data();
    void fileStates();
    void severalSelectedShowAndUpdateOnlyTheFirst();
    void everyRefreshReadsTheFileAgain();
    void sizeBox_data();
    void sizeBox();
    void sizeOfARealFile();
    void trackText_data();
    void trackText();
    void trackZeroShowsEmpty();
    void updateButtonFollowsRefreshAndKeystroke();
    void updateRefusesNonMp3Names_data();
    void updateRefusesNonMp3Names();
    void updateOfAFileWithoutATagWritesNothing();
    void failedWriteKeepsTheTypedValues();
    void cyrillicTypedIsWrittenAsWindows1251();
    void typedCharacters_data();
    void typedCharacters();
    void pasteKeepsOnlyWhatTheTagCanStore();
    void limitsCountTagBytes();
    void removalWithOkRemovesAllSelected();
    void removalWithCancelChangesNothing();
    void removalNamesTheFilesItCouldNotWrite();
    void checkingTheBoxRunsTheFill();
    void doubleClickSelectsTheWholeText();

    void windowShowsTheSelectedFile();
    void windowUpdateAndRemovalThroughTheWindow();
};

void TTagPanelTest::nothingSelectedShowsTheFolder() {
    TRig R;
    // A tagged file is shown first, so that the empty selection has filled boxes to clear and
    // visible controls to hide.
    R.Select({R.Copy(QStringLiteral("tagged.mp3"))});
    QVERIFY(!R.Controls.TagPanel->isHidden());
    QVERIFY(!R.Controls.ID3Check->isHidden());

    R.Select({});
    QVERIFY(R.Controls.TagPanel->isHidden());
    QVERIFY(R.Controls.ID3Check->isHidden());
    QCOMPARE(R.FileGroup.FilePathEdit->text(), R.Dir.path());
    QCOMPARE(R.FileGroup.FSizeEdit->text(), QStringLiteral("0 MB"));
    QVERIFY(R.Controls.SongEdt->text().isEmpty());
    QVERIFY(R.Prompts.Asked.isEmpty());

    // The commands that need a file say so.
    R.Panel->BtnUpdateClick();
    QCOMPARE(R.Prompts.Count(TFakePrompts::kInformation), 1);
    QCOMPARE(R.Prompts.LastText(), QStringLiteral("Нет выбранных файлов"));
    // The handler takes an unchecked box for a removal. setChecked() sends no click, so the
    // handler is called by hand; the message about the missing selection comes in place of the
    // question, and the count of confirmations stays at zero.
    R.Controls.ID3Check->setChecked(false);
    R.Panel->ID3CheckClick();
    QCOMPARE(R.Prompts.Count(TFakePrompts::kInformation), 2);
    QCOMPARE(R.Prompts.LastText(), QStringLiteral("Нет выбранных файлов"));
    QCOMPARE(R.Prompts.Count(TFakePrompts::kConfirmation), 0);
}

void TTagPanelTest::taggedFileFillsTheBoxes() {
    TRig R;
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});

    const TTagPanelWidget& C = R.Controls;
    QCOMPARE(C.SongEdt->text(), QStringLiteral("Песня"));
    QCOMPARE(C.GroupEdt->text(), QStringLiteral("Группа"));
    QCOMPARE(C.AlbumEdt->text(), QStringLiteral("Альбом"));
    QCOMPARE(C.YearEdt->text(), QStringLiteral("2003"));
    QCOMPARE(C.RemEdt->text(), QStringLiteral("Тест"));
    QCOMPARE(C.TrackNumEdit->text(), QStringLiteral("3"));
    QCOMPARE(C.GenreBox->currentText(), QStringLiteral("Rock"));
    // The box can be edited, so it can show a text without having the matching row selected. The
    // index is compared as well as the text.
    QCOMPARE(C.GenreBox->currentIndex(), C.GenreBox->findText(QStringLiteral("Rock")));
    QVERIFY(C.TagPanel->isEnabled());
    QVERIFY(C.ID3Check->isChecked());
    QVERIFY(C.ID3Check->isEnabled());
    // Filling the boxes changes their text, yet this is no edit by the user: the button has to be
    // off after a refresh, and ShowingInfo has to be down again.
    QVERIFY(!C.BtnUpd->isEnabled());
    QVERIFY(!R.ShowingInfo);
    QCOMPARE(R.FileGroup.FilePathEdit->text(), Path);
    // 6397 / 1048576 is about 0.006, which rounds to 0 at one decimal.
    QCOMPARE(R.FileGroup.FSizeEdit->text(), QStringLiteral("0 MB"));  // 6397 bytes
    QCOMPARE(R.ExampleRuns, 1);
    // CurrentSong is the rig's own member, handed to the panel at construction; the refresh leaves
    // the song it read there for the other parts of the window.
    QCOMPARE(Text(R.CurrentSong.Title), QStringLiteral("Песня"));
    QVERIFY(R.Prompts.Asked.isEmpty());
}

// HasTag and CheckEnabled differ in one row only: a readable MP3 without a tag keeps its check box
// enabled, since checking it is the way to give the file a tag. In the last three rows both are
// off and the comment box carries the reason.
void TTagPanelTest::fileStates_data() {
    QTest::addColumn<QString>("Fixture");  // empty: no such file
    QTest::addColumn<QString>("Name");
    QTest::addColumn<bool>("Locked");
    QTest::addColumn<bool>("HasTag");
    QTest::addColumn<bool>("CheckEnabled");
    QTest::addColumn<QString>("Comment");

    QTest::newRow("tagged") << "tagged.mp3"
                            << "a.mp3" << false << true << true << "Тест";
    QTest::newRow("no tag") << "notag.mp3"
                            << "a.mp3" << false << false << true << "";
    // The content is the same tagged MP3 as in the first row, so the name alone makes the
    // difference.
    QTest::newRow("not mp3") << "tagged.mp3"
                             << "a.txt" << false << false << false << "Файл не музыкальный";
    QTest::newRow("missing") << ""
                             << "gone.mp3" << false << false << false << "Файл не существует";
    QTest::newRow("held by another program")
        << "tagged.mp3"
        << "a.mp3" << true << false << false << "Файл недоступен";
}

void TTagPanelTest::fileStates() {
    QFETCH(QString, Fixture);
    QFETCH(QString, Name);
    QFETCH(bool, Locked);
    QFETCH(bool, HasTag);
    QFETCH(bool, CheckEnabled);
    QFETCH(QString, Comment);

    TRig R;
    // For the missing file only the path is made, inside the rig's folder, so nothing can exist
    // there.
    const QString Path = Fixture.isEmpty() ? R.Dir.filePath(Name) : R.Copy(Fixture, Name);
    // Declared after the rig, so the lock is dropped before the temporary folder is removed. It
    // has to be taken before Select(), because the refresh is what meets the held file.
    std::unique_ptr<THeldFile> Held;
    if (Locked) {
        Held = std::make_unique<THeldFile>(Path);
        QVERIFY(Held->Held());
    }
    R.Select({Path});

    const TTagPanelWidget& C = R.Controls;
    QVERIFY(!C.TagPanel->isHidden());
    QVERIFY(!C.ID3Check->isHidden());
    QCOMPARE(C.TagPanel->isEnabled(), HasTag);
    QCOMPARE(C.ID3Check->isChecked(), HasTag);
    QCOMPARE(C.ID3Check->isEnabled(), CheckEnabled);
    QCOMPARE(C.RemEdt->text(), Comment);
    // The comment box is not in this list, as it may hold the message about the file's state.
    if (!HasTag) {
        for (QLineEdit* Edit : {C.SongEdt, C.GroupEdt, C.AlbumEdt, C.YearEdt, C.TrackNumEdit}) {
            QVERIFY2(Edit->text().isEmpty(), qPrintable(Edit->objectName()));
        }
    }
    QCOMPARE(R.FileGroup.FilePathEdit->text(), Path);
    QVERIFY(!C.BtnUpd->isEnabled());
    QVERIFY(R.Prompts.Asked.isEmpty());  // a file that cannot be read raises no message
}

void TTagPanelTest::severalSelectedShowAndUpdateOnlyTheFirst() {
    TRig R;
    const QString First = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("a.mp3"));
    const QString Second = R.Copy(QStringLiteral("id3v2.mp3"), QStringLiteral("b.mp3"));
    // Taken before the selection, so that a write to the second file at any later step would show.
    const QByteArray SecondBefore = TestUtil::Checksum(Second);
    R.Select({First, Second});
    QCOMPARE(R.Controls.SongEdt->text(), QStringLiteral("Песня"));
    QCOMPARE(R.FileGroup.FilePathEdit->text(), First);

    R.Controls.SongEdt->setText(QStringLiteral("Другая"));
    R.Panel->BtnUpdateClick();
    QVERIFY(R.Prompts.Asked.isEmpty());
    QCOMPARE(Text(R.Read(First).Title), QStringLiteral("Другая"));
    // The artist was not touched: the update writes the song as shown in the boxes, not the
    // changed field alone.
    QCOMPARE(Text(R.Read(First).Artist), QStringLiteral("Группа"));
    QCOMPARE(TestUtil::Checksum(Second), SecondBefore);
}

void TTagPanelTest::everyRefreshReadsTheFileAgain() {
    TRig R;
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});
    // The file is changed behind the panel's back, through the store, while the selection stays
    // the same. A panel that kept the song by its path would go on showing the old title.
    TSongInfo Song = R.Read(Path);
    // The result of Encode() is used without a check, which holds because each letter of this word
    // is in Windows-1251.
    Song.Title.setText(*Cp1251::Encode(u"Снаружи"));
    QVERIFY(R.Tags.WriteSongInfo(Path, Song));

    R.Panel->ShowInfoClick();
    QCOMPARE(R.Controls.SongEdt->text(), QStringLiteral("Снаружи"));

    // The second change takes the tag away: the refresh must also clear what it showed before and
    // uncheck the box.
    QVERIFY(R.Tags.RemoveTag(Path));
    R.Panel->ShowInfoClick();
    QVERIFY(R.Controls.SongEdt->text().isEmpty());
    QVERIFY(!R.Controls.ID3Check->isChecked());
}

// The size has at most one decimal, and a zero decimal is dropped: 1048576 bytes give "1 MB", not
// "1.0 MB". The border at 1.05 MB lies at 1101004.8 bytes, so the two rounding rows are the whole
// numbers on either side of it. 5368709120 / 1048576 is 5120, which the Russian locale would write
// with a gap after the 5 if grouping were left on.
void TTagPanelTest::sizeBox_data() {
    QTest::addColumn<qint64>("Bytes");
    QTest::addColumn<QString>("Locale");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("1.5 MB") << qint64(1572864) << "C"
                            << "1.5 MB";
    QTest::newRow("1,5 MB, Russian") << qint64(1572864) << "ru_RU"
                                     << "1,5 MB";
    QTest::newRow("1 MB") << qint64(1048576) << "C"
                          << "1 MB";
    QTest::newRow("1 MB, Russian") << qint64(1048576) << "ru_RU"
                                   << "1 MB";
    QTest::newRow("empty") << qint64(0) << "C"
                           << "0 MB";
    QTest::newRow("rounds down to whole") << qint64(1101004) << "C"
                                          << "1 MB";  // 1.04999..
    QTest::newRow("rounds up") << qint64(1101005) << "C"
                               << "1.1 MB";  // 1.05000..
    QTest::newRow("no group separator") << qint64(5368709120) << "C"
                                        << "5120 MB";
    QTest::newRow("no group separator, Russian") << qint64(5368709120) << "ru_RU"
                                                 << "5120 MB";
}

void TTagPanelTest::sizeBox() {
    QFETCH(qint64, Bytes);
    QFETCH(QString, Locale);
    QFETCH(QString, Expected);
    QLocale::setDefault(QLocale(Locale));
    // The caller divides: FormatSize() takes megabytes of 1048576 bytes, as a fraction.
    QCOMPARE(TTagPanel::FormatSize(double(Bytes) / 1048576.0), Expected);
}

void TTagPanelTest::sizeOfARealFile() {
    TRig R;
    const QString Path = R.Copy(QStringLiteral("notag.mp3"), QStringLiteral("big.mp3"));
    // 1572864 is 1.5 * 1048576. Only the length matters here, so the file is resized and no audio
    // is written.
    QVERIFY(QFile::resize(Path, 1572864));
    R.Select({Path});
    QCOMPARE(R.FileGroup.FSizeEdit->text(), QStringLiteral("1.5 MB"));
    // The file is unchanged between the two refreshes; the comma shows that the locale is looked
    // up at each refresh and not kept from the start.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    R.Panel->ShowInfoClick();
    QCOMPARE(R.FileGroup.FSizeEdit->text(), QStringLiteral("1,5 MB"));
}

// The whole text has to be a number: "4a" gives 0 and not 4. 999 is above 255, so a track number
// cut to a single byte on its way to the file and back would fail.
void TTagPanelTest::trackText_data() {
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<int>("Track");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("one digit") << "7" << 7;
    QTest::newRow("three digits") << "999" << 999;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("digits then letters") << "4a" << 0;
    QTest::newRow("zero") << "0" << 0;
}

void TTagPanelTest::trackText() {
    QFETCH(QString, Typed);
    QFETCH(int, Track);
    TRig R;
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});
    // setText() is the quick way in: no window has to be shown and no key sent, and the update
    // reads whatever the box holds.
    R.Controls.TrackNumEdit->setText(Typed);
    R.Panel->BtnUpdateClick();
    QVERIFY(R.Prompts.Asked.isEmpty());
    QCOMPARE(int(R.Read(Path).Track), Track);
    QCOMPARE(Text(R.Read(Path).Title), QStringLiteral("Песня"));  // the rest as shown
}

// Zero stands for no track number. The fixture has track 3; the emptied box is written as 0, and
// the next refresh has to show an empty box and not "0".
void TTagPanelTest::trackZeroShowsEmpty() {
    TRig R;
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});
    R.Controls.TrackNumEdit->setText(QString());
    R.Panel->BtnUpdateClick();
    R.Panel->ShowInfoClick();
    QCOMPARE(R.Controls.TrackNumEdit->text(), QString());
    QCOMPARE(R.Read(Path).Track, quint16(0));
}

void TTagPanelTest::updateButtonFollowsRefreshAndKeystroke() {
    TRig R;
    // The window is shown because the keystrokes below need a box that can take the focus.
    R.Controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&R.Controls));
    const QString First = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("a.mp3"));
    const QString Second = R.Copy(QStringLiteral("id3v2.mp3"), QStringLiteral("b.mp3"));
    QToolButton* BtnUpd = R.Controls.BtnUpd;

    R.Select({First});
    QVERIFY(!BtnUpd->isEnabled());
    R.Select({Second});  // every box changes its text during the refresh
    QCOMPARE(R.Controls.SongEdt->text(), QStringLiteral("Second Song"));
    QVERIFY(!BtnUpd->isEnabled());

    // The genre alone does not count as an edit.
    R.Controls.GenreBox->setEditText(QStringLiteral("Rock"));
    QVERIFY(!BtnUpd->isEnabled());

    R.Controls.SongEdt->setFocus();
    // One real key press is enough to turn the button on. The refresh after it turns the button
    // off again and drops the typed letter.
    QTest::keyClick(R.Controls.SongEdt, Qt::Key_X);
    QVERIFY(BtnUpd->isEnabled());
    R.Panel->ShowInfoClick();
    QVERIFY(!BtnUpd->isEnabled());

    // The second file has no track number, so the box is empty and the key leaves exactly "5" in
    // it.
    QTest::keyClick(R.Controls.TrackNumEdit, Qt::Key_5);
    QVERIFY(BtnUpd->isEnabled());
    // Goes through the button's own signal, where most other tests call the handler. click() does
    // nothing on a disabled button, so the check before it matters.
    BtnUpd->click();
    QVERIFY(!BtnUpd->isEnabled());
    QCOMPARE(int(R.Read(Second).Track), 5);
    // After the update the boxes keep the values as typed.
    QCOMPARE(R.Controls.TrackNumEdit->text(), QStringLiteral("5"));
}

// The extension counts whatever its case, and only at the end of the name.
void TTagPanelTest::updateRefusesNonMp3Names_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<bool>("Written");
    QTest::newRow("mp3") << "song.mp3" << true;
    QTest::newRow("upper-case extension") << "song.MP3" << true;
    QTest::newRow("text file") << "song.txt" << false;
    QTest::newRow("mp3 inside the name") << "song.mp3.bak" << false;
}

void TTagPanelTest::updateRefusesNonMp3Names() {
    QFETCH(QString, Name);
    QFETCH(bool, Written);
    TRig R;
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"), Name);
    const QByteArray Before = TestUtil::Checksum(Path);
    R.Select({Path});
    R.Controls.SongEdt->setText(QStringLiteral("Новая"));
    // The button is set on by hand, so that the check after the update can see it go off, for a
    // refusal as well as for a write.
    R.Controls.BtnUpd->setEnabled(true);
    R.Panel->BtnUpdateClick();
    QVERIFY(!R.Controls.BtnUpd->isEnabled());
    if (Written) {
        QVERIFY(R.Prompts.Asked.isEmpty());
        QVERIFY(TestUtil::Checksum(Path) != Before);
    } else {
        // The panel is greyed out for song.txt too, yet the user gets a message, while an MP3
        // without a tag is passed over in silence. So the name has to be tested before the state
        // of the panel.
        QCOMPARE(R.Prompts.Count(TFakePrompts::kInformation), 1);
        QCOMPARE(R.Prompts.LastText(), QStringLiteral("Файл не является МР3"));
        QCOMPARE(TestUtil::Checksum(Path), Before);
    }
}

// The panel greyed out for a file without a tag: Enter and the menu command
// write nothing (an empty tag of 128 bytes was appended once), whatever the
// boxes hold.
void TTagPanelTest::updateOfAFileWithoutATagWritesNothing() {
    TRig R;
    const QString Path = R.Copy(QStringLiteral("notag.mp3"));
    // The whole content is kept and not a checksum, as its size is needed again below.
    const QByteArray Audio = TestUtil::ReadAll(Path);
    R.Select({Path});
    QVERIFY(!R.Controls.TagPanel->isEnabled());

    R.Controls.SongEdt->setText(QStringLiteral("Новая"));
    R.Controls.TrackNumEdit->setText(QStringLiteral("5"));
    R.Panel->BtnUpdateClick();
    QVERIFY(R.Prompts.Asked.isEmpty());
    QCOMPARE(TestUtil::ReadAll(Path), Audio);
    QVERIFY(!R.Read(Path).HasTag);

    // Once the check box has given the file a tag, the update writes again.
    R.Prompts.Answer(IPrompts::Ok);
    // Done by hand in place of the check box, whose fill is only counted in this rig. The update
    // goes by whether the panel is enabled, so this line alone makes it write.
    R.Controls.TagPanel->setEnabled(true);
    R.Controls.SongEdt->setText(QStringLiteral("Новая"));
    R.Panel->BtnUpdateClick();
    // The tag is appended: the file grows by exactly the 128 bytes of an ID3v1 tag.
    QCOMPARE(TestUtil::ReadAll(Path).size(), Audio.size() + 128);
    QCOMPARE(Text(R.Read(Path).Title), QStringLiteral("Новая"));
}

void TTagPanelTest::failedWriteKeepsTheTypedValues() {
    TRig R;
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    // The refresh comes before the lock. With the file already held it would find no tag and grey
    // the panel out, and the update would not get as far as a write.
    R.Select({Path});
    R.Controls.SongEdt->setText(QStringLiteral("Новое"));
    const QByteArray Before = TestUtil::Checksum(Path);
    {
        // The block ends the lock right after the failed update, so the second try below finds the
        // file free.
        THeldFile Held(Path);
        QVERIFY(Held.Held());
        R.Panel->BtnUpdateClick();
    }
    QCOMPARE(R.Prompts.Count(TFakePrompts::kInformation), 1);
    // The cause in place of the guess "Возможно, файл только для чтения".
    QCOMPARE(R.Prompts.LastText(),
             QStringLiteral("Информация не может быть обновлена.\rПричина: Файл занят другой "
                            "программой"));
    QCOMPARE(TestUtil::Checksum(Path), Before);
    QCOMPARE(R.Controls.SongEdt->text(), QStringLiteral("Новое"));
    // The button is off after a failure too. The second try still works because the handler goes
    // by the panel, not by the button, and the boxes kept the typed text.
    QVERIFY(!R.Controls.BtnUpd->isEnabled());

    // The user tries again once the file is free.
    R.Panel->BtnUpdateClick();
    // Still one message, the one of the failed try: the second try succeeded silently.
    QCOMPARE(R.Prompts.Count(TFakePrompts::kInformation), 1);
    QCOMPARE(Text(R.Read(Path).Title), QStringLiteral("Новое"));
}

void TTagPanelTest::cyrillicTypedIsWrittenAsWindows1251() {
    TRig R;
    R.Controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&R.Controls));
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});
    R.Controls.SongEdt->setFocus();
    // With the old title selected, the first typed character replaces it.
    R.Controls.SongEdt->selectAll();
    Type(R.Controls.SongEdt, QStringLiteral("Ёжик №1"));
    QCOMPARE(R.Controls.SongEdt->text(), QStringLiteral("Ёжик №1"));
    QVERIFY(R.Controls.BtnUpd->isEnabled());
    R.Panel->BtnUpdateClick();

    // Read as raw bytes and not through the store, so a mistake made alike in encoding and
    // decoding cannot hide. An ID3v1 tag is the last 128 bytes of the file.
    const QByteArray Tag = TestUtil::ReadAll(Path).right(128);
    QCOMPARE(Tag.mid(0, 3), QByteArray("TAG"));
    // The title starts after the three letters of "TAG". Its seven characters take one byte each
    // (Ё is A8, № is B9), and the zero after them shows that the title ends there. The length is
    // given because the literal holds a zero.
    QCOMPARE(Tag.mid(3, 8), QByteArray("\xA8\xE6\xE8\xEA \xB9\x31\x00", 8));
}

// The euro sign and the Cyrillic letter are in Windows-1251; the three others have no byte there
// and must not get into the box at all.
void TTagPanelTest::typedCharacters_data() {
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<bool>("Accepted");
    QTest::newRow("euro sign, in the page") << "€" << true;
    QTest::newRow("Cyrillic") << "ы" << true;
    QTest::newRow("Latin a with macron") << "ā" << false;
    QTest::newRow("CJK") << "中" << false;
    QTest::newRow("outside the BMP") << "😀" << false;
}

void TTagPanelTest::typedCharacters() {
    QFETCH(QString, Typed);
    QFETCH(bool, Accepted);
    TRig R;
    R.Controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&R.Controls));
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});
    QLineEdit* Edit = R.Controls.SongEdt;
    Edit->setFocus();
    // Puts the cursor behind the title without selecting it, so an accepted character is added at
    // the end and replaces nothing.
    Edit->end(false);
    // The text goes in one event, so the two UTF-16 halves of the emoji reach the box together.
    QTest::sendKeyEvent(QTest::Click, Edit, Qt::Key_unknown, Typed, Qt::NoModifier);
    QCOMPARE(Edit->text(), Accepted ? QStringLiteral("Песня") + Typed : QStringLiteral("Песня"));
    // A refused character leaves the text as it was, so there is no edit and the button stays off.
    QCOMPARE(R.Controls.BtnUpd->isEnabled(), Accepted);

    // What the box holds is what the tag gets: never a question mark.
    R.Panel->BtnUpdateClick();
    QCOMPARE(Text(R.Read(Path).Title), Edit->text());
}

void TTagPanelTest::pasteKeepsOnlyWhatTheTagCanStore() {
    TRig R;
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});
    QLineEdit* Edit = R.Controls.RemEdt;
    Edit->clear();
    // Characters without a byte in the page stand between good ones, along with a tab and a line
    // break. The paste is not refused as a whole: these are dropped and A, Б, C and D remain.
    QGuiApplication::clipboard()->setText(QStringLiteral("Aā\tБ中C\r\n😀D"));
    Edit->paste();
    QCOMPARE(Edit->text(), QStringLiteral("AБCD"));
    // The cursor stands behind the four characters kept, not at the place counted from the longer
    // text on the clipboard.
    QCOMPARE(Edit->cursorPosition(), 4);
    R.Panel->BtnUpdateClick();
    // The literal is split because C and D are hexadecimal digits too: written in one piece, they
    // would be read as part of the escape for Б.
    QCOMPARE(R.Read(Path).Comment.text(), QByteArray("A\xC1"
                                                     "CD"));

    // The guard is the validator of every edit box of the tag.
    for (QLineEdit* Box : R.Controls.Edits()) {
        QVERIFY2(qobject_cast<const TCp1251Validator*>(Box->validator()),
                 qPrintable(Box->objectName()));
    }
}

void TTagPanelTest::limitsCountTagBytes() {
    TRig R;
    const TTagPanelWidget& C = R.Controls;
    // The limits follow the order of Edits(). Each character of Windows-1251 takes one byte, so a
    // limit in characters is also the limit of the field in bytes.
    const QList<int> Limits = {30, 30, 30, 4, 30, 3};
    for (int i = 0; i < Limits.size(); ++i) {
        QCOMPARE(C.Edits()[i]->maxLength(), Limits[i]);
    }
    const QString Path = R.Copy(QStringLiteral("tagged.mp3"));
    R.Select({Path});
    C.SongEdt->clear();
    // Forty letters are cut to 30 in the box already, so the user sees what will be written. Ж is
    // C6, and the title is then full to its last byte.
    QGuiApplication::clipboard()->setText(QString(40, QChar(u'Ж')));
    C.SongEdt->paste();
    QCOMPARE(C.SongEdt->text(), QString(30, QChar(u'Ж')));
    C.YearEdt->clear();
    // The fifth digit does not fit: the box keeps "1999", and the tag gets the same.
    QGuiApplication::clipboard()->setText(QStringLiteral("19999"));
    C.YearEdt->paste();
    R.Panel->BtnUpdateClick();
    const TSongInfo Song = R.Read(Path);
    QCOMPARE(Song.Title.text(), QByteArray(30, '\xC6'));
    QCOMPARE(Song.Year.text(), QByteArray("1999"));
}

void TTagPanelTest::removalWithOkRemovesAllSelected() {
    TRig R;
    const QString A = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("a.mp3"));
    const QString B = R.Copy(QStringLiteral("id3v2.mp3"), QStringLiteral("b.mp3"));
    // Lies in the same folder but is not selected, so it shows that the removal goes by the
    // selection and not by the folder.
    const QString Other = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("c.mp3"));
    // The bytes in front of the 128-byte tag. They must still be there after the removal.
    const QByteArray AudioA = TestUtil::ReadAll(A).chopped(128);
    R.Select({A, B});
    // The answer has to be ready before the click, since the question is asked and answered while
    // the click is being handled.
    R.Prompts.Answer(IPrompts::Ok);

    R.Controls.ID3Check->click();
    QCOMPARE(R.Prompts.Count(TFakePrompts::kConfirmation), 1);
    QCOMPARE(R.Prompts.Asked.first().Text,
             QStringLiteral("Удалить информацию в выделенных файлах?"));
    // Enter answers Cancel.
    QCOMPARE(R.Prompts.Asked.first().Buttons,
             IPrompts::Ok | IPrompts::Cancel | IPrompts::SafeDefault);
    // The full list of paths was asked for once, although two files were worked on.
    QCOMPARE(R.Selection.CompletedLists, 1);
    QVERIFY(!R.Read(A).HasTag);
    QVERIFY(!R.Read(B).HasTag);
    QVERIFY(R.Read(Other).HasTag);
    QVERIFY(TestUtil::ReadAll(A).startsWith(AudioA));
    // The refresh shows the first file as it now is.
    QVERIFY(!R.Controls.ID3Check->isChecked());
    QVERIFY(R.Controls.ID3Check->isEnabled());
    QVERIFY(!R.Controls.TagPanel->isEnabled());
    QVERIFY(R.Controls.SongEdt->text().isEmpty());
    // One run for Select() and one for the single refresh after the loop; the files removed do not
    // each cause their own.
    QCOMPARE(R.ExampleRuns, 2);
}

void TTagPanelTest::removalWithCancelChangesNothing() {
    TRig R;
    const QString A = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("a.mp3"));
    const QString B = R.Copy(QStringLiteral("id3v2.mp3"), QStringLiteral("b.mp3"));
    const QByteArray SumA = TestUtil::Checksum(A);
    const QByteArray SumB = TestUtil::Checksum(B);
    R.Select({A, B});
    R.Prompts.Answer(IPrompts::Cancel);

    // The click has already unchecked the box when the question appears, so Cancel has to set it
    // back; the checks below see it checked and the panel still enabled.
    R.Controls.ID3Check->click();
    QCOMPARE(R.Prompts.Count(TFakePrompts::kConfirmation), 1);
    QCOMPARE(TestUtil::Checksum(A), SumA);
    QCOMPARE(TestUtil::Checksum(B), SumB);
    QVERIFY(R.Controls.ID3Check->isChecked());
    QVERIFY(R.Controls.TagPanel->isEnabled());
    QCOMPARE(R.Controls.SongEdt->text(), QStringLiteral("Песня"));
}

// Files the removal could not write are named after the loop, in one box,
// each with its cause; the others lose their tags all the same.
void TTagPanelTest::removalNamesTheFilesItCouldNotWrite() {
    TRig R;
    const QString A = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("a.mp3"));
    const QString Held = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("held.mp3"));
    const QString C = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("c.mp3"));
    const QString Gone = R.Copy(QStringLiteral("tagged.mp3"), QStringLiteral("gone.mp3"));
    const QByteArray HeldBytes = TestUtil::ReadAll(Held);
    // The selection is made while the four files exist and are free. Only then is one deleted and
    // one locked, so the removal meets both troubles and the refresh before it does not.
    R.Select({A, Held, C, Gone});
    QVERIFY(QFile::remove(Gone));
    THeldFile Lock(Held);
    QVERIFY(Lock.Held());
    R.Prompts.Answer(IPrompts::Ok);

    R.Controls.ID3Check->click();
    QVERIFY(!R.Read(A).HasTag);
    QVERIFY(!R.Read(C).HasTag);
    // flock() binds only those who ask for the lock, so the test can read the held file all the
    // same.
    QCOMPARE(TestUtil::ReadAll(Held), HeldBytes);
    // The question and one warning for both files. The file after the held one lost its tag, so
    // the loop goes on past a failure.
    QCOMPARE(R.Prompts.Asked.size(), 2);
    QCOMPARE(R.Prompts.Asked[1].Kind, TFakePrompts::kWarning);
    QCOMPARE(R.Prompts.Asked[1].Text,
             QStringLiteral("Тег не удалён в файлах:\r%1 (Файл занят другой программой)\r"
                            "%2 (Файл не существует)")
                 .arg(Held, Gone));
}

void TTagPanelTest::checkingTheBoxRunsTheFill() {
    TRig R;
    R.Select({R.Copy(QStringLiteral("notag.mp3"))});
    QVERIFY(R.Controls.ID3Check->isEnabled());
    QVERIFY(!R.Controls.ID3Check->isChecked());
    QCOMPARE(R.FillRuns, 0);  // setting the box during the refresh runs no handler

    // The click checks the box, which asks for the fill and not for a removal. No question is
    // asked, and the panel opens for input although the rig's fill writes nothing.
    R.Controls.ID3Check->click();
    QCOMPARE(R.FillRuns, 1);
    QVERIFY(R.Controls.TagPanel->isEnabled());
    QVERIFY(R.Prompts.Asked.isEmpty());
}

void TTagPanelTest::doubleClickSelectsTheWholeText() {
    TRig R;
    R.Controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&R.Controls));
    R.Select({R.Copy(QStringLiteral("tagged.mp3"))});
    for (QLineEdit* Edit : {R.Controls.SongEdt, R.Controls.RemEdt}) {
        // Two words, because a line edit by itself selects only the word under a double click; the
        // panel has to extend this to the whole text.
        Edit->setText(QStringLiteral("два слова"));
        // The point is a few pixels from the left edge, over the first word, and half way down the
        // box.
        QTest::mouseDClick(Edit, Qt::LeftButton, Qt::NoModifier, QPoint(4, Edit->height() / 2));
        QCOMPARE(Edit->selectedText(), QStringLiteral("два слова"));
    }
}

// ---------------------------------------------------------------- the main window

namespace {

// The real main window with fake prompts, a folder of its own for the music and another for the
// settings. The form is declared last and so destroyed first, while the context, the store and the
// prompts it works with still exist.
struct TWindowRig {
    QTemporaryDir Dir;
    QTemporaryDir ConfigDir;
    TSettingsStore Store{ConfigDir.path()};
    TFakePrompts Prompts;
    TAppContext Ctx{Store, Prompts};
    std::unique_ptr<TMainForm> Form;

    TWindowRig() {
        // Set before the form, which is built from the context. The pointer back to the form can
        // only follow once the form exists.
        Ctx.GenreDir = DataDir();
        Form = std::make_unique<TMainForm>(Ctx);
        Ctx.MainForm = Form.get();
    }
    // A fill of the list may still be running when a test ends or fails. It is waited for here,
    // before the form and the folder it reads go away.
    ~TWindowRig() {
        if (Form) {
            Form->Browser->WaitForFill();
        }
    }
    // Selects the folder, fills its list with Name as the file to select, and then waits for both
    // the fill and the postponed refresh, so the panel is up to date on return. A failed QVERIFY
    // here leaves only this method; the calling test runs on.
    void Show(const QString& Name) {
        QVERIFY(Form->Browser->SelectFolder(Dir.path()));
        Form->FillFileList(Dir.path(), Name);
        Form->Browser->WaitForFill();
        Form->Browser->FlushShowInfo();
    }
};

}  // namespace

void TTagPanelTest::windowShowsTheSelectedFile() {
    TWindowRig W;
    const QString Path =
        TestUtil::CopyFixture(W.Dir, QStringLiteral("tagged.mp3"), QStringLiteral("a.mp3"));
    // The second file gives the list a row without a tag for the later part of the test.
    TestUtil::CopyFixture(W.Dir, QStringLiteral("notag.mp3"), QStringLiteral("b.mp3"));
    W.Show(QStringLiteral("a.mp3"));

    TMainForm& F = *W.Form;
    QCOMPARE(F.TagArea->SongEdt->text(), QStringLiteral("Песня"));
    QCOMPARE(F.TagArea->GenreBox->currentText(), QStringLiteral("Rock"));
    QVERIFY(F.TagArea->ID3Check->isChecked());
    QCOMPARE(F.PanelFile->FilePathEdit->text(), Path);
    QCOMPARE(Text(F.CurrentSong.Title), QStringLiteral("Песня"));
    // The refresh made the rename example of the shown file (template "%1").
    QCOMPARE(F.RenPanel->ExampleLabel->text(), QStringLiteral("Песня.mp3"));
    QVERIFY(!F.ShowingInfo);

    // Selecting the other file refreshes the panel through the list.
    F.Browser->FileSelection()->clearSelection();
    // Rows count from 0, so this is b.mp3. The refresh it causes is postponed and has to be
    // flushed before the checks.
    F.Browser->SelectRow(1);
    F.Browser->FlushShowInfo();
    QVERIFY(F.TagArea->SongEdt->text().isEmpty());
    QVERIFY(!F.TagArea->ID3Check->isChecked());
    // The file has no title, so the template leaves nothing in front of the extension.
    QCOMPARE(F.RenPanel->ExampleLabel->text(), QStringLiteral(".mp3"));
    QVERIFY(W.Prompts.Asked.isEmpty());
}

void TTagPanelTest::windowUpdateAndRemovalThroughTheWindow() {
    TWindowRig W;
    const QString Path =
        TestUtil::CopyFixture(W.Dir, QStringLiteral("tagged.mp3"), QStringLiteral("a.mp3"));
    W.Show(QStringLiteral("a.mp3"));
    TMainForm& F = *W.Form;

    F.TagArea->SongEdt->setText(QStringLiteral("Через меню"));
    // Text set by the program turns the button on as well, not only typed keys. This is why a
    // refresh, which also sets the texts, has to leave the button off itself.
    QVERIFY(F.TagArea->BtnUpd->isEnabled());
    // The menu command has to end in the same update as the button: the file is written and the
    // button goes off.
    F.Menu.N11->trigger();  // "&Обновить"
    QVERIFY(!F.TagArea->BtnUpd->isEnabled());
    // A store made on the spot reads the file, apart from the one the window uses. The tag keeps
    // the title as entered, with a small м, while the rename example below shows the second word
    // with a capital.
    QCOMPARE(Text(TTagStore(F.Ctx.GenreTable, F.Ctx.PlayerRelay).ReadSongInfo(Path).Title),
             QStringLiteral("Через меню"));
    // The example follows the file as written.
    QCOMPARE(F.RenPanel->ExampleLabel->text(), QStringLiteral("Через Меню.mp3"));

    W.Prompts.Answer(IPrompts::Ok);
    // The same click as in the tests of the panel alone, here with the window's own wiring between
    // the box, the question, the removal and the refresh.
    F.TagArea->ID3Check->click();
    QCOMPARE(W.Prompts.Count(TFakePrompts::kConfirmation), 1);
    QVERIFY(!F.Ctx.Tags.ReadSongInfo(Path).HasTag);
    QVERIFY(!F.TagArea->ID3Check->isChecked());
    QVERIFY(!F.TagArea->TagPanel->isEnabled());
}

QTEST_MAIN(TTagPanelTest)
#include "tst_tagpanel.moc"
