// The fill dialog on its own: controls and their first states, the click cycle
// of the field boxes, the flag buttons, the template mode and its preview,
// ShowSong, ApplyFillFields, Enter and Escape in a real modal run, the pointer
// focus, and the Windows-1251 guard.
#include "batchtest.h"
#include "dialogs/fillform.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace BatchTest;

// QTest keeps table cells in QVariant, which has to know this type before clickCycle_data() can
// declare its From and To columns.
Q_DECLARE_METATYPE(Qt::CheckState)

class TFillFormTest : public QObject {
    Q_OBJECT
  private slots:
    void firstStates();
    // A slot ending in _data is not a test itself: it fills the table for the slot of the same
    // name, which then runs once per row.
    void clickCycle_data();
    void clickCycle();
    void greyStaysGreyAfterTheTemplateModeEnds();
    void flagButtonsSetAllSeven();
    void templateModeAndPreview();
    void showSongTrimsAndWritesTheTrack();
    void applyFillFieldsFollowsTheBoxes();
    void keysCloseTheDialog_data();
    void keysCloseTheDialog();
    void pointerTakesFocusWithAutoFocus();
    void refusesCharactersOutsideWindows1251();
};

// The dialog is never shown here, so the visibility checks use isVisibleTo(&D), which tells
// whether a control would appear along with the dialog. isVisible() would be false for every
// control.
void TFillFormTest::firstStates() {
    TFixture F;
    TFillForm D(F.Ctx);
    QCOMPARE(D.windowTitle(), QStringLiteral("Заполнение файлов информацией"));
    QCOMPARE(D.NameCheck->checkState(), Qt::Unchecked);
    QCOMPARE(D.TrackNumCheck->checkState(), Qt::Unchecked);
    for (QCheckBox* C :
         {static_cast<QCheckBox*>(D.ArtistCheck), static_cast<QCheckBox*>(D.AlbumCheck),
          static_cast<QCheckBox*>(D.YearCheck), static_cast<QCheckBox*>(D.CommentCheck),
          static_cast<QCheckBox*>(D.GenreCheck)}) {
        QCOMPARE(C->checkState(), Qt::Checked);
    }
    int Tagged = 0;
    // An object without a Tag property gives an invalid variant, which converts to 0, so labels
    // and layouts can be asked too.
    for (QObject* O : D.findChildren<QObject*>()) {
        Tagged += O->property("Tag").toInt() == TFillForm::kFieldCheckTag ? 1 : 0;
    }
    QCOMPARE(Tagged, 7);
    // ANum starts ticked but hidden, because the track box starts empty and ANum shows only while
    // that box is black.
    QVERIFY(D.ANum->isChecked());
    QVERIFY(!D.ANum->isVisibleTo(&D));
    QVERIFY(!D.ByTemplateCheck->isChecked());
    QCOMPARE(D.TemplateEdit->text(), QStringLiteral("%7. %1"));
    QVERIFY(!D.TemplateEdit->isEnabled());
    QVERIFY(!D.FileExLabel->isVisibleTo(&D));
    QCOMPARE(D.Label1->text(),
             QStringLiteral("Выберите поля, которыми нужно заполнить выделенные файлы"));
    QCOMPARE(D.SongEdt->maxLength(), 30);
    QCOMPARE(D.YearEdt->maxLength(), 4);
    QCOMPARE(D.TrackNumEdit->maxLength(), 3);
    QCOMPARE(D.SongEdt->toolTip(),
             QStringLiteral("Серый цвет шрифта означает, что это поле будет формироваться из "
                            "имени файла по шаблону"));
    QCOMPARE(D.NameCheck->toolTip(),
             QStringLiteral("Поле, отмеченное черной галкой, записывается в тег непосредственно "
                            "из этого диалога, серой галкой - формируется из имени файла по "
                            "шаблону"));
    QCOMPARE(D.FlagsCheckBtn->toolTip(), QStringLiteral("Включить все флаги"));
    QCOMPARE(D.FlagsUnCheckBtn->toolTip(), QStringLiteral("Выключить все флаги"));
    QCOMPARE(D.OkBtn->property("Tag").toInt(), 1);
    QCOMPARE(D.CancelBtn->property("Tag").toInt(), 2);
    QVERIFY(D.OkBtn->font().bold());
    // Checked first because first() on an empty list is not allowed.
    QVERIFY(!F.Ctx.GenreItems.isEmpty());
    QCOMPARE(D.GenreBox->count(), F.Ctx.GenreItems.size());
    QCOMPARE(D.GenreBox->itemText(0), F.Ctx.GenreItems.first());
    // The list is filled, but no genre is chosen in advance.
    QCOMPARE(D.GenreBox->currentText(), QString());
    for (TFillField Field : kFillFields) {
        QVERIFY(!D.HasGreyFont(Field));
    }
}

// With grey allowed a click goes empty, grey, black, empty; without it, empty, black, empty. The
// row from grey with grey forbidden covers a box that turned grey earlier and kept that state.
void TFillFormTest::clickCycle_data() {
    QTest::addColumn<bool>("Allowed");
    QTest::addColumn<Qt::CheckState>("From");
    QTest::addColumn<Qt::CheckState>("To");
    QTest::newRow("empty -> grey (allowed)") << true << Qt::Unchecked << Qt::PartiallyChecked;
    QTest::newRow("grey -> black (allowed)") << true << Qt::PartiallyChecked << Qt::Checked;
    QTest::newRow("black -> empty (allowed)") << true << Qt::Checked << Qt::Unchecked;
    QTest::newRow("empty -> black (forbidden)") << false << Qt::Unchecked << Qt::Checked;
    QTest::newRow("grey -> black (forbidden)") << false << Qt::PartiallyChecked << Qt::Checked;
    QTest::newRow("black -> empty (forbidden)") << false << Qt::Checked << Qt::Unchecked;
}

void TFillFormTest::clickCycle() {
    QFETCH(bool, Allowed);
    QFETCH(Qt::CheckState, From);
    QFETCH(Qt::CheckState, To);
    TFixture F;
    TFillForm D(F.Ctx);
    D.SetGrayedAllowed(Allowed);
    // One dialog serves all the fields in turn, so the track box has reached To as well when ANum
    // is checked after the loop.
    for (TFillField Field : kFillFields) {
        TFieldCheck* C = D.CheckOf(Field);
        C->setCheckState(From);
        // The font has to follow a state set from code, not only one reached by a click.
        QCOMPARE(D.HasGreyFont(Field), From == Qt::PartiallyChecked);
        // A real click, so that the box picks its next state by itself; x = 5 hits the indicator
        // at the left.
        QTest::mouseClick(C, Qt::LeftButton, {}, QPoint(5, C->height() / 2));
        QCOMPARE(C->checkState(), To);
        QCOMPARE(D.HasGreyFont(Field), To == Qt::PartiallyChecked);
    }
    // ANum follows the track box: visible exactly when it is black.
    QCOMPARE(D.ANum->isVisibleTo(&D), To == Qt::Checked);
}

void TFillFormTest::greyStaysGreyAfterTheTemplateModeEnds() {
    TFixture F;
    TFillForm D(F.Ctx);
    D.ByTemplateCheck->setChecked(true);
    // The title box starts empty and template mode allows grey, so a single click reaches it.
    D.NameCheck->click();
    QCOMPARE(D.NameCheck->checkState(), Qt::PartiallyChecked);
    D.ByTemplateCheck->setChecked(false);
    QCOMPARE(D.NameCheck->checkState(), Qt::PartiallyChecked);
    QVERIFY(D.HasGreyFont(TFillField::Title));
    // A grey box goes on meaning "take it from the file name" even though template mode is over.
    QCOMPARE(D.Choices().Title, TFillChoice::FromName);
    D.NameCheck->click();
    QCOMPARE(D.NameCheck->checkState(), Qt::Checked);
    // Two clicks from black: the first empties the box, the second makes it black. If grey were
    // still allowed, the second click would stop at grey.
    D.NameCheck->click();
    D.NameCheck->click();
    QCOMPARE(D.NameCheck->checkState(), Qt::Checked);  // grey is not reached any more
}

void TFillFormTest::flagButtonsSetAllSeven() {
    TFixture F;
    TFillForm D(F.Ctx);
    D.ByTemplateCheck->setChecked(true);
    // Leaves one box grey, so the button has to clear both a partial state and a grey font.
    D.NameCheck->click();  // grey
    D.FlagsCheckBtn->click();
    for (TFillField Field : kFillFields) {
        QCOMPARE(D.CheckOf(Field)->checkState(), Qt::Checked);
        QVERIFY(!D.HasGreyFont(Field));
    }
    // The track box's own handler shows ANum for a black track, also in template mode.
    QVERIFY(D.ANum->isVisibleTo(&D));
    // ANum must stay visible: leaving template mode may not hide it while the track box is black.
    D.ByTemplateCheck->setChecked(false);
    QVERIFY(D.ANum->isVisibleTo(&D));
    D.FlagsUnCheckBtn->click();
    for (TFillField Field : kFillFields) {
        QCOMPARE(D.CheckOf(Field)->checkState(), Qt::Unchecked);
    }
    QCOMPARE(D.Choices().Mask().Title || D.Choices().Mask().Genre, false);
    // The method must give the same result as the button; a black box means the value typed in the
    // dialog.
    D.SetAllFlags(true);
    QCOMPARE(D.Choices().Genre, TFillChoice::FromValue);
}

void TFillFormTest::templateModeAndPreview() {
    TFixture F;
    F.Ctx.Settings.FileToTagFormat = QStringLiteral("%7. %1");
    TFillForm D(F.Ctx);
    // Filled before template mode starts, because ticking the box makes the preview at once from
    // this name. With "%7. %1" the name gives track 3 and the title "Name - Artist"; the extension
    // is dropped.
    D.FileExLabel->setText(QStringLiteral("03. Name - Artist.mp3"));
    D.GroupEdt->setText(QStringLiteral("typed"));
    D.ByTemplateCheck->setChecked(true);
    QVERIFY(D.TemplateEdit->isEnabled());
    QVERIFY(D.FileExLabel->isVisibleTo(&D));
    // The preview replaces every field, the black ones included.
    QCOMPARE(D.SongEdt->text(), QStringLiteral("Name - Artist"));
    // The track goes through a number, so the leading zero of "03" is lost.
    QCOMPARE(D.TrackNumEdit->text(), QStringLiteral("3"));
    // The template has no %2, so the artist is emptied and the typed text is gone.
    QCOMPARE(D.GroupEdt->text(), QString());
    D.GroupEdt->setText(QStringLiteral("typed again"));
    // A change of the template is stored in the settings and renews the preview at once: the new "
    // - " splits the rest into the title "Name" and the artist "Artist", again over the typed
    // text.
    D.TemplateEdit->setText(QStringLiteral("%7. %1 - %2"));
    QCOMPARE(F.Ctx.Settings.FileToTagFormat, QStringLiteral("%7. %1 - %2"));
    QCOMPARE(D.SongEdt->text(), QStringLiteral("Name"));
    QCOMPARE(D.GroupEdt->text(), QStringLiteral("Artist"));
    D.ByTemplateCheck->setChecked(false);
    QVERIFY(!D.TemplateEdit->isEnabled());
    QVERIFY(!D.FileExLabel->isVisibleTo(&D));
    QVERIFY(!D.NameCheck->GrayedAllowed());
}

void TFillFormTest::showSongTrimsAndWritesTheTrack() {
    TFixture F;
    TFillForm D(F.Ctx);
    // The padding includes a tab, so trimming has to cover more than spaces.
    TSongInfo S = Song("  Песня ", " a\t", 0, " c ");
    S.Year.setText(" 99 ");
    S.Genre = QStringLiteral(" Rock ");
    D.ShowSong(S);
    QCOMPARE(D.SongEdt->text(), QStringLiteral("Песня"));
    QCOMPARE(D.GroupEdt->text(), QStringLiteral("a"));
    QCOMPARE(D.YearEdt->text(), QStringLiteral("99"));
    QCOMPARE(D.RemEdt->text(), QStringLiteral("c"));
    // Track 0 is shown as a digit, not as an empty box.
    QCOMPARE(D.TrackNumEdit->text(), QStringLiteral("0"));
    QCOMPARE(D.GenreBox->currentText(), QStringLiteral("Rock"));
}

void TFillFormTest::applyFillFieldsFollowsTheBoxes() {
    TFixture F;
    F.Ctx.Settings.FileToTagFormat = QStringLiteral("%2 - %1");
    TFillForm D(F.Ctx);
    // The boxes are emptied first, so that one click each makes the title and comment boxes grey.
    // The comment box starts black, and a click on it would otherwise empty it.
    D.SetAllFlags(false);
    D.SetGrayedAllowed(true);
    D.NameCheck->click();     // grey: from the name
    D.CommentCheck->click();  // grey: the template has no comment, so it empties
    D.ArtistCheck->setCheckState(Qt::Checked);
    D.GroupEdt->setText(QStringLiteral("dialog artist"));
    D.TrackNumCheck->setCheckState(Qt::Checked);
    D.TrackNumEdit->setText(QStringLiteral("12"));
    // The old values differ from the new ones, so a field that was not written would show.
    TSongInfo A = Song("old", "old", 3, "old comment");
    A.Album.setText("kept");
    // The template "%2 - %1" reads the artist "Band" and the title "Title" from this name. The
    // title box is grey and takes "Title"; the artist box is black, so the dialog's text wins over
    // "Band". The album box is empty and leaves the tag's value alone.
    D.ApplyFillFields(QStringLiteral("Band - Title.mp3"), A);
    QCOMPARE(Text(A.Title.text()), QStringLiteral("Title"));
    QCOMPARE(Text(A.Artist.text()), QStringLiteral("dialog artist"));
    QCOMPARE(Text(A.Comment.text()), QString());
    QCOMPARE(Text(A.Album.text()), QStringLiteral("kept"));
    QCOMPARE(int(A.Track), 12);
}

// Target is an object name. A Key of 0 marks a row that clicks a button instead of pressing a key.
// The results 1 and 2 equal the Tag values of the OK and Cancel buttons.
void TFillFormTest::keysCloseTheDialog_data() {
    QTest::addColumn<QString>("Target");
    QTest::addColumn<int>("Key");
    QTest::addColumn<int>("Result");
    QTest::newRow("Enter in the title") << "SongEdt" << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter in the genre box") << "GenreBox" << int(Qt::Key_Enter) << 1;
    QTest::newRow("Enter on a check box") << "NameCheck" << int(Qt::Key_Return) << 1;
    QTest::newRow("Escape in the title") << "SongEdt" << int(Qt::Key_Escape) << 2;
    QTest::newRow("Escape in the genre box") << "GenreBox" << int(Qt::Key_Escape) << 2;
    QTest::newRow("OK button") << "OkBtn" << 0 << 1;
    QTest::newRow("Cancel button") << "CancelBtn" << 0 << 2;
}

void TFillFormTest::keysCloseTheDialog() {
    QFETCH(QString, Target);
    QFETCH(int, Key);
    QFETCH(int, Result);
    TFixture F;
    TFillForm D(F.Ctx);
    QWidget* W = D.findChild<QWidget*>(Target);
    QVERIFY(W);
    bool Sent = false;
    // Runs inside the modal loop that Execute() starts further down.
    QTimer::singleShot(0, &D, [&] {
        Sent = true;
        if (Key == 0) {
            qobject_cast<QToolButton*>(W)->click();
            return;
        }
        QWidget* Receiver = W;
        if (auto* Box = qobject_cast<QComboBox*>(W)) {
            // In an editable combo box the inner line edit receives the typing, so the key has to
            // get from there to the dialog.
            Receiver = Box->lineEdit();
        }
        Receiver->setFocus();
        QTest::keyClick(Receiver, Qt::Key(Key));
    });
    // 99 is neither of the expected results, so a dialog that ignored the key fails the
    // comparison. The timer belongs to D and dies with it.
    QTimer::singleShot(5000, &D, [&] { D.done(99); });  // a guard: never hang
    QCOMPARE(D.Execute(), Result);
    QVERIFY(Sent);
    QVERIFY(!D.isVisible());
}

void TFillFormTest::pointerTakesFocusWithAutoFocus() {
    TFixture F;
    TFillForm D(F.Ctx);
    D.show();
    QVERIFY(QTest::qWaitForWindowExposed(&D));
    D.activateWindow();
    // The template box starts disabled and could not take the focus; it holds it here so that a
    // move to another control can be seen.
    D.TemplateEdit->setEnabled(true);
    D.TemplateEdit->setFocus();
    QTest::mouseMove(D.AlbumEdt, QPoint(5, 5));
    QVERIFY(!D.AlbumEdt->hasFocus());
    F.Ctx.Settings.AutoFocus.Set(afInfo, true);
    // Goes to a different point than the first move, since a pointer that stays in place may
    // produce no move event.
    QTest::mouseMove(D.AlbumEdt, QPoint(6, 6));
    QTRY_VERIFY(D.AlbumEdt->hasFocus());
}

void TFillFormTest::refusesCharactersOutsideWindows1251() {
    TFixture F;
    TFillForm D(F.Ctx);
    D.SongEdt->setFocus();
    QTest::sendKeyEvent(QTest::KeyAction::Click, D.SongEdt, Qt::Key_unknown, QStringLiteral("Ж"),
                        {});
    // U+4E2D has no code in Windows-1251, while the letter before it has one. Both are sent as
    // typed keys, so only the first may reach the text.
    QTest::sendKeyEvent(QTest::KeyAction::Click, D.SongEdt, Qt::Key_unknown, QString(QChar(0x4E2D)),
                        {});
    QCOMPARE(D.SongEdt->text(), QStringLiteral("Ж"));
}

QTEST_MAIN(TFillFormTest)
#include "tst_fillform.moc"
