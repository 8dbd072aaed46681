// The libmpg123/SDL2 device on the MP3 fixtures, through SDL's dummy driver:
// exact lengths, seeks, the held file and its hand-over, and a file played to
// its end with the player going on to the next entry.

#include "filesystem.h"
#include "fsseam.h"
#include "mpgsdldevice.h"
#include "player.h"
#include "playerfakes.h"
#include "tagstore.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include <csignal>

namespace {

// What the encoder wrote into the Xing/Info frame: the frame count and the
// LAME extension's encoder delay and padding, read without libmpg123.
struct TEncoderInfo {
    bool Valid = false;
    long Rate = 0;
    qint64 Samples = 0;
};

quint32 Be32(const QByteArray& D, qsizetype At) {
    return (quint32(quint8(D[At])) << 24) | (quint32(quint8(D[At + 1])) << 16) |
           (quint32(quint8(D[At + 2])) << 8) | quint32(quint8(D[At + 3]));
}

TEncoderInfo ReadEncoderInfo(const QByteArray& D) {
    TEncoderInfo Info;
    qsizetype P = 0;
    if (D.startsWith("ID3")) {
        const qsizetype Size = (qsizetype(D[6] & 0x7f) << 21) | (qsizetype(D[7] & 0x7f) << 14) |
                               (qsizetype(D[8] & 0x7f) << 7) | qsizetype(D[9] & 0x7f);
        P = 10 + Size;
    }
    if (P + 4 > D.size() || quint8(D[P]) != 0xff || (quint8(D[P + 1]) & 0xe0) != 0xe0) {
        return Info;
    }
    const int Version = (quint8(D[P + 1]) >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int RateIndex = (quint8(D[P + 2]) >> 2) & 3;
    const bool Mono = ((quint8(D[P + 3]) >> 6) & 3) == 3;
    static const long Rates1[] = {44100, 48000, 32000};
    if (RateIndex == 3 || Version == 1) {
        return Info;
    }
    Info.Rate = Rates1[RateIndex] / (Version == 3 ? 1 : Version == 2 ? 2 : 4);
    const int SideInfo = Version == 3 ? (Mono ? 17 : 32) : (Mono ? 9 : 17);
    qsizetype X = P + 4 + SideInfo;
    const QByteArray Id = D.mid(X, 4);
    if (Id != "Xing" && Id != "Info") {
        return Info;
    }
    const quint32 Flags = Be32(D, X + 4);
    qsizetype Q = X + 8;
    if ((Flags & 1) == 0) {
        return Info;
    }
    const qint64 Frames = Be32(D, Q);
    Q += 4;
    Q += (Flags & 2) ? 4 : 0;
    Q += (Flags & 4) ? 100 : 0;
    Q += (Flags & 8) ? 4 : 0;
    if (D.mid(Q, 4) != "LAME") {
        return Info;
    }
    const int B0 = quint8(D[Q + 21]), B1 = quint8(D[Q + 22]), B2 = quint8(D[Q + 23]);
    const int Delay = (B0 << 4) | (B1 >> 4);
    const int Padding = ((B1 & 0x0f) << 8) | B2;
    Info.Samples = Frames * (Version == 3 ? 1152 : 576) - Delay - Padding;
    Info.Valid = true;
    return Info;
}

// Without encoder information the length is the number of frames times the
// samples of a frame; counted here by walking the layer III frame headers up
// to the ID3v1 tag.
qint64 CountFrameSamples(const QByteArray& D, long* Rate) {
    static const int Kbps1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int Kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const long Rates1[] = {44100, 48000, 32000};
    qsizetype P = 0;
    if (D.startsWith("ID3")) {
        P = 10 + ((qsizetype(D[6] & 0x7f) << 21) | (qsizetype(D[7] & 0x7f) << 14) |
                  (qsizetype(D[8] & 0x7f) << 7) | qsizetype(D[9] & 0x7f));
    }
    const qsizetype End =
        D.size() >= 128 && D.mid(D.size() - 128, 3) == "TAG" ? D.size() - 128 : D.size();
    qint64 Samples = 0;
    while (P + 4 <= End) {
        if (quint8(D[P]) != 0xff || (quint8(D[P + 1]) & 0xe0) != 0xe0) {
            return -1;
        }
        const int Version = (quint8(D[P + 1]) >> 3) & 3;
        const int BitrateIndex = quint8(D[P + 2]) >> 4;
        const int RateIndex = (quint8(D[P + 2]) >> 2) & 3;
        const int Padding = (quint8(D[P + 2]) >> 1) & 1;
        if (Version == 1 || RateIndex == 3 || BitrateIndex == 0 || BitrateIndex == 15) {
            return -1;
        }
        *Rate = Rates1[RateIndex] / (Version == 3 ? 1 : Version == 2 ? 2 : 4);
        const long Bps = 1000L * (Version == 3 ? Kbps1 : Kbps2)[BitrateIndex];
        P += (Version == 3 ? 144 : 72) * Bps / *Rate + Padding;
        Samples += Version == 3 ? 1152 : 576;
    }
    return P == End ? Samples : -1;
}

// The player's own fixture, beside the shared ones (copied like them before use).
const QString kGapless = QStringLiteral("../player/data/gapless.mp3");

bool WaitFor(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer T;
    T.start();
    while (!Done()) {
        if (T.elapsed() > TimeoutMs) {
            return false;
        }
        QTest::qSleep(10);
    }
    return true;
}

QString OpenErrorText(IMediaDevice& Device, const QString& Path) {
    try {
        Device.Open(Path);
    } catch (const EMediaError& E) {
        return E.Text();
    }
    return {};
}

// Passes every call on to the real device and notes the seeks.
class TSeekRecorder final : public IMediaDevice {
  public:
    explicit TSeekRecorder(IMediaDevice& Inner) : D(Inner) {}
    QList<qint32> Seeks;
    void Open(const QString& F) override { D.Open(F); }
    void Close() override { D.Close(); }
    void Play() override { D.Play(); }
    void Pause() override { D.Pause(); }
    void Seek(qint32 Ms) override {
        Seeks << Ms;
        D.Seek(Ms);
    }
    qint32 Position() const override { return D.Position(); }
    qint32 Length() const override { return D.Length(); }
    TMediaMode Mode() const override { return D.Mode(); }

  private:
    IMediaDevice& D;
};

}  // namespace

class TestMpgSdlDevice : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The tests run without a sound card; the dummy driver plays in real time.
        if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
            qputenv("SDL_AUDIODRIVER", "dummy");
        }
    }

    // First, before any test has started SDL. The sound output leaves the handlers of SIGINT and
    // SIGTERM as they were (SDL would take them for an event loop the program does not run, and the
    // program would no longer end on them after it has played a file).
    void signalHandlersStay() {
        // The handlers as the program has them (Qt Test puts its own in place,
        // and SDL takes only a signal whose handler is the default).
        const int Signals[] = {SIGINT, SIGTERM};
        struct sigaction Test[2]{};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(sigaction(Signals[i], nullptr, &Test[i]), 0);
            std::signal(Signals[i], SIG_DFL);
        }
        QTemporaryDir Dir;
        TMpgSdlDevice Device;
        Device.Open(TestUtil::CopyFixture(Dir, "tagged.mp3"));
        Device.Play();
        bool Default[2] = {};
        for (int i = 0; i < 2; ++i) {
            struct sigaction After {};
            sigaction(Signals[i], nullptr, &After);
            Default[i] = After.sa_handler == SIG_DFL;
            sigaction(Signals[i], &Test[i], nullptr);
        }
        QVERIFY2(Default[0], "SIGINT was taken");
        QVERIFY2(Default[1], "SIGTERM was taken");
    }

    void exactLength_data() {
        QTest::addColumn<QString>("Fixture");
        QTest::addColumn<qint32>("Ms");
        // The shared fixtures' frames are too small for LAME's Info header:
        // their length is the frames' samples (60 x 576 at 22050 Hz).
        QTest::newRow("no tag") << QStringLiteral("notag.mp3") << 1567;
        QTest::newRow("ID3v1") << QStringLiteral("tagged.mp3") << 1567;
        QTest::newRow("ID3v2 in front") << QStringLiteral("id3v2.mp3") << 1567;
        // With the encoder's delay and padding the source's 32193 samples come back.
        QTest::newRow("gapless information") << kGapless << 730;
    }
    void exactLength() {
        QFETCH(QString, Fixture);
        QFETCH(qint32, Ms);
        QTemporaryDir Dir;
        const QString Path = TestUtil::CopyFixture(Dir, Fixture);
        const QByteArray Data = TestUtil::ReadAll(Path);
        QVERIFY(!Data.isEmpty());
        const TEncoderInfo Info = ReadEncoderInfo(Data);
        long Rate = Info.Rate;
        const qint64 Expected = Info.Valid ? Info.Samples : CountFrameSamples(Data, &Rate);
        QVERIFY(Expected > 0);
        if (Info.Valid) {
            QCOMPARE(Expected, qint64(32193));
        }

        TMpgSdlDevice Device;
        Device.Open(Path);
        QCOMPARE(Device.SampleRate(), Rate);
        QCOMPARE(Device.SampleCount(), Expected);
        QCOMPARE(Device.Length(), qint32(Expected * 1000 / Rate));
        QCOMPARE(Device.Length(), Ms);
        QCOMPARE(Device.Position(), 0);
        QCOMPARE(Device.Mode(), TMediaMode::Stopped);

        // Decoding the whole file yields exactly that many samples.
        Device.Play();
        QVERIFY(WaitFor([&] { return Device.Mode() != TMediaMode::Playing; }, 10000));
        QCOMPARE(Device.Position(), Ms);
    }

    void seekLandsWhereAsked_data() {
        QTest::addColumn<qint32>("Target");
        QTest::addColumn<qint32>("Landed");
        QTest::newRow("start") << 0 << 0;
        QTest::newRow("one ms") << 1 << 1;
        QTest::newRow("inside a frame") << 377 << 377;
        QTest::newRow("last ms") << 729 << 729;
        QTest::newRow("the end") << 730 << 730;
        QTest::newRow("past the end") << 5000 << 730;
        QTest::newRow("negative") << -20 << 0;
    }
    void seekLandsWhereAsked() {
        QFETCH(qint32, Target);
        QFETCH(qint32, Landed);
        QTemporaryDir Dir;
        TMpgSdlDevice Device;
        Device.Open(TestUtil::CopyFixture(Dir, kGapless));
        Device.Play();
        Device.Seek(Target);
        QCOMPARE(Device.Position(), Landed);
        QVERIFY(Device.Mode() != TMediaMode::Playing);  // a seek stops; the caller plays again
        if (Landed < 730) {
            Device.Play();
            QVERIFY(WaitFor([&] { return Device.Position() > Landed; }, 3000));
            QVERIFY(Device.Position() <= 730);
        }
    }

    void playsToTheEndInRealTime() {
        QTemporaryDir Dir;
        TMpgSdlDevice Device;
        Device.Open(TestUtil::CopyFixture(Dir, "tagged.mp3"));
        QElapsedTimer T;
        T.start();
        Device.Play();
        QCOMPARE(Device.Mode(), TMediaMode::Playing);
        QVERIFY(WaitFor([&] { return Device.Mode() != TMediaMode::Playing; }, 10000));
        // Real time, not as fast as decoding goes (a lower bound only).
        QVERIFY2(T.elapsed() >= 1000, qPrintable(QString::number(T.elapsed())));
        QCOMPARE(Device.Mode(), TMediaMode::Stopped);
        QCOMPARE(Device.Position(), Device.Length());

        // Playing at the end starts again from the beginning.
        Device.Play();
        QVERIFY(Device.Position() < 500);
        QCOMPARE(Device.Mode(), TMediaMode::Playing);
    }

    void pauseHoldsThePosition() {
        QTemporaryDir Dir;
        TMpgSdlDevice Device;
        Device.Open(TestUtil::CopyFixture(Dir, "notag.mp3"));
        Device.Pause();  // open but stopped: quietly nothing
        QCOMPARE(Device.Mode(), TMediaMode::Stopped);
        Device.Play();
        QVERIFY(WaitFor([&] { return Device.Position() >= 200; }, 3000));
        Device.Pause();
        QCOMPARE(Device.Mode(), TMediaMode::Paused);
        const qint32 At = Device.Position();
        QTest::qSleep(300);
        QCOMPARE(Device.Position(), At);
        Device.Play();
        QVERIFY(WaitFor([&] { return Device.Position() > At; }, 3000));
    }

    void closedDeviceRaises() {
        TMpgSdlDevice Device;
        Device.Close();  // nothing open: nothing happens
        QCOMPARE(Device.Mode(), TMediaMode::NotOpen);
        const std::function<void()> Calls[] = {
            [&] { Device.Play(); }, [&] { Device.Pause(); }, [&] { Device.Seek(10); },
            [&] { (void)Device.Position(); }, [&] { (void)Device.Length(); }};
        for (const auto& Call : Calls) {
            try {
                Call();
                QFAIL("no error raised");
            } catch (const EMediaError& E) {
                QCOMPARE(E.Text(), QStringLiteral("No MCI device open"));
            }
        }
    }

    void openFailures() {
        QTemporaryDir Dir;
        const QString Text = Dir.filePath("text.mp3");
        QVERIFY(
            TestUtil::WriteAll(Text, QByteArray("This is no MPEG audio at all.\n").repeated(40)));
        const QString Held = TestUtil::CopyFixture(Dir, "notag.mp3");

        TMpgSdlDevice Device;
        Device.Open(Held);  // a file that is open is closed by the next open
        QVERIFY(!OpenErrorText(Device, Text).isEmpty());
        QCOMPARE(Device.Mode(), TMediaMode::NotOpen);
        // The failed open released both files.
        QVERIFY(Fs::TExclusiveFile::Open(Text, Fs::TExclusiveFile::ReadOnly).IsOpen());
        QVERIFY(Fs::TExclusiveFile::Open(Held, Fs::TExclusiveFile::ReadOnly).IsOpen());

        // The error box tells why in the program's words.
        QCOMPARE(OpenErrorText(Device, Dir.filePath("missing.mp3")),
                 QStringLiteral("Файл не существует"));
        QCOMPARE(OpenErrorText(Device, Dir.path()), QStringLiteral("Это папка, а не файл"));

        // A file another program writes cannot be opened; one it reads can.
        Fs::TExclusiveFile Other = Fs::TExclusiveFile::Open(Held, Fs::TExclusiveFile::ReadWrite);
        QVERIFY(Other.IsOpen());
        QCOMPARE(OpenErrorText(Device, Held), QStringLiteral("Файл занят другой программой"));
        QCOMPARE(Device.Mode(), TMediaMode::NotOpen);
        Other.Close();
        Other = Fs::TExclusiveFile::Open(Held, Fs::TExclusiveFile::ReadOnly);
        QVERIFY(Other.IsOpen());
        QVERIFY(OpenErrorText(Device, Held).isEmpty());
        Device.Close();
    }

    // Where the file system has no lock to give (NFS on a read-only handle,
    // FUSE and SMB mounts without flock) the file plays all the same.
    void playsWithoutLocks_data() {
        QTest::addColumn<int>("Answer");
        QTest::newRow("NFS") << TestUtil::TFsSeam::kNfs;
        QTest::newRow("ENOLCK") << int(ENOLCK);
        QTest::newRow("EOPNOTSUPP") << int(EOPNOTSUPP);
    }

    void playsWithoutLocks() {
        QFETCH(int, Answer);
        QTemporaryDir Dir;
        const QString Path = TestUtil::CopyFixture(Dir, "tagged.mp3");
        TestUtil::TFsSeam Seam;
        Seam.Flock = Answer;
        TMpgSdlDevice Device;
        QVERIFY(OpenErrorText(Device, Path).isEmpty());
        QCOMPARE(Device.Mode(), TMediaMode::Stopped);
        QVERIFY(Device.Length() > 0);
        Device.Close();
    }

    void holdsItsFileUntilClosed() {
        QTemporaryDir Dir;
        const QString Path = TestUtil::CopyFixture(Dir, "tagged.mp3");
        TMpgSdlDevice Device;
        Device.Open(Path);
        // The player's lock is a reader's: another program (melvarin-cli
        // show, here a child process) reads the file it plays, none writes it.
        QCOMPARE(TestUtil::OpenInChild(Path, Fs::TExclusiveFile::ReadOnly), -1);
        QCOMPARE(TestUtil::OpenInChild(Path, Fs::TExclusiveFile::ReadWrite),
                 int(Fs::TCause::InUse));
        Fs::TExclusiveFile Probe = Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite);
        QVERIFY(!Probe.IsOpen());
        QCOMPARE(Probe.Error(), Fs::TCause::InUse);
        Device.Close();
        QVERIFY(Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite).IsOpen());
    }

    void heldFileIsWrittenThroughTheHandOver() {
        QTemporaryDir Dir;
        const QString Path = TestUtil::CopyFixture(Dir, "tagged.mp3");
        TMpgSdlDevice Real;
        TSeekRecorder Device(Real);
        TFakePlayerView View;
        TFakePlayList List;
        List.Add(Path);
        TAppSettings Settings;
        TGenreTable Genres;
        TPlayer Player(Device, View, List, Settings, Genres);
        View.Player = &Player;
        TTagStore Store(Genres, Player);

        Player.PlayFile(0, Path);
        QVERIFY(WaitFor([&] { return Real.Position() >= 300; }, 3000));

        TSongInfo Song = Store.ReadSongInfo(Path);
        QCOMPARE(Song.Status, quint8(ssHeldByPlayer));
        QVERIFY(Song.HasTag);
        QCOMPARE(Song.Title.text(), Player.PlayingSong().Title.text());
        QCOMPARE(Song.Title.text(), QByteArray("\xcf\xe5\xf1\xed\xff"));  // "Песня"

        Song.Title.setText("New title");
        Device.Seeks.clear();
        QVERIFY(Store.WriteSongInfo(Path, Song));

        // Released, written, and playing on from where it was.
        QCOMPARE(Device.Seeks.size(), 1);
        QVERIFY(Device.Seeks.first() >= 300);
        QVERIFY(Real.Position() >= Device.Seeks.first());
        QCOMPARE(Real.Mode(), TMediaMode::Playing);
        QCOMPARE(View.Down, TPlayerButton::Play);
        QCOMPARE(Player.PlayingSong().Title.text(), QByteArray("New title"));  // read afresh
        QCOMPARE(View.PlayerCaption, QStringLiteral("New title"));
        QCOMPARE(Store.ReadSongInfo(Path).Status, quint8(ssHeldByPlayer));

        // Removing the tag goes through the same hand-over.
        QVERIFY(WaitFor([&] { return Real.Position() >= Device.Seeks.first() + 100; }, 3000));
        Device.Seeks.clear();
        QVERIFY(Store.RemoveTag(Path));
        QCOMPARE(Device.Seeks.size(), 1);
        QCOMPARE(Real.Mode(), TMediaMode::Playing);
        QVERIFY(!Player.PlayingSong().HasTag);
        QCOMPARE(View.PlayerCaption, QStringLiteral("tagged.mp3"));
        QVERIFY(Real.Position() >= Device.Seeks.first());

        Player.StopBtnClick();
        QCOMPARE(Store.ReadSongInfo(Path).Status, quint8(ssNoTag));
        // The written title is on disk under the blanked marker.
        QCOMPARE(TestUtil::ReadAll(Path).right(125).left(9), QByteArray("New title"));
    }

    void playsToTheEndAndGoesOnWithTheNextEntry() {
        QTemporaryDir Dir;
        const QString First = TestUtil::CopyFixture(Dir, "notag.mp3", "1 first.mp3");
        const QString Second = TestUtil::CopyFixture(Dir, "tagged.mp3", "2 second.mp3");
        TMpgSdlDevice Device;
        TFakePlayerView View;
        TFakePlayList List;
        List.Add(First);
        List.Add(Second);
        TAppSettings Settings;
        Settings.AutoNextFile = true;
        TGenreTable Genres;
        TPlayer Player(Device, View, List, Settings, Genres);
        View.Player = &Player;

        List.Selected = 0;
        Player.PlayBtnClick();
        QCOMPARE(View.PlayerCaption, QStringLiteral("1 first.mp3"));
        QCOMPARE(View.AllTime, QStringLiteral("00:01"));
        // Timer ticks, faster than the window's 1000 ms to keep the test short.
        bool SawProgress = false;
        const bool Advanced = WaitFor(
            [&] {
                Player.Timer1Timer();
                SawProgress = SawProgress || (View.Slider > 0 && View.Slider < 100);
                return Player.PlayerFileName() == Second;
            },
            10000);
        QVERIFY(Advanced);
        QVERIFY(SawProgress);
        QCOMPARE(View.PlayerCaption, QStringLiteral("Песня"));
        QCOMPARE(View.Down, TPlayerButton::Play);
        QCOMPARE(Device.Mode(), TMediaMode::Playing);
        QVERIFY(Device.Position() < 1000);
        QCOMPARE(List.Selected, 0);

        // The second is the last entry: its end stops the player.
        QVERIFY(WaitFor(
            [&] {
                Player.Timer1Timer();
                return View.Down == TPlayerButton::Stop;
            },
            10000));
        QCOMPARE(Device.Mode(), TMediaMode::NotOpen);
        QCOMPARE(View.PlayerCaption, QStringLiteral("Проигрыватель"));
    }
};

QTEST_GUILESS_MAIN(TestMpgSdlDevice)
#include "tst_mpgsdldevice.moc"
