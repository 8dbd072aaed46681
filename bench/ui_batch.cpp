// The batch fill, trim and rename over 10,000 small tagged files, each timed
// once beside its floor on the same files (bench_ui_speed gives the medians):
//   fill and trim: one open for reading and writing, read the last 128 bytes,
//   write 128 bytes, close;
//   rename: open, read the last 128 bytes, close; renameat2 without replacing.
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

#include <cstdio>

using namespace Bench;

namespace {

void Report(const char* Name, double Command, double Baseline, int Files) {
    std::printf("%-7s %9.1f ms  (%6.1f us/file)   minimal loop %8.1f ms   ratio %.2f\n", Name,
                Command, Command * 1000.0 / Files, Baseline, Baseline > 0 ? Command / Baseline : 0);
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
    std::printf("%d files of %d bytes in %s\n", Files, kAudioBytes + 128, qPrintable(Folder));

    QElapsedTimer T;

    // Fill: the artist into every file.
    TOkFillForm Form(Ctx);
    T.start();
    TBatchFill(Env, Form).Run(Selection, TSongInfo());
    const double Fill = Ms(T);
    T.start();
    for (const QByteArray& P : Native) {
        WriteFloor(P.constData());
    }
    Report("fill", Fill, Ms(T), Files);

    // Trim: every tag read and written back.
    T.start();
    TBatchTrim(Env).Run(Selection);
    const double Trim = Ms(T);
    T.start();
    for (const QByteArray& P : Native) {
        WriteFloor(P.constData());
    }
    Report("trim", Trim, Ms(T), Files);

    // Rename: every file after its tag; the minimal loop renames them back.
    T.start();
    TBatchRename(Env).Run(Selection);
    const double Rename = Ms(T);
    const QStringList Renamed = QDir(Folder).entryList(QDir::Files, QDir::Name);
    T.start();
    for (int i = 0; i < Renamed.size(); ++i) {
        const QByteArray From = QFile::encodeName(Folder + QLatin1Char('/') + Renamed[i]);
        RenameFloor(From.constData(), Native[i].constData());
    }
    Report("rename", Rename, Ms(T), Files);

    std::printf("questions asked: %d (expected 0)\n", Prompts.Questions);
    return 0;
}
