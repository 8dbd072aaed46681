// A file of a batch (fill, trim, rename, the two ID3v2 commands) that does
// not answer, its drive hanging in the read: the window names it in a note
// while the event loop keeps running; Esc skips it (it is told in the command's message for a file
// it cannot open and left untouched, the rest is written); a file that
// answers late, before any Esc, is written like the rest. The drive is the
// file-system layer's open, held at a gate.
#include "batch/batchfill.h"
#include "batch/batchid3v2.h"
#include "batch/batchrename.h"
#include "batch/batchtrim.h"
#include "batch/stucknote.h"
#include "batchfillform.h"
#include "batchtest.h"
#include "id3v2util.h"
#include "stuckdrive.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>

using namespace BatchTest;
using B = IPrompts;

namespace {

// Opens of a file named "stuck.mp3" hang until the drive is released; once
// released with Fail, they fail as a drive gone away would.
struct THangingOpen {
    static inline TestUtil::TStuckDrive* Drive = nullptr;
    static inline std::atomic<bool> Fail{false};
    static inline std::atomic<int> Passed{0};
    static int OpenAt(int Dir, const char* Name, int Flags, mode_t Mode) {
        const char* Base = std::strrchr(Name, '/');
        if (std::strcmp(Base ? Base + 1 : Name, "stuck.mp3") == 0) {
            Drive->Gate()();
            ++Passed;
            if (Fail) {
                errno = EIO;
                return -1;
            }
        }
        return ::openat(Dir, Name, Flags, Mode);
    }
};

class THangingSeam {
  public:
    explicit THangingSeam(TestUtil::TStuckDrive& Drive) {
        THangingOpen::Drive = &Drive;
        THangingOpen::Fail = false;
        THangingOpen::Passed = 0;
        Calls.OpenAt = &THangingOpen::OpenAt;
        Fs::Testing::SetSysCalls(&Calls);
    }
    ~THangingSeam() { Fs::Testing::SetSysCalls(nullptr); }

  private:
    Fs::Testing::TSysCalls Calls;
};

// Runs a command with the opens of "stuck.mp3" hanging at Drive's gate, then
// lets the one still hanging (a skipped file's) end, failing, and waits until
// it has left the gate, so that no thread of the command is left in the seam.
void RunOnHangingDrive(TestUtil::TStuckDrive& Drive, const std::function<void()>& Command) {
    THangingSeam Seam(Drive);
    Command();
    THangingOpen::Fail = true;
    Drive.Release();
    QTRY_VERIFY_WITH_TIMEOUT(THangingOpen::Passed.load() >= 1, 10000);
}

}  // namespace

class TStuckFileTest : public QObject {
    Q_OBJECT
  private slots:
    void stuckFileIsNamedAndSkippedOrWaitedFor_data();
    void stuckFileIsNamedAndSkippedOrWaitedFor();
    void progressBoxTellsItAndItsStopSkips();
    void longPathIsShortenedToTheList_data();
    void longPathIsShortenedToTheList();
};

void TStuckFileTest::stuckFileIsNamedAndSkippedOrWaitedFor_data() {
    QTest::addColumn<QString>("Command");
    QTest::addColumn<bool>("Esc");
    QTest::addColumn<int>("Threads");
    QTest::newRow("fill, Esc") << "fill" << true << 4;
    QTest::newRow("fill, answers late") << "fill" << false << 4;
    QTest::newRow("trim, Esc, one thread") << "trim" << true << 1;
    QTest::newRow("trim, answers late") << "trim" << false << 4;
    QTest::newRow("rename, Esc") << "rename" << true << 4;
    QTest::newRow("rename, answers late") << "rename" << false << 1;
    QTest::newRow("write ID3v2, Esc") << "v2" << true << 4;
    QTest::newRow("write ID3v2, answers late") << "v2" << false << 1;
    QTest::newRow("fill ID3v1, Esc, one thread") << "v1" << true << 1;
    QTest::newRow("fill ID3v1, answers late") << "v1" << false << 4;
}

void TStuckFileTest::stuckFileIsNamedAndSkippedOrWaitedFor() {
    QFETCH(QString, Command);
    QFETCH(bool, Esc);
    QFETCH(int, Threads);
    TFixture F;
    F.Ctx.Settings.IoThreads = Threads;
    F.Ctx.Settings.IsNeedConfirmRename = false;
    F.Ctx.Settings.IsCanEditName = false;
    const QStringList Titles = {"alpha", "beta", "gamma", "delta"};
    const bool V2 = Command == QLatin1String("v2");
    const bool V1 = Command == QLatin1String("v1");
    QStringList Paths;
    for (const char* Name : {"a.mp3", "stuck.mp3", "c.mp3", "d.mp3"}) {
        const QString& Title = Titles[Paths.size()];
        Paths << F.MakeFile(Name, Song(V1 ? QStringLiteral("old") : "  " + Title + "  ", " a ", 9));
        if (V1) {  // the ID3v2 tag the ID3v1 tag is filled from
            using namespace Id3v2Util;
            QVERIFY(TestUtil::WriteAll(Paths.last(), RawTag(3, {{"TIT2", Utf16Text(Title)}}, 64) +
                                                         TestUtil::ReadAll(Paths.last())));
        }
    }
    const QString Stuck = Paths[1];
    const QByteArray StuckBytes = TestUtil::Checksum(Stuck);
    if (V1 || V2) {
        F.Fake().Answer(B::Ok);  // the command's own question first
    }
    F.Fake().Answer(B::Ignore);

    QWidget Viewport;
    Viewport.resize(2000, 400);  // room for the whole path
    TStuckFileNote Note(&Viewport);
    TBatchEnv Env = F.Env();
    Note.Connect(Env.Callbacks);
    QString NoteText;
    bool TickedWhileStuck = false;  // the event loop ran while the file hung

    TestUtil::TStuckDrive Drive;
    std::optional<TestUtil::TEscWhenWaiting> Escape;
    QTimer Watch;  // the note: its text; without Esc, the drive answers once it shows
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        auto* Label = Viewport.findChild<QLabel*>(QStringLiteral("StuckFileLabel"));
        if (Drive.Waiting() > 0) {
            TickedWhileStuck = true;
        }
        if (Label && !Label->isHidden() && NoteText.isEmpty()) {
            NoteText = Label->text();
            if (!Esc) {
                Drive.Release();
            }
        }
    });
    Watch.start(5);
    if (Esc) {
        Escape.emplace(&Viewport, &Viewport, QStringLiteral("StuckFileLabel"));
    }
    TScriptedFillForm Form(F.Ctx);
    Form.Script = [](TFillForm& D) {
        D.SetAllFlags(false);
        D.TrackNumCheck->click();
        D.TrackNumEdit->setText(QStringLiteral("5"));
        D.ANum->setChecked(false);
        return int(TFillForm::kOk);
    };
    RunOnHangingDrive(Drive, [&] {
        if (Command == QLatin1String("fill")) {
            TBatchFill(Env, Form).Run(TFixture::Select(Paths), TSongInfo());
        } else if (V2) {
            TBatchId3v2(Env, nullptr).WriteId3v2(TFixture::Select(Paths));
        } else if (V1) {
            TBatchId3v2(Env, nullptr).FillId3v1(TFixture::Select(Paths));
        } else if (Command == QLatin1String("rename")) {
            TBatchRename(Env).Run(TFixture::Select(Paths));
        } else {
            TSongInfo Work;
            TBatchTrim(Env).Run(TFixture::Select(Paths), Work);
        }
    });
    Watch.stop();
    if (QTest::currentTestFailed()) {
        return;
    }

    QCOMPARE(NoteText, TStuckFileNote::Text(Stuck));
    QVERIFY(TickedWhileStuck);
    QVERIFY(Viewport.findChild<QLabel*>(QStringLiteral("StuckFileLabel"))->isHidden());
    const bool Fill = Command == QLatin1String("fill");
    const bool Rename = Command == QLatin1String("rename");
    const QString Told =
        Fill ? QStringLiteral("Файл ") + Stuck +
                   QStringLiteral(" недоступен\rПричина: Диск не отвечает")
        : Rename   ? QStringLiteral("Файл stuck.mp3\rне открывается\rПричина: Диск не отвечает")
        : V1 || V2 ? QStringLiteral("Файл ") + Stuck +
                         QStringLiteral(
                             " не удалось записать.\rПричина: Диск не отвечает\r"
                             "Отменить (Abort), Продолжить (Ignore)?")
                   : QStringLiteral("Файл ") + Stuck +
                         QStringLiteral(
                             " недоступен.\rПричина: Диск не отвечает\r"
                             "Отменить (Abort), Продолжить (Ignore)?");
    QCOMPARE(F.Log.contains(QStringLiteral("prompt:") + Told), Esc);
    if (Esc) {
        QCOMPARE(TestUtil::Checksum(Stuck), StuckBytes);
        if (!Rename) {
            QCOMPARE(F.Fake().Asked[V1 || V2 ? 1 : 0].Buttons, B::Abort | B::Ignore);
        }
    }
    for (int i = 0; i < Paths.size(); ++i) {
        if (Esc && Paths[i] == Stuck) {
            continue;
        }
        if (Rename) {
            QVERIFY(!QFile::exists(Paths[i]));
            QVERIFY(QFile::exists(F.Path(Titles[i].left(1).toUpper() + Titles[i].mid(1) + ".mp3")));
            continue;
        }
        const TSongInfo S = F.Read(Paths[i]);
        if (V2) {
            TSongInfo Slot;
            TId3v2Info Info;
            F.Ctx.Tags.ReadSongInfo(Paths[i], Slot, Info);
            QCOMPARE(Info.Title.trimmed(), Titles[i]);
        } else if (V1) {
            QCOMPARE(Text(S.Title.text()), Titles[i]);
        } else if (Fill) {
            QCOMPARE(int(S.Track), 5);
        } else {
            QCOMPARE(Text(S.Title.text()), Titles[i]);
            QCOMPARE(Text(S.Artist.text()), QStringLiteral("a"));
        }
    }
    if (!Rename) {
        QCOMPARE(F.Callbacks(), QStringList({"show"}));
    }
    if (V1 || V2) {
        QCOMPARE(F.Fake().LastText(), QStringLiteral("Выполнено"));
    }
}

// A command whose progress box shows (the two ID3v2 commands, after half a
// second): the box tells which file does not answer, where the user looks,
// and its stop button still answers while the rest of the window's input is
// held back: it skips the file as Esc does. Afterwards the box has its own
// text back.
void TStuckFileTest::progressBoxTellsItAndItsStopSkips() {
    TFixture F;
    F.Ctx.Settings.IoThreads = 4;
    QStringList Paths;
    for (const char* Name : {"a.mp3", "stuck.mp3", "c.mp3"}) {
        Paths << F.MakeFile(Name, Song(QStringLiteral("  title  "), " a ", 9));
    }
    const QString Stuck = Paths[1];
    const QByteArray StuckBytes = TestUtil::Checksum(Stuck);
    F.Fake().Answer(B::Ignore);

    QWidget Window;
    Window.resize(400, 300);
    Window.show();
    QProgressDialog Box(QStringLiteral("Обработка"), QStringLiteral("Остановить"), 0, 3, &Window);
    Box.setWindowModality(Qt::ApplicationModal);
    Box.show();
    QTRY_VERIFY(QApplication::activeModalWidget() == &Box);
    auto* Stop = Box.findChild<QPushButton*>();
    QVERIFY(Stop);

    TStuckFileNote Note(&Window);
    TBatchEnv Env = F.Env();
    Note.Connect(Env.Callbacks);
    TestUtil::TStuckDrive Drive;
    QString BoxText;
    QElapsedTimer Clicked;
    QTimer Watch;  // once the file hangs in the note, the box's stop button is pressed
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        auto* Label = Window.findChild<QLabel*>(QStringLiteral("StuckFileLabel"));
        if (Label && !Label->isHidden() && BoxText.isEmpty()) {
            BoxText = Box.labelText();
            QTest::mouseClick(Stop, Qt::LeftButton);
            Clicked.start();
        } else if (Clicked.isValid() && Clicked.elapsed() > 5000) {
            Drive.Release();  // the click was not taken: the test fails, it does not hang
        }
    });
    Watch.start(5);
    RunOnHangingDrive(Drive, [&] {
        TSongInfo Work;
        TBatchTrim(Env).Run(TFixture::Select(Paths), Work);
    });
    Watch.stop();
    if (QTest::currentTestFailed()) {
        return;
    }

    QCOMPARE(BoxText, TStuckFileNote::Text(Stuck));
    QVERIFY(Box.wasCanceled());
    QCOMPARE(Box.labelText(), QStringLiteral("Обработка"));
    QVERIFY(F.Log.contains(QStringLiteral("prompt:Файл ") + Stuck +
                           QStringLiteral(" недоступен.\rПричина: Диск не отвечает\r"
                                          "Отменить (Abort), Продолжить (Ignore)?")));
    QCOMPARE(TestUtil::Checksum(Stuck), StuckBytes);
    for (const QString& Path : {Paths[0], Paths[2]}) {
        QCOMPARE(Text(F.Read(Path).Title.text()), QStringLiteral("title"));
    }
}

void TStuckFileTest::longPathIsShortenedToTheList_data() {
    QTest::addColumn<int>("Width");
    QTest::addColumn<QString>("Start");
    QTest::newRow("the window's list at its first size") << 345 << QStringLiteral("…");
    QTest::newRow("a wider list") << 640 << QStringLiteral("/media/nas/");
}

// A path too long for the list is shortened: the note fits the list and
// keeps the file's name and "Esc", and where there is room the start of the
// path (its drive), the folder shortened in its middle. Made wide enough
// again, the list shows the whole path.
void TStuckFileTest::longPathIsShortenedToTheList() {
    QFETCH(int, Width);
    QFETCH(QString, Start);
    const QString Path = QStringLiteral("/media/nas/") + QString(30, QLatin1Char('x')) +
                         QStringLiteral("/Архив/") + QString(40, QLatin1Char('y')) +
                         QStringLiteral("/stuck.mp3");
    QWidget Viewport;
    Viewport.resize(Width, 300);
    TStuckFileNote Note(&Viewport);
    QVERIFY(!Note.Waiting(Path));
    auto* Label = Viewport.findChild<QLabel*>(QStringLiteral("StuckFileLabel"));
    QVERIFY(Label && !Label->isHidden());
    const QString Shown = Label->text();
    QVERIFY2(Shown.startsWith(QStringLiteral("Файл не отвечает: ") + Start), qPrintable(Shown));
    QVERIFY2(Shown.endsWith(QStringLiteral("/stuck.mp3. Esc — пропустить")), qPrintable(Shown));
    QVERIFY2(Shown.contains(QChar(0x2026)), qPrintable(Shown));
    QVERIFY2(Label->geometry().right() < Viewport.width(),
             qPrintable(QStringLiteral("note %1 wide").arg(Label->width())));

    Viewport.resize(2000, 300);
    QVERIFY(!Note.Waiting(Path));
    QCOMPARE(Label->text(), TStuckFileNote::Text(Path));
    Note.Over();
    QVERIFY(Label->isHidden());
}

QTEST_MAIN(TStuckFileTest)
#include "tst_stuckfile.moc"
