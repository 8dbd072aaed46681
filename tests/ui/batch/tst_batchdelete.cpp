// The batch delete on files in a temporary folder with scripted answers: the
// buttons by selection size, Yes to All, the retry / skip / cancel question for
// a file that cannot be deleted, read-only files, the player's hand-over and
// the refill with the first selected name; into the desktop's trash, or for
// good where no trash can take the file or the setting is off.
#include "batch/batchdelete.h"
#include "batchtest.h"
#include "filesystem.h"

#include <QTest>

#include <unistd.h>

using namespace BatchTest;
using B = IPrompts;

namespace {

// The prompt text breaks its lines with \r, not \n. Tests compare the whole string, so any extra
// line, such as the one about the missing trash, has to be appended by the caller.
QString AskText(const QString& Path) {
    return QStringLiteral("Удалить файл \r") + Path + QStringLiteral("?");
}

// The retry question, with the line of its cause.
QString FailedText(const QString& Path, const QString& Cause) {
    // Only the path and the cause vary. The tests below pass three causes: a folder in place of
    // the file, a file that does not exist, and no access.
    return QStringLiteral(
               "Файл недоступен. Варианты:\r1. Файл открыт какой-либо программой\r"
               "2. Файла (") +
           Path + QStringLiteral(") не существует\rПричина: ") + Cause +
           QStringLiteral("\rПопытаться еще раз (Retry), Пропустить (No), Отменить (Cancel)?");
}

}  // namespace

// Qt Test runs each slot once for every row of the _data slot that shares its name. Each test
// builds its own TFixture, queues the answers in the order the questions will come, calls Run, and
// then checks the recorded questions, the files on disk and the calls made. A change that adds,
// drops or reorders a question therefore shifts every later answer.
class TBatchDeleteTest : public QObject {
    Q_OBJECT
  private slots:
    void buttonsFollowTheSelection_data();
    void buttonsFollowTheSelection();
    void yesToAllOnTheSecondOfFiveWithOneUndeletable();
    void cancelAtTheThirdOfFive();
    void failedDeletion_data();
    void failedDeletion();
    void readOnlyFileIsDeleted();
    void undeletableReadOnlyFileStaysReadOnly();
    void linksKeepTheirTargetsMode_data();
    void linksKeepTheirTargetsMode();
    void playingFile_data();
    void playingFile();
    void nothingSelected();
    void trashOrForGood_data();
    void trashOrForGood();
};

void TBatchDeleteTest::buttonsFollowTheSelection_data() {
    QTest::addColumn<int>("Selected");
    QTest::addColumn<int>("Buttons");
    // Enter answers No (SafeDefault) either way.
    QTest::newRow("one") << 1 << int(B::Yes | B::No | B::SafeDefault);
    // Cancel and Yes to All are offered only when there is more than one file to decide about.
    QTest::newRow("two") << 2 << int(B::Yes | B::No | B::Cancel | B::YesToAll | B::SafeDefault);
}

void TBatchDeleteTest::buttonsFollowTheSelection() {
    QFETCH(int, Selected);
    QFETCH(int, Buttons);
    TFixture F;
    QStringList Paths;
    for (int i = 0; i < Selected; ++i) {
        Paths << F.MakeFile(QStringLiteral("%1.mp3").arg(i));
    }
    // With one file selected only this No is used. With two, the second file takes the Yes, while
    // the first must still stay.
    F.Fake().Answer(B::No);
    F.Fake().Answer(B::Yes);
    TBatchDelete(F.Env()).Run(TFixture::Select(Paths));
    QCOMPARE(F.Fake().Asked[0].Text, AskText(Paths[0]));
    QCOMPARE(int(F.Fake().Asked[0].Buttons), Buttons);
    QVERIFY(QFile::exists(Paths[0]));  // No
    // The refill gets the first selected name and is followed by a single "show", whether one or
    // two files were handled.
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry("0.mp3"), "show"}));
}

// Five files lead to three questions: index 0 for the first file, index 1 for the second, answered
// Yes to All, and index 2 for the failure on the fourth. Yes to All silences the confirmations but
// not the failure question.
void TBatchDeleteTest::yesToAllOnTheSecondOfFiveWithOneUndeletable() {
    TFixture F;
    QStringList Paths;
    for (int i = 1; i <= 5; ++i) {
        Paths << F.MakeFile(QStringLiteral("%1.mp3").arg(i));
    }
    F.Fake().Answer(B::No);        // the first stays
    F.Fake().Answer(B::YesToAll);  // the second to fifth go
    F.Fake().Answer(B::No);        // the fourth cannot be deleted: skip it
    // The hook runs while a question is open, before its answer takes effect. At index 1 the
    // fourth file has not been reached yet, so swapping it for a folder makes its later deletion
    // fail.
    F.Prompts.OnAsk = [&](int Index, const TFakePrompts::TAsked&) {
        if (Index == 1) {  // the fourth is taken away and a folder stands in its place
            QFile::remove(Paths[3]);
            QDir().mkdir(Paths[3]);
        }
    };
    TBatchDelete(F.Env()).Run(TFixture::Select(Paths));

    QCOMPARE(F.Fake().Asked.size(), 3);
    QCOMPARE(F.Fake().Asked[1].Text, AskText(Paths[1]));
    QCOMPARE(F.Fake().Asked[2].Text, FailedText(Paths[3], u"Это папка, а не файл"_qs));
    QCOMPARE(F.Fake().Asked[2].Buttons, B::No | B::Cancel | B::Retry);
    QVERIFY(QFile::exists(Paths[0]));
    QVERIFY(!QFile::exists(Paths[1]));
    QVERIFY(!QFile::exists(Paths[2]));
    QVERIFY(QFileInfo(Paths[3]).isDir());
    // No to the failure question skips just that file: the fifth is still deleted, with no new
    // confirmation.
    QVERIFY(!QFile::exists(Paths[4]));
}

void TBatchDeleteTest::cancelAtTheThirdOfFive() {
    TFixture F;
    QStringList Paths;
    for (int i = 1; i <= 5; ++i) {
        Paths << F.MakeFile(QStringLiteral("%1.mp3").arg(i));
    }
    F.Fake().Answer(B::Yes);
    F.Fake().Answer(B::Yes);
    F.Fake().Answer(B::Cancel);
    TBatchDelete(F.Env()).Run(TFixture::Select(Paths));
    QCOMPARE(F.Fake().Asked.size(), 3);
    // Cancel keeps the file being asked about as well as those after it, but does not bring back
    // the two already deleted. The Files filter leaves out subfolders.
    QCOMPARE(QDir(F.Dir->path()).entryList(QDir::Files), QStringList({"3.mp3", "4.mp3", "5.mp3"}));
    // The noted name is the first selected one, even though it is gone now.
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry("1.mp3"), "show"}));
}

void TBatchDeleteTest::failedDeletion_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<bool>("SecondDeleted");
    QTest::newRow("No goes on") << int(B::No) << true;
    QTest::newRow("Cancel stops") << int(B::Cancel) << false;
    // Closing the question without choosing a button counts as Cancel, so the second file stays.
    QTest::newRow("closed stops") << int(B::Closed) << false;
}

void TBatchDeleteTest::failedDeletion() {
    QFETCH(int, Answer);
    QFETCH(bool, SecondDeleted);
    TFixture F;
    // This file is never created, so deleting it must fail with the "does not exist" cause.
    const QString Missing = F.Path("missing.mp3");
    const QString Second = F.MakeFile("2.mp3");
    // Yes to All covers the second file too, so whether that one is deleted depends only on the
    // answer to the failure question.
    F.Fake().Answer(B::YesToAll);
    F.Fake().Answer(B::TButton(Answer));
    TBatchDelete(F.Env()).Run(TFixture::Select({Missing, Second}));
    QCOMPARE(F.Fake().Asked.last().Text, FailedText(Missing, u"Файл не существует"_qs));
    QCOMPARE(QFile::exists(Second), !SecondDeleted);
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry("missing.mp3"), "show"}));
}

void TBatchDeleteTest::readOnlyFileIsDeleted() {
    TFixture F;
    const QString P = F.MakeFile("ro.mp3");
    QVERIFY(Fs::SetReadOnly(P, true));
    F.Fake().Answer(B::Yes);
    TBatchDelete(F.Env()).Run(TFixture::Select({P}));
    // One question means the read-only mode caused neither an extra confirmation nor a failure
    // question.
    QCOMPARE(F.Fake().Asked.size(), 1);
    QVERIFY(!QFile::exists(P));
}

void TBatchDeleteTest::undeletableReadOnlyFileStaysReadOnly() {
    TFixture F;
    QDir().mkpath(F.Path("locked"));
    const QString P = F.MakeFile("locked/ro.mp3");
    QVERIFY(Fs::SetReadOnly(P, true));
    const auto ModeBefore = QFileInfo(P).permissions();
    // The file must be created and made read-only before this, since an immutable folder accepts
    // no new entries. The folder then blocks removal of the name, whatever the mode of the file.
    TImmutableFolder Immutable(F.Path("locked"));
    if (!Immutable.Ok) {
        QSKIP("the file system cannot make a folder immutable");
    }
    F.Fake().Answer(B::Yes);
    F.Fake().Answer(B::Retry);  // still undeletable
    F.Fake().Answer(B::Retry);  // the folder was let go meanwhile: deleted
    bool ReadOnlyAtQuestions = true;
    // Index 0 is the confirmation, before any attempt, so it is not checked. Indexes 1 and 2 each
    // follow a failed attempt, and by then the file must have its exact old mode back. The flag is
    // and-ed, so one bad moment fails the test even if the next is fine.
    F.Prompts.OnAsk = [&](int Index, const TFakePrompts::TAsked&) {
        if (Index >= 1) {
            QFileInfo Info(P);
            Info.refresh();
            ReadOnlyAtQuestions =
                ReadOnlyAtQuestions && Fs::IsReadOnly(P) && Info.permissions() == ModeBefore;
        }
        // The folder is released while the second failure question is open, so the Retry that
        // answers it leads to a third attempt, which succeeds.
        if (Index == 2) {
            Immutable.Set(false);
        }
    };
    TBatchDelete(F.Env()).Run(TFixture::Select({P}));
    QCOMPARE(F.Fake().Asked.size(), 3);
    QCOMPARE(F.Fake().Asked[1].Text, FailedText(P, u"Нет доступа"_qs));
    QVERIFY(ReadOnlyAtQuestions);
    QVERIFY(!QFile::exists(P));
}

// Deleting removes a name and needs no permission of the file: a symbolic
// link to a read-only file goes and its target stays read-only; a name of a
// hard-linked read-only file goes and the other name keeps the mode.
void TBatchDeleteTest::linksKeepTheirTargetsMode_data() {
    QTest::addColumn<bool>("Symbolic");
    QTest::newRow("symbolic link") << true;
    QTest::newRow("hard link") << false;
}

void TBatchDeleteTest::linksKeepTheirTargetsMode() {
    QFETCH(bool, Symbolic);
    TFixture F;
    const QString Target = F.MakeFile("target.mp3");
    QVERIFY(Fs::SetReadOnly(Target, true));
    const auto ModeBefore = QFileInfo(Target).permissions();
    const QString Link = F.Path("link.mp3");
    // A relative symbolic link is resolved from the folder the link is in, so the bare name is
    // enough. A hard link needs a path that can be found from the working directory.
    const QByteArray From = QFile::encodeName(Symbolic ? QStringLiteral("target.mp3") : Target);
    QCOMPARE(Symbolic ? ::symlink(From.constData(), QFile::encodeName(Link).constData())
                      : ::link(From.constData(), QFile::encodeName(Link).constData()),
             0);
    F.Fake().Answer(B::Yes);
    TBatchDelete(F.Env()).Run(TFixture::Select({Link}));
    // exists() follows a symbolic link and is false for a dangling one, so isSymLink() is also
    // needed to prove that the link itself is gone.
    QVERIFY(!QFileInfo(Link).exists() && !QFileInfo(Link).isSymLink());
    QFileInfo After(Target);
    QCOMPARE(After.permissions(), ModeBefore);
    QVERIFY(Fs::IsReadOnly(Target));
}

void TBatchDeleteTest::playingFile_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<bool>("Deleted");
    QTest::addColumn<bool>("Resumed");
    QTest::newRow("Yes: gone, player stopped") << int(B::Yes) << true << false;
    QTest::newRow("No: plays on") << int(B::No) << false << true;
    QTest::newRow("Cancel: plays on") << int(B::Cancel) << false << true;
}

void TBatchDeleteTest::playingFile() {
    QFETCH(int, Answer);
    QFETCH(bool, Deleted);
    QFETCH(bool, Resumed);
    TFixture F;
    const QString P = F.MakeFile("p.mp3");
    // A second file is selected so that Cancel is among the buttons, as a single file offers only
    // Yes and No.
    const QString Other = F.MakeFile("q.mp3");
    F.Player.Hold(P, Song("p"));
    bool StoppedAtQuestion = false;
    // The player must have let go of the file before the first question appears, not only after a
    // Yes.
    F.Prompts.OnAsk = [&](int Index, const TFakePrompts::TAsked&) {
        if (Index == 0) {
            StoppedAtQuestion = !F.Player.Playing;
        }
    };
    F.Fake().Answer(B::TButton(Answer));
    F.Fake().Answer(B::No);
    TBatchDelete(F.Env()).Run(TFixture::Select({P, Other}));
    QVERIFY(StoppedAtQuestion);
    QCOMPARE(!QFile::exists(P), Deleted);
    // The whole call list is compared: one release, then one play if the file was kept. The second
    // file, which is not playing, must add no calls.
    QStringList Calls = {"release"};
    if (Resumed) {
        Calls << QStringLiteral("play 4321 ") + P;
    }
    QCOMPARE(F.Player.Calls, Calls);
}

void TBatchDeleteTest::nothingSelected() {
    TFixture F;
    TBatchDelete(F.Env()).Run(TFixture::Select({}, 3));
    // The log holds the message alone, so an empty selection triggers neither the refill nor
    // "show".
    QCOMPARE(F.Log, QStringList({"prompt:Нет выбранных файлов"}));
}

void TBatchDeleteTest::trashOrForGood_data() {
    QTest::addColumn<bool>("Setting");
    QTest::addColumn<bool>("TrashUsable");
    QTest::addColumn<QString>("Added");  // to the question
    QTest::addColumn<bool>("InTrash");
    QTest::newRow("to the trash") << true << true << "" << true;
    QTest::newRow("no trash: for good, and the question says so")
        << true << false << "\rКорзины здесь нет: файл будет удалён безвозвратно." << false;
    // The trash is usable here but must stay unused, and the question gets no extra line: the
    // warning appears only when the setting asks for a trash that cannot be had.
    QTest::newRow("setting off: for good") << false << true << "" << false;
}

void TBatchDeleteTest::trashOrForGood() {
    QFETCH(bool, Setting);
    QFETCH(bool, TrashUsable);
    QFETCH(QString, Added);
    QFETCH(bool, InTrash);
    TFixture F;
    F.Ctx.Settings.DeleteToTrash = Setting;
    const QString Trash = F.Path(QStringLiteral("data/Trash"));
    if (!TrashUsable) {
        // A plain file where the trash folder should be: no trash to use.
        QVERIFY(QDir().mkpath(F.Path(QStringLiteral("data"))));
        QVERIFY(TestUtil::WriteAll(Trash, "not a folder"));
    }
    const QString Path = F.MakeFile(QStringLiteral("music/a.mp3"));
    // The contents are read before the run, because afterwards the file is gone from this path and
    // only the copy in the trash can be compared.
    const QByteArray Bytes = TestUtil::ReadAll(Path);
    F.Fake().Answer(B::Yes);
    TBatchDelete(F.Env()).Run(TFixture::Select({Path}));
    QCOMPARE(F.Fake().Asked.size(), 1);
    // An exact comparison also proves that no warning is shown in the rows where Added is empty.
    QCOMPARE(F.Fake().Asked[0].Text, AskText(Path) + Added);
    QVERIFY(!QFile::exists(Path));
    QCOMPARE(QFile::exists(Trash + QStringLiteral("/files/a.mp3")), InTrash);
    if (InTrash) {
        QCOMPARE(TestUtil::ReadAll(Trash + QStringLiteral("/files/a.mp3")), Bytes);
        // The freedesktop.org trash layout keeps the file under files/ and a matching .trashinfo
        // record under info/. Desktops need that record to restore the file, so both are checked.
        QVERIFY(QFile::exists(Trash + QStringLiteral("/info/a.mp3.trashinfo")));
    }
}

QTEST_MAIN(TBatchDeleteTest)
#include "tst_batchdelete.moc"
