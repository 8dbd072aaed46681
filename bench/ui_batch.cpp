// The batch fill, trim, rename and the two ID3v2 commands over 10,000 small
// tagged files, each timed once beside its floor on the same files
// (bench_ui_speed gives the medians of the first three):
//   fill, trim and the ID3v2 commands: one open for reading and writing, read
//   the last 128 bytes, write 128 bytes, close (the ID3v2 commands' files
//   carry an ID3v2 tag with room to spare, so each is written in place: the
//   ID3v1 tag filled from the ID3v2 tag, then the ID3v2 tag from the ID3v1
//   tag after the ID3v2 titles were changed behind the program's back);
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
#include "batch/batchid3v2.h"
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

// Puts an ID3v2.3 tag before the bytes of each file, in place of the one
// there: a title frame "<Title> <i>" in Latin-1 and 512 bytes of padding.
bool PutId3v2(const QList<QByteArray>& Native, const char* Title) {
    for (int i = 0; i < Native.size(); ++i) {
        QFile F(QFile::decodeName(Native[i]));
        if (!F.open(QIODevice::ReadWrite)) {
            return false;
        }
        QByteArray Data = F.readAll();
        if (Data.startsWith("ID3") && Data.size() >= 10) {
            const auto U = [&Data](int At) { return int(static_cast<unsigned char>(Data[At])); };
            Data.remove(0, 10 + ((U(6) << 21) | (U(7) << 14) | (U(8) << 7) | U(9)));
        }
        const QByteArray Text = '\0' + QByteArray(Title) + ' ' + QByteArray::number(i);
        const int Size = int(Text.size());
        QByteArray Body = QByteArray("TIT2") + char(Size >> 24) + char(Size >> 16) +
                          char(Size >> 8) + char(Size) + QByteArray(2, '\0') + Text +
                          QByteArray(512, '\0');
        const int Whole = int(Body.size());
        const QByteArray Head = QByteArray("ID3\x03\0\0", 6) + char((Whole >> 21) & 0x7F) +
                                char((Whole >> 14) & 0x7F) + char((Whole >> 7) & 0x7F) +
                                char(Whole & 0x7F);
        if (!F.resize(0) || !F.seek(0) ||
            F.write(Head + Body + Data) != Head.size() + Whole + Data.size()) {
            return false;
        }
    }
    return true;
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

    // The two ID3v2 commands; the OK that starts each is the only question.
    if (!PutId3v2(Native, "Old")) {
        std::fprintf(stderr, "cannot give the files an ID3v2 tag\n");
        return 1;
    }
    T.start();
    TBatchId3v2(Env, nullptr).FillId3v1(Selection);
    const double FillV1 = Ms(T);
    Report("v1<-v2", FillV1, WriteFloors(), Files);
    if (!PutId3v2(Native, "New")) {
        std::fprintf(stderr, "cannot give the files an ID3v2 tag\n");
        return 1;
    }
    T.start();
    TBatchId3v2(Env, nullptr).WriteId3v2(Selection);
    const double WriteV2 = Ms(T);
    Report("v2<-v1", WriteV2, WriteFloors(), Files);
    // Both wrote: the ID3v1 title came from the old ID3v2 title, and went
    // back over the new one.
    TSongInfo Last;
    TId3v2Info LastV2;
    Ctx.Tags.ReadSongInfo(Selection.Items.last().Path, Last, LastV2);
    const QString Old = QStringLiteral("Old %1").arg(Files - 1);
    if (QString::fromLatin1(Last.Title.text()) != Old || LastV2.Title != Old) {
        std::fprintf(stderr, "the ID3v2 commands did not write\n");
        return 1;
    }

    std::printf("questions asked: %d (expected 0)\n", Prompts.Questions - 2);
    return 0;
}
