// The two ID3v2 commands of the file menu over a selection: the question
// first, the work per file, the questions for files that cannot be written or
// whose ID3v2 text does not fit, the progress and its stop, the closing
// message.

#include "appsettings.h"
#include "batch/batchid3v2.h"
#include "cp1251.h"
#include "fakeprompts.h"
#include "genres.h"
#include "id3v2util.h"
#include "platform/progress.h"
#include "tagstore.h"
#include "testutil.h"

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
    int Steps = 0;
    bool Started = false;
    bool Finished = false;
    void Start(const QString&, int) override { Started = true; }
    bool Step(int Done) override {
        Steps = Done;
        return StopAfter == 0 || Done < StopAfter;
    }
    void Finish() override { Finished = true; }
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

    TBatchEnv Env() { return TBatchEnv{Settings, NoList, NoList, Prompts, *Tags, {}}; }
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
        QVERIFY(V2(Files[0]).Present());
        QVERIFY(!V2(Files[1]).Present());

        // Abort at a file that cannot be written: the rest stay untouched.
        const int Fd = ::open(QFile::encodeName(Files[1]).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0);
        Prompts.Answer(IPrompts::Ok);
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
        const QString Cut = Long.left(30);
        QTest::newRow("no: passed over")
            << QList<int>{IPrompts::No, IPrompts::No} << QStringList{u"Песня"_qs, u"Песня"_qs} << 2;
        QTest::newRow("yes: cut") << QList<int>{IPrompts::Yes, IPrompts::No}
                                  << QStringList{Cut, u"Песня"_qs} << 2;
        QTest::newRow("yes to all") << QList<int>{IPrompts::YesToAll} << QStringList{Cut, Cut} << 1;
    }
    void fillId3v1() {
        QFETCH(QList<int>, Answers);
        QFETCH(QStringList, Titles);
        QFETCH(int, Questions);
        const QString Long = u"Песня о тревожной молодости, часть вторая"_qs;
        const QByteArray LongTag = RawTag(3, {{"TIT2", Utf16Text(Long)}}, 64);
        const QStringList Files = {File("a.mp3", LongTag), File("b.mp3", LongTag)};
        const QString Star = File("star.mp3", RawTag(3, {{"TPE1", Utf16Text(u"Звезда ☆"_qs)}}, 64));
        const QString Fits = File("fits.mp3", RawTag(3, {{"TIT2", Utf16Text(u"Звезда"_qs)}}, 64));
        const QByteArray StarBefore = ReadAll(Star);

        Prompts.Answer(IPrompts::Ok);
        for (int A : Answers) {
            Prompts.Answer(IPrompts::TButton(A));
        }
        Prompts.Answer(IPrompts::Ignore);  // the star
        TBatchId3v2(Env(), nullptr).FillId3v1(Select(Files + QStringList{Star, Fits}));

        int TooLong = 0;
        for (const auto& A : Prompts.Asked) {
            TooLong += A.Text.contains(u"длиннее"_qs);
        }
        QCOMPARE(TooLong, Questions);
        QVERIFY(Prompts.Asked.value(1).Text ==
                TBatchId3v2::TooLongText(Files[0], u"Название"_qs, 30));
        QVERIFY(Prompts.Asked.value(1).Buttons ==
                (IPrompts::Yes | IPrompts::No | IPrompts::YesToAll));
        QCOMPARE(Prompts.Asked[Prompts.Asked.size() - 2].Text,
                 TBatchId3v2::UnencodableText(Star, u"Исполнитель"_qs));
        QCOMPARE(Prompts.LastText(), QStringLiteral("Выполнено"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(Cp1251::Decode(Tags->ReadSongInfo(Files[i]).Title.text()), Titles[i]);
        }
        QCOMPARE(ReadAll(Star), StarBefore);
        QCOMPARE(Cp1251::Decode(Tags->ReadSongInfo(Fits).Title.text()), u"Звезда"_qs);
    }
};

QTEST_MAIN(TestBatchId3v2)
#include "tst_batchid3v2.moc"
