// The program's speed figures, each beside its floor measured in the same run
// on a corpus generated in a temporary folder:
//   - the start: from the application object to the main window with its list
//     filled from a remembered folder of 10,000 files (aim < 0.5 s);
//   - reading the tags of 10,000 files (what selecting all of them costs)
//     against open / read 128 bytes / close;
//   - the batch fill, trim and rename of 10,000 files against the same minimal
//     system calls (fill and trim: open, read 128, close, open, write 128,
//     close; rename: open, read 128, close, rename);
//   - the window's list fill of 100,000 files in 10,000 folders against a
//     plain readdir walk, and the resident memory with them listed (aim
//     < 100 MB).
// Every ratio aims at 1.5 or less. Timed loops run three times, interleaved
// with their floors, and the best of each counts (a warm cache for both).
//
//   bench_ui_speed [files [folders]]   (defaults: 10000 10000: 10 files in each folder)
#include "appsettings.h"
#include "batch/batchfill.h"
#include "batch/batchrename.h"
#include "batch/batchtrim.h"
#include "benchutil.h"
#include "browser/filebrowser.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "window/mainform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace Bench;

namespace {

constexpr int kRuns = 3;

struct TFigure {
    const char* Name;
    double Ours;
    double Floor;  // 0: no floor
    const char* Unit;
    double Aim;  // a ratio when there is a floor, the figure itself otherwise
};

// Best of kRuns of Ours and Floor, run alternately.
std::pair<double, double> BestOf(const std::function<void()>& Ours,
                                 const std::function<void()>& Floor) {
    double A = 1e300, B = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer T;
        T.start();
        Ours();
        A = std::min(A, Ms(T));
        T.start();
        Floor();
        B = std::min(B, Ms(T));
    }
    return {A, B};
}

// Runs the event loop until Done() holds or Limit ms have passed; false on timeout.
// The offscreen platform's complaint about window opacity (the fade-in) on
// every step would bury the table; other messages pass.
void QuietHandler(QtMsgType Type, const QMessageLogContext&, const QString& Text) {
    if (!Text.contains(QLatin1String("window opacity"))) {
        std::fprintf(stderr, "%s\n", qPrintable(Text));
    }
    (void)Type;
}

// The loop sleeps between events, as the window's does (a spinning loop would
// take a core from the walk's thread); a heartbeat wakes it to look at the time.
bool WaitUntil(const std::function<bool()>& Done, int Limit = 60000) {
    QElapsedTimer T;
    T.start();
    QTimer Heartbeat;
    Heartbeat.start(20);
    while (!Done()) {
        if (T.elapsed() > Limit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
    const int Files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    // The listed tree: folders of 10 files each, 100 of them in each top folder.
    const int ListFolders = argc > 2 ? std::max(100, std::atoi(argv[2])) : 10000;
    const int TopFolders = ListFolders / 100;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler(QuietHandler);

    // ---- the corpus, before anything of the program runs
    QTemporaryDir Temp;
    const QString Music = Temp.filePath(QStringLiteral("music"));
    const QString Tree = Temp.filePath(QStringLiteral("tree"));
    const QString ConfigDir = Temp.filePath(QStringLiteral("config"));
    QDir().mkpath(Music);
    QDir().mkpath(Tree);
    TBatchSelection Selection;
    {
        TGenreTable Genres;
        TPlayerRelay Nobody;
        const TTagStore Tags(Genres, Nobody);
        Selection = MakeTaggedCorpus(Music, Files, Tags);
    }
    if (Selection.IsEmpty()) {
        return 1;
    }
    const QList<QByteArray> Native = NativePaths(Selection);
    const std::string RawTree = QFile::encodeName(Tree).toStdString();
    BuildTree(RawTree, TopFolders, 100, 10);
    {
        // A previous run left the music folder as the remembered folder.
        TSettingsStore Seed(ConfigDir, Temp.path());
        TAppSettings S;
        QStringList From, To;
        Seed.LoadSettings(S, From, To);
        S.DefaultDir = Music;
        TWindowState W;
        W.Folder = Music;
        if (!Seed.SaveSettings(S, From, To, W).Ok()) {
            std::fprintf(stderr, "cannot write the settings\n");
            return 1;
        }
    }
    std::printf("corpus: %d tagged files of %d bytes; %d empty files in %d folders\n", Files,
                kAudioBytes + 128, TopFolders * 1000, TopFolders * 101);

    // ---- the start: application, context, window, its first activation and fill
    QElapsedTimer Start;
    Start.start();
    TMelvarinApplication App(argc, argv);
    TAutoPrompts Prompts;
    App.SetPrompts(&Prompts);
    TSettingsStore Store(ConfigDir, Temp.path());
    TAppContext Ctx(Store, Prompts);
    Ctx.GenreDir = QStringLiteral(MELVARIN_TEST_DATA "/../../data");
    auto Form = std::make_unique<TMainForm>(Ctx);
    Ctx.MainForm = Form.get();
    const double Created = Ms(Start);
    Form->show();
    const bool Filled =
        WaitUntil([&] { return Form->Activated() && !Form->Browser->IsFilling(); }, 30000);
    QCoreApplication::processEvents();  // the tag panel's refresh after the fill
    const double StartMs = Ms(Start);
    std::printf("start: window made in %.1f ms, list filled (%d items) at %.1f ms%s\n", Created,
                Form->Browser->Count(), StartMs, Filled ? "" : " (timed out)");

    // ---- reading the tags (selecting all of them)
    const TBatchEnv Env{Ctx.Settings, Ctx.ReplFrom, Ctx.ReplTo, Prompts, Ctx.Tags, {}};
    TSongInfo Song;
    int Read = 0;
    const auto [ReadMs, ReadFloor] = BestOf(
        [&] {
            for (const TFileItem& Item : Selection.Items) {
                Ctx.Tags.ReadSongInfo(Item.Path, Song);
                Read += Song.Status == ssTagRead;
            }
        },
        [&] {
            for (const QByteArray& P : Native) {
                TouchTag(P, false);
            }
        });

    // ---- the batch commands
    Ctx.Settings.IsNeedConfirmRename = false;
    Ctx.Settings.IsCanEditName = false;
    Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
    TOkFillForm FillDialog(Ctx);
    const auto [FillMs, FillFloor] =
        BestOf([&] { TBatchFill(Env, FillDialog).Run(Selection, TSongInfo()); },
               [&] {
                   for (const QByteArray& P : Native) {
                       TouchTag(P, true);
                   }
               });
    const auto [TrimMs, TrimFloor] = BestOf([&] { TBatchTrim(Env).Run(Selection); },
                                            [&] {
                                                for (const QByteArray& P : Native) {
                                                    TouchTag(P, true);
                                                }
                                            });
    // The rename names each file after its title; the floor renames them back.
    const auto [RenameMs, RenameFloor] =
        BestOf([&] { TBatchRename(Env).Run(Selection); },
               [&] {
                   const QStringList Renamed = QDir(Music).entryList(QDir::Files, QDir::Name);
                   const QByteArray Folder = QFile::encodeName(Music) + '/';
                   for (int i = 0; i < Renamed.size() && i < Native.size(); ++i) {
                       const QByteArray From = Folder + QFile::encodeName(Renamed[i]);
                       TouchTag(From, false);
                       ::rename(From.constData(), Native[i].constData());
                   }
               });
    const int Questions = Prompts.Questions;

    // ---- 100,000 files in the window's list
    Ctx.Settings.RecurseFolders = true;
    std::vector<std::string> Plain;
    PlainWalk(RawTree, Plain);  // warms the cache for both
    const double RssBefore = StatusMB("VmRSS");
    double ListMs = 1e300, WalkMs = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer T;
        T.start();
        // As in the window: the walk on its thread, the list taking what it
        // found from the event loop (which sleeps between its events), until
        // the fill reports its end.
        QEventLoop Loop;
        QObject::connect(Form->Browser, &TFileBrowser::FillFinished, &Loop, &QEventLoop::quit);
        Form->Browser->FillFileList(Tree, QString());
        if (Form->Browser->IsFilling()) {
            Loop.exec();
        }
        ListMs = std::min(ListMs, Ms(T));
        T.start();
        Plain.clear();
        PlainWalk(RawTree, Plain);
        WalkMs = std::min(WalkMs, Ms(T));
    }
    QCoreApplication::processEvents();
    const int Listed = Form->Browser->Count();
    const double Rss = StatusMB("VmRSS");
    const double Peak = StatusMB("VmHWM");

    // ---- the table
    const TFigure Figures[] = {
        {"start to filled window (10,000 files)", StartMs, 0, "ms", 500},
        {"read tags of 10,000 files", ReadMs, ReadFloor, "ms", 1.5},
        {"fill 10,000 files (artist)", FillMs, FillFloor, "ms", 1.5},
        {"trim 10,000 files", TrimMs, TrimFloor, "ms", 1.5},
        {"rename 10,000 files", RenameMs, RenameFloor, "ms", 1.5},
        {"list fill, 100,000 files / 10,100 folders", ListMs, WalkMs, "ms", 1.5},
        {"resident memory, 100,000 files listed", Rss, 0, "MB", 100},
    };
    std::printf("\n%-44s %12s %12s %7s %9s  %s\n", "figure", "ours", "floor", "ratio", "aim", "");
    bool AllMet = true;
    for (const TFigure& F : Figures) {
        const bool Ratio = F.Floor > 0;
        const double Value = Ratio ? F.Ours / F.Floor : F.Ours;
        const bool Met = Ratio ? Value <= F.Aim : Value < F.Aim;
        AllMet = AllMet && Met;
        char Floor[32] = "-", RatioText[16] = "-", Aim[24];
        if (Ratio) {
            std::snprintf(Floor, sizeof Floor, "%.1f %s", F.Floor, F.Unit);
            std::snprintf(RatioText, sizeof RatioText, "%.2f", Value);
            std::snprintf(Aim, sizeof Aim, "<= %.1f", F.Aim);
        } else {
            std::snprintf(Aim, sizeof Aim, "< %.0f %s", F.Aim, F.Unit);
        }
        std::printf("%-44s %9.1f %-2s %12s %7s %9s  %s\n", F.Name, F.Ours, F.Unit, Floor, RatioText,
                    Aim, Met ? "ok" : "MISSED");
    }
    std::printf(
        "\nfloors: read = open, pread 128, close; fill/trim = that, then open, pwrite "
        "128, close;\n        rename = open, pread 128, close, rename; list fill = "
        "readdir walk on d_type\n");
    std::printf(
        "checks: %d of %d tags read per run, %d questions asked (expected 0), %d "
        "items listed (%zu found by the walk)\n",
        Read / kRuns, Files, Questions, Listed, Plain.size());
    std::printf(
        "memory: %.1f MB resident before the 100,000-file fill, %.1f MB after, peak "
        "%.1f MB\n",
        RssBefore, Rss, Peak);
    Form.reset();
    return AllMet ? 0 : 2;
}
