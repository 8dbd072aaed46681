// The file list's search and fill over a large tree: 100,000 MP3 files (empty)
// in 10,000 folders. Prints the time of FindFiles, the time of a plain
// recursive directory walk over the same tree and their ratio (aim: <= 1.3),
// and the longest stall of the event loop while FillFileList fills the list
// (aim: < 50 ms).
//
//   bench_ui_filelist [folder]   (default: a new temporary folder)
#include "appsettings.h"
#include "explorer.h"
#include "filebrowser.h"
#include "service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTop = 100;  // 100 folders of 100 folders of 10 files
constexpr int kSub = 100;
constexpr int kFiles = 10;

void BuildTree(const std::string& Root) {
    for (int t = 0; t < kTop; ++t) {
        const std::string Top = Root + "/artist" + std::to_string(t);
        mkdir(Top.c_str(), 0755);
        for (int s = 0; s < kSub; ++s) {
            const std::string Sub = Top + "/album" + std::to_string(s);
            mkdir(Sub.c_str(), 0755);
            for (int f = 0; f < kFiles; ++f) {
                const std::string File = Sub + "/track" + std::to_string(f) + ".mp3";
                const int Fd = open(File.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (Fd >= 0) {
                    close(Fd);
                }
            }
        }
    }
}

// The plain walk: readdir recursion, d_type only, paths of the names that end
// in ".mp3" (any case) collected, no sorting, no QString.
void PlainWalk(const std::string& Folder, std::vector<std::string>& Out) {
    DIR* Dir = opendir(Folder.c_str());
    if (Dir == nullptr) {
        return;
    }
    std::vector<std::string> Subs;
    while (const dirent* E = readdir(Dir)) {
        const char* N = E->d_name;
        if (N[0] == '.' && (N[1] == 0 || (N[1] == '.' && N[2] == 0))) {
            continue;
        }
        if (E->d_type == DT_DIR) {
            Subs.push_back(Folder + "/" + N);
        } else {
            const size_t L = strlen(N);
            if (L >= 4 && strcasecmp(N + L - 4, ".mp3") == 0) {
                Out.push_back(Folder + "/" + N);
            }
        }
    }
    closedir(Dir);
    for (const std::string& S : Subs) {
        PlainWalk(S, Out);
    }
}

template <class F>
double BestMs(int Runs, F&& Run) {
    double Best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer T;
        T.start();
        Run();
        Best = std::min(Best, T.nsecsElapsed() / 1e6);
    }
    return Best;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication App(argc, argv);
    QTextStream Out(stdout);

    QTemporaryDir Temp;
    const QString Root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : Temp.path();
    const std::string RawRoot = QFile::encodeName(Root).toStdString();
    QElapsedTimer Build;
    Build.start();
    if (argc <= 1) {
        BuildTree(RawRoot);
    }
    Out << "tree: " << Root << ", " << kTop * kSub << " folders, " << kTop * kSub * kFiles
        << " files, built in " << Build.elapsed() << " ms\n";
    Out.flush();

    // Warm the cache, then take the best of five runs of each, interleaved.
    std::vector<std::string> Plain;
    QStringList Found;
    PlainWalk(RawRoot, Plain);
    FindFiles(Root, QStringLiteral("*.mp3"), true, Found);
    double PlainMs = 1e300, FindMs = 1e300;
    for (int i = 0; i < 5; ++i) {
        PlainMs = std::min(PlainMs, BestMs(1, [&] {
                               Plain.clear();
                               PlainWalk(RawRoot, Plain);
                           }));
        FindMs = std::min(
            FindMs, BestMs(1, [&] { FindFiles(Root, QStringLiteral("*.mp3"), true, Found); }));
    }
    Out << "FindFiles:  " << Qt::fixed << qSetRealNumberPrecision(1) << FindMs << " ms ("
        << Found.size() << " files)\n";
    Out << "plain walk: " << PlainMs << " ms (" << Plain.size() << " files)\n";
    Out << "ratio:      " << qSetRealNumberPrecision(2) << FindMs / PlainMs << " (aim <= 1.3)\n";
    Out.flush();

    // The fill: the longest gap between ticks of a 1 ms timer while it runs.
    TAppSettings Settings;
    Settings.RecurseFolders = true;
    TExplorerPanel Panel;
    Panel.resize(300, 500);
    Panel.show();
    TFileBrowser Browser(Settings, &Panel);
    QElapsedTimer Clock;
    qint64 Last = 0, LongestNs = 0, Ticks = 0;
    QTimer Probe;
    Probe.setInterval(1);
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        const qint64 Now = Clock.nsecsElapsed();
        LongestNs = std::max(LongestNs, Now - Last);
        Last = Now;
        ++Ticks;
    });
    bool Done = false;
    QObject::connect(&Browser, &TFileBrowser::FillFinished, [&] {
        // The gap up to the end of the fill counts as well.
        LongestNs = std::max(LongestNs, Clock.nsecsElapsed() - Last);
        Done = true;
        App.quit();
    });
    QTimer::singleShot(50, [&] {
        Clock.start();
        Last = 0;
        Probe.start();
        Browser.FillFileList(Root, QStringLiteral("track5.mp3"));  // its own time counts
    });
    App.exec();
    const double FillMs = Clock.nsecsElapsed() / 1e6;
    Out << "fill:       " << qSetRealNumberPrecision(1) << FillMs << " ms, " << Browser.Count()
        << " items, " << Browser.SelectedCount() << " selected, " << Ticks << " timer ticks\n";
    Out << "longest event-loop stall during the fill: " << LongestNs / 1e6 << " ms (aim < 50)\n";
    return Done ? 0 : 1;
}
