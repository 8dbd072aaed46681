// The two ID3v2 commands of the file menu over a selection: the question
// first, the work per file, the questions for files that cannot be written or
// whose ID3v2 text does not fit, the progress and its stop, the closing
// message; the files prepared side by side give what one thread gives, and a
// question holds back every file after it.

#include "appsettings.h"
#include "batch/batchid3v2.h"
#include "batchtest.h"
#include "cp1251.h"
#include "fakeprompts.h"
#include "genres.h"
#include "id3v2util.h"
#include "platform/progress.h"
#include "tagstore.h"
#include "testutil.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Id3v2Util;
using namespace TestUtil;

namespace {

// Counts the steps; asks to stop after StopAfter of them (0: never).
class TFakeProgress final : public IProgress {
  public:
    int StopAfter = 0;
    // Keeps the last Done it was given, not a tally of calls, so a run over four files must end
    // with 4 here.
    int Steps = 0;
    bool Started = false;
    bool Finished = false;
    void Start(const QString&, int) override { Started = true; }
    bool Step(int Done) override {
        Steps = Done;
        // True means go on. With StopAfter = 1, Step(1) compares 1 < 1 and returns false, so the
        // run is told to stop as soon as the first file is reported.
        return StopAfter == 0 || Done < StopAfter;
    }
    void Finish() override { Finished = true; }
};

// What a run left: the questions and messages (the folder's path written
// "<dir>"), and the bytes of every file of the folder.
struct TOutcome {
    QStringList Asked;
    QMap<QString, QByteArray> Bytes;
};

}  // namespace

class TestBatchId3v2 : public QObject {
    Q_OBJECT

    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TAppSettings Settings;
    QStringList NoList;
    TFakePrompts Prompts;
    QScopedPointer<TTagStore> Tags;
    QScopedPointer<QTemporaryDir> Dir;
    QByteArray AudioBytes;
    QByteArray Slot;  // tagged.mp3's ID3v1 tag: "Песня", "Группа" ...

    // Dereferences Tags, which init() creates before each test, so this cannot be used from
    // initTestCase().
    TBatchEnv Env() { return TBatchEnv{Settings, NoList, NoList, Prompts, *Tags, {}}; }
    // Joins an optional ID3v2 tag, the same audio bytes and, unless V1 is false, the shared ID3v1
    // tag. Files of one test thus differ in their tags alone.
    QString File(const QString& Name, const QByteArray& Tag, bool V1 = true) {
        const QString Path = Dir->filePath(Name);
        WriteAll(Path, Tag + AudioBytes + (V1 ? Slot : QByteArray()));
        return Path;
    }
    static TBatchSelection Select(const QStringList& Paths) {
        TBatchSelection S;
        for (const QString& P : Paths) {
            S.Items.append(TFileItem::FromPath(P));
        }
        // The list is taken to hold just the selected files, so ListCount equals the size of the
        // selection.
        S.ListCount = int(S.Items.size());
        return S;
    }
    TId3v2Info V2(const QString& Path) {
        TSongInfo Song;
        TId3v2Info Info;
        Tags->ReadSongInfo(Path, Song, Info);
        return Info;
    }

  private slots:
    void initTestCase() {
        Genres.LoadTable(QStringLiteral(MELVARIN_TEST_DATA "/../../data/GenresTable.ini"));
        AudioBytes = FixtureBytes("notag.mp3");
        Slot = FixtureBytes("tagged.mp3").right(128);
    }
    void init() {
        Prompts = TFakePrompts();
        Settings = TAppSettings();
        Tags.reset(new TTagStore(Genres, NoPlayer));
        Dir.reset(new QTemporaryDir);
    }

    void nothingSelectedOrCancelled() {
        TBatchId3v2(Env(), nullptr).WriteId3v2(TBatchSelection());
        QCOMPARE(Prompts.LastText(), QStringLiteral("Нет выбранных файлов"));
        const QString Path = File("a.mp3", QByteArray());
        const QByteArray Before = ReadAll(Path);
        Prompts.Answer(IPrompts::Cancel);
        TBatchId3v2(Env(), nullptr).FillId3v1(Select({Path}));
        // The list of prompts runs on from the first call: one message there and one question
        // here. Cancel therefore ends the command without a closing message.
        QCOMPARE(Prompts.Asked.size(), 2);
        QCOMPARE(Prompts.LastText(), TBatchId3v2::kFillQuestion);
        QCOMPARE(ReadAll(Path), Before);
    }

    // Created where missing (in the version of the settings), repaired where
    // Latin-1-marked, passed over without an ID3v1 tag; a file another
    // program holds brings Abort / Ignore and stays as it was.
    void writeId3v2() {
        Settings.Id3v2Version = 4;
        const QString Created = File("created.mp3", QByteArray());
        const QString Latin = File(
            "latin.mp3", RawTag(3, {{"TIT2", Latin1Text(Cp1251::EncodeLossy(u"Песня"_qs))}}, 128));
        const QString NoV1 = File("nov1.mp3", QByteArray(), false);
        const QString Held = File("held.mp3", QByteArray());
        const QByteArray HeldBefore = ReadAll(Held);
        const int Fd = ::open(QFile::encodeName(Held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0);

        Prompts.Answer(IPrompts::Ok);
        Prompts.Answer(IPrompts::Ignore);
        TFakeProgress Progress;
        TBatchId3v2(Env(), &Progress).WriteId3v2(Select({Created, Held, Latin, NoV1}));
        ::close(Fd);

        QCOMPARE(Prompts.Asked.size(), 3);
        QCOMPARE(Prompts.Asked[0].Text, TBatchId3v2::kWriteQuestion);
        // The question names the cause, as every other failure does.
        QCOMPARE(Prompts.Asked[1].Text,
                 TBatchId3v2::WriteFailedText(Held, Fs::ErrorOf(EWOULDBLOCK)));
        QVERIFY(Prompts.Asked[1].Text.contains(QStringLiteral("Файл занят другой программой")));
        QCOMPARE(Prompts.Asked[1].Buttons, IPrompts::Abort | IPrompts::Ignore);
        QCOMPARE(Prompts.LastText(), QStringLiteral("Выполнено"));
        QVERIFY(Progress.Started && Progress.Finished);
        QCOMPARE(Progress.Steps, 4);
        QCOMPARE(int(V2(Created).Version), 4);
        QCOMPARE(V2(Created).Title, u"Песня"_qs);
        QCOMPARE(Frames(ReadAll(Latin))["TIT2"].value(0).at(0), '\x01');  // UTF-16 now
        QCOMPARE(int(V2(NoV1).State), int(TId3v2State::Absent));
        QCOMPARE(ReadAll(Held), HeldBefore);
    }

    // A tag that cannot be read whole is left as it is, without a question,
    // and the run ends by naming the files so left.
    void damagedTagsNamedAtTheEnd() {
        QByteArray Damaged = RawTag(3, {{"TIT2", Latin1Text("Old")}}, 16);
        Damaged[Damaged.size() - 4] = 'x';  // not zero in the padding
        const QString Bad = File("bad.mp3", Damaged);
        const QString Good = File("good.mp3", QByteArray());
        const QByteArray Before = ReadAll(Bad);
        Prompts.Answer(IPrompts::Ok);
        TBatchId3v2(Env(), nullptr).WriteId3v2(Select({Bad, Good}));
        QCOMPARE(ReadAll(Bad), Before);
        QCOMPARE(V2(Good).Title, u"Песня"_qs);
        QCOMPARE(Prompts.Asked.size(), 3);
        QCOMPARE(Prompts.Asked[1].Text, TId3v2LeftAlone::Text({Bad}));
        QCOMPARE(TId3v2LeftAlone::Text({Bad}),
                 u"Тег ID3v2 не читается и оставлен как есть:\r"_qs + Bad);
        QCOMPARE(Prompts.LastText(), QStringLiteral("Выполнено"));
    }

    void abortAndStop() {
        const QStringList Files = {File("a.mp3", QByteArray()), File("b.mp3", QByteArray()),
                                   File("c.mp3", QByteArray())};
        // A stop in the progress after the first file.
        Prompts.Answer(IPrompts::Ok);
        TFakeProgress Progress;
        Progress.StopAfter = 1;
        TBatchId3v2(Env(), &Progress).WriteId3v2(Select(Files));
        QCOMPARE(Prompts.LastText(), QStringLiteral("Операция отменена"));
        // The stop takes effect between files: the first is already written and stays so, the
        // second is not begun.
        QVERIFY(V2(Files[0]).Present());
        QVERIFY(!V2(Files[1]).Present());

        // Abort at a file that cannot be written: the rest stay untouched.
        const int Fd = ::open(QFile::encodeName(Files[1]).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0);
        Prompts.Answer(IPrompts::Ok);
        // Files[0] has its tag from the run above, so Files[1], now locked, is where this answer
        // is used.
        Prompts.Answer(IPrompts::Abort);
        TBatchId3v2(Env(), nullptr).WriteId3v2(Select(Files));
        ::close(Fd);
        QCOMPARE(Prompts.LastText(), QStringLiteral("Операция отменена"));
        QVERIFY(!V2(Files[2]).Present());
    }

    void fillId3v1_data() {
        QTest::addColumn<QList<int>>("Answers");  // to the too-long questions, in order
        QTest::addColumn<QStringList>("Titles");  // the ID3v1 titles afterwards
        QTest::addColumn<int>("Questions");       // too-long questions asked
        const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
        // The ID3v1 title field has 30 bytes and CP1251 uses one per letter, so 30 characters fit.
        // The 41 characters of Long are cut to "Песня о тревожной молодости, ч".
        const QString Cut = Long.left(30);
        QTest::newRow("no: passed over")
            << QList<int>{IPrompts::No, IPrompts::No} << QStringList{u"Песня"_qs, u"Песня"_qs} << 2;
        QTest::newRow("yes: cut") << QList<int>{IPrompts::Yes, IPrompts::No}
                                  << QStringList{Cut, u"Песня"_qs} << 2;
        // One answer covers both files, so the row lists one. A spare answer would be taken by the
        // question about the star.
        QTest::newRow("yes to all") << QList<int>{IPrompts::YesToAll} << QStringList{Cut, Cut} << 1;
    }
    void fillId3v1() {
        QFETCH(QList<int>, Answers);
        QFETCH(QStringList, Titles);
        QFETCH(int, Questions);
        const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
        const QByteArray LongTag = RawTag(3, {{"TIT2", Utf16Text(Long)}}, 64);
        const QStringList Files = {File("a.mp3", LongTag), File("b.mp3", LongTag)};
        // CP1251 has no ☆, so the artist cannot be stored in ID3v1 whatever its length.
        const QString Star = File("star.mp3", RawTag(3, {{"TPE1", Utf16Text(u"Звезда ☆"_qs)}}, 64));
        const QString Fits = File("fits.mp3", RawTag(3, {{"TIT2", Utf16Text(u"Звезда"_qs)}}, 64));
        const QByteArray StarBefore = ReadAll(Star);

        Prompts.Answer(IPrompts::Ok);
        for (int A : Answers) {
            Prompts.Answer(IPrompts::TButton(A));
        }
        Prompts.Answer(IPrompts::Ignore);  // the star
        // Fits comes last to show that ignoring the star does not end the run.
        TBatchId3v2(Env(), nullptr).FillId3v1(Select(Files + QStringList{Star, Fits}));

        int TooLong = 0;
        for (const auto& A : Prompts.Asked) {
            TooLong += A.Text.contains(u"длиннее"_qs);
        }
        QCOMPARE(TooLong, Questions);
        // Entry 0 is the opening question, so entry 1 is the first file's. value() gives a default
        // entry instead of going out of range if the question was not asked.
        QVERIFY(Prompts.Asked.value(1).Text ==
                TBatchId3v2::TooLongText(Files[0], u"Название"_qs, 30));
        QVERIFY(Prompts.Asked.value(1).Buttons ==
                (IPrompts::Yes | IPrompts::No | IPrompts::YesToAll));
        // Counted from the end because the number of too-long questions differs by row. The last
        // entry is the closing message, and Fits adds none between.
        QCOMPARE(Prompts.Asked[Prompts.Asked.size() - 2].Text,
                 TBatchId3v2::UnencodableText(Star, u"Исполнитель"_qs));
        QCOMPARE(Prompts.LastText(), QStringLiteral("Выполнено"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(Cp1251::Decode(Tags->ReadSongInfo(Files[i]).Title.text()), Titles[i]);
        }
        // Ignore leaves the file byte for byte as it was, with no partly filled ID3v1 tag.
        QCOMPARE(ReadAll(Star), StarBefore);
        QCOMPARE(Cp1251::Decode(Tags->ReadSongInfo(Fits).Title.text()), u"Звезда"_qs);
    }

    // A folder of files of every kind a command meets, in a list long enough
    // for the threads to prepare far ahead: the questions (answered as
    // Answers say, the last one Abort), then what is left on disk.
    TOutcome RunOverOddFiles(bool Fill, int Threads, QStringList& Expected) {
        Dir.reset(new QTemporaryDir);
        Prompts = TFakePrompts();
        Settings.IoThreads = Threads;
        constexpr int N = 40;
        QStringList Paths;
        std::vector<std::unique_ptr<BatchTest::TLock>> Held;
        const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
        const QByteArray LongTag = RawTag(3, {{"TIT2", Utf16Text(Long)}}, 64);
        const auto Name = [](int i) { return QStringLiteral("%1.mp3").arg(i, 2, 10, QChar('0')); };
        Expected = QStringList{Fill ? TBatchId3v2::kFillQuestion : TBatchId3v2::kWriteQuestion};
        QStringList LeftAlone;
        for (int i = 0; i < N; ++i) {
            const QString Title = QStringLiteral("Песня %1").arg(i);
            QString Path = Dir->filePath(Name(i));
            QByteArray Damaged = RawTag(3, {{"TIT2", Latin1Text("Old")}}, 16);
            Damaged[Damaged.size() - 4] = 'x';  // not zero in the padding
            if (i == 25) {
                Path = File(QStringLiteral("25.txt"), QByteArray());  // not an MP3 name
            } else if (i == 30) {
                // missing
            } else if (i == 35) {
                // another name of 03
                if (::link(QFile::encodeName(Paths[3]).constData(),
                           QFile::encodeName(Path).constData()) != 0) {
                    qFatal("cannot link %s", qPrintable(Path));
                }
            } else if (i == 12) {
                File(Name(i), Damaged);
            } else if (i == 22) {
                File(Name(i), QByteArray(), false);  // no ID3v1 tag
            } else if (!Fill) {
                File(Name(i),
                     i == 18 ? RawTag(3, {{"TIT2", Latin1Text(Cp1251::EncodeLossy(Title))}}, 128)
                             : QByteArray());
            } else if (i == 3 || i == 7 || i == 20 || i == 21 || i == 26) {
                File(Name(i), LongTag);
            } else if (i == 10) {
                File(Name(i), RawTag(3, {{"TPE1", Utf16Text(u"Звезда ☆"_qs)}}, 64));
            } else if (i == 24) {
                File(Name(i), QByteArray());  // no ID3v2 tag
            } else {
                File(Name(i), RawTag(3, {{"TIT2", Utf16Text(Title)}}, 64));
            }
            Paths << Path;
        }
        for (int i : {5, 14, 36}) {
            Held.push_back(std::make_unique<BatchTest::TLock>(Paths[i]));
            if (!Held.back()->Held()) {
                qFatal("cannot lock %s", qPrintable(Paths[i]));
            }
        }
        const QString Busy = CauseLine(Fs::ErrorOf(EWOULDBLOCK));
        Prompts.Answer(IPrompts::Ok);
        if (Fill) {
            const QString Title = TBatchId3v2::FieldCaption(int(TId3v2Field::Title));
            Expected << TBatchId3v2::TooLongText(Paths[3], Title, 30)
                     << TBatchId3v2::WriteFailedText(Paths[5], Fs::ErrorOf(EWOULDBLOCK))
                     << TBatchId3v2::TooLongText(Paths[7], Title, 30)
                     << TBatchId3v2::UnencodableText(Paths[10], u"Исполнитель"_qs)
                     << TBatchId3v2::WriteFailedText(Paths[14], Fs::ErrorOf(EWOULDBLOCK))
                     << TBatchId3v2::TooLongText(Paths[20], Title, 30)
                     << TBatchId3v2::WriteFailedText(Paths[30], Fs::ErrorOf(ENOENT))
                     << TBatchId3v2::WriteFailedText(Paths[36], Fs::ErrorOf(EWOULDBLOCK));
            for (auto A :
                 {IPrompts::Yes, IPrompts::Ignore, IPrompts::No, IPrompts::Ignore, IPrompts::Ignore,
                  IPrompts::YesToAll, IPrompts::Ignore, IPrompts::Abort}) {
                Prompts.Answer(A);
            }
        } else {
            Expected << TBatchId3v2::WriteFailedText(Paths[5], Fs::ErrorOf(EWOULDBLOCK))
                     << TBatchId3v2::WriteFailedText(Paths[14], Fs::ErrorOf(EWOULDBLOCK))
                     << TBatchId3v2::WriteFailedText(Paths[30], Fs::ErrorOf(ENOENT))
                     << TBatchId3v2::WriteFailedText(Paths[36], Fs::ErrorOf(EWOULDBLOCK))
                     << TId3v2LeftAlone::Text({Paths[12]});
            for (auto A : {IPrompts::Ignore, IPrompts::Ignore, IPrompts::Ignore, IPrompts::Abort}) {
                Prompts.Answer(A);
            }
        }
        Expected << QStringLiteral("Операция отменена");
        const QByteArray LastBefore = ReadAll(Paths[N - 1]);
        TFakeProgress Progress;
        if (Fill) {
            TBatchId3v2(Env(), &Progress).FillId3v1(Select(Paths));
        } else {
            TBatchId3v2(Env(), &Progress).WriteId3v2(Select(Paths));
        }
        Held.clear();
        TOutcome Out;
        for (const TFakePrompts::TAsked& A : Prompts.Asked) {
            Out.Asked << QString(A.Text).replace(Dir->path(), QStringLiteral("<dir>"));
        }
        for (QString& E : Expected) {
            E.replace(Dir->path(), QStringLiteral("<dir>"));
        }
        for (const QString& F : QDir(Dir->path()).entryList(QDir::Files)) {
            Out.Bytes[F] = ReadAll(Dir->filePath(F));
        }
        // Abort at 36: the files after it, prepared ahead, stay as they were.
        if (ReadAll(Paths[N - 1]) != LastBefore) {
            Out.Asked << QStringLiteral("the last file was written");
        }
        if (Progress.Steps != 36 || !Progress.Finished) {
            Out.Asked << QStringLiteral("progress at %1").arg(Progress.Steps);
        }
        return Out;
    }

    void sameOutcomeOnOneThreadAndOnSeveral_data() {
        QTest::addColumn<bool>("Fill");
        QTest::newRow("write ID3v2") << false;
        QTest::newRow("fill ID3v1") << true;
    }
    // The questions come in the same order with the same texts, and the files
    // end with the same bytes, whether one thread prepares the writes or
    // eight do far ahead: questions at files another program holds, at a
    // missing file, at texts too long (Yes, No, Yes to all) or not in
    // Windows-1251, the files passed over, a damaged ID3v2 tag, two names of
    // one file, and an Abort after which nothing more is written.
    void sameOutcomeOnOneThreadAndOnSeveral() {
        QFETCH(bool, Fill);
        QStringList Expected;
        const TOutcome One = RunOverOddFiles(Fill, 1, Expected);
        QCOMPARE(One.Asked, Expected);
        const TOutcome Eight = RunOverOddFiles(Fill, 8, Expected);
        QCOMPARE(Eight.Asked, Expected);
        QCOMPARE(Eight.Bytes.keys(), One.Bytes.keys());
        for (auto It = One.Bytes.cbegin(); It != One.Bytes.cend(); ++It) {
            QVERIFY2(Eight.Bytes.value(It.key()) == It.value(), qPrintable(It.key()));
        }
        // What was written is what the command writes.
        const QString Cut = u"Песня о тревожной молодости, часть вторая"_qs.left(30);
        const auto V1Title = [&](const QString& Name) {
            TSongInfo S;
            const QByteArray B = One.Bytes.value(Name);
            Id3v1::ParseSlot(B.constData() + B.size() - 128, Genres, S);
            return Cp1251::Decode(S.Title.text());
        };
        if (Fill) {
            QCOMPARE(V1Title("03.mp3"), Cut);
            QCOMPARE(V1Title("35.mp3"), Cut);          // the other name: already so
            QCOMPARE(V1Title("07.mp3"), u"Песня"_qs);  // No: as it was
            QCOMPARE(V1Title("21.mp3"), Cut);          // after Yes to all: no question
            QCOMPARE(V1Title("26.mp3"), Cut);
            QCOMPARE(V1Title("34.mp3"), u"Песня 34"_qs);
            QCOMPARE(V1Title("37.mp3"), u"Песня"_qs);  // after Abort
        } else {
            QVERIFY(One.Bytes.value("34.mp3").startsWith("ID3"));
            QVERIFY(!One.Bytes.value("37.mp3").startsWith("ID3"));
            QCOMPARE(Frames(One.Bytes.value("18.mp3"))["TIT2"].value(0).at(0), '\x01');
        }
    }

    void questionHoldsBackTheFilesAfterIt_data() {
        QTest::addColumn<bool>("Fill");
        QTest::addColumn<int>("Threads");
        QTest::addColumn<int>("Answer");
        QTest::newRow("write, held, Abort") << false << 8 << int(IPrompts::Abort);
        QTest::newRow("write, held, Ignore") << false << 8 << int(IPrompts::Ignore);
        QTest::newRow("write, held, Abort, one thread") << false << 1 << int(IPrompts::Abort);
        QTest::newRow("fill, too long, Yes") << true << 8 << int(IPrompts::Yes);
        QTest::newRow("fill, too long, No") << true << 8 << int(IPrompts::No);
    }
    // While a question is open every file before it is written and none after
    // it, though the threads prepared them; after Abort none after it ever is,
    // and no file is left held by the command.
    void questionHoldsBackTheFilesAfterIt() {
        QFETCH(bool, Fill);
        QFETCH(int, Threads);
        QFETCH(int, Answer);
        Settings.IoThreads = Threads;
        constexpr int N = 200, At = 80;
        QStringList Paths;
        QList<QByteArray> Before;
        const QByteArray LongTag =
            RawTag(3, {{"TIT2", Utf16Text(u"Песня о тревожной молодости, часть вторая"_qs)}}, 64);
        for (int i = 0; i < N; ++i) {
            const QString Name = QStringLiteral("%1.mp3").arg(i, 3, 10, QChar('0'));
            Paths << File(Name, !Fill     ? QByteArray()
                                : i == At ? LongTag
                                          : RawTag(3, {{"TIT2", Utf16Text(Name)}}, 64));
            Before << ReadAll(Paths.last());
        }
        const auto Written = [&](int i) { return ReadAll(Paths[i]) != Before[i]; };
        auto Other = Fill ? nullptr : std::make_unique<BatchTest::TLock>(Paths[At]);
        BatchTest::THookPrompts Hook;
        QStringList Wrong;
        Hook.OnAsk = [&](int, const TFakePrompts::TAsked& Asked) {
            if (!Asked.Text.contains(Paths[At])) {
                return;
            }
            for (int i = 0; i < N; ++i) {
                if (i != At && Written(i) != (i < At)) {
                    Wrong << Paths[i];
                }
            }
        };
        Hook.Fake.Answer(IPrompts::Ok);
        Hook.Fake.Answer(IPrompts::TButton(Answer));
        TBatchEnv Env{Settings, NoList, NoList, Hook, *Tags, {}};
        if (Fill) {
            TBatchId3v2(Env, nullptr).FillId3v1(Select(Paths));
        } else {
            TBatchId3v2(Env, nullptr).WriteId3v2(Select(Paths));
        }
        Other.reset();

        QCOMPARE(Hook.Fake.Count(TFakePrompts::kConfirmation), 2);
        QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong.join(QLatin1Char(' '))));
        QCOMPARE(Written(At), Answer == int(IPrompts::Yes));
        for (int i = 0; i < N; ++i) {
            if (i != At) {
                QCOMPARE(Written(i), i < At || Answer != int(IPrompts::Abort));
            }
        }
        QCOMPARE(Hook.Fake.LastText(), Answer == int(IPrompts::Abort)
                                           ? QStringLiteral("Операция отменена")
                                           : QStringLiteral("Выполнено"));
        // No prepared file stays open (a worker lets go of its last ones a
        // moment after the command ends).
        for (const QString& P : {Paths[At + 1], Paths[N - 1]}) {
            QTRY_VERIFY_WITH_TIMEOUT(BatchTest::TLock(P).Held(), 10000);
        }
    }

    void playedFileIsHandedOver_data() {
        QTest::addColumn<bool>("Fill");
        QTest::newRow("write ID3v2") << false;
        QTest::newRow("fill ID3v1") << true;
    }
    // The file the player holds cannot be prepared ahead (the player's lock
    // refuses it); in its turn it is taken over from the player, written,
    // and handed back, between the files written around it.
    void playedFileIsHandedOver() {
        QFETCH(bool, Fill);
        BatchTest::TFixture F;
        F.Ctx.Settings.IoThreads = 8;
        QStringList Paths;
        for (const char* Name : {"a.mp3", "played.mp3", "c.mp3"}) {
            Paths << F.MakeFile(Name, BatchTest::Song(QStringLiteral("old")));
            if (Fill) {
                QVERIFY(WriteAll(Paths.last(), RawTag(3, {{"TIT2", Utf16Text(u"Новое"_qs)}}, 64) +
                                                   ReadAll(Paths.last())));
            }
        }
        F.Player.Hold(Paths[1], BatchTest::Song(QStringLiteral("old")));
        F.Fake().Answer(IPrompts::Ok);
        if (Fill) {
            TBatchId3v2(F.Env(), nullptr).FillId3v1(BatchTest::TFixture::Select(Paths));
        } else {
            TBatchId3v2(F.Env(), nullptr).WriteId3v2(BatchTest::TFixture::Select(Paths));
        }

        QCOMPARE(F.Log.size(), 3);  // the question, the refresh, the end
        QCOMPARE(F.Log.last(), QStringLiteral("prompt:Выполнено"));
        QCOMPARE(F.Player.Calls, QStringList({"release", "play 4321 " + Paths[1]}));
        F.Player.Stop();
        for (const QString& P : Paths) {
            TSongInfo Song;
            TId3v2Info Info;
            F.Ctx.Tags.ReadSongInfo(P, Song, Info);
            QCOMPARE(Cp1251::Decode(Song.Title.text()), Fill ? u"Новое"_qs : u"old"_qs);
            QCOMPARE(Info.Title, Fill ? u"Новое"_qs : u"old"_qs);
        }
    }
};

QTEST_MAIN(TestBatchId3v2)
#include "tst_batchid3v2.moc"
