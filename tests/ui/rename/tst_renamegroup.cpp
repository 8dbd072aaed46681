// The rename group: the example name from the tag panel's record, the two
// format edits as settings (start-up, typing, values set by the settings
// dialog), the track-format edit shown with "%7", a replacement list without
// a partner, and the template's pop-up menu (two columns, hints, paste at the
// caret or over the selection through the clipboard).
#include "appsettings.h"
#include "cp1251.h"
#include "fakeprompts.h"
#include "nameformat.h"
#include "rename/renamegroup.h"
#include "rename/renamegroupwidget.h"
#include "window/mainmenu.h"

#include <QAction>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

namespace {

// Puts a rename group together without the main window: the panel with its edits, the settings,
// the replacement lists, a song record and fake prompts. A test calls Start once, then changes the
// edits, the settings, the lists or the song directly, and reads the result from the example
// label. The group works on these very objects, so a change to the song or the lists shows after
// UpdateRenameExample without handing anything over. Group is declared last and is therefore
// destroyed before everything it refers to.
struct TRig {
    TRenameGroupWidget Panel;
    TAppSettings Settings;
    QStringList ReplFrom;
    QStringList ReplTo;
    TSongInfo Song;
    TFakePrompts Prompts;
    std::unique_ptr<TRenameGroup> Group;

    TRig() {
        Song.HasTag = true;
        Song.Status = ssTagRead;
        Song.Title.setText(*Cp1251::Encode(u"песня о любви"));
        Song.Artist.setText(*Cp1251::Encode(u"Группа"));
        Song.Track = 3;
    }
    // As the window starts: the settings into both edits, then the group.
    void Start(const QString& Template, const QString& TrackFormat) {
        Settings.RenameFileFormat = Template;
        Settings.TrackNumFormat = TrackFormat;
        // Both edits are filled before the group exists. Otherwise the change of the first could
        // already copy the second's still empty text into the settings.
        Panel.FileFormatEdit->setText(Template);
        Panel.TrackFormatEdit->setText(TrackFormat);
        Group = std::make_unique<TRenameGroup>(Panel, Settings, ReplFrom, ReplTo, Song, Prompts);
        Group->Start();
    }
    QString Example() const { return Panel.ExampleLabel->text(); }
    // Asks for the edit's own hidden state, which is right even in tests that never show the
    // panel; isVisible() would be false there.
    bool TrackEditShown() const { return !Panel.TrackFormatEdit->isHidden(); }
};

}  // namespace

// The tests go through the ways in which a format can change: at start-up, by typing, through
// SetFormats and from the pop-up menu. For each they look at the edits, the settings and the
// example together, because a change in one edit writes both settings.
class TRenameGroupTest : public QObject {
    Q_OBJECT
  private slots:
    void startUpKeepsBothSettings();
    void exampleFollowsTheSettings_data();
    void exampleFollowsTheSettings();
    void typingTheTemplateShowsAndHidesTheTrackFormat();
    void trackFormatEditShowsZeros();
    void settingsDialogValuesArriveTogether();
    void replacementErrorKeepsTheOldExample();
    void exampleIsPlainText();
    void popupHasTwoColumnsWithHints();
    void popupItemPastes_data();
    void popupItemPastes();
    void popupButtonRunsItsItem();
};

void TRenameGroupTest::startUpKeepsBothSettings() {
    TRig R;
    R.Start(QStringLiteral("%7. %2 - %1"), QStringLiteral("000"));
    QCOMPARE(R.Settings.RenameFileFormat, QStringLiteral("%7. %2 - %1"));
    QCOMPARE(R.Settings.TrackNumFormat, QStringLiteral("000"));
    QVERIFY(R.TrackEditShown());
    // Track 3 in the format "000" becomes "003", and the title gets a capital in each word, the
    // case type in force when a test sets none.
    QCOMPARE(R.Example(), QStringLiteral("003. Группа - Песня О Любви.mp3"));
    QCOMPARE(R.Panel.ExampleLabel->toolTip(), R.Example());
    QVERIFY(R.Prompts.Asked.isEmpty());
}

void TRenameGroupTest::exampleFollowsTheSettings_data() {
    QTest::addColumn<QString>("Template");
    QTest::addColumn<QString>("TrackFormat");
    QTest::addColumn<int>("CaseType");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("title, each word") << "%1"
                                      << "00" << 2 << "Песня О Любви.mp3";
    QTest::newRow("first capital") << "%1"
                                   << "00" << 1 << "Песня о любви.mp3";
    QTest::newRow("upper case") << "%7 %1"
                                << "0" << 3 << "3 ПЕСНЯ О ЛЮБВИ.mp3";
    QTest::newRow("empty template") << ""
                                    << "00" << 2 << ".mp3";
    // The rig's record has no album, so "%3" yields nothing and only the extension is left.
    QTest::newRow("empty field") << "%3"
                                 << "00" << 2 << ".mp3";
}

void TRenameGroupTest::exampleFollowsTheSettings() {
    QFETCH(QString, Template);
    QFETCH(QString, TrackFormat);
    QFETCH(int, CaseType);
    QFETCH(QString, Expected);
    TRig R;
    // The case type is set before Start, which already computes the first example.
    R.Settings.WhatIsCaseType = quint8(CaseType);
    R.Start(Template, TrackFormat);
    QCOMPARE(R.Example(), Expected);

    // A new reading of the record shows in the next refresh.
    R.Song.Title.setText(*Cp1251::Encode(u"другая"));
    R.Group->UpdateRenameExample();
    // Only templates with the title can show the new one. The first letter is left out and case
    // ignored, so the check holds for "Другая" as well as for "ДРУГАЯ".
    if (Template.contains(QLatin1String("%1"))) {
        QVERIFY(R.Example().contains(QStringLiteral("руга"), Qt::CaseInsensitive));
    }
}

void TRenameGroupTest::typingTheTemplateShowsAndHidesTheTrackFormat() {
    TRig R;
    R.Start(QStringLiteral("%1"), QStringLiteral("00"));
    R.Panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&R.Panel));
    QVERIFY(!R.TrackEditShown());
    QLineEdit* Edit = R.Panel.FileFormatEdit;
    Edit->setFocus();
    // Typing starts before the existing "%1", so "%7 " makes "%7 %1". Each key is a change of its
    // own and runs the group's handler.
    Edit->setCursorPosition(0);
    QTest::keyClicks(Edit, QStringLiteral("%7 "));
    QCOMPARE(R.Settings.RenameFileFormat, QStringLiteral("%7 %1"));
    QVERIFY(R.TrackEditShown());
    QCOMPARE(R.Example(), QStringLiteral("03 Песня О Любви.mp3"));

    // Deleting the "7" hides the track format again.
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QCOMPARE(Edit->text(), QStringLiteral("%%1"));
    QVERIFY(!R.TrackEditShown());
    QCOMPARE(R.Settings.RenameFileFormat, QStringLiteral("%%1"));
    // A "%" without a digit behind it stays as typed. The first word then begins with that sign,
    // so its letter is not raised, while the words after the spaces are.
    QCOMPARE(R.Example(), QStringLiteral("%песня О Любви.mp3"));
    QCOMPARE(R.Settings.TrackNumFormat, QStringLiteral("00"));  // copied along, unchanged
}

void TRenameGroupTest::trackFormatEditShowsZeros() {
    TRig R;
    R.Start(QStringLiteral("%7"), QStringLiteral("00"));
    R.Panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&R.Panel));
    QLineEdit* Edit = R.Panel.TrackFormatEdit;
    QCOMPARE(Edit->maxLength(), 3);
    Edit->setFocus();
    Edit->end(false);
    // The edit holds "00" and takes three characters at most: the "0" completes "000", and the "x"
    // finds no room.
    QTest::keyClicks(Edit, QStringLiteral("0x"));  // the third character fills the field
    QCOMPARE(Edit->text(), QStringLiteral("000"));
    QCOMPARE(Edit->displayText(), QStringLiteral("000"));
    QCOMPARE(R.Settings.TrackNumFormat, QStringLiteral("000"));
    QCOMPARE(R.Example(), QStringLiteral("003.mp3"));
    Edit->setText(QStringLiteral("#a"));
    // Only the display is turned into zeros, one for each character. The text itself, and with it
    // the setting, keeps "#a".
    QCOMPARE(Edit->displayText(), QStringLiteral("00"));
    QCOMPARE(R.Settings.TrackNumFormat, QStringLiteral("#a"));
}

void TRenameGroupTest::settingsDialogValuesArriveTogether() {
    TRig R;
    R.Start(QStringLiteral("%1"), QStringLiteral("00"));
    // Without the guard the first edit's change would copy the old "00" over
    // the new track format.
    R.Settings.RenameFileFormat = QStringLiteral("%7 %1");
    R.Settings.TrackNumFormat = QStringLiteral("000");
    // Both new formats go in with one call; the checks below show that neither setting was
    // overwritten while the edits were being filled.
    R.Group->SetFormats(R.Settings.RenameFileFormat, R.Settings.TrackNumFormat);
    QCOMPARE(R.Settings.RenameFileFormat, QStringLiteral("%7 %1"));
    QCOMPARE(R.Settings.TrackNumFormat, QStringLiteral("000"));
    QCOMPARE(R.Panel.TrackFormatEdit->text(), QStringLiteral("000"));
    QVERIFY(R.TrackEditShown());
    QCOMPARE(R.Example(), QStringLiteral("003 Песня О Любви.mp3"));
}

void TRenameGroupTest::replacementErrorKeepsTheOldExample() {
    TRig R;
    R.Start(QStringLiteral("%1"), QStringLiteral("00"));
    const QString Before = R.Example();
    // Two patterns but one replacement: "ю", at index 1, has no partner. The error carries this
    // index counted from 0, hence EReplacementError(1) below.
    R.ReplFrom = {QStringLiteral("о"), QStringLiteral("ю")};
    R.ReplTo = {QStringLiteral("0")};

    R.Group->UpdateRenameExample();
    QCOMPARE(R.Example(), Before);
    QCOMPARE(R.Panel.ExampleLabel->toolTip(), Before);
    QCOMPARE(R.Prompts.Count(TFakePrompts::kError), 1);
    QCOMPARE(R.Prompts.LastText(), EReplacementError(1).Text());

    // Typing and further selections go on without another box: the setting is
    // taken, the example stays.
    R.Panel.FileFormatEdit->setText(QStringLiteral("%2"));
    QCOMPARE(R.Settings.RenameFileFormat, QStringLiteral("%2"));
    R.Group->UpdateRenameExample();
    QCOMPARE(R.Example(), Before);
    QCOMPARE(R.Prompts.Count(TFakePrompts::kError), 1);

    // Other lists that are still broken: one box for them.
    R.ReplFrom.append(QStringLiteral("я"));
    R.Group->UpdateRenameExample();
    R.Group->UpdateRenameExample();
    QCOMPARE(R.Prompts.Count(TFakePrompts::kError), 2);

    // Mended, the example follows; broken again, the box comes again.
    R.ReplTo.append({QStringLiteral("1"), QStringLiteral("2")});
    R.Group->UpdateRenameExample();
    QCOMPARE(R.Example(), QStringLiteral("Группа.mp3"));
    // With two replacements for three patterns the gap is at index 2. The good update in between
    // makes the error worth a box again.
    R.ReplTo.removeLast();
    R.Group->UpdateRenameExample();
    QCOMPARE(R.Prompts.Count(TFakePrompts::kError), 3);
    QCOMPARE(R.Prompts.LastText(), EReplacementError(2).Text());
}

void TRenameGroupTest::exampleIsPlainText() {
    TRig R;
    // Keeps the letters of the tag as they are, so that the expected text can be compared exactly.
    R.Settings.WhatIsCaseType = ctKeepCase;
    R.Song.Title.setText("<b>bold</b>");
    R.Start(QStringLiteral("%1"), QStringLiteral("00"));
    QCOMPARE(R.Example(), QStringLiteral("<b>bold</b>.mp3"));
    QCOMPARE(R.Panel.ExampleLabel->textFormat(), Qt::PlainText);
    // The label can be told to show plain text, but a tool tip has no such setting and Qt would
    // read markup in it. Its text is therefore escaped.
    QVERIFY(R.Panel.ExampleLabel->toolTip().contains(QStringLiteral("&lt;b&gt;bold")));
}

void TRenameGroupTest::popupHasTwoColumnsWithHints() {
    QWidget Owner;
    TPopupMenus Popups;
    Popups.Build(&Owner);
    TRenameGroup::BuildFormatPopupMenu(Popups.FormatPopupMenu, Popups.FormatItems);

    const QList<QAction*> MenuActions = Popups.FormatPopupMenu->actions();
    // The menu holds one single action, a widget action whose widget carries the seven items as
    // buttons in a grid.
    QCOMPARE(MenuActions.size(), 1);
    auto* Columns = qobject_cast<QWidgetAction*>(MenuActions.first());
    QVERIFY(Columns);
    auto* Grid = qobject_cast<QGridLayout*>(Columns->defaultWidget()->layout());
    QVERIFY(Grid);
    const QStringList Captions = {"Название (%1)", "Исполнитель (%2)", "Альбом (%3)", "Год (%4)",
                                  "Жанр (%5)",     "Комменарий (%6)",  "Трек № (%7)"};
    for (int i = 0; i < 7; ++i) {
        // The first four items fill column 0, the other three column 1 from the top again: item 5
        // (counted from 0) is in row 1 of column 1. The last cell of column 1 stays empty.
        const int Row = i < 4 ? i : i - 4;
        const int Column = i < 4 ? 0 : 1;
        auto* Button = qobject_cast<QToolButton*>(Grid->itemAtPosition(Row, Column)->widget());
        QVERIFY(Button);
        // The button has the menu item as its default action, so a click on it triggers that item.
        QCOMPARE(Button->defaultAction(), Popups.FormatItems[i]);
        QCOMPARE(Button->text(), Captions[i]);
        QCOMPARE(Button->toolTip(), QStringLiteral("%") + QString::number(i + 1));
    }
    QVERIFY(Grid->itemAtPosition(3, 1) == nullptr);
}

void TRenameGroupTest::popupItemPastes_data() {
    QTest::addColumn<int>("Item");
    QTest::addColumn<int>("Start");   // caret, or start of the selection
    QTest::addColumn<int>("Length");  // 0: no selection
    QTest::addColumn<QString>("Expected");
    QTest::newRow("at the caret") << 7 << 0 << 0 << "%7 - %1";
    // " - %1" is five characters long, so caret 5 is its end. In the next row, start 3 and length
    // 2 cover exactly the "%1".
    QTest::newRow("at the end") << 2 << 5 << 0 << " - %1%2";
    QTest::newRow("over the selection") << 3 << 3 << 2 << " - %3";
}

void TRenameGroupTest::popupItemPastes() {
    QFETCH(int, Item);
    QFETCH(int, Start);
    QFETCH(int, Length);
    QFETCH(QString, Expected);
    QWidget Owner;
    TPopupMenus Popups;
    Popups.Build(&Owner);
    TRig R;
    R.Start(QStringLiteral(" - %1"), QStringLiteral("00"));
    // Puts other text on the clipboard first, so that the check at the end proves that the item
    // wrote its code there.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QLineEdit* Edit = R.Panel.FileFormatEdit;
    if (Length > 0) {
        Edit->setSelection(Start, Length);
    } else {
        Edit->setCursorPosition(Start);
    }
    // Item counts from 1 like the codes, the array from 0.
    R.Group->FormatMenuItemClick(Popups.FormatItems[Item - 1]);
    QCOMPARE(Edit->text(), Expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("%") + QString::number(Item));
    QCOMPARE(R.Settings.RenameFileFormat, Expected);  // the change ran FormatEditsChange
    // Item 7 pastes the track code, and only then may the track format's edit appear.
    QCOMPARE(R.TrackEditShown(), Item == 7);
}

void TRenameGroupTest::popupButtonRunsItsItem() {
    QWidget Owner;
    TPopupMenus Popups;
    Popups.Build(&Owner);
    TRig R;
    R.Start(QStringLiteral("%1"), QStringLiteral("00"));
    for (QAction* A : Popups.FormatItems) {
        // The group is the context object, so the connection ends with it. The lambda refers to R,
        // which is declared after Popups and so is destroyed before the actions.
        connect(A, &QAction::triggered, R.Group.get(),
                [&R, A] { R.Group->FormatMenuItemClick(A); });
    }
    TRenameGroup::BuildFormatPopupMenu(Popups.FormatPopupMenu, Popups.FormatItems);
    R.Panel.FileFormatEdit->setCursorPosition(0);
    // The button is found by its object name, which counts from 1: this one belongs to "%2".
    auto* Button =
        Popups.FormatPopupMenu->findChild<QToolButton*>(QStringLiteral("FormatItem2Button"));
    QVERIFY(Button);
    Button->click();
    QCOMPARE(R.Panel.FileFormatEdit->text(), QStringLiteral("%2%1"));
    // The fields are joined before the case is applied. The title directly follows the artist and
    // is part of the same word, so its first letter stays small.
    QCOMPARE(R.Example(), QStringLiteral("Группапесня О Любви.mp3"));
}

QTEST_MAIN(TRenameGroupTest)
#include "tst_renamegroup.moc"
