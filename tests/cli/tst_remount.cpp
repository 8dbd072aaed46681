// Undo after the volume of the files was unmounted and mounted again, on NTFS
// through lowntfs-3g (root only, like the other mount tests). Each mount of a
// FUSE file system gets an anonymous device number of its own; the test makes
// sure the second mount has another one than the first (a tmpfs takes the
// freed number while the image is mounted again). The same image mounted
// again is the same volume: its files are put back. A byte-for-byte copy of
// the image (same serial, same inodes, same bytes) mounted in its place is
// not: the undo leaves its files alone, and the original, mounted again
// after it, is still undone.

#include "clirun.h"
#include "mountutil.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <vector>

using namespace TestUtil;

namespace {

constexpr int kFiles = 3;

QString Name(int i) {
    return QStringLiteral("song %1.mp3").arg(i);
}

// File i: audio that never looks like a tag, then an ID3v1 tag.
QByteArray Bytes(int i) {
    QByteArray Audio(700 + i * 13, '\0');
    for (int k = 0; k < Audio.size(); ++k) {
        Audio[k] = char(0x80 | ((k * 5 + i) & 0x7f));
    }
    QByteArray Tag = "TAG" + QByteArray("Before").leftJustified(30, '\0') +
                     QByteArray("Artist").leftJustified(30, '\0') + QByteArray(30, '\0') +
                     QByteArray("2001") + QByteArray(28, '\0');
    Tag += QByteArray("\0\1", 2);
    Tag += char(255);
    return Audio + Tag;
}

quint64 DeviceOf(const QString& Path) {
    struct stat St {};
    return ::stat(QFile::encodeName(Path).constData(), &St) == 0 ? quint64(St.st_dev) : 0;
}

}  // namespace

class TestRemount : public QObject {
    Q_OBJECT

    QTemporaryDir Home;

    TRun Cli(const QStringList& Args) {
        QProcessEnvironment Extra;
        Extra.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        return RunProgram(QStringLiteral(MELVARIN_CLI), Args, Home.path(),
                          Home.filePath(QStringLiteral("config")), Extra);
    }

    // The files laid on a fresh image and their titles set; returns the
    // device number of that mount (0 on a failure).
    quint64 LayAndSet(TScratchMount& M) {
        QDir(Home.filePath(QStringLiteral("data"))).removeRecursively();
        QStringList Args{QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("After")};
        for (int i = 0; i < kFiles; ++i) {
            if (!WriteAll(M.FilePath(Name(i)), Bytes(i))) {
                return 0;
            }
            Args << M.FilePath(Name(i));
        }
        const TRun Set = Cli(Args);
        if (Set.Status != 0) {
            qWarning("set failed: %s", qPrintable(Set.Err));
            return 0;
        }
        for (int i = 0; i < kFiles; ++i) {
            if (ReadAll(M.FilePath(Name(i))) == Bytes(i)) {
                return 0;
            }
        }
        return DeviceOf(M.Path());
    }

    // Mounts Image at M's mount point under another device number than Old:
    // each try keeps a tmpfs on the number the last one got.
    static QString MountElsewhere(TScratchMount& M, const QString& Image, quint64 Old,
                                  std::vector<std::unique_ptr<TScratchMount>>& Holders) {
        for (int Try = 0; Try < 8; ++Try) {
            Holders.push_back(std::make_unique<TScratchMount>());
            if (const QString Why = Holders.back()->MountTmpfs(QStringLiteral("size=64k"));
                !Why.isEmpty()) {
                return Why;
            }
            if (const QString Why = M.MountNtfsImage(Image); !Why.isEmpty()) {
                return Why;
            }
            if (DeviceOf(M.Path()) != Old) {
                return {};
            }
            M.Unmount();
        }
        return QStringLiteral("the image kept its device number");
    }

  private slots:
    void sameImageIsUndone();
    void copyOfImageIsLeftAlone();
};

void TestRemount::sameImageIsUndone() {
    TScratchMount M;
    SKIP_UNLESS_MOUNTED(M.MountNtfs(false));
    const quint64 First = LayAndSet(M);
    QVERIFY(First != 0);
    M.Unmount();
    std::vector<std::unique_ptr<TScratchMount>> Holders;
    const QString Why = MountElsewhere(M, M.NtfsImage(), First, Holders);
    QVERIFY2(Why.isEmpty(), qPrintable(Why));
    QVERIFY(DeviceOf(M.Path()) != First);

    const TRun Undo = Cli({QStringLiteral("undo")});
    QVERIFY2(Undo.Status == 0, qPrintable(Undo.Err));
    for (int i = 0; i < kFiles; ++i) {
        QCOMPARE(ReadAll(M.FilePath(Name(i))), Bytes(i));
    }
}

void TestRemount::copyOfImageIsLeftAlone() {
    TScratchMount M;
    SKIP_UNLESS_MOUNTED(M.MountNtfs(false));
    const quint64 First = LayAndSet(M);
    QVERIFY(First != 0);
    M.Unmount();
    QTemporaryDir Copies;
    const QString Copy = Copies.filePath(QStringLiteral("copy.img"));
    QVERIFY(QFile::copy(M.NtfsImage(), Copy));

    // The copy in its place, under whatever number it gets (the freed one,
    // likely): its files are not the ones the command changed.
    SKIP_UNLESS_MOUNTED(M.MountNtfsImage(Copy));
    QCOMPARE(DeviceOf(M.FilePath(Name(0))), DeviceOf(M.Path()));
    const TRun Refused = Cli({QStringLiteral("undo")});
    QVERIFY(Refused.Status != 0);
    QVERIFY2(Refused.Err.count(QStringLiteral("another file bears this name now")) == kFiles,
             qPrintable(Refused.Err));
    QByteArray Changed[kFiles];
    for (int i = 0; i < kFiles; ++i) {
        Changed[i] = ReadAll(M.FilePath(Name(i)));
        QVERIFY(Changed[i] != Bytes(i));
    }

    // The original mounted again (another number than the copy's): undone.
    M.Unmount();
    std::vector<std::unique_ptr<TScratchMount>> Holders;
    const QString Why = MountElsewhere(M, M.NtfsImage(), First, Holders);
    QVERIFY2(Why.isEmpty(), qPrintable(Why));
    const TRun Undo = Cli({QStringLiteral("undo")});
    QVERIFY2(Undo.Status == 0, qPrintable(Undo.Err));
    for (int i = 0; i < kFiles; ++i) {
        QCOMPARE(ReadAll(M.FilePath(Name(i))), Bytes(i));
    }
    // The copy kept its changed files.
    M.Unmount();
    SKIP_UNLESS_MOUNTED(M.MountNtfsImage(Copy));
    for (int i = 0; i < kFiles; ++i) {
        QCOMPARE(ReadAll(M.FilePath(Name(i))), Changed[i]);
    }
}

QTEST_GUILESS_MAIN(TestRemount)
#include "tst_remount.moc"
