#pragma once
// Scratch file systems for tests that need a real one (root only): a tiny
// tmpfs to fill up, a read-only mount, an NTFS image through ntfs-3g, an
// overlay. Every
// command is bounded in time; the mount is undone on destruction. A test that
// cannot have its mount skips with the reason:
//
//     TestUtil::TScratchMount M;
//     SKIP_UNLESS_MOUNTED(M.MountTmpfs("size=64k"));

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <sys/statvfs.h>
#include <unistd.h>

#define SKIP_UNLESS_MOUNTED(Expr)    \
    do {                             \
        const QString Why_ = (Expr); \
        if (!Why_.isEmpty()) {       \
            QSKIP(qPrintable(Why_)); \
        }                            \
    } while (false)

namespace TestUtil {

class TScratchMount {
  public:
    // MountPoint: an existing folder to mount on (default: a scratch one).
    explicit TScratchMount(QString MountPoint = {}) : Point(std::move(MountPoint)) {}
    TScratchMount(const TScratchMount&) = delete;
    TScratchMount& operator=(const TScratchMount&) = delete;
    ~TScratchMount() { Unmount(); }

    // The mount point (valid after a successful mount).
    QString Path() const { return Point.isEmpty() ? Base.filePath(QStringLiteral("mnt")) : Point; }
    QString FilePath(const QString& Name) const { return Path() + QLatin1Char('/') + Name; }

    // Each returns an empty string on success, else why the test is skipped.
    QString MountTmpfs(const QString& Options) {
        if (const QString Why = Prepare(); !Why.isEmpty()) {
            return Why;
        }
        return Mounting(Run(QStringLiteral("mount"),
                            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                             Options, QStringLiteral("melvarin-test"), Path()}));
    }
    // Source mounted again at the mount point (mount --bind).
    QString Bind(const QString& Source) {
        if (const QString Why = Prepare(); !Why.isEmpty()) {
            return Why;
        }
        return Mounting(Run(QStringLiteral("mount"), {QStringLiteral("--bind"), Source, Path()}));
    }
    // A fresh NTFS image of 16 MB, mounted through lowntfs-3g; with IgnoreCase
    // it looks names up without regard to letter case, as Windows does.
    QString MountNtfs(bool IgnoreCase) {
        if (const QString Why = Prepare(); !Why.isEmpty()) {
            return Why;
        }
        const QString Image = Base.filePath(QStringLiteral("ntfs.img"));
        QFile F(Image);
        if (!F.open(QIODevice::WriteOnly) || !F.resize(16 << 20)) {
            return Skipped(QStringLiteral("cannot make the NTFS image"));
        }
        F.close();
        if (const QString Why =
                Run(QStringLiteral("mkntfs"),
                    {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"), Image});
            !Why.isEmpty()) {
            return Why;
        }
        return RemountNtfs(IgnoreCase);
    }
    // Mounts the NTFS image again (after Unmount), with or without ignore_case.
    QString RemountNtfs(bool IgnoreCase) { return MountNtfsImage(NtfsImage(), IgnoreCase); }
    // The image MountNtfs made.
    QString NtfsImage() const { return Base.filePath(QStringLiteral("ntfs.img")); }
    // Another NTFS image (a copy of this one, say) mounted at the mount point
    // in its place through lowntfs-3g.
    QString MountNtfsImage(const QString& Image, bool IgnoreCase = false) {
        Unmount();
        if (const QString Why = Prepare(); !Why.isEmpty()) {
            return Why;
        }
        QStringList Args;
        if (IgnoreCase) {
            Args << QStringLiteral("-o") << QStringLiteral("ignore_case");
        }
        Args << Image << Path();
        return Mounting(Run(QStringLiteral("lowntfs-3g"), Args));
    }
    // An overlay of an empty lower folder and an upper one, both scratch
    // folders: a file system of its own type over the local disk.
    QString MountOverlay() {
        if (const QString Why = Prepare(); !Why.isEmpty()) {
            return Why;
        }
        const QString Lower = Base.filePath(QStringLiteral("lower"));
        const QString Upper = Base.filePath(QStringLiteral("upper"));
        const QString Work = Base.filePath(QStringLiteral("work"));
        if (!QDir().mkpath(Lower) || !QDir().mkpath(Upper) || !QDir().mkpath(Work)) {
            return Skipped(QStringLiteral("no scratch folder"));
        }
        return Mounting(
            Run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("overlay"), QStringLiteral("-o"),
                 QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3").arg(Lower, Upper, Work),
                 QStringLiteral("melvarin-test"), Path()}));
    }
    // Changes the mount's options in place ("remount,ro").
    QString Remount(const QString& Options) {
        return Run(QStringLiteral("mount"), {QStringLiteral("-o"), Options, Path()});
    }
    // Fills the file system to its last block.
    bool Fill() {
        QFile F(FilePath(QStringLiteral(".fill")));
        if (!F.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray Block(4096, 'f');
        while (F.write(Block) == Block.size()) {
        }
        // What is left is less than a block: take it byte by byte.
        while (F.write("f", 1) == 1) {
        }
        F.close();
        struct statvfs Vfs {};
        return ::statvfs(QFile::encodeName(Path()).constData(), &Vfs) == 0 && Vfs.f_bavail == 0;
    }
    // Unmounts, trying again for a while when the mount is still busy (a FUSE
    // daemon that has not yet let go of a file a test just closed, on a loaded
    // machine), and at last detaching it, so that no test leaves a mount behind.
    void Unmount() {
        if (!Mounted) {
            return;
        }
        Mounted = false;
        for (int Try = 0; Try < 50; ++Try) {
            if (Run(QStringLiteral("umount"), {Path()}).isEmpty()) {
                return;
            }
            QThread::msleep(100);
        }
        Run(QStringLiteral("umount"), {QStringLiteral("-l"), Path()});
    }

  private:
    QString Mounting(const QString& Why) {
        Mounted = Why.isEmpty();
        return Why;
    }
    static QString Skipped(const QString& Why) {
        return QStringLiteral("skipped: needs root (%1)").arg(Why);
    }
    QString Prepare() {
        if (::geteuid() != 0) {
            return QStringLiteral("skipped: needs root");
        }
        if (!Base.isValid() || !QDir().mkpath(Path())) {
            return Skipped(QStringLiteral("no scratch folder"));
        }
        return {};
    }
    // Runs a command of the mount tools for at most 30 seconds.
    QString Run(const QString& Program, const QStringList& Args) {
        if (QStandardPaths::findExecutable(Program).isEmpty() &&
            QStandardPaths::findExecutable(Program,
                                           {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")})
                .isEmpty()) {
            return Skipped(Program + QStringLiteral(" is not installed"));
        }
        QProcess P;
        P.setProcessChannelMode(QProcess::MergedChannels);
        P.start(Program, Args);
        if (!P.waitForFinished(30000)) {
            P.kill();
            P.waitForFinished(5000);
            return Skipped(Program + QStringLiteral(" did not finish"));
        }
        if (P.exitStatus() != QProcess::NormalExit || P.exitCode() != 0) {
            return Skipped(Program + QStringLiteral(" failed: ") +
                           QString::fromLocal8Bit(P.readAll()).trimmed());
        }
        return {};
    }

    QTemporaryDir Base;
    QString Point;
    bool Mounted = false;
};

}  // namespace TestUtil
