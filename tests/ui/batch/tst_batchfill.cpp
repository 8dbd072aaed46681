// The batch fill through a scripted fill dialog on files in a temporary folder:
// auto-numbering, fields from the file names, the comment that clears the track,
// the bare marker, files held by another program or by the player, files that
// are not MP3 files, Cancel, and what the dialog opens with.
#include "batch/batchfill.h"
#include "batchfillform.h"
#include "batchtest.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace BatchTest;
using B = IPrompts;

namespace {

// An ID3v1 tag is the last 128 bytes of a file, so these can be checked byte by byte: "TAG" at 0,
// the genre number at 127. A file shorter than that comes back whole, as right() does not pad.
QByteArray Slot(const QString& Path) {
    return TestUtil::ReadAll(Path).right(128);
}

}  // namespace

// Each test makes its files in a fixture of its own and gives the form a script that plays the
// user: it sets the fields and returns the code the dialog closes with. After Run the tags are
// read back from disk, and the prompts, refreshes and player calls that the fixture recorded are
// compared.
class TBatchFillTest : public QObject {
    Q_OBJECT
  private slots:
    void autoNumbering_data();
    void autoNumbering();
    void templateWithGreyTitleAndTrack();
    void commentWithoutTrackClearsTheTrack();
    void flagsAllOffWriteOnlyTheMarker();
    void defaultDialogWritesTheFiveBlackFields();
    void lockedFile_data();
    void lockedFile();
    void notMp3File();
    void cancelKeepsTheTemplate();
    void dialogOpensWithTheShownSong();
    void unknownGenreIsWritten255();
    void playingFileIsHandedOver();
    void nothingSelected();
};

// The files start with track 9, so an expected 0 proves that a zero was written and not that the
// track was passed over.
void TBatchFillTest::autoNumbering_data() {
    QTest::addColumn<bool>("AutoNumber");
    QTest::addColumn<QString>("TrackText");
    QTest::addColumn<QList<int>>("Tracks");
    QTest::addColumn<int>("Files");  // 3: c, a, b; more: named last to first
    QTest::newRow("5, 6, 7") << true << "5" << QList<int>{5, 6, 7} << 3;
    QTest::newRow("numbering off") << false << "5" << QList<int>{5, 5, 5} << 3;
    // Text that is not a number counts as 0 and the numbering still runs on from it, while the
    // empty text of the next row gives 0 to all three files.
    QTest::newRow("abc counts from 0") << true << "abc" << QList<int>{0, 1, 2} << 3;
    QTest::newRow("empty text: no numbering") << true << "" << QList<int>{0, 0, 0} << 3;
    // Each file's record is made in its job on the pool's threads: the
    // numbers still follow the list, over several batches and chunks.
    QTest::newRow("300 files on 4 threads: 1 to 300") << true << "1" << QList<int>{} << 300;
}

// Only the track flag is on. The expected track of a file depends on its place in the selection,
// whatever its name.
void TBatchFillTest::autoNumbering() {
    QFETCH(bool, AutoNumber);
    QFETCH(QString, TrackText);
    QFETCH(QList<int>, Tracks);
    QFETCH(int, Files);
    TFixture F;
    QStringList Paths;
    // The order c, a, b is not alphabetical: were the files sorted by name, c.mp3 would get 7
    // instead of 5.
    if (Files == 3) {
        Paths = {F.MakeFile("c.mp3", Song("c", {}, 9)), F.MakeFile("a.mp3", Song("a", {}, 9)),
                 F.MakeFile("b.mp3", Song("b", {}, 9))};
    } else {
        F.Ctx.Settings.IoThreads = 4;
        for (int i = 0; i < Files; ++i) {
            // The names run against the list: with 300 files i = 0 gives f300 and i = 299 gives
            // f001, so numbering by name would be found out at the first file.
            const QString Name = QStringLiteral("f%1").arg(Files - i, 3, 10, QLatin1Char('0'));
            Paths.append(F.MakeFile(Name + QStringLiteral(".mp3"), Song(Name, {}, 9)));
            // The data row leaves Tracks empty for this case; here it grows to 1, 2, ... 300, in
            // step with Paths.
            Tracks.append(1 + i);
        }
    }
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [&](TFillForm& D) {
        D.SetAllFlags(false);
        D.TrackNumCheck->click();  // empty -> black (grey is not allowed)
        D.TrackNumEdit->setText(TrackText);
        D.ANum->setChecked(AutoNumber);
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select(Paths), TSongInfo());
    for (int i = 0; i < Files; ++i) {
        const TSongInfo S = F.Read(Paths[i]);
        QCOMPARE(int(S.Track), Tracks[i]);
        QCOMPARE(Text(S.Title.text()), QFileInfo(Paths[i]).baseName());  // untouched
    }
    // One refresh for the whole run, with 300 files as with 3, and no prompt needed for it.
    QCOMPARE(F.Callbacks(), QStringList({"show"}));
}

// A grey flag takes its value from the file name: "%7. %1" laid over "01. Intro.mp3" gives track 1
// and title "Intro", in place of 9 and "old". The artist flag stays empty, so "keep" must survive.
void TBatchFillTest::templateWithGreyTitleAndTrack() {
    TFixture F;
    const QStringList Paths = {F.MakeFile("01. Intro.mp3", Song("old", "keep", 9)),
                               F.MakeFile("02. Song.mp3", Song("old", "keep", 9))};
    TScriptedFillForm Form(F.Ctx);
    bool ANumHiddenAndTicked = false;
    Form.Script = [&](TFillForm& D) {
        D.SetAllFlags(false);
        D.TrackNumCheck->click();  // black: ANum shows
        // The template mode has to come on before the clicks below, since grey is a state the
        // flags reach only with it; without it a click on an empty flag gives black.
        D.ByTemplateCheck->setChecked(true);
        D.TemplateEdit->setText(QStringLiteral("%7. %1"));
        D.NameCheck->click();      // empty -> grey
        D.TrackNumCheck->click();  // black -> empty
        D.TrackNumCheck->click();  // empty -> grey
        // isVisibleTo asks whether the box would show along with the form, so the answer does not
        // hang on the form being on screen. The box is hidden but keeps its tick, and the tracks
        // must still come from the names.
        ANumHiddenAndTicked = !D.ANum->isVisibleTo(&D) && D.ANum->isChecked();
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select(Paths), TSongInfo());
    QVERIFY(ANumHiddenAndTicked);
    const TSongInfo A = F.Read(Paths[0]), B2 = F.Read(Paths[1]);
    QCOMPARE(Text(A.Title.text()), QStringLiteral("Intro"));
    QCOMPARE(Text(B2.Title.text()), QStringLiteral("Song"));
    QCOMPARE(int(A.Track), 1);
    QCOMPARE(int(B2.Track), 2);
    QCOMPARE(Text(A.Artist.text()), QStringLiteral("keep"));
    // OK also stores the template in the settings.
    QCOMPARE(F.Ctx.Settings.FileToTagFormat, QStringLiteral("%7. %1"));
}

// ID3v1.1 keeps the track in the last two bytes of the 30-byte comment field. "new comment" takes
// 11 bytes and does not reach them, yet track 3 becomes 0: the field is written whole, even with
// the track flag off.
void TBatchFillTest::commentWithoutTrackClearsTheTrack() {
    TFixture F;
    const QString P = F.MakeFile("t.mp3", Song("t", "a", 3, "old"));
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.SetAllFlags(false);
        D.CommentCheck->setCheckState(Qt::Checked);
        D.RemEdt->setText(QStringLiteral("new comment"));
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P}), TSongInfo());
    const TSongInfo S = F.Read(P);
    QCOMPARE(Text(S.Comment.text()), QStringLiteral("new comment"));
    QCOMPARE(int(S.Track), 0);
    QCOMPARE(Text(S.Title.text()), QStringLiteral("t"));
}

void TBatchFillTest::flagsAllOffWriteOnlyTheMarker() {
    TFixture F;
    const QString Bare = F.MakeFile("bare.mp3", Song("x"), false);
    const QString Tagged = F.MakeFile("tagged.mp3", Song("x", "y", 4, "z"));
    // Both files are recorded before the run, as the run changes bare.mp3 in place.
    const QByteArray Audio = TestUtil::ReadAll(Bare);
    const QByteArray TaggedSum = TestUtil::Checksum(Tagged);
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.FlagsUnCheckBtn->click();
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select({Bare, Tagged}), TSongInfo());
    // The file without a tag gets an empty tag appended after its audio.
    const QByteArray After = TestUtil::ReadAll(Bare);
    QCOMPARE(After.size(), Audio.size() + 128);
    QCOMPARE(After.left(Audio.size()), Audio);
    QCOMPARE(Slot(Bare).left(3), QByteArray("TAG"));
    // Bytes 3 to 126 are zero and byte 127 is 255, the ID3v1 value for no genre; a zero there
    // would mean Blues.
    QCOMPARE(Slot(Bare).mid(3, 124), QByteArray(124, '\0'));
    QCOMPARE(quint8(Slot(Bare).at(127)), quint8(255));
    // A file that already has a tag ends byte for byte as it began, since no field was asked for.
    QCOMPARE(TestUtil::Checksum(Tagged), TaggedSum);
}

// The script fills in texts and leaves the flags alone, so the result shows which ones a new
// dialog has on: artist, album, year, comment and genre. The title flag is off, so the text typed
// for it goes nowhere.
void TBatchFillTest::defaultDialogWritesTheFiveBlackFields() {
    TFixture F;
    const QString P = F.MakeFile("t.mp3", Song("title stays", "old", 7, "old"));
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.SongEdt->setText(QStringLiteral("ignored"));
        D.GroupEdt->setText(QStringLiteral("Группа"));
        D.AlbumEdt->setText(QStringLiteral("Альбом"));
        D.YearEdt->setText(QStringLiteral("1999"));
        D.RemEdt->setText(QStringLiteral("comment"));
        D.GenreBox->setEditText(QStringLiteral("Rock"));
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P}), TSongInfo());
    const TSongInfo S = F.Read(P);
    QCOMPARE(Text(S.Title.text()), QStringLiteral("title stays"));
    QCOMPARE(Text(S.Artist.text()), QStringLiteral("Группа"));
    QCOMPARE(Text(S.Album.text()), QStringLiteral("Альбом"));
    QCOMPARE(Text(S.Year.text()), QStringLiteral("1999"));
    QCOMPARE(Text(S.Comment.text()), QStringLiteral("comment"));
    QCOMPARE(S.Genre, QStringLiteral("Rock"));
    QCOMPARE(int(S.Track), 0);  // the comment covers the track bytes
}

// Three files with track 1 are numbered from 5 while the second is locked. A -1 says that the file
// keeps its 1.
void TBatchFillTest::lockedFile_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<int>("SecondTrack");  // -1: not written
    QTest::addColumn<int>("ThirdTrack");
    QTest::addColumn<bool>("Refreshed");
    QTest::newRow("Retry after release") << int(B::Retry) << 6 << 7 << true;
    // The file passed over still uses up its number: the third gets 7, not 6.
    QTest::newRow("Ignore") << int(B::Ignore) << -1 << 7 << true;
    // Abort does not undo the first file, which keeps its new track 5, but the list is not
    // refreshed.
    QTest::newRow("Abort") << int(B::Abort) << -1 << -1 << false;
    // Closing the question without a choice works as Abort.
    QTest::newRow("closed") << int(B::Closed) << -1 << -1 << false;
}

void TBatchFillTest::lockedFile() {
    QFETCH(int, Answer);
    QFETCH(int, SecondTrack);
    QFETCH(int, ThirdTrack);
    QFETCH(bool, Refreshed);
    TFixture F;
    const QStringList Paths = {F.MakeFile("1.mp3", Song("x", {}, 1)),
                               F.MakeFile("2.mp3", Song("x", {}, 1)),
                               F.MakeFile("3.mp3", Song("x", {}, 1))};
    TLock Lock(Paths[1]);
    QVERIFY(Lock.Held());
    if (Answer == int(B::Retry)) {
        F.Fake().Answer(B::Retry);  // still held: asked again
        F.Fake().Answer(B::Retry);  // let go meanwhile
        // Index counts the questions from 0. The lock goes during the second one, so the first
        // Retry meets a file still held and the second succeeds.
        F.Prompts.OnAsk = [&](int Index, const TFakePrompts::TAsked&) {
            if (Index == 1) {
                Lock.Release();
            }
        };
    } else {
        F.Fake().Answer(B::TButton(Answer));
    }
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.SetAllFlags(false);
        // ANum is not touched here: 5, 6, 7 also rely on the numbering being ticked in a new
        // dialog.
        D.TrackNumCheck->setCheckState(Qt::Checked);
        D.TrackNumEdit->setText(QStringLiteral("5"));
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select(Paths), TSongInfo());
    // The Ignore and Abort rows still hold the lock here, and the file is read back below. After
    // Retry it is already released, so Release must bear a second call.
    Lock.Release();

    const QString Question = QStringLiteral("Файл ") + Paths[1] +
                             QStringLiteral(" недоступен\rПричина: Файл занят другой программой");
    QCOMPARE(F.Fake().Asked.first().Text, Question);
    QCOMPARE(F.Fake().Asked.first().Buttons, B::Abort | B::Retry | B::Ignore);
    QCOMPARE(F.Fake().Asked.size(), Answer == int(B::Retry) ? 2 : 1);
    QCOMPARE(int(F.Read(Paths[0]).Track), 5);
    QCOMPARE(int(F.Read(Paths[1]).Track), SecondTrack < 0 ? 1 : SecondTrack);
    QCOMPARE(int(F.Read(Paths[2]).Track), ThirdTrack < 0 ? 1 : ThirdTrack);
    QCOMPARE(F.Callbacks(), Refreshed ? QStringList({"show"}) : QStringList());
}

void TBatchFillTest::notMp3File() {
    TFixture F;
    // The file is made just as the MP3 ones are; its name alone sets it apart.
    const QString P = F.MakeFile("notes.txt", Song("x"));
    const QByteArray Sum = TestUtil::Checksum(P);
    F.Fake().Answer(B::Ignore);
    TScriptedFillForm Form(F.Ctx);
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P}), TSongInfo());
    QCOMPARE(F.Fake().Asked.size(), 2);
    QCOMPARE(F.Fake().Asked[0].Kind, TFakePrompts::kInformation);
    QCOMPARE(F.Fake().Asked[0].Text, QStringLiteral("Файл не MP3"));
    // Unlike the question for a locked file, this one has no line with a cause, as the message
    // before it has told the reason.
    QCOMPARE(F.Fake().Asked[1].Text, QStringLiteral("Файл ") + P + QStringLiteral(" недоступен"));
    QCOMPARE(TestUtil::Checksum(P), Sum);
}

// Cancel leaves the file alone, yet the template typed in the dialog is stored and the list is
// refreshed.
void TBatchFillTest::cancelKeepsTheTemplate() {
    TFixture F;
    const QString P = F.MakeFile("t.mp3", Song("t", "a"));
    const QByteArray Sum = TestUtil::Checksum(P);
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.ByTemplateCheck->setChecked(true);
        D.TemplateEdit->setText(QStringLiteral("%2 - %1"));
        return int(TFillForm::kCancel);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P}), TSongInfo());
    QCOMPARE(TestUtil::Checksum(P), Sum);
    QCOMPARE(F.Ctx.Settings.FileToTagFormat, QStringLiteral("%2 - %1"));
    QCOMPARE(F.Callbacks(), QStringList({"show"}));
    // The next showing starts from it, and the template mode is still on.
    Form.Script = [](TFillForm& D) {
        return D.TemplateEdit->text() == QLatin1String("%2 - %1") && D.ByTemplateCheck->isChecked()
                   ? int(TFillForm::kCancel)
                   : 99;
    };
    // Drops the first run's refresh, so that the check below counts the second run alone.
    F.Log.clear();
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P}), TSongInfo());
    QCOMPARE(F.Callbacks(), QStringList({"show"}));
}

void TBatchFillTest::dialogOpensWithTheShownSong() {
    TFixture F;
    F.Ctx.Settings.FileToTagFormat = QStringLiteral("%1");
    const QString P = F.MakeFile("first.mp3", Song("x"));
    const QString Q = F.MakeFile("second.mp3", Song("y"));
    // This song matches neither file, so what the dialog shows can only come from the song passed
    // to Run. The spaces around the title and after the genre must be gone in the fields.
    TSongInfo Shown = Song("  shown title ", "shown artist", 12, "rem");
    Shown.Genre = QStringLiteral("Rock ");
    TScriptedFillForm Form(F.Ctx);
    QStringList Seen;
    Form.Script = [&](TFillForm& D) {
        // With two files selected the example label names the first.
        Seen << D.TemplateEdit->text() << D.FileExLabel->text() << D.SongEdt->text()
             << D.GroupEdt->text() << D.TrackNumEdit->text() << D.RemEdt->text()
             << D.GenreBox->currentText();
        return int(TFillForm::kCancel);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P, Q}), Shown);
    QCOMPARE(Seen,
             QStringList({"%1", "first.mp3", "shown title", "shown artist", "12", "rem", "Rock"}));
}

void TBatchFillTest::unknownGenreIsWritten255() {
    TFixture F;
    const QString P = F.MakeFile("t.mp3", Song("t"));
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.SetAllFlags(false);
        D.GenreCheck->setCheckState(Qt::Checked);
        D.GenreBox->setEditText(QStringLiteral("No such genre"));
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P}), TSongInfo());
    QCOMPARE(quint8(Slot(P).at(127)), quint8(255));
}

// The player must let go of the file before the write and get it back afterwards, so the order of
// the two calls matters as much as their presence.
void TBatchFillTest::playingFileIsHandedOver() {
    TFixture F;
    const QString P = F.MakeFile("p.mp3", Song("p"));
    F.Player.Hold(P, Song("p"));
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.SetAllFlags(false);
        D.GroupEdt->setText(QStringLiteral("new"));
        D.ArtistCheck->setCheckState(Qt::Checked);
        return int(TFillForm::kOk);
    };
    TBatchFill(F.Env(), Form).Run(TFixture::Select({P}), TSongInfo());
    QCOMPARE(F.Player.Calls, QStringList({"release", QStringLiteral("play 4321 ") + P}));
    // After the handover the player has the file again, so it is stopped before the tag is read
    // back.
    F.Player.Stop();
    QCOMPARE(Text(F.Read(P).Artist.text()), QStringLiteral("new"));
}

// The check comes before the dialog: Shown stays 0, and the message is the whole log, so there is
// no refresh either.
void TBatchFillTest::nothingSelected() {
    TFixture F;
    TScriptedFillForm Form(F.Ctx);
    TBatchFill(F.Env(), Form).Run(TFixture::Select({}, 4), TSongInfo());
    QCOMPARE(F.Log, QStringList({"prompt:Нет выбранных файлов"}));
    QCOMPARE(Form.Shown, 0);
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output is included after it;
// without that the test does not link.
QTEST_MAIN(TBatchFillTest)
#include "tst_batchfill.moc"
