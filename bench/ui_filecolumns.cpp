// The file list's sort: 100,000 rows whose tags are read (artists from a pool
// of 2,000 names, some empty), sorted by artist, by title (all different) and
// by track, each the median of 5 rounds, beside the aim of 300 ms; and the
// resident memory with the tags of 100,000 rows held, beside 150 MB.
//
//     bench_ui_filecolumns [rows]
#include "browser/filelistmodel.h"
#include "cp1251.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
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
    return Missed ? 2 : 0;
}
