// The cost of the journal of changes: the batch fill, trim and rename of
// melvarin-cli's core path over 10,000 small tagged files, each timed without
// a journal and with one in paired rounds (the order turned round from one
// round to the next, the ratio taken within each round, the median of the
// rounds printed with their spread); then a fill (the path `set` takes too:
// the fields prepared, queued and written) with the journal full at
// its usual limits (each command prunes the oldest operation), beside no
// journal and beside a journal that holds nothing else, with the bytes each
// command hands to write() in both; the journal's own work for such a batch
// without its files ("alone"), in both journals; what the journal adds to
// each file; and the undo of the journaled batch beside the batch itself.
//   aims: a batch with the journal at most 1.3 times the batch without it;
//         a full journal at most 1.1 times an empty one;
//         an undo at most 1.5 times its batch.
// Usage: bench_journal_batch [files] [rounds]. Exits with 2 when a median
// misses its aim.
#include "benchrounds.h"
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
#include <memory>

namespace {

constexpr int kAudioBytes = 4096;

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

// The bytes this process has handed to write() so far (its log, its
// checkpoints and the files' tags alike).
qint64 BytesWritten() {
    QFile Io(QStringLiteral("/proc/self/io"));
    if (!Io.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& Line : Io.readAll().split('\n')) {
        if (Line.startsWith("wchar:")) {
            return Line.mid(6).trimmed().toLongLong();
        }
    }
    return 0;
}

struct TFigure {
    const char* Name;
    std::vector<double> Without;
    std::vector<double> With;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int Rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : Bench::kRounds;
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
    // Paired rounds of Run without a journal and with Journal.
    const auto Measure = [&](const char* Name, const std::function<void(IChangeJournal*)>& Run,
                             const std::function<void()>& Before, IChangeJournal* With) {
        TFigure F{Name, {}, {}};
        for (int i = 0; i < Rounds; ++i) {
            for (const bool Journaled : {i % 2 == 1, i % 2 == 0}) {
                if (Before) {
                    Before();
                }
                IChangeJournal* J = Journaled ? With : nullptr;
                (Journaled ? F.With : F.Without).push_back(Bench::TimedMs([&] { Run(J); }));
            }
        }
        return F;
    };
    Figures.append(Measure("fill", Fill, {}, &Journal));
    Figures.append(Measure(
        "trim", Trim, [&] { Dirty(Paths); }, &Journal));
    Figures.append(Measure("rename", Rename, {}, &Journal));
    // The steady state of a journal in use: full at its usual limits, so that
    // each command ends by pruning the oldest operation.
    Journal.SetLimits(TJournalLimits{});
    for (qint64 Size = 0; Size <= TJournalLimits{}.MaxBytes;) {
        Fill(&Journal);
        Size = QFileInfo(Dir.filePath(QStringLiteral("data/Melvarin/journal.sqlite"))).size();
    }
    Fill(&Journal);
    // Beside it, a journal that holds nothing but the command timed: a new
    // one for each round, made before the round (its file and its tables).
    int Empties = 0;
    std::unique_ptr<TJournal> Empty;
    const auto NewEmpty = [&] {
        Empty = std::make_unique<TJournal>(
            Dir.filePath(QStringLiteral("empty%1/journal.sqlite").arg(++Empties)),
            QStringLiteral("bench"));
        TJournalOperation Op(Empty.get(), QStringLiteral("set"));
        TSongInfo Song;
        TFieldMask Mask;
        Mask.Artist = true;
        TPreparedTag T = Store.PrepareFields(Paths[0], Song, Mask);
        TChangeQueue Queue(Empty.get());
        Queue.AddWrite(std::move(T.File), std::move(T.Change), {});
    };
    // The journal's own work for a batch, without its files: the plans of a
    // fill's changes queued as the batch queues them (chunk by chunk, each
    // chunk's sync awaited before it is "made", each marked made), and the
    // operation's end (its checkpoint and, in a full journal, its prune).
    // Nothing overlaps its syncs here, unlike in a batch.
    std::vector<TChange> Changes;
    {
        TSongInfo Song;
        Song.Artist.setText("Artist of the journal alone");
        TFieldMask Mask;
        Mask.Artist = true;
        for (const QString& P : Paths) {
            Changes.push_back(Store.PrepareFields(P, Song, Mask).Change);
        }
    }
    const auto Alone = [&](IChangeJournal* J) {
        TJournalOperation Op(J, QStringLiteral("fill"));
        TChangeQueue Queue(J);
        for (const TChange& C : Changes) {
            Queue.Add(TChange(C), [] { return true; }, {});
        }
    };
    TFigure Full{"fill, full", {}, {}};
    TFigure FullOverEmpty{"full / empty", {}, {}};
    TFigure AloneFull{"alone, full", {}, {}};
    TFigure AloneOverEmpty{"alone", {}, {}};
    std::vector<double> WrittenFull;
    std::vector<double> WrittenEmpty;
    const auto Written = [](std::vector<double>& To, const std::function<void()>& Run) {
        const qint64 Before = BytesWritten();
        Run();
        To.push_back(double(BytesWritten() - Before) / 1e6);
    };
    for (int i = 0; i < Rounds; ++i) {
        // The five in turn, each first in its round once in five.
        for (int k = 0; k < 5; ++k) {
            switch ((i + k) % 5) {
                case 0:
                    Full.Without.push_back(Bench::TimedMs([&] { Fill(nullptr); }));
                    break;
                case 1:
                    Written(WrittenFull,
                            [&] { Full.With.push_back(Bench::TimedMs([&] { Fill(&Journal); })); });
                    break;
                case 2:
                    NewEmpty();
                    Written(WrittenEmpty, [&] {
                        FullOverEmpty.Without.push_back(Bench::TimedMs([&] { Fill(Empty.get()); }));
                    });
                    Empty.reset();
                    break;
                case 3:
                    AloneFull.With.push_back(Bench::TimedMs([&] { Alone(&Journal); }));
                    break;
                default:
                    NewEmpty();
                    AloneOverEmpty.Without.push_back(Bench::TimedMs([&] { Alone(Empty.get()); }));
                    Empty.reset();
                    break;
            }
        }
    }
    FullOverEmpty.With = Full.With;
    AloneOverEmpty.With = AloneFull.With;
    Figures.append(Full);

    // Undo: the last journaled batch of each kind, beside that batch.
    TNoPlayer Player;
    QList<TFigure> Undos;
    const auto UndoLast = [&](const char* Name, const std::function<void()>& Batch) {
        TFigure F{Name, {}, {}};
        for (int i = 0; i < Rounds; ++i) {
            F.Without.push_back(Bench::TimedMs(Batch));
            const std::optional<TOperationInfo> Last = Journal.LastUndoable();
            TUndoReport Report;
            F.With.push_back(Bench::TimedMs([&] { Report = Journal.Undo(Last->Id, Player); }));
            if (Report.Undone != Files) {
                std::fprintf(stderr, "%s: %d of %d files undone\n", Name, Report.Undone, Files);
            }
        }
        Undos.append(F);
    };
    UndoLast("undo fill", [&] { Fill(&Journal); });
    if (Renames % 2 == 1) {
        Rename(nullptr);  // the files under their numbers again
    }
    UndoLast("undo rename", [&] {
        Rename(&Journal);
        if (Renames % 2 == 1) {
            Renames++;  // the undo names them back: the next round renames again
        }
    });

    bool Missed = false;
    const auto Table = [&Missed](const char* Left, const char* Right, const QList<TFigure>& List,
                                 double Aim) {
        std::printf("\n%-14s %12s %12s %7s %11s %6s\n", "figure", Left, Right, "ratio", "spread",
                    "aim");
        for (const TFigure& F : List) {
            std::vector<double> Ratios;
            for (size_t i = 0; i < F.With.size() && i < F.Without.size(); ++i) {
                Ratios.push_back(F.With[i] / F.Without[i]);
            }
            const double Ratio = Bench::Median(Ratios);
            Missed = Missed || Ratio > Aim;
            std::printf("%-14s %9.1f ms %9.1f ms %7.2f %5.2f-%-5.2f   <= %.1f%s\n", F.Name,
                        Bench::Median(F.Without), Bench::Median(F.With), Ratio,
                        *std::min_element(Ratios.begin(), Ratios.end()),
                        *std::max_element(Ratios.begin(), Ratios.end()), Aim,
                        Ratio > Aim ? "  MISSED" : "");
        }
    };
    std::printf("medians of %d paired rounds\n", Rounds);
    Table("without", "with journal", Figures, 1.3);
    // What the journal adds to each file of a batch.
    std::printf("\n%-14s %12s\n", "journal", "per file");
    for (const TFigure& F : Figures) {
        std::printf("%-14s %9.2f us\n", F.Name,
                    (Bench::Median(F.With) - Bench::Median(F.Without)) * 1000.0 / Files);
    }
    std::printf("%-14s %9.2f us  (alone: plans, commits, syncs, marks, end; empty journal)\n",
                "alone", Bench::Median(AloneOverEmpty.Without) * 1000.0 / Files);
    std::printf("%-14s %9.2f us  (the same in the full journal)\n", "alone, full",
                Bench::Median(AloneFull.With) * 1000.0 / Files);
    std::printf("written per command: %.2f MB in the full journal, %.2f MB in an empty one\n",
                Bench::Median(WrittenFull), Bench::Median(WrittenEmpty));
    Table("empty", "full", {FullOverEmpty, AloneOverEmpty}, 1.1);
    Table("batch", "undo", Undos, 1.5);
    return Missed ? 2 : 0;
}
