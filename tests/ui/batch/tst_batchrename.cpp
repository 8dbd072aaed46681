// The batch rename on files in a temporary folder with scripted answers: the
// questions and their buttons, Yes to All, editing, collisions and races,
// refused names, the name to select afterwards, the player's hand-over, the
// formatter's error, and the wait for a filling list.
#include "batch/batchrename.h"
#include "batchtest.h"
#include "browser/filebrowser.h"
#include "browser/filebrowserwidget.h"
#include "mountutil.h"
#include "nameformat.h"

#include <QTest>

#include <cerrno>
#include <cstring>

using namespace BatchTest;
using B = IPrompts;

namespace {

// Builds the complete text of the rename error question, so one comparison checks the wording, the
// order of the parts and the separators together. Name is the bare file name while NewPath is the
// full target path, and the parts are joined with \r, not \n.
QString ErrorText(const QString& Name, const QString& NewPath, const QString& Reason) {
    return QStringLiteral("Ошибка переименования:\r") + Name + QStringLiteral("\r->\r") + NewPath +
           QStringLiteral("\rОшибка заключается в следующем:\r") + Reason +
           QStringLiteral("\rПопытаться еще раз?");
}

}  // namespace

// QtTest runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot with the same name without that ending. The two names must be changed together, or
// the test loses its rows and QFETCH has nothing to fetch.
class TBatchRenameTest : public QObject {
    Q_OBJECT
  private slots:
    void yesToAllAtTheFirstOfThree();
    void confirmationOffEditingOn();
    void noQuestionsWhenBothAreOff();
    void letterCaseNotKeptIsSaid();
    void collision_data();
    void collision();
    void targetAppearsBetweenQuestionAndRename();
    void emptyName_data();
    void emptyName();
    void newNames_data();
    void newNames();
    void refusedNames_data();
    void refusedNames();
    void refusalsInRussian_data();
    void refusalsInRussian();
    void cancelAtTheSecondOfThree();
    void untaggedAndUnreadableFilesKeepTheirNames();
    void nothingSelected();
    void replacementErrorEndsWithoutRefill();
    void playingFileIsHandedOver();
    void playerStaysStoppedWhenTheRenameFails();
    void errorTextIsTrimmed();
    void selectionWaitsForTheFill();
    void sideBySideMatchesOneThread_data();
    void sideBySideMatchesOneThread();
    void fileChangedWhileAQuestionWaitedIsReadAgain();
};

void TBatchRenameTest::yesToAllAtTheFirstOfThree() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = true;
    F.Ctx.Settings.IsCanEditName = true;
    const QStringList Paths = {F.MakeFile("1.mp3", "one"), F.MakeFile("2.mp3", "two"),
                               F.MakeFile("3.mp3", "three")};
    F.Fake().Answer(B::YesToAll);
    TBatchRename(F.Env()).Run(TFixture::Select(Paths));

    // One question serves three files: Yes to All drops the later confirmations and also the edit
    // box, although IsCanEditName is on.
    QCOMPARE(F.Fake().Asked.size(), 1);
    QCOMPARE(F.Fake().Asked[0].Text, QStringLiteral("Переименование:\r1.mp3\r->\rOne.mp3"));
    QCOMPARE(F.Fake().Asked[0].Buttons, B::Yes | B::No | B::Cancel | B::YesToAll);
    for (const char* N : {"One.mp3", "Two.mp3", "Three.mp3"}) {
        QVERIFY2(QFile::exists(F.Path(QLatin1String(N))), N);
    }
    // The list is refilled once for the whole batch, with the first file's new name as the one to
    // select, and "show" comes after the refill.
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry("One.mp3"), "show"}));
}

void TBatchRenameTest::confirmationOffEditingOn() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    F.Ctx.Settings.IsCanEditName = true;
    const QStringList Paths = {F.MakeFile("1.mp3", "one"), F.MakeFile("2.mp3", "two")};
    F.Fake().AnswerInput(QStringLiteral("edited.MP3"));
    F.Fake().AnswerInput({}, false);  // Cancel: the second keeps its name
    TBatchRename(F.Env()).Run(TFixture::Select(Paths));

    // With the confirmation off, the edit box is the only question, asked once per file. Its
    // starting value is the name made from the tag, not the old file name.
    QCOMPARE(F.Fake().Asked.size(), 2);
    const auto& Q = F.Fake().Asked[0];
    QCOMPARE(Q.Kind, TFakePrompts::kInputBox);
    QCOMPARE(Q.Caption, QStringLiteral("Переименование"));
    QCOMPARE(Q.Text, QStringLiteral("\"1.mp3\" переименовать в"));
    QCOMPARE(Q.Value, QStringLiteral("One.mp3"));
    QCOMPARE(F.Fake().Asked[1].Value, QStringLiteral("Two.mp3"));
    QVERIFY(QFile::exists(F.Path("edited.MP3")));  // the typed name, no extension added
    QVERIFY(QFile::exists(Paths[1]));
    // The selection follows the name the user typed, not the proposed One.mp3.
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry("edited.MP3"), "show"}));
}

void TBatchRenameTest::noQuestionsWhenBothAreOff() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    F.Ctx.Settings.IsCanEditName = false;
    const QStringList Paths = {F.MakeFile("1.mp3", "one"), F.MakeFile("2.mp3", "two")};
    TBatchRename(F.Env()).Run(TFixture::Select(Paths));
    QVERIFY(F.Fake().Asked.isEmpty());
    QVERIFY(QFile::exists(F.Path("One.mp3")));
    QVERIFY(QFile::exists(F.Path("Two.mp3")));
}

// On a disk that lists names its own way (NTFS looked up without regard to
// case, which lists every name in lower case), the batch renames the files and
// then says, once, under which names the folder lists them; the list selects
// the first file by the name it is listed under.
void TBatchRenameTest::letterCaseNotKeptIsSaid() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    F.Ctx.Settings.IsCanEditName = false;
    // The mount point must exist before the disk is mounted on it. Disk is declared after F, so it
    // is destroyed first, while the fixture's folder is still there.
    QVERIFY(QDir().mkpath(F.Path(QStringLiteral("ntfs"))));
    TestUtil::TScratchMount Disk(F.Path(QStringLiteral("ntfs")));
    SKIP_UNLESS_MOUNTED(Disk.MountNtfs(true));
    // The files are made after the mount, since files made before it would lie in the folder
    // underneath and be hidden by it. The titles give One.mp3 and Two.mp3, which this disk lists
    // as one.mp3 and two.mp3.
    const QStringList Paths = {F.MakeFile(QStringLiteral("ntfs/1.mp3"), QStringLiteral("One")),
                               F.MakeFile(QStringLiteral("ntfs/2.mp3"), QStringLiteral("Two"))};
    TBatchRename Rename(F.Env());
    Rename.Run(TFixture::Select(Paths));
    // These two checks only show that the files were renamed: the lookup ignores case here, so
    // One.mp3 would be found as well. The listed spelling is checked through the notice and
    // SelName below.
    QVERIFY(QFile::exists(F.Path(QStringLiteral("ntfs/one.mp3"))));
    QVERIFY(QFile::exists(F.Path(QStringLiteral("ntfs/two.mp3"))));
    QCOMPARE(F.Fake().Asked.size(), 1);
    QCOMPARE(F.Fake().Asked[0].Kind, TFakePrompts::kInformation);
    const QString Notice = F.Fake().Asked[0].Text;
    QVERIFY2(Notice.contains(QStringLiteral("не сохраняет регистр")), qPrintable(Notice));
    QVERIFY2(Notice.contains(QStringLiteral("\rone.mp3\rtwo.mp3")), qPrintable(Notice));
    // SelName is read after Run, which is why this test keeps the TBatchRename object in a
    // variable instead of using a temporary.
    QCOMPARE(Rename.SelName(), QStringLiteral("one.mp3"));
}

// Selected is the number of files in the batch, which decides the buttons of the error question:
// OK and Cancel for one file, Yes, No and Cancel for two. Answers travel as int and are cast back
// to the button type in the test. RemoveBlockerFirst frees the target name, so that the retry can
// succeed.
void TBatchRenameTest::collision_data() {
    QTest::addColumn<int>("Selected");
    QTest::addColumn<int>("Answer");
    QTest::addColumn<bool>("RemoveBlockerFirst");
    QTest::addColumn<bool>("Renamed");
    QTest::newRow("one file: Cancel") << 1 << int(B::Cancel) << false << false;
    QTest::newRow("one file: OK retries") << 1 << int(B::Ok) << true << true;
    QTest::newRow("two files: No") << 2 << int(B::No) << false << false;
    QTest::newRow("two files: Yes retries") << 2 << int(B::Yes) << true << true;
    QTest::newRow("two files: closed") << 2 << int(B::Closed) << false << false;
}

void TBatchRenameTest::collision() {
    QFETCH(int, Selected);
    QFETCH(int, Answer);
    QFETCH(bool, RemoveBlockerFirst);
    QFETCH(bool, Renamed);
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    // The title "b" turns a.mp3 into B.mp3, which Blocker already occupies. The optional second
    // file becomes C2.mp3, a free name, so its fate depends only on whether the batch goes on.
    const QString A = F.MakeFile("a.mp3", "b");
    const QString Blocker = F.MakeFile("B.mp3", "other");
    QStringList Paths = {A};
    if (Selected == 2) {
        Paths << F.MakeFile("c.mp3", "c2");
    }
    const QByteArray SumA = TestUtil::Checksum(A);
    const QByteArray SumB = TestUtil::Checksum(Blocker);
    // A single answer is enough even for the retry rows, because the second try meets no obstacle
    // and asks nothing.
    F.Fake().Answer(B::TButton(Answer));
    // The hook acts while the error question is open, so the blocker is gone by the time the
    // answer starts the retry.
    F.Prompts.OnAsk = [&](int Index, const TFakePrompts::TAsked&) {
        if (Index == 0 && RemoveBlockerFirst) {
            QFile::rename(Blocker, F.Path("elsewhere.bin"));
        }
    };
    TBatchRename(F.Env()).Run(TFixture::Select(Paths));

    const auto& Q = F.Fake().Asked.first();
    QCOMPARE(Q.Text, ErrorText("a.mp3", F.Path("B.mp3"), "Файл с таким именем уже существует"));
    QCOMPARE(Q.Buttons, Selected == 1 ? (B::Ok | B::Cancel) : (B::Yes | B::No | B::Cancel));
    if (Renamed) {
        // Checksums tell which file is behind a name. B.mp3 must now hold the bytes of a.mp3, and
        // in the other branch both files must be unchanged, which rules out an overwrite.
        QCOMPARE(TestUtil::Checksum(F.Path("B.mp3")), SumA);
        QVERIFY(!QFile::exists(A));
    } else {
        QCOMPARE(TestUtil::Checksum(A), SumA);
        QCOMPARE(TestUtil::Checksum(Blocker), SumB);
    }
    // No goes on with the next file; Cancel and a closed box stop.
    if (Selected == 2) {
        QCOMPARE(QFile::exists(F.Path("C2.mp3")), Answer != int(B::Closed));
    }
    // The first file's new name was settled before the rename, so it is the one to select.
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry("B.mp3"), "show"}));
}

// The target name is free when the user confirms and taken when the rename runs, so a check made
// before the question cannot be enough. The rename itself must refuse to replace an existing file,
// and the refusal is reported like an ordinary collision.
void TBatchRenameTest::targetAppearsBetweenQuestionAndRename() {
    TFixture F;
    const QString A = F.MakeFile("a.mp3", "new");
    const QByteArray SumA = TestUtil::Checksum(A);
    F.Fake().Answer(B::Yes);     // the confirmation
    F.Fake().Answer(B::Cancel);  // the rename error
    F.Prompts.OnAsk = [&](int Index, const TFakePrompts::TAsked&) {
        if (Index == 0) {  // another program creates the target meanwhile
            TestUtil::WriteAll(F.Path("New.mp3"), "theirs");
        }
    };
    TBatchRename(F.Env()).Run(TFixture::Select({A}));
    QCOMPARE(F.Fake().Asked.size(), 2);
    QCOMPARE(F.Fake().Asked[1].Text,
             ErrorText("a.mp3", F.Path("New.mp3"), "Файл с таким именем уже существует"));
    // The other program's content must survive, and the source must stay under its old name.
    QCOMPARE(TestUtil::ReadAll(F.Path("New.mp3")), QByteArray("theirs"));
    QCOMPARE(TestUtil::Checksum(A), SumA);
}

// Result is the name expected on disk and Selected the name handed to the refill. They agree in
// each row, also when Cancel leaves t.mp3 as it was.
void TBatchRenameTest::emptyName_data() {
    QTest::addColumn<bool>("Accept");
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<QString>("Result");
    QTest::addColumn<QString>("Selected");
    QTest::newRow("Cancel skips") << false << QString() << "t.mp3"
                                  << "t.mp3";
    QTest::newRow("OK with nothing gives .mp3") << true << QString() << ".mp3"
                                                << ".mp3";
    // The extension is added to what is typed here: "given" becomes given.mp3. The ordinary edit
    // box differs, since it takes the typed name whole.
    QTest::newRow("OK with a name") << true << "given"
                                    << "given.mp3"
                                    << "given.mp3";
}

void TBatchRenameTest::emptyName() {
    QFETCH(bool, Accept);
    QFETCH(QString, Typed);
    QFETCH(QString, Result);
    QFETCH(QString, Selected);
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    // The format uses the title alone, so a tag with only an artist gives an empty name and brings
    // up the special input box, even with the confirmation off.
    F.Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
    const QString P = F.MakeFile("t.mp3", Song({}, "artist only"));
    F.Fake().AnswerInput(Typed, Accept);
    TBatchRename(F.Env()).Run(TFixture::Select({P}));
    const auto& Q = F.Fake().Asked.first();
    QCOMPARE(Q.Kind, TFakePrompts::kInputBox);
    QCOMPARE(Q.Caption, QStringLiteral("Переименование"));
    QCOMPARE(Q.Text, QStringLiteral("Новое имя файла \"t.mp3\"  пустое:"));
    QCOMPARE(Q.Value, QString());
    QVERIFY(QFile::exists(F.Path(Result)));
    // QDir::Hidden is needed because ".mp3" begins with a dot and counts as hidden on Unix. A
    // count of one also shows that no second file was left behind.
    QCOMPARE(QDir(F.Dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(F.Callbacks().first(), F.FillEntry(Selected));
}

// Case type 0 puts the whole title in lower case, so "SONG" gives song.mp3, and 1 makes the first
// letter a capital, so "same" gives Same.mp3. The extension comes out in lower case: a.MP3 with
// the title "b" becomes b.mp3.
void TBatchRenameTest::newNames_data() {
    QTest::addColumn<QString>("Old");
    QTest::addColumn<QString>("Title");
    QTest::addColumn<int>("CaseType");
    QTest::addColumn<QString>("New");
    QTest::newRow("a.MP3 to b.mp3") << "a.MP3"
                                    << "b" << 0 << "b.mp3";
    QTest::newRow("letter case only") << "Song.mp3"
                                      << "SONG" << 0 << "song.mp3";
    // The new name equals the old one. The confirmation is still asked, but the file must not be
    // reported as colliding with itself, which would be a second question.
    QTest::newRow("the same name") << "Same.mp3"
                                   << "same" << 1 << "Same.mp3";
    QTest::newRow("Cyrillic") << "x.mp3"
                              << "песня" << 1 << "Песня.mp3";
}

void TBatchRenameTest::newNames() {
    QFETCH(QString, Old);
    QFETCH(QString, Title);
    QFETCH(int, CaseType);
    QFETCH(QString, New);
    TFixture F;
    F.Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
    F.Ctx.Settings.WhatIsCaseType = quint8(CaseType);
    const QString P = F.MakeFile(Old, Title);
    F.Fake().Answer(B::Yes);
    TBatchRename(F.Env()).Run(TFixture::Select({P}));
    QCOMPARE(F.Fake().Asked.size(), 1);
    // A single file gets only Yes and No. Cancel and Yes to All appear in the batches of several
    // files, where there is something left to stop or to skip.
    QCOMPARE(F.Fake().Asked[0].Buttons, B::Yes | B::No);
    // Comparing the whole listing checks the exact letter case and also that the old name is gone.
    QCOMPARE(QDir(F.Dir->path()).entryList(QDir::Files), QStringList({New}));
}

void TBatchRenameTest::refusedNames_data() {
    QTest::addColumn<QString>("Title");
    QTest::addColumn<QString>("Edited");  // empty: no editing
    QTest::addColumn<QString>("Reason");
    QTest::newRow("slash from the tag")
        << "AC/DC" << QString() << "Имя файла не может содержать знак \"/\"";
    QTest::newRow("slash typed") << "x"
                                 << "../up.mp3"
                                 << "Имя файла не может содержать знак \"/\"";
    QTest::newRow("dot dot typed") << "x"
                                   << ".."
                                   << "Имя файла не может быть \".\" или \"..\"";
    QTest::newRow("dot typed") << "x"
                               << "."
                               << "Имя файла не может быть \".\" или \"..\"";
    QTest::newRow("empty typed") << "x"
                                 << ""
                                 << "Имя файла не может быть пустым";
    // The length is given because the text holds a NUL: a, NUL, b, the dot, m, p and 3 make 7
    // units. Without it the conversion would stop after "a" and the row would test an ordinary
    // name.
    QTest::newRow("NUL typed") << "x" << QString::fromUtf16(u"a\0b.mp3", 7)
                               << "Имя файла не может содержать нулевой символ";
}

void TBatchRenameTest::refusedNames() {
    QFETCH(QString, Title);
    QFETCH(QString, Edited);
    QFETCH(QString, Reason);
    TFixture F;
    // The file lies one level down, so a typed "../up.mp3" that got through would land in the
    // fixture's own folder, where the last check of this test would see it.
    QDir().mkpath(F.Path("sub"));
    F.Ctx.Settings.IsNeedConfirmRename = false;
    // Editing is chosen by the row's tag and not by Edited being empty, because "empty typed" has
    // an empty Edited too and still needs the edit box. Renaming the slash row means changing the
    // string here as well.
    F.Ctx.Settings.IsCanEditName = QTest::currentDataTag() != QLatin1String("slash from the tag");
    const QString P = F.MakeFile("sub/f.mp3", Title);
    const QByteArray Sum = TestUtil::Checksum(P);
    if (F.Ctx.Settings.IsCanEditName) {
        F.Fake().AnswerInput(Edited);
    }
    F.Fake().Answer(B::Ok);  // try again: refused again
    F.Fake().Answer(B::Cancel);
    TBatchRename(F.Env()).Run(TFixture::Select({P}));

    const auto& Q = F.Fake().Asked.last();
    QCOMPARE(Q.Buttons, B::Ok | B::Cancel);
    // The reason is matched together with the heading before it and the \r after it, so it must
    // fill its line exactly. A stray final dot or an extra path would fail.
    QVERIFY2(Q.Text.contains(QStringLiteral("следующем:\r") + Reason + QStringLiteral("\r")),
             qPrintable(Q.Text));
    // The name confirmation is off, so these two are the error questions: the first refusal and
    // the one after OK.
    QCOMPARE(F.Fake().Count(TFakePrompts::kConfirmation), 2);
    QCOMPARE(TestUtil::Checksum(P), Sum);
    QCOMPARE(QDir(F.Path("sub")).entryList(QDir::Files), QStringList({"f.mp3"}));
    QCOMPARE(QDir(F.Dir->path()).entryList(QDir::Files), QStringList());
}

void TBatchRenameTest::refusalsInRussian_data() {
    QTest::addColumn<int>("Errno");
    QTest::addColumn<QString>("Reason");
    QTest::newRow("no space") << ENOSPC << "Нет места на диске";
    QTest::newRow("read-only file system")
        << EROFS << "Файловая система доступна только для чтения";
    QTest::newRow("name too long") << ENAMETOOLONG << "Слишком длинное имя или путь";
    QTest::newRow("permission") << EACCES << "Нет доступа";
    QTest::newRow("input/output") << EIO << "Ошибка ввода-вывода";
    // A cause without words of its own: the system's text.
    QTest::newRow("other") << EPROTO << QString::fromLocal8Bit(strerror(EPROTO));
}

// The file system's refusal is told in Russian inside the Russian message.
void TBatchRenameTest::refusalsInRussian() {
    QFETCH(int, Errno);
    QFETCH(QString, Reason);
    // Static, so that the lambda below can read it without a capture, as only a lambda without
    // captures converts to a plain function pointer. The initial value is set once per program,
    // hence the separate assignment for each row.
    static int Refusal = 0;
    Refusal = Errno;
    Fs::Testing::TSysCalls Calls;
    // Stands in for the system call and fails the way it does, with errno set and -1 returned.
    // Nothing is moved, so a.mp3 must still be there at the end.
    Calls.RenameAt2 = [](int, const char*, int, const char*, unsigned) {
        errno = Refusal;
        return -1;
    };
    Fs::Testing::SetSysCalls(&Calls);
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    const QString A = F.MakeFile("a.mp3", "new");
    F.Fake().Answer(B::Cancel);
    TBatchRename(F.Env()).Run(TFixture::Select({A}));
    // The real calls are put back before the first check. QCOMPARE returns from the function when
    // it fails, and the global pointer would then still point at the local Calls and spoil the
    // tests that follow.
    Fs::Testing::SetSysCalls(nullptr);
    QCOMPARE(F.Fake().Asked.size(), 1);
    // The expected reason goes through TrimErrorText too, since the text of strerror depends on
    // the system and may end in characters that the message drops.
    QCOMPARE(F.Fake().Asked[0].Text,
             ErrorText("a.mp3", F.Path("New.mp3"), TBatchRename::TrimErrorText(Reason)));
    QVERIFY(QFile::exists(A));
}

void TBatchRenameTest::cancelAtTheSecondOfThree() {
    TFixture F;
    const QStringList Paths = {F.MakeFile("1.mp3", "one"), F.MakeFile("2.mp3", "two"),
                               F.MakeFile("3.mp3", "three")};
    F.Fake().Answer(B::Yes);
    F.Fake().Answer(B::Cancel);
    TBatchRename(F.Env()).Run(TFixture::Select(Paths));
    QCOMPARE(F.Fake().Asked.size(), 2);
    // Cancel stops the batch before the third file is asked about, but does not take back the
    // rename already made.
    QCOMPARE(QDir(F.Dir->path()).entryList(QDir::Files),
             QStringList({"2.mp3", "3.mp3", "One.mp3"}));
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry("One.mp3"), "show"}));
}

void TBatchRenameTest::untaggedAndUnreadableFilesKeepTheirNames() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    // The false makes a file without a tag. Gone is only a path, and no file is created for it.
    // Each gets its own message, and the batch still goes on to rename the tagged file.
    const QString NoTag = F.MakeFile("plain.mp3", Song("x"), false);
    const QString Gone = F.Path("gone.mp3");
    const QString Tagged = F.MakeFile("t.mp3", "tagged");
    TBatchRename(F.Env()).Run(TFixture::Select({NoTag, Gone, Tagged}));
    QCOMPARE(F.Fake().Asked.size(), 2);
    QCOMPARE(F.Fake().Asked[0].Text,
             QStringLiteral("Файл \"plain.mp3\" не имеет тега.\rПеред тем как переименовывать "
                            "файл, заполните тег информацией."));
    QCOMPARE(F.Fake().Asked[1].Text,
             QStringLiteral("Файл gone.mp3\rне открывается\rПричина: Файл не существует"));
    QCOMPARE(F.Fake().Asked[1].Kind, TFakePrompts::kInformation);
    QVERIFY(QFile::exists(NoTag));
    QVERIFY(QFile::exists(F.Path("Tagged.mp3")));
    // The first file kept its name, so the refill selects it by that old name rather than by the
    // first name that changed.
    QCOMPARE(F.Callbacks().first(), F.FillEntry("plain.mp3"));
}

void TBatchRenameTest::nothingSelected() {
    TFixture F;
    F.MakeFile("1.mp3", "one");
    // The second argument is the length of the list: 1 means that there are files but none is
    // selected, which earns a message and a refill with no name to select. With 0, as below, Run
    // does nothing.
    TBatchRename(F.Env()).Run(TFixture::Select({}, 1));
    QCOMPARE(F.Fake().Asked.size(), 1);
    QCOMPARE(F.Fake().Asked[0].Text, QStringLiteral("Нет выбранных файлов"));
    QCOMPARE(F.Callbacks(), QStringList({F.FillEntry(""), "show"}));

    // An empty list: nothing at all.
    TFixture E;
    TBatchRename(E.Env()).Run(TFixture::Select({}, 0));
    // Log holds the questions as well as the callbacks, so an empty one means neither a message
    // nor a refill.
    QVERIFY(E.Log.isEmpty());
}

void TBatchRenameTest::replacementErrorEndsWithoutRefill() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    F.Ctx.ReplFrom = QStringList({"a"});  // no partner in ReplTo
    const QString NoTag = F.MakeFile("plain.mp3", Song("x"), false);
    const QString P = F.MakeFile("t.mp3", "tagged");
    // The formatter's exception passes out of Run to the caller, so the refill and "show" that end
    // an ordinary batch do not take place, and the tagged file keeps its old name.
    QVERIFY_THROWS_EXCEPTION(EReplacementError,
                             TBatchRename(F.Env()).Run(TFixture::Select({NoTag, P})));
    QVERIFY(F.Callbacks().isEmpty());
    QVERIFY(QFile::exists(P));
}

void TBatchRenameTest::playingFileIsHandedOver() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    const QString P = F.MakeFile("p.mp3", "playing");
    F.Player.Hold(P, Song("playing"));
    TBatchRename(F.Env()).Run(TFixture::Select({P}));
    QVERIFY(QFile::exists(F.Path("Playing.mp3")));
    // The order is the point: the player lets go of the file before the rename and is then started
    // on the new path, as the old one no longer exists.
    QCOMPARE(F.Player.Calls,
             QStringList({"release", QStringLiteral("play 4321 ") + F.Path("Playing.mp3")}));
}

void TBatchRenameTest::playerStaysStoppedWhenTheRenameFails() {
    TFixture F;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    const QString P = F.MakeFile("p.mp3", "taken");
    F.MakeFile("Taken.mp3", "other");
    F.Player.Hold(P, Song("taken"));
    F.Fake().Answer(B::Ok);  // retry: the player is not released twice
    F.Fake().Answer(B::Cancel);
    TBatchRename(F.Env()).Run(TFixture::Select({P}));
    // The first try releases the player, OK tries again and Cancel gives up. There is one
    // "release" and no "play", so a failed rename does not start the player again.
    QCOMPARE(F.Player.Calls, QStringList({"release"}));
    QVERIFY(!F.Player.Playing);
}

// Dots and white space are cut from the end only: "Access denied. \r\n" loses its last four
// characters, while the dot inside "a.b" stays. A text made of nothing else comes out empty, and
// QString compares null and empty as equal.
void TBatchRenameTest::errorTextIsTrimmed() {
    QCOMPARE(TBatchRename::TrimErrorText("Access denied. \r\n"), QStringLiteral("Access denied"));
    QCOMPARE(TBatchRename::TrimErrorText("a.b"), QStringLiteral("a.b"));
    QCOMPARE(TBatchRename::TrimErrorText(" ..\n"), QString());
}

void TBatchRenameTest::selectionWaitsForTheFill() {
    TFixture F;
    for (int i = 0; i < 300; ++i) {
        // The number is padded to three digits, so the names run from f000 to f299 and sort in
        // numeric order. The file to select is the last of them.
        F.MakeFile(QStringLiteral("f%1.mp3").arg(i, 3, 10, QLatin1Char('0')), "x");
    }
    TAppSettings Settings;
    TFileBrowserWidget Panel;
    TDrive D;
    D.Root = QStringLiteral("/");
    D.DriveType = dtFixed;
    // Browser is given references to Settings and Panel, so it is declared after them and
    // destroyed before them.
    TFileBrowser Browser(Settings, &Panel, TDrives{D});
    Browser.FillFileList(F.Dir->path(), QStringLiteral("f299.mp3"));
    // No event loop is run between the start of the fill and this call, so SelectionOf itself has
    // to wait for the fill to end. A selection taken too early could lack f299.mp3 and count fewer
    // than 300 files.
    const std::optional<TBatchSelection> Taken = SelectionOf(Browser);
    QVERIFY(Taken);
    const TBatchSelection& S = *Taken;
    QVERIFY(!Browser.IsFilling());
    QCOMPARE(S.ListCount, 300);
    QCOMPARE(S.Count(), 1);
    QCOMPARE(S.Items[0].Caption(), QStringLiteral("f299.mp3"));
    QCOMPARE(S.Items[0].Folder(), F.Dir->path());
}

void TBatchRenameTest::sideBySideMatchesOneThread_data() {
    QTest::addColumn<bool>("Confirm");
    QTest::newRow("no questions but the failures") << false;
    QTest::newRow("confirmation, Yes to All at the third") << true;
}

// The files are read side by side and renamed in list order: over a mix of
// tagged and untagged files, missing ones, one another program holds, the
// player's file and names that collide, the questions, the names on disk,
// the player's hand-over and the refresh come out as with one thread.
void TBatchRenameTest::sideBySideMatchesOneThread() {
    QFETCH(bool, Confirm);
    // What one run leaves behind, in a form that can be compared between runs.
    struct TOutcome {
        QStringList Log;
        QStringList Names;
        QStringList PlayerCalls;
    };
    QList<TOutcome> Outcomes;
    // The run with one thread comes first and serves as the reference for the run with eight. Each
    // gets a fresh fixture, because the batch changes the files.
    for (const int Threads : {1, 8}) {
        TFixture F;
        F.Ctx.Settings.IoThreads = Threads;
        F.Ctx.Settings.IsNeedConfirmRename = Confirm;
        F.Ctx.Settings.IsCanEditName = false;
        constexpr int N = 150;
        QStringList Paths;
        std::vector<std::unique_ptr<TLock>> Held;
        for (int i = 0; i < N; ++i) {
            const QString Name = QStringLiteral("f%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
            switch (i % 10) {
                case 7:
                    Paths << F.MakeFile(Name, Song("x"), false);
                    break;
                // For i = 18 the title is "t010", so f018.mp3 wants T010.mp3, the name f010.mp3
                // asks for earlier in the list. The result is right only if the renames keep to
                // list order.
                case 8:  // the new name of an earlier file
                    Paths << F.MakeFile(Name,
                                        QStringLiteral("t%1").arg(i - 8, 3, 10, QLatin1Char('0')));
                    break;
                case 9:
                    Paths << F.Path(Name);  // missing
                    break;
                default:
                    Paths << F.MakeFile(Name,
                                        QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')));
            }
            // The first file held this way is f005.mp3, which then cannot be read and is reported
            // as busy. The locks are kept in Held because they must last until Run has returned.
            if (i % 37 == 5) {
                Held.push_back(std::make_unique<TLock>(Paths.last()));
            }
        }
        F.Player.Hold(Paths[12], Song("t012"));
        // The first three files are readable and tagged, so these answers fall to them: f000 is
        // renamed, f001 keeps its name, and from f002 on no confirmation is asked.
        if (Confirm) {
            F.Fake().Answer(B::Yes);
            F.Fake().Answer(B::No);
            F.Fake().Answer(B::YesToAll);
        }
        // One No for each file is as many as the rename errors can use up, since No moves on to
        // the next file instead of trying again.
        for (int i = 0; i < N; ++i) {
            F.Fake().Answer(B::No);  // every rename error: the file keeps its name
        }
        TBatchRename(F.Env()).Run(TFixture::Select(Paths));
        Held.clear();
        F.Player.Stop();
        TOutcome Outcome;
        // Each fixture has its own temporary folder, so its path is replaced by a fixed mark
        // before the runs are compared. Line is a copy because replace changes the string in
        // place.
        for (QString Line : F.Log) {
            Outcome.Log << Line.replace(F.Dir->path(), QStringLiteral("<dir>"));
        }
        for (QString Line : F.Player.Calls) {
            Outcome.PlayerCalls << Line.replace(F.Dir->path(), QStringLiteral("<dir>"));
        }
        Outcome.Names = QDir(F.Dir->path()).entryList({QStringLiteral("*.mp3")}, QDir::Files);
        Outcomes << Outcome;
    }
    // These checks on the reference run make sure that it did rename files, meet a busy one and
    // hand over the player. Without them two equally empty outcomes would pass as a match.
    QVERIFY(Outcomes[0].Names.contains(QStringLiteral("T000.mp3")));
    QVERIFY(Outcomes[0].Names.contains(QStringLiteral("T012.mp3")));
    QVERIFY(Outcomes[0].Log.join('\n').contains(QStringLiteral("Причина: Файл занят")));
    QCOMPARE(Outcomes[0].PlayerCalls, QStringList({"release", "play 4321 <dir>/T012.mp3"}));
    QCOMPARE(Outcomes[1].Log, Outcomes[0].Log);
    QCOMPARE(Outcomes[1].Names, Outcomes[0].Names);
    QCOMPARE(Outcomes[1].PlayerCalls, Outcomes[0].PlayerCalls);
}

// A file whose tag changes while the question about an earlier file waits
// is renamed after the tag it has then, though it was read ahead before.
void TBatchRenameTest::fileChangedWhileAQuestionWaitedIsReadAgain() {
    TFixture F;
    F.Ctx.Settings.IoThreads = 8;
    F.Ctx.Settings.IsNeedConfirmRename = true;
    const QStringList Paths = {F.MakeFile("1.mp3", "one"), F.MakeFile("2.mp3", "two"),
                               F.MakeFile("3.mp3", "three")};
    // The third file's tag is rewritten while the question about the first is open, when eight
    // threads may already have read it as "three". Trusting that earlier reading would give
    // Three.mp3.
    F.Prompts.OnAsk = [&](int Index, const TFakePrompts::TAsked&) {
        if (Index == 0) {
            // Inside the lambda a failed QVERIFY leaves only the lambda. The test is marked as
            // failed, but the batch runs on.
            QVERIFY(F.Ctx.Tags.WriteSongInfo(Paths[2], Song("changed")));
        }
    };
    F.Fake().Answer(B::YesToAll);
    TBatchRename(F.Env()).Run(TFixture::Select(Paths));
    // Yes to All means no later question shows the third name, so only the names on disk can tell
    // which tag was used.
    QCOMPARE(F.Fake().Asked.size(), 1);
    for (const char* N : {"One.mp3", "Two.mp3", "Changed.mp3"}) {
        QVERIFY2(QFile::exists(F.Path(QLatin1String(N))), N);
    }
}

// The test class is defined in this .cpp, so the code moc generates for its Q_OBJECT has to be
// included here, after the class.
QTEST_MAIN(TBatchRenameTest)
#include "tst_batchrename.moc"
