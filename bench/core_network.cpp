// Reads over a network share: 2,500 tagged files on an sshfs mount with its
// caches off, served by an sshd of the benchmark's own, and the figures of
// the reads side by side beside their floors on the mount:
//
//   show    melvarin-cli show --json over the files, a whole process;
//   read    the tags of the files through the I/O pool, as the window's
//           batches read them (the thread count the pool chooses for the mount);
//   one     the same read on one thread, for comparison;
//   walk    the folder walk of a library on the share (the same number of
//           files as artist/album/track, 126 folders), its folders read side
//           by side on the walk's thread count for the mount, against the
//           walk one folder after another there (the same list, checked).
//
// Floors, timed in the same rounds: the sequential floor (open, read the last
// 128 bytes, close, one file after another; for show, plus an empty run of the
// tool) and the threaded floor (the same calls on the pool's thread count).
//
// Needs root (the mount) and openssh-server and sshfs (scripts/install-deps.sh).
// The sshd listens on 127.0.0.1 only, on a port the system hands out, with
// host and client keys made in a temporary folder; it is stopped and the share
// unmounted at the end. Without root or the tools the benchmark says so and
// ends with status 0.
//
//   bench_core_network [--files N] [--threads N]
//
// --threads sets the thread count of the reads side by side and of their
// threaded floor (the setting IoThreads for melvarin-cli), in place of the
// pool's choice for a network share, to try other counts on the share.
#include "benchfloors.h"
#include "benchrounds.h"
#include "benchspawn.h"
#include "browser/service.h"
#include "iopool.h"
#include "playerholder.h"
#include "tagstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Bench;

namespace {

// A free TCP port on 127.0.0.1 (the system's choice; the socket is closed
// again, and sshd binds it a moment later).
int FreePort() {
    const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    int Port = -1;
    if (::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 &&
        ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len) == 0) {
        Port = ntohs(A.sin_port);
    }
    ::close(S);
    return Port;
}

bool Accepts(int Port) {
    const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(quint16(Port));
    const bool Ok = ::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    ::close(S);
    return Ok;
}

bool Run(const QString& Program, const QStringList& Args, int TimeoutMs = 30000) {
    QProcess P;
    P.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    P.start(Program, Args);
    if (!P.waitForFinished(TimeoutMs)) {
        P.kill();
        P.waitForFinished(5000);
        return false;
    }
    return P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
}

QString Tool(const QString& Name) {
    for (const QString& Dir : {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}) {
        if (QFile::exists(Dir + '/' + Name)) {
            return Dir + '/' + Name;
        }
    }
    return {};
}

// A file of 2,048 bytes of audio and an ID3v1 tag.
QByteArray TaggedFile(int i) {
    QByteArray Data(2048, '\xAA');
    QByteArray Tag(128, '\0');
    std::memcpy(Tag.data(), "TAG", 3);
    const QByteArray Title = "Title " + QByteArray::number(i);
    std::memcpy(Tag.data() + 3, Title.constData(), size_t(Title.size()));
    std::memcpy(Tag.data() + 33, "Artist", 6);
    Tag[127] = char(17);
    return Data + Tag;
}

// The share: sshd on 127.0.0.1 and the sshfs mount, undone by the destructor.
struct TShare {
    QTemporaryDir Dir;
    QProcess Sshd;
    QString Mount;
    bool Mounted = false;

    QString Path(const char* Name) const { return Dir.filePath(QString::fromLatin1(Name)); }

    bool Start(QString& Why) {
        const QString Keygen = Tool(QStringLiteral("ssh-keygen"));
        const QString SshdPath = Tool(QStringLiteral("sshd"));
        const QString Sshfs = Tool(QStringLiteral("sshfs"));
        if (Keygen.isEmpty() || SshdPath.isEmpty() || Sshfs.isEmpty()) {
            Why = QStringLiteral("needs openssh-server and sshfs (scripts/install-deps.sh)");
            return false;
        }
        for (const char* Key : {"host", "client"}) {
            if (!Run(Keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                              QStringLiteral("-N"), QString(), QStringLiteral("-f"), Path(Key)})) {
                Why = QStringLiteral("ssh-keygen failed");
                return false;
            }
        }
        QFile::copy(Path("client.pub"), Path("authorized_keys"));
        const int Port = FreePort();
        const QByteArray Config =
            "Port " + QByteArray::number(Port) + "\nListenAddress 127.0.0.1\nHostKey " +
            QFile::encodeName(Path("host")) + "\nAuthorizedKeysFile " +
            QFile::encodeName(Path("authorized_keys")) + "\nPidFile " +
            QFile::encodeName(Path("sshd.pid")) +
            "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\nUsePAM no"
            "\nStrictModes no\nSubsystem sftp internal-sftp\n";
        QFile C(Path("sshd_config"));
        if (!C.open(QIODevice::WriteOnly) || C.write(Config) != Config.size()) {
            Why = QStringLiteral("cannot write sshd_config");
            return false;
        }
        C.close();
        QDir().mkpath(QStringLiteral("/run/sshd"));  // sshd's privilege separation folder
        Sshd.setStandardOutputFile(QProcess::nullDevice());
        Sshd.setStandardErrorFile(Path("sshd.log"));
        Sshd.start(SshdPath, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                              Path("sshd_config")});
        QDeadlineTimer Until(10000);
        while (!Accepts(Port)) {
            if (Until.hasExpired() || Sshd.state() == QProcess::NotRunning) {
                Why = QStringLiteral("sshd did not start");
                return false;
            }
            QThread::msleep(20);
        }
        Mount = Path("mnt");
        QDir().mkpath(Mount);
        QDir().mkpath(Path("music"));
        const QString Options = QStringLiteral(
                                    "port=%1,IdentityFile=%2,StrictHostKeyChecking=no,"
                                    "UserKnownHostsFile=/dev/null,BatchMode=yes,"
                                    "dir_cache=no,entry_timeout=0,attr_timeout=0")
                                    .arg(Port)
                                    .arg(Path("client"));
        Mounted = Run(Sshfs, {QStringLiteral("root@127.0.0.1:") + Path("music"), Mount,
                              QStringLiteral("-o"), Options});
        if (!Mounted) {
            Why = QStringLiteral("sshfs could not mount the share");
        }
        return Mounted;
    }

    ~TShare() {
        if (Mounted) {
            if (!Run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), Mount}) &&
                !Run(QStringLiteral("fusermount"), {QStringLiteral("-u"), Mount})) {
                Run(QStringLiteral("umount"), {QStringLiteral("-l"), Mount});
            }
        }
        if (Sshd.state() != QProcess::NotRunning) {
            Sshd.terminate();
            if (!Sshd.waitForFinished(5000)) {
                Sshd.kill();
                Sshd.waitForFinished(5000);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    int Files = 2500;
    int ThreadsGiven = 0;
    const QStringList Args = App.arguments();
    for (int i = 1; i + 1 < Args.size(); ++i) {
        if (Args[i] == QLatin1String("--files")) {
            Files = std::max(1, Args[i + 1].toInt());
        } else if (Args[i] == QLatin1String("--threads")) {
            ThreadsGiven = std::clamp(Args[i + 1].toInt(), 1, 64);
        }
    }
    if (::geteuid() != 0) {
        std::printf("network run skipped: needs root (the sshfs mount)\n");
        return 0;
    }
    TShare Share;
    QString Why;
    if (!Share.Dir.isValid() || !Share.Start(Why)) {
        std::printf("network run skipped: %s\n", qPrintable(Why));
        return 0;
    }
    // The files are made on the server's side; the benchmark reads them through the mount.
    QStringList Paths;
    std::vector<std::string> Native;
    std::vector<std::string> Argv = {
        (QCoreApplication::applicationDirPath() + QStringLiteral("/melvarin-cli")).toStdString(),
        "show", "--json"};
    for (int i = 0; i < Files; ++i) {
        const QString Name = QStringLiteral("/%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        QFile F(Share.Path("music") + Name);
        if (!F.open(QIODevice::WriteOnly) || F.write(TaggedFile(i)) != 2176) {
            std::printf("cannot write the corpus\n");
            return 1;
        }
        Paths << Share.Mount + Name;
        Native.push_back(QFile::encodeName(Paths.last()).toStdString());
        Argv.push_back(Native.back());
    }
    // The library the walk lists: artist, album, track (empty files: the
    // walk never reads one).
    const int Artists = 25;
    const int Albums = 4;
    const int Tracks = std::max(1, Files / (Artists * Albums));
    for (int a = 0; a < Artists; ++a) {
        for (int b = 0; b < Albums; ++b) {
            const QString Album =
                Share.Path("music") + QStringLiteral("/library/Artist %1/Album %2").arg(a).arg(b);
            QDir().mkpath(Album);
            for (int t = 0; t < Tracks; ++t) {
                QFile F(Album + QStringLiteral("/%1 Track.mp3").arg(t, 2, 10, QLatin1Char('0')));
                if (!F.open(QIODevice::WriteOnly)) {
                    std::printf("cannot write the library\n");
                    return 1;
                }
            }
        }
    }
    const QString Library = Share.Mount + QStringLiteral("/library");
    // The tool's settings and journal in the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Share.Path("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Share.Path("data")));

    const IoPool::TDriveKind Kind = IoPool::DriveKindOf(Share.Mount);
    const int Threads = ThreadsGiven > 0 ? ThreadsGiven : IoPool::ThreadsFor(Kind);
    if (ThreadsGiven > 0) {
        QDir().mkpath(Share.Path("config/Melvarin"));
        QFile Ini(Share.Path("config/Melvarin/Melvarin.ini"));
        const QByteArray Text = "[General]\nIoThreads=" + QByteArray::number(Threads) + "\n";
        if (!Ini.open(QIODevice::WriteOnly) || Ini.write(Text) != Text.size()) {
            std::printf("cannot write the tool's settings\n");
            return 1;
        }
    }
    std::printf(
        "network share: sshfs on 127.0.0.1, caches off; %d tagged files; the mount "
        "is taken for %s, %d threads%s\n",
        Files, Kind == IoPool::TDriveKind::Network ? "a network share" : "a local disk", Threads,
        ThreadsGiven > 0 ? " (--threads)" : "");

    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store(Genres, NoPlayer);
    int Bad = 0;
    const auto Sequential = [&] {
        return TimedMs([&] {
            for (const std::string& P : Native) {
                Bad += !ReadFloor(P.c_str());
            }
        });
    };
    const auto Threaded = [&] {
        return TimedMs([&] {
            SideBySide(Threads, Native.size(), [&](size_t i) { ReadFloor(Native[i].c_str()); });
        });
    };
    const auto PoolRead = [&](int Count) {
        return [&, Count] {
            return TimedMs([&] {
                TOrderedIo<TSongInfo> Pool(Count);
                for (const QString& P : Paths) {
                    Pool.Push([&Store, P] { return Store.ReadSongInfo(P); },
                              [&](TSongInfo& S) { Bad += S.Status != ssTagRead; });
                }
                Pool.Finish();
            });
        };
    };
    const auto EmptyRun = [&] { return RunProcess({Argv[0], "--version"}).Ms; };
    const int WalkThreads = WalkThreadsFor(Library, 0);
    QStringList Listed[2];
    const auto WalkOf = [&](int Count) {
        return [&, Count] {
            QStringList& Found = Listed[Count > 1];
            return TimedMs([&] {
                Found.clear();
                FindFiles(
                    Library, QStringLiteral("*.mp3"), true,
                    [&Found](const QString& P) { Found.append(P); }, nullptr, {}, TMounts::Enter,
                    Count);
            });
        };
    };

    TFigureTable Table;
    Table.AddRatio("melvarin-cli show --json over the share", "ms",
                   WithThreaded(PairedRounds(
                                    [&] {
                                        const TProcessRun R = RunProcess(Argv);
                                        Bad += R.Status != 0;
                                        return R.Ms;
                                    },
                                    [&] { return EmptyRun() + Sequential(); }),
                                Threads, [&] { return EmptyRun() + Threaded(); }),
                   0.3);
    Table.AddRatio("read the tags side by side (the batches' read)", "ms",
                   WithThreaded(PairedRounds(PoolRead(Threads), Sequential), Threads, Threaded),
                   0.3);
    Table.AddRatio("the same read on one thread", "ms", PairedRounds(PoolRead(1), Sequential), 1.2);
    Table.AddRatio("the folder walk side by side", "ms",
                   PairedRounds(WalkOf(WalkThreads), WalkOf(1)), 0.5);
    const bool Met = Table.Print();
    std::printf(
        "\nfloor: open, pread 128, close, one file after another on the mount "
        "(show: plus melvarin-cli --version); threaded floor: the same on %d threads\n",
        Threads);
    std::printf(
        "walk: %lld files in %d folders; side by side on %d threads, floor: the walk one folder "
        "after another\n",
        static_cast<long long>(Listed[1].size()), 1 + Artists + Artists * Albums, WalkThreads);
    if (Bad > 0) {
        std::printf("%d reads failed\n", Bad);
        return 1;
    }
    if (Listed[0] != Listed[1] || Listed[0].size() != Artists * Albums * Tracks) {
        std::printf("the walk side by side listed %lld files, one folder after another %lld\n",
                    static_cast<long long>(Listed[1].size()),
                    static_cast<long long>(Listed[0].size()));
        return 1;
    }
    return Met ? 0 : 2;
}
