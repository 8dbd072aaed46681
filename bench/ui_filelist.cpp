// The file list's search and fill over a large tree: 100,000 MP3 files (empty)
// in 10,000 folders. Prints the time of FindFiles, the time of a plain
// recursive directory walk over the same tree and their ratio (aim: <= 1.3),
// and the longest stall of the event loop while FillFileList fills the list
// (aim: < 50 ms).
//
//   bench_ui_filelist [folder]   (default: a new temporary folder)
#include "appsettings.h"
#include "benchutil.h"
#include "browser/filebrowser.h"
#include "browser/filebrowserwidget.h"
#include "browser/service.h"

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

namespace {

constexpr int kTop = 100;  // 100 folders of 100 folders of 10 files
constexpr int kSub = 100;
constexpr int kFiles = 10;

template <class F>
double BestMs(int Runs, F&& Run) {
    double Best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer T;
        T.start();
        Run();
        Best = std::min(Best, Bench::Ms(T));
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
        Bench::BuildTree(RawRoot, kTop, kSub, kFiles);
    }
    Out << "tree: " << Root << ", " << kTop * kSub << " folders, " << kTop * kSub * kFiles
        << " files, built in " << Build.elapsed() << " ms\n";
    Out.flush();

    // Warm the cache, then take the best of five runs of each, interleaved.
    std::vector<std::string> Plain;
    QStringList Found;
    Bench::PlainWalk(RawRoot, Plain);
    FindFiles(Root, QStringLiteral("*.mp3"), true, Found);
    double PlainMs = 1e300, FindMs = 1e300;
    for (int i = 0; i < 5; ++i) {
        PlainMs = std::min(PlainMs, BestMs(1, [&] {
                               Plain.clear();
                               Bench::PlainWalk(RawRoot, Plain);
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
    TFileBrowserWidget Panel;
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
