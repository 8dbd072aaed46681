// The batch trim on files in a temporary folder: trimmed fields, files passed
// over in silence, the Abort / Ignore question for missing files and for a
// write that fails after the read, the refresh before the closing message.
#include "batch/batchtrim.h"
#include "batchtest.h"

#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <mutex>

#include <unistd.h>
#include <QTest>

using namespace BatchTest;
using B = IPrompts;

class TBatchTrimTest : public QObject {
    Q_OBJECT
  private slots:
    void missingThirdOfFive_data();
    void missingThirdOfFive();
    void untaggedAndOtherFilesAreLeftAlone();
    void fullCommentKeeps28Characters();
    void writeFailingAfterTheReadIsReported_data();
    void writeFailingAfterTheReadIsReported();
    void playedReadOnlyAndLockedFiles();
    void questionHoldsBackTheFilesAfterIt_data();
    void questionHoldsBackTheFilesAfterIt();
    void namesOfOneFileAreTrimmedUnderEach_data();
    void namesOfOneFileAreTrimmedUnderEach();
    void rotationalDiskIsReadInItsOwnOrder();
    void nothingSelected();
};

void TBatchTrimTest::missingThirdOfFive_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<bool>("RestTrimmed");
    QTest::addColumn<QString>("Closing");
    QTest::newRow("Abort") << int(B::Abort) << false << "Операция отменена";
    QTest::newRow("Ignore") << int(B::Ignore) << true << "Выполнено";
    // Closing the question without a button counts as Ignore: the run goes on to the end, and only
    // Abort stops it.
    QTest::newRow("closed") << int(B::Closed) << true << "Выполнено";
}

void TBatchTrimTest::missingThirdOfFive() {
    QFETCH(int, Answer);
    QFETCH(bool, RestTrimmed);
    QFETCH(QString, Closing);
    TFixture F;
    QStringList Paths;
    for (int i = 1; i <= 5; ++i) {
        Paths << F.MakeFile(QStringLiteral("%1.mp3").arg(i), Song("  two  words  ", " a "));
    }
    // The file goes before Run, so the selection still names five paths while four exist.
    QFile::remove(Paths[2]);
    F.Fake().Answer(B::TButton(Answer));
    TBatchTrim(F.Env()).Run(TFixture::Select(Paths));

    const QString Question = QStringLiteral("Файл ") + Paths[2] +
                             QStringLiteral(
                                 " недоступен.\rПричина: Файл не существует\r"
                                 "Отменить (Abort), Продолжить (Ignore)?");
    // One question for five files, and the "show" callback comes before the closing message after
    // Abort as well.
    QCOMPARE(F.Log, QStringList({"prompt:" + Question, "show", "prompt:" + Closing}));
    QCOMPARE(F.Fake().Asked[0].Buttons, B::Abort | B::Ignore);
    for (int i : {0, 1, 3, 4}) {
        const TSongInfo S = F.Read(Paths[i]);
        // Indexes 0 and 1 come before the missing file, so they are trimmed whatever the answer; 3
        // and 4 only when the run goes on. The double space inside "two  words" stays, as only the
        // ends are cut.
        const bool Trimmed = i < 2 || RestTrimmed;
        QCOMPARE(Text(S.Title.text()),
                 Trimmed ? QStringLiteral("two  words") : QStringLiteral("  two  words  "));
        QCOMPARE(Text(S.Artist.text()), Trimmed ? QStringLiteral("a") : QStringLiteral(" a "));
    }
}

void TBatchTrimTest::untaggedAndOtherFilesAreLeftAlone() {
    TFixture F;
    const QString NoTag = F.MakeFile("plain.mp3", Song("x"), false);
    // This file has a tag with spaces to cut, so an unchanged checksum means it was passed over,
    // not that there was nothing to trim.
    const QString Other = F.MakeFile("notes.txt", Song("  x  "));
    const QByteArray A = TestUtil::Checksum(NoTag), O = TestUtil::Checksum(Other);
    TBatchTrim(F.Env()).Run(TFixture::Select({NoTag, Other}));
    QCOMPARE(F.Log, QStringList({"show", "prompt:Выполнено"}));
    QCOMPARE(TestUtil::Checksum(NoTag), A);
    QCOMPARE(TestUtil::Checksum(Other), O);
}

void TBatchTrimTest::fullCommentKeeps28Characters() {
    TFixture F;
    const QString Full = QStringLiteral("123456789012345678901234567890");
    TSongInfo S = Song("t");
    // Thirty digits with no space at either end: the loss of the last two, leaving a text that
    // ends in 8, cannot come from the trimming of spaces.
    S.Comment.setText(Full.toLatin1());
    const QString P = F.MakeFile("c.mp3", S);
    TBatchTrim(F.Env()).Run(TFixture::Select({P}));
    QCOMPARE(Text(F.Read(P).Comment.text()), Full.left(28));
}

void TBatchTrimTest::writeFailingAfterTheReadIsReported_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<QString>("Closing");
    QTest::newRow("Ignore") << int(B::Ignore) << "Выполнено";
    QTest::newRow("Abort") << int(B::Abort) << "Операция отменена";
}

void TBatchTrimTest::writeFailingAfterTheReadIsReported() {
    QFETCH(int, Answer);
    QFETCH(QString, Closing);
    TFixture F;
    const QString Taken = F.MakeFile("1.mp3", Song(" x "));
    const QString Next = F.MakeFile("2.mp3", Song(" y "));
    // The player holds the first file (so it is read from the player), and when
    // it lets go another program takes the file before the write.
    F.Player.Hold(Taken, Song(" x "));
    // Declared outside the hook so that the lock outlives Run. The fake player drops its own lock
    // before it calls OnRelease, which lets this one be taken.
    std::unique_ptr<TLock> Other;
    F.Player.OnRelease = [&] { Other = std::make_unique<TLock>(Taken); };
    const QByteArray Sum = TestUtil::Checksum(Taken);
    F.Fake().Answer(B::TButton(Answer));
    TBatchTrim(F.Env()).Run(TFixture::Select({Taken, Next}));

    // Checks the premise first: Other stays null if the player was never asked to release the
    // file.
    QVERIFY(Other && Other->Held());
    const QString Question = QStringLiteral("Файл ") + Taken +
                             QStringLiteral(
                                 " не удалось записать.\rПричина: Файл занят другой программой\r"
                                 "Отменить (Abort), Продолжить (Ignore)?");
    QCOMPARE(F.Log, QStringList({"prompt:" + Question, "show", "prompt:" + Closing}));
    QCOMPARE(TestUtil::Checksum(Taken), Sum);
    Other.reset();
    // The second file shows whether the run went on: "y" after Ignore, " y " untouched after
    // Abort.
    QCOMPARE(Text(F.Read(Next).Title.text()),
             Answer == int(B::Ignore) ? QStringLiteral("y") : QStringLiteral(" y "));
}

// The files the one-open rewrite cannot open take the long way: the player's
// file is handed over and played on, a read-only file is trimmed and stays
// read-only, a file another program holds is asked about and left as it is.
void TBatchTrimTest::playedReadOnlyAndLockedFiles() {
    TFixture F;
    const QString Played = F.MakeFile("1.mp3", Song(" p "));
    const QString ReadOnly = F.MakeFile("2.mp3", Song(" r "));
    const QString Locked = F.MakeFile("3.mp3", Song(" l "));
    QVERIFY(QFile::setPermissions(ReadOnly, QFile::ReadOwner | QFile::ReadGroup));
    F.Player.Hold(Played, Song(" p "));
    // flock belongs to the open file description, so this lock conflicts with another open of the
    // file even within the same process.
    TLock Other(Locked);
    QVERIFY(Other.Held());
    const QByteArray LockedSum = TestUtil::Checksum(Locked);
    F.Fake().Answer(B::Ignore);
    TBatchTrim(F.Env()).Run(TFixture::Select({Played, ReadOnly, Locked}));

    const QString Question = QStringLiteral("Файл ") + Locked +
                             QStringLiteral(
                                 " недоступен.\rПричина: Файл занят другой программой\r"
                                 "Отменить (Abort), Продолжить (Ignore)?");
    QCOMPARE(F.Log, QStringList({"prompt:" + Question, "show", "prompt:Выполнено"}));
    // 4321 is the position the fake player returns on release; playing must resume there, on the
    // same path.
    QCOMPARE(F.Player.Calls, QStringList({"release", "play 4321 " + Played}));
    QVERIFY(F.Player.Playing);
    QCOMPARE(QFileInfo(ReadOnly).permissions() & (QFile::WriteOwner | QFile::ReadOwner),
             QFile::ReadOwner);
    QCOMPARE(TestUtil::Checksum(Locked), LockedSum);
    // PlayFile locked the file again, so the player has to let go before the title is read back.
    F.Player.Stop();
    QCOMPARE(Text(F.Read(Played).Title.text()), QStringLiteral("p"));
    QCOMPARE(Text(F.Read(ReadOnly).Title.text()), QStringLiteral("r"));
}

void TBatchTrimTest::nothingSelected() {
    TFixture F;
    // The list has two items with none selected, so the message answers an empty selection, not an
    // empty list; no "show" follows.
    TBatchTrim(F.Env()).Run(TFixture::Select({}, 2));
    QCOMPARE(F.Log, QStringList({"prompt:Нет выбранных файлов"}));
}

void TBatchTrimTest::namesOfOneFileAreTrimmedUnderEach_data() {
    QTest::addColumn<int>("Threads");
    QTest::addColumn<QString>("FirstWay");  // why the first name goes the single-file way
    for (const int Threads : {1, 8}) {
        for (const char* Way : {"prepared", "read-only", "played"}) {
            QTest::addRow("%d threads, %s", Threads, Way) << Threads << QString::fromLatin1(Way);
        }
    }
}

// Two names of one file in one selection (a hard link, the same name again)
// are one file: it is trimmed under its first name and left so under the
// others, with no question, whether the first name's write was prepared
// ahead or went the single-file way; no lock of the batch's own is ever
// taken for another program's.
void TBatchTrimTest::namesOfOneFileAreTrimmedUnderEach() {
    QFETCH(int, Threads);
    QFETCH(QString, FirstWay);
    TFixture F;
    F.Ctx.Settings.IoThreads = Threads;
    const QString A = F.MakeFile("a.mp3", Song(" a "));
    const QString C = F.MakeFile("c.mp3", Song(" c "));
    const QString B = F.Path("b.mp3");
    QCOMPARE(::link(QFile::encodeName(A).constData(), QFile::encodeName(B).constData()), 0);
    if (FirstWay == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(A, QFile::ReadOwner | QFile::ReadGroup));
    } else if (FirstWay == QLatin1String("played")) {
        F.Player.Hold(A, Song(" a "));
    }
    TBatchTrim(F.Env()).Run(TFixture::Select({A, C, B, A, B}));

    QCOMPARE(F.Log, QStringList({"show", "prompt:Выполнено"}));
    F.Player.Stop();
    QCOMPARE(Text(F.Read(A).Title.text()), QStringLiteral("a"));
    QCOMPARE(Text(F.Read(C).Title.text()), QStringLiteral("c"));
    QCOMPARE(bool(QFileInfo(A).permissions() & QFile::WriteOwner),
             FirstWay != QLatin1String("read-only"));
}

// On a drive that says it is rotational (the pool's seam) the batches read
// on one thread, in the order of the files on the disk, and take the results
// in list order: the trim's question about a missing file comes where the
// file stands in the list.
void TBatchTrimTest::rotationalDiskIsReadInItsOwnOrder() {
    TFixture F;
    QStringList Files;
    for (int i = 0; i < 30; ++i) {
        Files << F.MakeFile(QStringLiteral("%1.mp3").arg(i), Song(QStringLiteral(" t%1 ").arg(i)));
    }
    QStringList List(Files.rbegin(), Files.rend());  // the disk's order backwards
    List.insert(10, F.Path("gone.mp3"));
    IoPool::Testing::SetDriveKind(IoPool::TDriveKind::Rotational);
    const IoPool::TPlan Plan = IoPlanFor(F.Ctx.Settings, TFixture::Select(List).Items);
    std::mutex M;
    QStringList Read;
    QStringList Taken;
    ForEachSideBySide<QString>(
        F.Env(), TFixture::Select(List).Items,
        [&](const TFileItem& Item) -> std::function<QString(const TTagStore&)> {
            return [&, Path = Item.Path](const TTagStore& Reader) {
                Reader.ReadSongInfo(Path);
                std::lock_guard<std::mutex> Lock(M);
                Read << Path;
                return Path;
            };
        },
        [&](const TFileItem&, QString& Path, bool) {
            Taken << Path;
            return TRunStep::Next;
        });
    F.Fake().Answer(B::Ignore);
    TBatchTrim(F.Env()).Run(TFixture::Select(List));
    IoPool::Testing::SetDriveKind(std::nullopt);

    QCOMPARE(Plan.Threads, 1);
    QVERIFY(Plan.FileOrder);
    QCOMPARE(Taken, List);
    QStringList ByDisk = List;
    std::stable_sort(ByDisk.begin(), ByDisk.end(), [](const QString& A, const QString& B) {
        return IoPool::FileOrderKey(A) < IoPool::FileOrderKey(B);
    });
    QVERIFY(ByDisk != List);
    QCOMPARE(Read, ByDisk);
    QCOMPARE(F.Fake().Count(TFakePrompts::kConfirmation), 1);
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(Text(F.Read(Files[i]).Title.text()), QStringLiteral("t%1").arg(i));
    }
}

QTEST_MAIN(TBatchTrimTest)
#include "tst_batchtrim.moc"

void TBatchTrimTest::questionHoldsBackTheFilesAfterIt_data() {
    QTest::addColumn<int>("Threads");
    QTest::addColumn<int>("Answer");
    QTest::newRow("8 threads, Abort") << 8 << int(B::Abort);
    QTest::newRow("8 threads, Ignore") << 8 << int(B::Ignore);
    QTest::newRow("one thread, Abort") << 1 << int(B::Abort);
}

// The files are prepared side by side ahead of the writes: while the
// question about a file another program holds is open, every file before it
// is trimmed and none after it; after Abort none after it ever is, and none
// is left held by the batch.
void TBatchTrimTest::questionHoldsBackTheFilesAfterIt() {
    QFETCH(int, Threads);
    QFETCH(int, Answer);
    TFixture F;
    F.Ctx.Settings.IoThreads = Threads;
    constexpr int N = 300, Held = 120;
    QStringList Paths;
    for (int i = 0; i < N; ++i) {
        Paths << F.MakeFile(QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                            Song(QStringLiteral(" t%1 ").arg(i)));
    }
    const QByteArray Untrimmed = TestUtil::Checksum(Paths[N - 1]);
    const auto Trimmed = [&](int i) {
        return Text(F.Read(Paths[i]).Title.text()) == QStringLiteral("t%1").arg(i);
    };
    auto Other = std::make_unique<TLock>(Paths[Held]);
    QStringList Wrong;
    F.Prompts.OnAsk = [&](int, const TFakePrompts::TAsked& Asked) {
        if (!Asked.Text.contains(Paths[Held])) {
            return;
        }
        for (int i = 0; i < N; ++i) {
            if (i != Held && Trimmed(i) != (i < Held)) {
                Wrong << Paths[i];
            }
        }
    };
    F.Fake().Answer(B::TButton(Answer));
    TBatchTrim(F.Env()).Run(TFixture::Select(Paths));
    Other.reset();

    QCOMPARE(F.Fake().Count(TFakePrompts::kConfirmation), 1);
    QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong.join(QLatin1Char(' '))));
    QVERIFY(!Trimmed(Held));
    for (int i = 0; i < N; ++i) {
        if (i != Held) {
            QCOMPARE(Trimmed(i), i < Held || Answer == int(B::Ignore));
        }
    }
    if (Answer == int(B::Abort)) {
        QCOMPARE(TestUtil::Checksum(Paths[N - 1]), Untrimmed);
    }
    // No prepared file stays open (a worker lets go of its last ones a
    // moment after the command ends).
    for (const QString& P : {Paths[Held + 1], Paths[N - 1]}) {
        QTRY_VERIFY_WITH_TIMEOUT(TLock(P).Held(), 10000);
    }
}
