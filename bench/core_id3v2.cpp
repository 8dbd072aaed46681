// The ID3v2 figures, each beside its floor measured in the same run on a
// corpus generated in a temporary folder:
//   - reading the tags of 10,000 files as show --json and the tag panel read
//     them (the ID3v1 slot and the ID3v2 header) against open / read 10 bytes
//     at the start / read 128 bytes at the end / close (files without ID3v2);
//     the same read of files with an ID3v2 tag follows, for information;
//   - "write ID3v2 from ID3v1" (sync) over 10,000 files whose ID3v2 tag
//     differs in all seven fields, against a loop of TagLib's own MPEG::File
//     open + the same seven frames + save (ID3v2 only) on the same files.
//   - melvarin-cli sync-v2 --create over 3,000 files with an ID3v1 tag only
//     (each is written anew: its new ID3v2.3 tag does not fit before the
//     audio), the whole process with its journal, against TagLib's loop that
//     creates the same frames (TagLib inserts the tag in place and never
//     syncs), in paired rounds on fresh copies, the median ratio counted.
// The ID3v1-only read aims at 1.15 of its rules' floor (the sequential aim
// of a read, stated against the calls the rules ask for; against the plain
// floor it is printed for information), the sync at 1.5 of TagLib's loop,
// sync-v2 --create at 2.0. Timed loops run
// three times, interleaved with their floors, and the best of each counts (a
// warm cache for both).
//
//   bench_core_id3v2 [files] [created files]   (default 10000 and 3000)
#include "benchfloors.h"
#include "benchrounds.h"
#include "benchspawn.h"
#include "genres.h"
#include "id3v2tag.h"
#include "playerholder.h"
#include "tagstore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 3;
constexpr int kAudioBytes = 2048;

double Ms(const QElapsedTimer& T) {
    return double(T.nsecsElapsed()) / 1e6;
}

// The best of three runs of each, interleaved; Before runs untimed ahead of
// each run of ours (it gives the run its work).
std::pair<double, double> BestOf(const std::function<void(int)>& Ours,
                                 const std::function<void(int)>& Floor,
                                 const std::function<void(int)>& Before = {}) {
    double A = 1e300, B = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        if (Before) {
            Before(i);
        }
        QElapsedTimer T;
        T.start();
        Ours(i);
        A = std::min(A, Ms(T));
        T.start();
        Floor(i);
        B = std::min(B, Ms(T));
    }
    return {A, B};
}

// The floor of a read: open, the first 10 bytes, the last 128, close.
bool TouchBothEnds(const QByteArray& Path) {
    const int Fd = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        return false;
    }
    char Head[10];
    char Slot[128];
    const off_t End = ::lseek(Fd, 0, SEEK_END);
    const bool Ok = ::pread(Fd, Head, 10, 0) == 10 && ::pread(Fd, Slot, 128, End - 128) == 128;
    ::close(Fd);
    return Ok;
}

// The ID3v1 fields of run Run, file I: every field differs from run to run.
TSongInfo Record(int Run, int I) {
    TSongInfo S;
    S.HasTag = true;
    S.Title.setText(QStringLiteral("Title %1 %2").arg(Run).arg(I).toLatin1());
    S.Artist.setText(QStringLiteral("Artist %1").arg(Run).toLatin1());
    S.Album.setText(QStringLiteral("Album %1").arg(Run).toLatin1());
    S.Year.setText(QByteArray::number(2000 + Run));
    S.Comment.setText(QStringLiteral("Comment %1").arg(Run).toLatin1());
    S.Track = quint16(Run + 1);
    S.Genre = Run % 2 ? QStringLiteral("Rock") : QStringLiteral("Jazz");
    return S;
}

bool WriteFile(const QString& Path, const QByteArray& Data) {
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Data) == Data.size();
}

// Overwrites the last 128 bytes of Path.
bool PutSlot(const QByteArray& Path, const QByteArray& Slot) {
    const int Fd = ::open(Path.constData(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0) {
        return false;
    }
    const off_t End = ::lseek(Fd, 0, SEEK_END);
    const bool Ok = ::pwrite(Fd, Slot.constData(), 128, End - 128) == 128;
    ::close(Fd);
    return Ok;
}

// TagLib's own way to the same frames: open, set, save the ID3v2 tag alone.
bool TagLibSave(const QByteArray& Path, const TSongInfo& S) {
    TagLib::MPEG::File File(Path.constData(), false);
    if (!File.isValid()) {
        return false;
    }
    TagLib::ID3v2::Tag* Tag = File.ID3v2Tag(true);
    const auto Set = [Tag](const char* Id, const QByteArray& Text) {
        Tag->removeFrames(Id);
        auto* Frame = new TagLib::ID3v2::TextIdentificationFrame(Id, TagLib::String::UTF16);
        Frame->setText(TagLib::String(Text.constData(), TagLib::String::UTF8));
        Tag->addFrame(Frame);
    };
    Set("TIT2", S.Title.text());
    Set("TPE1", S.Artist.text());
    Set("TALB", S.Album.text());
    Set("TDRC", S.Year.text());
    Set("TRCK", QByteArray::number(S.Track));
    Set("TCON", S.Genre.toUtf8());
    Tag->setComment(TagLib::String(S.Comment.text().constData(), TagLib::String::UTF8));
    return File.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3,
                     TagLib::File::DoNotDuplicate);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir Temp;
    TGenreTable Genres;
    Genres.LoadTable(QStringLiteral(MELVARIN_TEST_DATA "/../../data/GenresTable.ini"));
    TNoPlayer Nobody;
    TTagStore Store(Genres, Nobody);

    // Two corpora: ID3v1 only, and ID3v1 with an ID3v2.3 tag (1 KiB padding).
    QList<QByteArray> Plain, Tagged;
    const QByteArray Audio(kAudioBytes, '\xAA');
    for (int i = 0; i < Files; ++i) {
        const QString Name = QStringLiteral("/f%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        const QString P1 = Temp.path() + QStringLiteral("/plain") + Name;
        const QString P2 = Temp.path() + QStringLiteral("/tagged") + Name;
        QDir().mkpath(QFileInfo(P1).path());
        QDir().mkpath(QFileInfo(P2).path());
        const QByteArray Slot = Store.RenderTag(Record(0, i));
        if (!WriteFile(P1, Audio + Slot) || !WriteFile(P2, Audio + Slot)) {
            std::fprintf(stderr, "cannot write the corpus\n");
            return 1;
        }
        Plain.append(QFile::encodeName(P1));
        Tagged.append(QFile::encodeName(P2));
    }
    Store.SetId3v2Options({TId3v2Mode::Always, 3});
    for (const QByteArray& P : Tagged) {
        if (Store.SyncId3v2(QFile::decodeName(P), true, 3) != TId3v2SyncResult::Written) {
            std::fprintf(stderr, "cannot give %s its ID3v2 tag\n", P.constData());
            return 1;
        }
    }
    std::printf("corpus: %d files of %d bytes with ID3v1; as many with ID3v2.3 as well\n", Files,
                kAudioBytes + 128);

    // ---- reading
    int Present = 0;
    const auto Read = [&](const QList<QByteArray>& Paths) {
        TSongInfo Song;
        TId3v2Info Info;
        for (const QByteArray& P : Paths) {
            Store.ReadSongInfo(QFile::decodeName(P), Song, Info);
            Present += Info.Present();
        }
    };
    const auto [ReadMs, ReadFloor] = BestOf([&](int) { Read(Plain); },
                                            [&](int) {
                                                for (const QByteArray& P : Plain) {
                                                    TouchBothEnds(P);
                                                }
                                            });
    // The same read against the rules' floor (benchfloors.h): what the rules
    // cost, told apart from what is the program's own.
    const auto [RulesReadMs, RulesFloor] = BestOf([&](int) { Read(Plain); },
                                                  [&](int) {
                                                      for (const QByteArray& P : Plain) {
                                                          Bench::RulesShowFloor(P.constData());
                                                      }
                                                  });
    const auto [TaggedMs, TaggedFloor] = BestOf([&](int) { Read(Tagged); },
                                                [&](int) {
                                                    for (const QByteArray& P : Tagged) {
                                                        TouchBothEnds(P);
                                                    }
                                                });

    // ---- sync, against TagLib's open + save of the same frames
    int Synced = 0;
    const auto [SyncMs, TagLibMs] = BestOf(
        [&](int) {
            for (const QByteArray& P : Tagged) {
                Synced +=
                    Store.SyncId3v2(QFile::decodeName(P), false, 3) == TId3v2SyncResult::Written;
            }
        },
        [&](int Run) {
            for (int i = 0; i < Tagged.size(); ++i) {
                TagLibSave(Tagged[i], Record(10 + Run, i));
            }
        },
        [&](int Run) {
            // New ID3v1 fields for every file: the sync has all seven to write.
            for (int i = 0; i < Tagged.size(); ++i) {
                PutSlot(Tagged[i], Store.RenderTag(Record(Run + 1, i)));
            }
        });

    // ---- sync-v2 --create: every file written anew, against TagLib's loop
    const int Created = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3000;
    const QString Mine = Temp.path() + QStringLiteral("/create-ours");
    const QString Theirs = Temp.path() + QStringLiteral("/create-taglib");
    QByteArray List;  // the files of ours, NUL-ended, for --files0-from
    const auto LayCorpus = [&](const QString& Folder, QByteArray* Names) {
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        for (int i = 0; i < Created; ++i) {
            const QString P = Folder + QStringLiteral("/f%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
            if (!WriteFile(P, Audio + Store.RenderTag(Record(0, i)))) {
                std::fprintf(stderr, "cannot write the corpus\n");
                std::exit(1);
            }
            if (Names) {
                *Names += QFile::encodeName(P) + '\0';
            }
        }
    };
    LayCorpus(Mine, &List);
    const QString ListPath = Temp.path() + QStringLiteral("/create-list");
    WriteFile(ListPath, List);
    const std::string Cli = QCoreApplication::applicationDirPath().toStdString() + "/melvarin-cli";
    const std::vector<std::string> Env = {
        "XDG_DATA_HOME=" + (Temp.path() + QStringLiteral("/cli-data")).toStdString(),
        "XDG_CONFIG_HOME=" + (Temp.path() + QStringLiteral("/cli-config")).toStdString()};
    std::vector<double> CreateRatios, CreateOurs, CreateTagLib;
    bool CreateFailed = false;
    for (int Round = 0; Round < Bench::kRounds; ++Round) {
        LayCorpus(Mine, nullptr);
        LayCorpus(Theirs, nullptr);
        const auto Ours = [&] {
            const Bench::TProcessRun R = Bench::RunProcess(
                {Cli, "sync-v2", "--create", "--files0-from", ListPath.toStdString()}, {}, false,
                Env);
            CreateFailed = CreateFailed || R.Status != 0;
            return R.Ms;
        };
        const auto TheirLoop = [&] {
            return Bench::TimedMs([&] {
                for (int i = 0; i < Created; ++i) {
                    const QString P =
                        Theirs + QStringLiteral("/f%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
                    TagLibSave(QFile::encodeName(P), Record(0, i));
                }
            });
        };
        // The order turned round from one round to the next.
        double A = 0;
        if (Round % 2) {
            CreateTagLib.push_back(TheirLoop());
            A = Ours();
        } else {
            A = Ours();
            CreateTagLib.push_back(TheirLoop());
        }
        CreateOurs.push_back(A);
        CreateRatios.push_back(A / CreateTagLib.back());
    }
    if (CreateFailed) {
        std::fprintf(stderr, "melvarin-cli sync-v2 --create failed\n");
    }

    struct TRow {
        const char* Name;
        double Ours, Floor, Aim;
        double Ratio = 0;  // a median of rounds (0: Ours / Floor)
    };
    const QByteArray CreatedName =
        "sync-v2 --create, " + QByteArray::number(Created) + " files (cli)";
    const TRow Rows[] = {
        {"read tags of 10,000 files (ID3v1 only)", ReadMs, ReadFloor, 0},
        {"  the same against the rules' floor", RulesReadMs, RulesFloor, 1.15},
        {"read tags of 10,000 files (with ID3v2)", TaggedMs, TaggedFloor, 0},
        {"write ID3v2 from ID3v1, 10,000 files", SyncMs, TagLibMs, 1.5},
        {CreatedName.constData(), Bench::Median(CreateOurs), Bench::Median(CreateTagLib), 2.0,
         Bench::Median(CreateRatios)},
    };
    bool Missed = false;
    std::printf("\n%-42s %10s %10s %6s %6s\n", "figure", "melvarin", "floor", "ratio", "aim");
    for (const TRow& R : Rows) {
        const double Ratio = R.Ratio > 0 ? R.Ratio : R.Ours / R.Floor;
        const bool Miss = R.Aim > 0 && Ratio > R.Aim;
        Missed = Missed || Miss;
        const QByteArray Aim = R.Aim > 0 ? "<= " + QByteArray::number(R.Aim, 'g', 3) : "-";
        std::printf("%-42s %8.1f ms %7.1f ms %6.2f %6s%s\n", R.Name, R.Ours, R.Floor, Ratio,
                    Aim.constData(), Miss ? "  MISSED" : "");
    }
    std::printf("spread of the sync-v2 --create rounds: %.2f-%.2f (medians of %d)\n",
                *std::min_element(CreateRatios.begin(), CreateRatios.end()),
                *std::max_element(CreateRatios.begin(), CreateRatios.end()), Bench::kRounds);
    std::printf(
        "\nfloors: read = open, pread 10 at the start, pread 128 at the end, close;\n"
        "        the rules' floor of the read = stat, open, flock (shared), stat of the path "
        "again,\n        pread 128 at the end, pread 10 at the start, close;\n"
        "        write ID3v2 = TagLib MPEG::File open, the seven frames, save(ID3v2, "
        "StripNone, v2.3);\n"
        "        sync-v2 --create = the same TagLib loop on files without an ID3v2 tag\n"
        "checks: %d ID3v2 tags seen per run (expected %d), %d files synced per run (expected "
        "%d)\n",
        Present / kRuns, Files, Synced / kRuns, Files);
    return Missed ? 2 : 0;
}
