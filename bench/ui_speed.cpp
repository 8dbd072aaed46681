// The program's speed and memory figures, each beside its floor, from one run
// on corpora the benchmark generates in temporary folders:
//
//   start       a new process of the program, from its spawn to the main window
//               with its list filled from a remembered folder of 10,000 files;
//   read        the tags of 10,000 files (what selecting all of them costs);
//   fill, trim  the batch commands over the 10,000 files;
//   rename      the batch rename of the 10,000 files after their titles;
//   list fill   100,000 files in 10,100 folders into the window's list, and
//               the resident memory with them listed;
//   cli         melvarin-cli show --json, set and rename over the 10,000 files,
//               whole processes with the files on the command line;
//   a million   1,000,000 empty MP3 files in 100,100 folders: the window's fill
//               (its longest event-loop stall, its time against a plain walk,
//               the resident memory after it) and melvarin-cli show --json over
//               all of them (its cost per file against a run over 10,000 of
//               them, its peak memory). Run as root, the tree lies in a tmpfs
//               mounted in the benchmark's own mount namespace, which vanishes
//               with the process; otherwise on disk, removed at the end.
//
// Floors, timed in the same rounds (beside them the rules' floors of
// benchutil.h: the same work through the system calls the rules ask for,
// the look at the path under the lock among them):
//   read    open, read the last 128 bytes, close;
//   write   (fill, trim, set) one open for reading and writing, read the last
//           128 bytes, write 128 bytes, close;
//   rename  the read, then renameat2 without replacing;
//   walk    (list fill) a readdir recursion on d_type collecting ".mp3" paths;
//   cli     the same floor plus an empty run of the tool (melvarin-cli
//           --version), a process start of the same kind.
// Each read and write figure also stands beside its threaded floor, the
// floor's calls on the pool's thread count; the batches' read and show beside
// the threaded rules' floor too, the rules' calls on as many threads.
//
// Every figure is the median of five rounds with their spread (see
// benchrounds.h). The reads and writes are held against the plain floor
// (their aims are those of work side by side), the renames against the
// rules' floor. The exit status is 2 when a median misses its aim, 1 when
// the benchmark could not run.
//
//   bench_ui_speed [--files N] [--only start,tags,cli,list,million]
#include "appsettings.h"
#include "batch/batchfill.h"
#include "batch/batchrename.h"
#include "batch/batchtrim.h"
#include "benchrounds.h"
#include "benchspawn.h"
#include "benchutil.h"
#include "browser/filebrowser.h"
#include "iopool.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "program.h"
#include "window/mainform.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstring>
#include <memory>
#include <thread>

using namespace Bench;

namespace {

constexpr int kMillionTop = 100;  // 100 folders of 1,000 folders of 10 files
constexpr int kMillionSub = 1000;
constexpr int kMillionFiles = 10;
constexpr int kMillionCount = kMillionTop * kMillionSub * kMillionFiles;
constexpr int kSampleCount = 10000;  // the run the million is compared with
// The renames go one file after another (a rename may decide what a later
// one meets): their aim stands against the rules' floor, the journal
// included, not against the plain floor.
constexpr double kRenameRulesAim = 1.35;

// The offscreen platform's complaint about window opacity (the fade-in) on
// every step would bury the table; other messages pass.
void QuietHandler(QtMsgType, const QMessageLogContext&, const QString& Text) {
    if (!Text.contains(QLatin1String("window opacity"))) {
        std::fprintf(stderr, "%s\n", qPrintable(Text));
    }
}

// Runs the event loop until Done() holds or Limit ms have passed; false on
// timeout. The loop sleeps between events, as the window's does (a spinning
// loop would take a core from the walk's thread); a heartbeat wakes it to
// look at the time.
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

// 10000 as "10,000".
std::string Thousands(int Value) {
    const std::string Digits = std::to_string(Value);
    std::string Text;
    for (size_t i = 0; i < Digits.size(); ++i) {
        if (i > 0 && (Digits.size() - i) % 3 == 0) {
            Text += ',';
        }
        Text += Digits[i];
    }
    return Text;
}

std::string OwnFolder() {
    char Buf[4096];
    const ssize_t N = ::readlink("/proc/self/exe", Buf, sizeof Buf - 1);
    std::string Exe(Buf, N > 0 ? size_t(N) : 0);
    return Exe.substr(0, Exe.rfind('/'));
}

// ---------------------------------------------------------------- the start

// One start of the program, in a process of its own: what the program's main
// does (the windows in their order, the font, the icon), with the settings of
// XDG_CONFIG_HOME; prints the monotonic time at which the main window's list
// is filled, and the number of items.
int StartChild(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    qInstallMessageHandler(QuietHandler);
    TAutoPrompts Prompts;
    TSettingsStore Store;
    TProgram Program(App, Prompts, Store, {});
    TMainForm& MainForm = Program.MainForm();
    Program.Show();
    const bool Filled =
        WaitUntil([&] { return MainForm.Activated() && !MainForm.Browser->IsFilling(); }, 30000);
    QCoreApplication::processEvents();  // the tag panel's refresh after the fill
    std::printf("%lld %d\n", Filled ? MonotonicNs() : 0LL, MainForm.Browser->Count());
    std::fflush(stdout);
    std::_Exit(0);  // the figure is taken; closing would only save the settings
}

// ---------------------------------------------------------------- the window's fills

struct TFill {
    double Ms = 0;
    double LongestStallMs = 0;  // with Probe only
    int Items = 0;
};

// Fills the window's list from Folder as the window does (the walk on its
// thread, the list taking what it found from an event loop that sleeps
// between events) until the fill reports its end. With Probe a 1 ms timer
// measures the longest time the event loop did not answer.
TFill FillWindow(TFileBrowser& Browser, const QString& Folder, bool Probe) {
    QElapsedTimer Clock;
    qint64 Last = 0, Longest = 0;
    QTimer ProbeTimer;
    ProbeTimer.setTimerType(Qt::PreciseTimer);
    ProbeTimer.setInterval(1);
    QObject::connect(&ProbeTimer, &QTimer::timeout, [&] {
        const qint64 Now = Clock.nsecsElapsed();
        Longest = std::max(Longest, Now - Last);
        Last = Now;
    });
    QEventLoop Loop;
    QObject::connect(&Browser, &TFileBrowser::FillFinished, &Loop, &QEventLoop::quit);
    Clock.start();
    if (Probe) {
        ProbeTimer.start();
    }
    Browser.FillFileList(Folder, QString());  // its own time counts
    if (Browser.IsFilling()) {
        Loop.exec();
    }
    TFill F;
    F.Ms = double(Clock.nsecsElapsed()) / 1e6;
    F.LongestStallMs = double(std::max(Longest, Clock.nsecsElapsed() - Last)) / 1e6;
    QCoreApplication::processEvents();
    F.Items = Browser.Count();
    return F;
}

// The floor of a fill: the plain walk, timed; its paths are counted and given
// back to the system at once, so that they never count in the resident
// memory measured after the window's fill.
double WalkMs(const std::string& Root, size_t& Found) {
    std::vector<std::string> Plain;
    const double Ms = TimedMs([&] { PlainWalk(Root, Plain); });
    Found = Plain.size();
    std::vector<std::string>().swap(Plain);
    ::malloc_trim(0);
    return Ms;
}

// ---------------------------------------------------------------- the million's folder

// As root: a private mount namespace (so nothing is seen outside this process
// and its children, and the tmpfs goes with them) and a tmpfs on Folder. Must
// run before any thread starts. False when not root or when it fails.
bool MountScratch(const std::string& Folder) {
    if (::geteuid() != 0) {
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        std::perror("private mount namespace");
        return false;
    }
    if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=256m,nr_inodes=1300000,mode=0700")) {
        std::perror("tmpfs");
        return false;
    }
    return true;
}

// Room for the tree on a disk: the inodes and a little space.
bool RoomForMillion(const std::string& Folder) {
    struct statvfs S {};
    if (::statvfs(Folder.c_str(), &S) != 0) {
        return false;
    }
    const double FreeMB = double(S.f_bavail) * double(S.f_frsize) / 1048576.0;
    return S.f_favail >= 1300000 && FreeMB > 2048;
}

struct TRun {
    TFigureTable Table;
    QTemporaryDir Temp;
    QString Music, Tree, XdgHome, ConfigDir;
    std::string Cli, Self;
    TBatchSelection Selection;
    QList<QByteArray> Native;
    std::vector<std::string> Args;  // the paths of the tagged files as arguments
    std::string N;                  // their number, written for the table ("10,000")
    bool Broken = false;            // a check failed: the figures are not to be trusted

    void Check(bool Ok, const char* What) {
        if (!Ok) {
            std::printf("check failed: %s\n", What);
            Broken = true;
        }
    }
    double EmptyCliRun() {
        const TProcessRun R = RunProcess({Cli, "--version"});
        Check(R.Status == 0, "melvarin-cli --version");
        return R.Ms;
    }
    double CliRun(std::vector<std::string> Argv, const char* What) {
        Argv.insert(Argv.begin(), Cli);
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const TProcessRun R = RunProcess(Argv);
        Check(R.Status == 0, What);
        return R.Ms;
    }
};

// The rules' floor of the renames, timed with the files under their original
// names: each renamed after its title by the rules' floor and back by it, the
// figure half of the whole (both ways cost the same).
std::function<double()> RulesRenameThereAndBack(TRun& R) {
    return [&R] {
        const QByteArray Folder = QFile::encodeName(R.Music) + '/';
        int Done = 0;
        const double Ms = TimedMs([&] {
            for (int i = 0; i < R.Native.size(); ++i) {
                const QByteArray To = Folder + "Title " + QByteArray::number(i) + ".mp3";
                Done += RulesRenameFloor(R.Native[i].constData(), To.constData()) &&
                        RulesRenameFloor(To.constData(), R.Native[i].constData());
            }
        });
        R.Check(Done == R.Native.size(), "every file renamed by the rules' floor and back");
        return Ms / 2;
    };
}

void StartFigure(TRun& R, int Files) {
    const std::vector<std::string> Argv = {R.Self, "--start-child"};
    std::vector<double> Starts;
    for (int i = 0; i <= kRounds; ++i) {
        const TProcessRun P = RunProcess(Argv, {}, true);
        long long FilledNs = 0;
        int Items = 0;
        std::sscanf(P.Output.c_str(), "%lld %d", &FilledNs, &Items);
        R.Check(P.Status == 0 && FilledNs > 0 && Items == Files, "a start fills the list");
        if (i > 0) {  // the first start only brings the program into the cache
            Starts.push_back(double(FilledNs - P.SpawnNs) / 1e6);
        }
    }
    R.Table.AddValue("start to the filled window (" + R.N + " files)", "ms", Starts, 150);
}

void TagFigures(TRun& R, TAppContext& Ctx, TAutoPrompts& Prompts) {
    const TBatchEnv Env{Ctx.Settings, Ctx.ReplFrom, Ctx.ReplTo, Prompts, Ctx.Tags, {}};
    const auto EachNative = [&R](bool (*Floor)(const char*)) {
        return [&R, Floor] {
            return TimedMs([&] {
                for (const QByteArray& P : R.Native) {
                    Floor(P.constData());
                }
            });
        };
    };
    // The aims of reads and writes side by side: with 8 cores or more, and
    // with fewer.
    const bool ManyCores = IoPool::ThreadsFor(IoPool::TDriveKind::Local) >= 8;  // cores we may use
    const int Threads = IoThreadsFor(Ctx.Settings, R.Selection.Items);
    const auto Threaded = [&R, Threads](bool (*Floor)(const char*)) {
        return [&R, Floor, Threads] {
            return TimedMs([&] {
                SideBySide(Threads, size_t(R.Native.size()),
                           [&](size_t i) { Floor(R.Native[qsizetype(i)].constData()); });
            });
        };
    };
    int Read = 0, Reads = 0;
    // The batches' read: the selection side by side, in list order.
    R.Table.AddRatio(
        "read the tags of " + R.N + " files (the batches' read)", "ms",
        WithThreaded(PairedRounds(
                         [&] {
                             return TimedMs([&] {
                                 ForEachSideBySide<TSongInfo>(
                                     Env, R.Selection.Items,
                                     [](const TFileItem& Item) {
                                         return [Path = Item.Path](const TTagStore& Reader) {
                                             return Reader.ReadSongInfo(Path);
                                         };
                                     },
                                     [&](const TFileItem&, TSongInfo& Song, bool) {
                                         Read += Song.Status == ssTagRead;
                                         ++Reads;
                                         return TRunStep::Next;
                                     });
                             });
                         },
                         EachNative(ReadFloor), EachNative(RulesReadFloor)),
                     Threads, Threaded(ReadFloor), Threaded(RulesReadFloor)),
        ManyCores ? 0.4 : 0.8);
    R.Check(Read == Reads, "every tag read");

    Ctx.Settings.IsNeedConfirmRename = false;
    Ctx.Settings.IsCanEditName = false;
    Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
    // Every round of the fill and the trim changes every file's bytes, as a
    // user's command does, so the journal plans and commits each round: the
    // fill gives the artists two names in turn, and the trim finds its blanks
    // put back before each round (outside the time).
    TOkFillForm FillDialog(Ctx);
    int FillRound = 0;
    R.Table.AddRatio(
        "fill " + R.N + " files (the artist)", "ms",
        WithThreaded(PairedRounds(
                         [&] {
                             FillDialog.Artist = FillRound++ % 2 == 0
                                                     ? QStringLiteral("Artist One")
                                                     : QStringLiteral("Artist Two");
                             return TimedMs([&] {
                                 TBatchFill(Env, FillDialog).Run(R.Selection, TSongInfo());
                             });
                         },
                         EachNative(WriteFloor), EachNative(RulesWriteFloor)),
                     Threads, Threaded(WriteFloor)),
        ManyCores ? 0.8 : 1.2);
    R.Table.AddRatio("trim " + R.N + " files", "ms",
                     WithThreaded(PairedRounds(
                                      [&] {
                                          R.Check(PutCorpusTags(R.Native, Ctx.Tags),
                                                  "the blanks put back to trim");
                                          return TimedMs([&] { TBatchTrim(Env).Run(R.Selection); });
                                      },
                                      EachNative(WriteFloor), EachNative(RulesWriteFloor)),
                                  Threads, Threaded(WriteFloor)),
                     ManyCores ? 0.8 : 1.2);
    // The rename names each file after its title ("Title <i>"); the floor
    // renames them back, so it always comes second.
    const QByteArray Folder = QFile::encodeName(R.Music) + '/';
    int Back = 0;
    const auto RenameBack = [&] {
        return TimedMs([&] {
            for (int i = 0; i < R.Native.size(); ++i) {
                const QByteArray From = Folder + "Title " + QByteArray::number(i) + ".mp3";
                Back += RenameFloor(From.constData(), R.Native[i].constData());
            }
        });
    };
    R.Table.AddRatio(
        "rename " + R.N + " files", "ms",
        PairedRounds([&] { return TimedMs([&] { TBatchRename(Env).Run(R.Selection); }); },
                     RenameBack, RulesRenameThereAndBack(R), false),
        0, kRenameRulesAim);
    R.Check(Back == kRounds * R.Native.size(), "every file renamed and back");
    R.Check(Prompts.Questions == 0, "no question asked");
}

void CliFigures(TRun& R) {
    const auto FloorRun = [&R](bool (*Floor)(const char*)) {
        return [&R, Floor] {
            const double Start = R.EmptyCliRun();
            return Start + TimedMs([&] {
                       for (const QByteArray& P : R.Native) {
                           Floor(P.constData());
                       }
                   });
        };
    };
    const bool ManyCores = IoPool::ThreadsFor(IoPool::TDriveKind::Local) >= 8;  // cores we may use
    const int Threads = IoPool::ThreadsFor(R.Music, 0);
    const auto ThreadedRun = [&R, Threads](bool (*Floor)(const char*)) {
        return [&R, Floor, Threads] {
            const double Start = R.EmptyCliRun();
            return Start + TimedMs([&] {
                       SideBySide(Threads, size_t(R.Native.size()),
                                  [&](size_t i) { Floor(R.Native[qsizetype(i)].constData()); });
                   });
        };
    };
    R.Table.AddRatio("melvarin-cli show --json, " + R.N + " files", "ms",
                     WithThreaded(PairedRounds(
                                      [&] {
                                          return R.CliRun({"show", "--json"}, "melvarin-cli show");
                                      },
                                      FloorRun(ReadFloor), FloorRun(RulesShowFloor)),
                                  Threads, ThreadedRun(ReadFloor), ThreadedRun(RulesShowFloor)),
                     ManyCores ? 0.6 : 1.2);
    int SetRound = 0;
    R.Table.AddRatio(
        "melvarin-cli set --artist, " + R.N + " files", "ms",
        WithThreaded(PairedRounds(
                         [&] {
                             // A new artist each round: every file's bytes change.
                             return R.CliRun(
                                 {"set", "--artist", SetRound++ % 2 == 0 ? "Set One" : "Set Two"},
                                 "melvarin-cli set");
                         },
                         FloorRun(WriteFloor), FloorRun(RulesWriteFloor)),
                     Threads, ThreadedRun(WriteFloor)),
        ManyCores ? 0.8 : 1.2);
    const QByteArray Folder = QFile::encodeName(R.Music) + '/';
    int Back = 0;
    const std::string ConfigDir = R.ConfigDir.toStdString();
    R.Table.AddRatio(
        "melvarin-cli rename, " + R.N + " files", "ms",
        PairedRounds(
            [&] {
                return R.CliRun(
                    {"rename", "--config-dir", ConfigDir, "--case", "4", "--template", "%1"},
                    "melvarin-cli rename");
            },
            [&] {
                const double Start = R.EmptyCliRun();
                return Start + TimedMs([&] {
                           for (int i = 0; i < R.Native.size(); ++i) {
                               const QByteArray From =
                                   Folder + "Title " + QByteArray::number(i) + ".mp3";
                               Back += RenameFloor(From.constData(), R.Native[i].constData());
                           }
                       });
            },
            [&] { return R.EmptyCliRun() + RulesRenameThereAndBack(R)(); }, false),
        0, kRenameRulesAim);
    R.Check(Back == kRounds * R.Native.size(), "every file renamed by the tool and back");
}

void ListFigures(TRun& R, TMainForm& Form) {
    const std::string RawTree = QFile::encodeName(R.Tree).toStdString();
    size_t Found = 0;
    WalkMs(RawTree, Found);  // warms the cache for both
    std::vector<double> Rss;
    int Listed = 0;
    // The first fill and five refreshes (F5) of the same folder.
    R.Table.AddRatio("list fill, 100,000 files / 10,100 folders", "ms",
                     PairedRounds(
                         [&] {
                             const TFill F = FillWindow(*Form.Browser, R.Tree, false);
                             Rss.push_back(StatusMB("VmRSS"));
                             Listed = F.Items;
                             return F.Ms;
                         },
                         [&] { return WalkMs(RawTree, Found); }, true, kRounds + 1),
                     1.2);
    R.Table.AddValue("resident memory, 100,000 files listed", "MB", Rss, 80);
    // At any time under the aim, and no growth over the refreshes: the
    // highest of them against the first fill.
    const double Highest = *std::max_element(Rss.begin(), Rss.end());
    R.Table.AddValue("  the highest of the fills", "MB", {Highest}, 80);
    const double Refreshed = *std::max_element(Rss.begin() + 1, Rss.end());
    R.Table.AddValue("  growth of five refreshes over the first fill", "%",
                     {100.0 * (Refreshed / Rss.front() - 1.0)}, 10);
    R.Check(Listed == int(Found) && Listed > 0, "the list holds what the walk found");
}

void MillionFigures(TRun& R, TMainForm& Form, const QString& Root, bool OnTmpfs) {
    const std::string RawRoot = QFile::encodeName(Root).toStdString();
    QElapsedTimer Build;
    Build.start();
    BuildTree(RawRoot, kMillionTop, kMillionSub, kMillionFiles);
    size_t Found = 0;
    WalkMs(RawRoot, Found);  // warms the cache for both
    std::printf("million: %zu empty files in %d folders (%s), made in %.1f s\n", Found,
                kMillionTop * (kMillionSub + 1), OnTmpfs ? "tmpfs" : "disk",
                double(Build.elapsed()) / 1000.0);
    R.Check(int(Found) == kMillionCount, "the million files made");

    std::vector<double> Stalls, Rss;
    int Listed = 0;
    R.Table.AddRatio("list fill, 1,000,000 files / 100,100 folders", "ms",
                     PairedRounds(
                         [&] {
                             const TFill F = FillWindow(*Form.Browser, Root, true);
                             Stalls.push_back(F.LongestStallMs);
                             Rss.push_back(StatusMB("VmRSS"));
                             Listed = F.Items;
                             return F.Ms;
                         },
                         [&] { return WalkMs(RawRoot, Found); }),
                     1.3);
    R.Table.AddValue("longest event-loop stall, 1,000,000 fill", "ms", Stalls, 50);
    R.Table.AddValue("resident memory, 1,000,000 files listed", "MB", Rss, 300);
    R.Check(Listed == kMillionCount, "the list holds the million");
    // Give the memory of the list back before the tool's runs.
    Form.Browser->FillFileList(R.Music, QString());
    WaitUntil([&] { return !Form.Browser->IsFilling(); });

    // melvarin-cli show --json over the names in a list (a command line cannot
    // hold a million paths): the cost per file without the process start,
    // against the same over the first 10,000.
    const std::string AllList = R.Temp.filePath(QStringLiteral("million.list")).toStdString();
    const std::string SampleList = R.Temp.filePath(QStringLiteral("sample.list")).toStdString();
    std::vector<std::string> Plain;
    PlainWalk(RawRoot, Plain);
    R.Check(
        WriteNulList(AllList, Plain, Plain.size()) && WriteNulList(SampleList, Plain, kSampleCount),
        "the lists of names written");
    // Each run through a small process in between, so that the tool's own
    // peak memory is what is reported (see RunMeasured).
    std::vector<double> Peaks;
    const auto PerFile = [&](const std::string& List, int Count, bool KeepPeak) {
        const TProcessRun Empty = RunMeasured(R.Self, {R.Cli, "--version"});
        const TProcessRun P =
            RunMeasured(R.Self, {R.Cli, "show", "--json", "--files0-from", "-"}, List);
        R.Check(Empty.Status == 0 && P.Status == 0, "melvarin-cli show --files0-from");
        if (KeepPeak) {
            Peaks.push_back(P.PeakMB);
        }
        return std::max(0.0, P.Ms - Empty.Ms) * 1000.0 / Count;
    };
    R.Table.AddRatio("melvarin-cli show --json, cost per file, 1M/10k", "us",
                     PairedRounds([&] { return PerFile(AllList, kMillionCount, true); },
                                  [&] { return PerFile(SampleList, kSampleCount, false); }),
                     1.1);
    R.Table.AddValue("melvarin-cli show --json, 1,000,000: peak memory", "MB", Peaks, 100);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--start-child") == 0) {
        return StartChild(argc, argv);
    }
    if (argc > 2 && std::strcmp(argv[1], "--measured") == 0) {
        return MeasuredMain(argv + 2);
    }
    int Files = 10000;
    std::string Only;  // the sections to run, by name; empty: all
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            Files = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            Only = std::string(",") + argv[++i] + ",";
        } else {
            std::fprintf(stderr,
                         "usage: bench_ui_speed [--files N] [--only "
                         "start,tags,cli,list,million]\n");
            return 1;
        }
    }
    const auto Runs = [&Only](const char* Section) {
        return Only.empty() || Only.find(std::string(",") + Section + ",") != std::string::npos;
    };
    bool Million = Runs("million");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler(QuietHandler);

    TRun R;
    if (!R.Temp.isValid()) {
        return 1;
    }
    // The million's folder first: its tmpfs must be mounted before any thread starts.
    const QString MillionRoot = R.Temp.filePath(QStringLiteral("million"));
    QDir().mkpath(MillionRoot);
    const std::string RawMillion = QFile::encodeName(MillionRoot).toStdString();
    const bool OnTmpfs = Million && MountScratch(RawMillion);
    if (Million && !OnTmpfs && !RoomForMillion(RawMillion)) {
        std::printf("million: skipped, too few free inodes or too little space here\n");
        Million = false;
    }

    // ---- the corpus, before anything of the program runs
    R.Music = R.Temp.filePath(QStringLiteral("music"));
    R.Tree = R.Temp.filePath(QStringLiteral("tree"));
    R.XdgHome = R.Temp.filePath(QStringLiteral("xdg"));
    R.ConfigDir = R.XdgHome + QStringLiteral("/Melvarin");
    // The program and the tool started from here keep their settings and
    // their journal of changes in the temporary folder, never the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(R.XdgHome));
    qputenv("XDG_DATA_HOME", QFile::encodeName(R.Temp.filePath(QStringLiteral("data"))));
    R.Self = OwnFolder() + "/bench_ui_speed";
    R.Cli = OwnFolder() + "/melvarin-cli";
    QDir().mkpath(R.Music);
    QDir().mkpath(R.Tree);
    {
        TGenreTable Genres;
        TPlayerRelay Nobody;
        const TTagStore Tags(Genres, Nobody);
        R.Selection = MakeTaggedCorpus(R.Music, Files, Tags);
    }
    if (R.Selection.IsEmpty()) {
        return 1;
    }
    R.Native = NativePaths(R.Selection);
    R.N = Thousands(Files);
    for (const QByteArray& P : R.Native) {
        R.Args.push_back(P.toStdString());
    }
    BuildTree(QFile::encodeName(R.Tree).toStdString(), 100, 100, 10);
    {
        // A previous run left the music folder as the remembered folder.
        TSettingsStore Seed(R.ConfigDir, R.Temp.path());
        TAppSettings S;
        QStringList From, To;
        Seed.LoadSettings(S, From, To);
        S.DefaultDir = R.Music;
        TWindowState W;
        W.Folder = R.Music;
        if (!Seed.SaveSettings(S, From, To, W).Ok()) {
            std::fprintf(stderr, "cannot write the settings\n");
            return 1;
        }
    }
    std::printf("corpus: %d tagged files of %d bytes; 100,000 empty files in 10,100 folders\n",
                Files, kAudioBytes + 128);

    if (Runs("start")) {
        StartFigure(R, Files);
    }

    // ---- the program in this process, for the rest
    TMelvarinApplication App(argc, argv);
    TAutoPrompts Prompts;
    TSettingsStore Store(R.ConfigDir, R.Temp.path());
    // The program as main builds it, with the journal of changes where the
    // program keeps it (XDG_DATA_HOME, in the temporary folder): every write and
    // rename below is planned in it first.
    TProgram Program(App, Prompts, Store, {});
    TAppContext& Ctx = Program.Context();
    TMainForm* Form = &Program.MainForm();
    Program.Show();
    R.Check(WaitUntil([&] { return Form->Activated() && !Form->Browser->IsFilling(); }, 30000),
            "the window fills");

    if (Runs("tags")) {
        TagFigures(R, Ctx, Prompts);
    }
    if (Runs("cli")) {
        CliFigures(R);
    }
    Ctx.Settings.RecurseFolders = true;
    if (Runs("list")) {
        ListFigures(R, *Form);
    }
    if (Million) {
        MillionFigures(R, *Form, MillionRoot, OnTmpfs);
        if (OnTmpfs) {
            ::umount2(RawMillion.c_str(), MNT_DETACH);
        } else {
            RemoveTree(AT_FDCWD, RawMillion.c_str());
        }
    }

    const bool AllMet = R.Table.Print();
    std::printf(
        "\nfloors: read = open, pread 128, close; write = one open, pread 128, pwrite 128, "
        "close;\n        rename = read + renameat2; list fill = readdir walk on d_type; "
        "cli = floor + melvarin-cli --version\n"
        "threaded floors: the floor's calls on the pool's thread count, each thread taking "
        "the next file;\n        the threaded rules' floor (the batches' read, show): the "
        "rules' floor's calls the same way\n"
        "rules' floors: stat, open, flock (shared to read, exclusive to write), a writer's "
        "fstat,\n        stat of the path again (it still names the file opened), the reads "
        "and writes;\n        a writer and show also pread the first 10 bytes; a rename lstats "
        "its new name in both letter cases\n");
    std::printf(
        "spread: lowest to highest of %d rounds (ratio, or value); the 100,000 files' "
        "list: %d fills\n",
        kRounds, kRounds + 1);
    if (R.Broken) {
        return 1;
    }
    return AllMet ? 0 : 2;
}
