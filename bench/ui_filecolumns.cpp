// The file list's columns.
//
// The sort: 100,000 rows whose tags are read (artists from a pool of 2,000
// names, some empty), sorted by artist, by title (all different) and by
// track, each the median of 5 rounds, beside the aim of 300 ms; and the
// resident memory with the tags of 100,000 rows held, beside 150 MB.
//
// The fill: 100,000 small tagged files on disk, listed by the name alone;
// then every tag column is shown and the window reads them in the background
// as it does for the user, until every cell is filled. Its time beside the
// floor, the pool's read of the same tags with the same threads and nothing
// else (aim: at most 1.5 times as long), and the longest gap between the
// ticks of a 1 ms timer while it runs (aim: < 50 ms). Each the median of 3
// rounds, the floor and the fill taken in turn, the page cache warm.
//
//     bench_ui_filecolumns [rows]
#include "appsettings.h"
#include "benchutil.h"
#include "browser/filebrowser.h"
#include "browser/filebrowserwidget.h"
#include "browser/filelistmodel.h"
#include "browser/tagcolumns.h"
#include "cp1251.h"
#include "iopool.h"
#include "tagstore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double ResidentMB() {
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& Line : Status.readAll().split('\n')) {
        if (Line.startsWith("VmRSS:")) {
            return Line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

// The floor: every file's tags read on the pool, as the columns read them
// (the ID3v1 tag, the size, the ID3v2 tag), kept in order, and nothing shown.
double PoolReadMs(const TTagStore& Store, const TBatchSelection& Files, int Threads) {
    QElapsedTimer T;
    T.start();
    std::vector<TRowTags> Read(size_t(Files.Items.size()));
    TOrderedIo<TRowTags> Io(Threads);
    size_t Next = 0;
    for (const TFileItem& Item : Files.Items) {
        Io.Push(
            [&Store, Path = Item.Path] {
                TRowTags Row;
                TId3v2Info Info;
                TReadFacts Facts;
                Store.ReadSongInfo(Path, Row.Song, Info, nullptr, &Facts);
                Row.Size = Facts.Size;
                Row.Id3v2 =
                    Info.State == TId3v2State::Absent ? TId3v2Cell::Absent : TId3v2Cell::Unknown;
                return Row;
            },
            [&Read, &Next](TRowTags& Row) { Read[Next++] = std::move(Row); });
    }
    Io.Finish();
    return Bench::Ms(T);
}

struct TFillFigures {
    double Ms = 0;
    double LongestStallMs = 0;
    int Filled = 0;
};

// The window's fill of every tag column of the listed files.
TFillFigures FillColumns(QApplication& App, TFileBrowser& Browser, const QString& Folder) {
    for (int Column = lcTitle; Column < lcCount; ++Column) {
        Browser.SetColumnShown(Column, false);
    }
    Browser.FillFileList(Folder, {});
    Browser.WaitForFill();
    TFillFigures F;
    QElapsedTimer Clock;
    qint64 Last = 0, LongestNs = 0;
    QTimer Probe;
    Probe.setTimerType(Qt::PreciseTimer);
    Probe.setInterval(1);
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        const qint64 Now = Clock.nsecsElapsed();
        LongestNs = std::max(LongestNs, Now - Last);
        Last = Now;
    });
    const QMetaObject::Connection Done =
        QObject::connect(Browser.TagFiller(), &TTagColumnFiller::AllTagsRead, [&] {
            // The gap up to the last cell counts as well.
            LongestNs = std::max(LongestNs, Clock.nsecsElapsed() - Last);
            F.Ms = Bench::Ms(Clock);
            App.quit();
        });
    QTimer::singleShot(50, [&] {
        Clock.start();
        Last = 0;
        Probe.start();
        for (int Column = lcTitle; Column < lcCount; ++Column) {
            Browser.SetColumnShown(Column, true);  // its own time counts
        }
    });
    App.exec();
    QObject::disconnect(Done);
    F.LongestStallMs = double(LongestNs) / 1e6;
    F.Filled = Browser.FileModel()->TagsRead();
    return F;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication App(argc, argv);
    const int Rows = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    TFileListModel Model;
    QStringList Paths;
    for (int i = 0; i < Rows; ++i) {
        Paths << QStringLiteral("/music/folder %1/%2 song.mp3").arg(i / 100).arg(i);
    }
    Model.Append(Paths);
    for (int i = 0; i < Rows; ++i) {
        auto Tags = std::make_shared<TRowTags>();
        Tags->Song.HasTag = true;
        Tags->Song.Status = ssTagRead;
        if (i % 50 != 0) {
            Tags->Song.Artist.setText(
                *Cp1251::Encode(QStringLiteral("Исполнитель %1").arg((i * 7919) % 2000)));
        }
        Tags->Song.Title.setText(
            *Cp1251::Encode(QStringLiteral("Песня %1").arg((i * 104729) % Rows)));
        Tags->Song.Track = quint16(i % 30);
        Tags->Size = 3000000 + i;
        Model.SetTags(i, std::move(Tags));
    }
    Model.EndTagUpdate();
    const double Memory = ResidentMB();

    std::printf("%-44s %10s %10s %8s\n", "figure", "Melvarin", "aim", "spread");
    bool Missed = false;
    for (const auto& [Name, Column] :
         {std::pair{"sort 100,000 rows by artist", int(lcArtist)},
          std::pair{"sort 100,000 rows by title (all different)", int(lcTitle)},
          std::pair{"sort 100,000 rows by track", int(lcTrack)}}) {
        std::vector<double> Times;
        for (int Round = 0; Round < 5; ++Round) {
            // Each round from the order the rows were appended in.
            Model.Sort(lcSize, Qt::AscendingOrder);
            QElapsedTimer T;
            T.start();
            Model.Sort(Column, Round % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
            Times.push_back(double(T.nsecsElapsed()) / 1e6);
        }
        std::sort(Times.begin(), Times.end());
        const double Median = Times[2];
        Missed = Missed || Median >= 300;
        std::printf("%-44s %7.0f ms %7s ms %4.0f-%.0f%s\n", Name, Median, "< 300", Times.front(),
                    Times.back(), Median >= 300 ? "  MISSED" : "");
    }
    std::printf("%-44s %7.0f MB %7s MB\n", "resident memory, 100,000 rows with tags", Memory,
                "< 150");
    Missed = Missed || Memory >= 150;
    std::fflush(stdout);

    // ---- the fill of every tag column from the files on disk
    QTemporaryDir Temp;
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store(Genres, NoPlayer);
    QElapsedTimer Made;
    Made.start();
    const TBatchSelection Files = Bench::MakeTaggedCorpus(Temp.path(), Rows, Store);
    if (Files.Items.isEmpty()) {
        return 1;
    }
    const int Threads = IoPool::ThreadsFor(Temp.path(), 0);
    std::printf("\n%d files written in %lld ms; the pool reads with %d threads\n", Rows,
                Made.elapsed(), Threads);
    std::fflush(stdout);

    TAppSettings Settings;
    TFileBrowserWidget Panel;
    Panel.resize(900, 500);
    Panel.show();
    TFileBrowser Browser(Settings, &Panel, TDrives{});
    Browser.SetTagReader(Store, 0);
    PoolReadMs(Store, Files, Threads);  // the page cache warm for both
    std::vector<double> Floor, Fill, Stall;
    int Filled = 0;
    for (int Round = 0; Round < 3; ++Round) {
        Floor.push_back(PoolReadMs(Store, Files, Threads));
        const TFillFigures F = FillColumns(App, Browser, Temp.path());
        Fill.push_back(F.Ms);
        Stall.push_back(F.LongestStallMs);
        Filled = F.Filled;
    }
    const double FloorMs = Median(Floor), FillMs = Median(Fill), StallMs = Median(Stall);
    const double Ratio = FillMs / std::max(FloorMs, 0.001);
    std::printf("%-44s %7.0f ms %10s %4.0f-%.0f (%d cells)\n", "every tag column filled", FillMs,
                "", *std::min_element(Fill.begin(), Fill.end()),
                *std::max_element(Fill.begin(), Fill.end()), Filled);
    std::printf("%-44s %7.0f ms %10s %4.0f-%.0f\n", "the pool's read of the same tags", FloorMs, "",
                *std::min_element(Floor.begin(), Floor.end()),
                *std::max_element(Floor.begin(), Floor.end()));
    std::printf("%-44s %7.2f x  %7s x%s\n", "fill / pool's read", Ratio, "<= 1.5",
                Ratio > 1.5 ? "  MISSED" : "");
    std::printf("%-44s %7.1f ms %7s ms %4.1f-%.1f%s\n", "longest event-loop stall during the fill",
                StallMs, "< 50", *std::min_element(Stall.begin(), Stall.end()),
                *std::max_element(Stall.begin(), Stall.end()), StallMs >= 50 ? "  MISSED" : "");
    Missed = Missed || Ratio > 1.5 || StallMs >= 50 || Filled != Rows;
    return Missed ? 2 : 0;
}
