// The cost of the journal of changes: the batch fill, trim and rename of
// melvarin-cli's core path over 10,000 small tagged files, each timed without
// a journal and with one, side by side in one run (the best of three each);
// then a fill with the journal full (each command prunes the oldest), and the
// undo of the journaled batch beside the batch itself.
//   aims: a batch with the journal at most 1.3 times the batch without it;
//         an undo at most 1.5 times its batch.
// Usage: bench_journal_batch [files]. Exits with 2 when a figure misses its aim.
#include "changejournal.h"
#include "genres.h"
#include "journal.h"
#include "nameformat.h"
#include "renaming.h"
#include "tagstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kAudioBytes = 4096;

double Ms(const QElapsedTimer& T) {
    return double(T.nsecsElapsed()) / 1e6;
}

// A tag with blanks around its texts, written straight into the last 128 bytes.
QByteArray DirtyTag(int i) {
    QByteArray Tag = "TAG" + ("  Title " + QByteArray::number(i) + "  ").leftJustified(30, '\0') +
                     QByteArray("  Artist  ").leftJustified(30, '\0') + QByteArray(30, '\0') +
                     QByteArray("2001") + QByteArray(30, '\0');
    Tag += char(255);
    return Tag;
}

void Dirty(const QStringList& Paths) {
    for (int i = 0; i < Paths.size(); ++i) {
        const int Fd = ::open(QFile::encodeName(Paths[i]).constData(), O_WRONLY);
        const QByteArray Tag = DirtyTag(i);
        if (Fd < 0 || ::pwrite(Fd, Tag.constData(), 128, kAudioBytes) != 128) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(Paths[i]));
        }
        ::close(Fd);
    }
}

struct TFigure {
    const char* Name;
    double Without = 0;
    double With = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QTemporaryDir Dir;
    const QString Folder = Dir.filePath(QStringLiteral("music"));
    QDir().mkpath(Folder);
    QStringList Paths;
    const QByteArray Audio(kAudioBytes, char(0xAA));
    for (int i = 0; i < Files; ++i) {
        Paths << Folder + QStringLiteral("/%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        QFile F(Paths.last());
        if (!F.open(QIODevice::WriteOnly) || F.write(Audio + DirtyTag(i)) != kAudioBytes + 128) {
            return 1;
        }
    }
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store(Genres, NoPlayer);
    TJournal Journal(Dir.filePath(QStringLiteral("data/Melvarin/journal.sqlite")),
                     QStringLiteral("bench"));
    std::printf("%d files of %d bytes in %s\n", Files, kAudioBytes + 128, qPrintable(Folder));

    // The cli's path: each file prepared (opened, read, its change worked
    // out) and queued; the queue plans, commits once and writes.
    int Round = 0;
    int Renames = 0;
    const auto Fill = [&](IChangeJournal* J) {
        TJournalOperation Op(J, QStringLiteral("fill"));
        TChangeQueue Queue(J);
        TSongInfo Song;
        Song.Artist.setText(QByteArray("Artist of round ") + QByteArray::number(++Round));
        TFieldMask Mask;
        Mask.Artist = true;
        for (const QString& P : Paths) {
            TPreparedTag T = Store.PrepareFields(P, Song, Mask);
            Queue.AddWrite(std::move(T.File), std::move(T.Change), {});
        }
    };
    const auto Trim = [&](IChangeJournal* J) {
        TJournalOperation Op(J, QStringLiteral("trim"));
        TChangeQueue Queue(J);
        for (const QString& P : Paths) {
            TSongInfo Song;
            TPreparedTag T = Store.PrepareTrim(P, Song);
            Queue.AddWrite(std::move(T.File), std::move(T.Change), {});
        }
    };
    const auto Rename = [&](IChangeJournal* J) {
        // Read the tag, make the name, rename; every other round names the
        // files back by their numbers.
        TJournalOperation Op(J, QStringLiteral("rename"));
        TChangeQueue Queue(J);
        const bool Back = ++Renames % 2 == 0;
        for (int i = 0; i < Paths.size(); ++i) {
            const QString Named = Folder + QStringLiteral("/Title %1.mp3").arg(i);
            const QString From = Back ? Named : Paths[i];
            const QString To = Back ? Paths[i] : Named;
            TSongInfo Song;
            TReadFacts Facts;  // the file as the read saw it, as the program records it
            Store.ReadSongInfo(From, Song, nullptr, &Facts);
            const QString NewName = QFileInfo(To).fileName();
            if (!J) {
                if (!RenameInFolder(From, NewName).Ok()) {
                    std::fprintf(stderr, "cannot rename %s\n", qPrintable(From));
                    std::exit(1);
                }
                continue;
            }
            std::optional<TChange> C = RenameChange(From, To, Facts.File);
            Queue.Add(std::move(*C), [From, NewName] { return RenameInFolder(From, NewName).Ok(); },
                      {});
        }
    };

    QList<TFigure> Figures;
    double FillWith = 0, TrimWith = 0, RenameWith = 0;
    const auto Measure = [&](const char* Name, const std::function<void(IChangeJournal*)>& Run,
                             const std::function<void()>& Before, double& BestWith) {
        TFigure F{Name, 1e300, 1e300};
        for (int i = 0; i < 3; ++i) {
            for (IChangeJournal* J :
                 {static_cast<IChangeJournal*>(nullptr), static_cast<IChangeJournal*>(&Journal)}) {
                if (Before) {
                    Before();
                }
                QElapsedTimer T;
                T.start();
                Run(J);
                double& Best = J ? F.With : F.Without;
                Best = std::min(Best, Ms(T));
            }
        }
        BestWith = F.With;
        Figures.append(F);
    };
    Measure("fill", Fill, {}, FillWith);
    Measure(
        "trim", Trim, [&] { Dirty(Paths); }, TrimWith);
    Measure("rename", Rename, {}, RenameWith);
    // The steady state of a journal in use: full at its usual limits, so that
    // each command ends by pruning the oldest operation.
    Journal.SetLimits(TJournalLimits{});
    for (qint64 Size = 0; Size <= TJournalLimits{}.MaxBytes;) {
        Fill(&Journal);
        Size = QFileInfo(Dir.filePath(QStringLiteral("data/Melvarin/journal.sqlite"))).size();
    }
    Fill(&Journal);
    double FullWith = 0;
    Measure("fill, full", Fill, {}, FullWith);

    // Undo: the last journaled batch of each kind, beside that batch.
    TNoPlayer Player;
    QList<TFigure> Undos;
    const auto UndoLast = [&](const char* Name, const std::function<void()>& Batch) {
        QElapsedTimer T;
        T.start();
        Batch();
        const double BatchMs = Ms(T);
        const std::optional<TOperationInfo> Last = Journal.LastUndoable();
        T.start();
        const TUndoReport Report = Journal.Undo(Last->Id, Player);
        const double UndoMs = Ms(T);
        if (Report.Undone != Files) {
            std::fprintf(stderr, "%s: %d of %d files undone\n", Name, Report.Undone, Files);
        }
        Undos.append({Name, BatchMs, UndoMs});
    };
    UndoLast("undo fill", [&] { Fill(&Journal); });
    if (Renames % 2 == 1) {
        Rename(nullptr);  // the files under their numbers again
    }
    UndoLast("undo rename", [&] { Rename(&Journal); });

    bool Missed = false;
    const auto Table = [&Missed](const char* Left, const char* Right, const QList<TFigure>& List,
                                 double Aim) {
        std::printf("\n%-14s %12s %12s %7s %6s\n", "figure", Left, Right, "ratio", "aim");
        for (const TFigure& F : List) {
            const double Ratio = F.With / F.Without;
            Missed = Missed || Ratio > Aim;
            std::printf("%-14s %9.1f ms %9.1f ms %7.2f   <= %.1f%s\n", F.Name, F.Without, F.With,
                        Ratio, Aim, Ratio > Aim ? "  MISSED" : "");
        }
    };
    Table("without", "with journal", Figures, 1.3);
    Table("batch", "undo", Undos, 1.5);
    return Missed ? 2 : 0;
}
