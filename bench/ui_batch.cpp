// The batch fill, trim and rename over 10,000 small tagged files, each timed
// once beside its floor on the same files (bench_ui_speed gives the medians):
//   fill and trim: one open for reading and writing, read the last 128 bytes,
//   write 128 bytes, close;
//   rename: open, read the last 128 bytes, close; renameat2 without replacing.
// Beside the minimal loop (one file after another) stand the rules' floor (the
// same with the program's rules: the lock, the look at the path again under
// it, a shared lock to read) and the threaded floor (the minimal loop's calls
// side by side on the pool's thread count; for the rename the reads side by
// side and the renames one after another, as the command makes them).
// The commands run through their units with prompts that answer by themselves.
// Prints the times and the ratios (aim: 2 or less). Usage: bench_ui_batch [files]
#include "appsettings.h"
#include "batch/batchfill.h"
#include "batch/batchrename.h"
#include "batch/batchtrim.h"
#include "benchutil.h"
#include "platform/appcontext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cstdio>

using namespace Bench;

namespace {

struct TFloors {
    double Minimal = 0;
    double Rules = 0;
    double Threaded = 0;
};

double Ratio(double A, double B) {
    return B > 0 ? A / B : 0;
}

void Report(const char* Name, double Command, const TFloors& F, int Files) {
    std::printf(
        "%-7s %9.1f ms  (%6.1f us/file)   minimal loop %8.1f ms   ratio %.2f   "
        "rules' floor %8.1f ms   ratio %.2f   threaded floor %8.1f ms   ratio %.2f\n",
        Name, Command, Command * 1000.0 / Files, F.Minimal, Ratio(Command, F.Minimal), F.Rules,
        Ratio(Command, F.Rules), F.Threaded, Ratio(Command, F.Threaded));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication App(argc, argv);
    const int Files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;

    QTemporaryDir Dir;
    TAutoPrompts Prompts;
    TSettingsStore Store(Dir.filePath(QStringLiteral("config")));
    TAppContext Ctx(Store, Prompts);
    Ctx.Settings.IsNeedConfirmRename = false;
    Ctx.Settings.IsCanEditName = false;
    Ctx.Settings.RenameFileFormat = QStringLiteral("%1 - %2");

    const QString Folder = Dir.filePath(QStringLiteral("music"));
    QDir().mkpath(Folder);
    const TBatchSelection Selection = MakeTaggedCorpus(Folder, Files, Ctx.Tags);
    if (Selection.IsEmpty()) {
        return 1;
    }
    const QList<QByteArray> Native = NativePaths(Selection);
    const TBatchEnv Env{Ctx.Settings, Ctx.ReplFrom, Ctx.ReplTo, Prompts, Ctx.Tags, {}};
    const int Threads = IoThreadsFor(Ctx.Settings, Selection.Items);
    std::printf("%d files of %d bytes in %s, %d threads\n", Files, kAudioBytes + 128,
                qPrintable(Folder), Threads);
    const auto WriteFloors = [&] {
        TFloors F;
        QElapsedTimer W;
        W.start();
        for (const QByteArray& P : Native) {
            WriteFloor(P.constData());
        }
        F.Minimal = Ms(W);
        W.start();
        for (const QByteArray& P : Native) {
            RulesWriteFloor(P.constData());
        }
        F.Rules = Ms(W);
        W.start();
        SideBySide(Threads, size_t(Native.size()),
                   [&](size_t i) { WriteFloor(Native[int(i)].constData()); });
        F.Threaded = Ms(W);
        return F;
    };

    QElapsedTimer T;

    // Fill: the artist into every file.
    TOkFillForm Form(Ctx);
    T.start();
    TBatchFill(Env, Form).Run(Selection, TSongInfo());
    const double Fill = Ms(T);
    Report("fill", Fill, WriteFloors(), Files);

    // Trim: every tag read and written back.
    T.start();
    TBatchTrim(Env).Run(Selection);
    const double Trim = Ms(T);
    Report("trim", Trim, WriteFloors(), Files);

    // Rename: every file after its tag; the minimal loop renames them back.
    T.start();
    TBatchRename(Env).Run(Selection);
    const double Rename = Ms(T);
    QList<QByteArray> RenamedPaths;
    for (const QString& Name : QDir(Folder).entryList(QDir::Files, QDir::Name)) {
        RenamedPaths << QFile::encodeName(Folder + QLatin1Char('/') + Name);
    }
    const int Count = int(std::min(RenamedPaths.size(), Native.size()));
    TFloors F;
    T.start();
    for (int i = 0; i < Count; ++i) {  // back to the old names
        RenameFloor(RenamedPaths[i].constData(), Native[i].constData());
    }
    F.Minimal = Ms(T);
    T.start();
    for (int i = 0; i < Count; ++i) {  // and to the new ones again
        RulesRenameFloor(Native[i].constData(), RenamedPaths[i].constData());
    }
    F.Rules = Ms(T);
    T.start();
    SideBySide(Threads, size_t(Count),
               [&](size_t i) { ReadFloor(RenamedPaths[int(i)].constData()); });
    for (int i = 0; i < Count; ++i) {
        if (::renameat2(AT_FDCWD, RenamedPaths[i].constData(), AT_FDCWD, Native[i].constData(),
                        RENAME_NOREPLACE) != 0) {
            break;
        }
    }
    F.Threaded = Ms(T);
    Report("rename", Rename, F, Files);

    std::printf("questions asked: %d (expected 0)\n", Prompts.Questions);
    return 0;
}
