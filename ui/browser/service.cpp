/*
 * Turns the system's mounted volumes into a sorted list of drives, and tests names against
 * wildcard masks. GetDrives passes each ready volume through IsPseudoVolume, asks
 * IsRemovableDevice about the survivor's device, and gives that answer with the file-system type
 * to DriveTypeOf. No result is kept between calls, so each call to GetDrives looks at the mounts
 * afresh.
 */
#include "browser/service.h"
#include "browser/service_p.h"

#include "filesystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Indexed by TDriveType, so the order must follow the enum's values: dtFixed is 3 and picks
// "Fixed".
const QString DriveTypeNames[7] = {
    QStringLiteral("Not determined"), QStringLiteral("Not exists"), QStringLiteral("Removable"),
    QStringLiteral("Fixed"),          QStringLiteral("Remote"),     QStringLiteral("CD-ROM"),
    QStringLiteral("RAM-Disk"),
};

// ---------------------------------------------------------------- drives

namespace {

// The added slash keeps the match to whole path components: "/dev/shm" is under "/dev", "/devices"
// is not. Top must come without a trailing slash.
bool IsUnder(const QString& Root, const QString& Top) {
    return Root == Top || Root.startsWith(Top + QLatin1Char('/'));
}

bool IsRemovableDevice(const QString& Device) {
    if (!Device.startsWith(QLatin1String("/dev/"))) {
        return false;
    }
    // /dev/disk/by-uuid/..., /dev/mapper/... resolve to the kernel's name.
    const QString Real = QFileInfo(Device).canonicalFilePath();
    // An empty canonical path means that the device node does not exist; it then counts as not
    // removable.
    if (Real.isEmpty()) {
        return false;
    }
    // Entries in /sys/class/block are links into the device tree. Resolving them makes a
    // partition's parent folder its disk: sdb1 becomes a path ending in "sdb/sdb1", and the step
    // up below gives "sdb".
    QString Sys = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(Real).fileName())
                      .canonicalFilePath();
    if (Sys.isEmpty()) {
        return false;
    }
    // A partition's flag sits on its disk, one level up.
    if (QFileInfo::exists(Sys + QLatin1String("/partition"))) {
        Sys = QFileInfo(Sys).path();
    }
    QFile Flag(Sys + QLatin1String("/removable"));
    if (!Flag.open(QIODevice::ReadOnly)) {
        return false;
    }
    return Flag.readAll().trimmed() == "1";
}

}  // namespace

bool IsPseudoVolume(const QString& FileSystem, const QString& Root) {
    static const QSet<QString> Pseudo = {
        QStringLiteral("proc"),        QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),      QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"),  QStringLiteral("pstore"),      QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),     QStringLiteral("configfs"),    QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),      QStringLiteral("hugetlbfs"),   QStringLiteral("bpf"),
        QStringLiteral("binfmt_misc"), QStringLiteral("autofs"),      QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),  QStringLiteral("nsfs"),        QStringLiteral("selinuxfs"),
        QStringLiteral("nfsd"),        QStringLiteral("rootfs"),      QStringLiteral("devfs"),
        QStringLiteral("usbfs"),       QStringLiteral("fuse.portal"),
    };
    if (Pseudo.contains(FileSystem)) {
        return true;
    }
    // The system's own mounts; removable media mounted under /run/media are drives.
    for (const char* Top : {"/proc", "/sys", "/dev", "/var/run", "/var/lock", "/snap"}) {
        if (IsUnder(Root, QLatin1String(Top))) {
            return true;
        }
    }
    // "/run/user/1000" is dropped here, while "/run/media" and whatever is mounted below it stay.
    return IsUnder(Root, QStringLiteral("/run")) && !IsUnder(Root, QStringLiteral("/run/media"));
}

quint8 DriveTypeOf(const QString& FileSystem, bool RemovableDevice) {
    static const QSet<QString> Remote = {
        QStringLiteral("nfs"),
        QStringLiteral("nfs4"),
        QStringLiteral("cifs"),
        QStringLiteral("smb3"),
        QStringLiteral("smbfs"),
        QStringLiteral("ncpfs"),
        QStringLiteral("afs"),
        QStringLiteral("9p"),
        QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),
        QStringLiteral("lustre"),
        QStringLiteral("davfs"),
        QStringLiteral("fuse.sshfs"),
        QStringLiteral("sshfs"),
        QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.s3fs"),
        QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.glusterfs"),
        QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.smbnetfs"),
    };
    // The file-system type decides before the removable flag, so a udf disc in a removable drive
    // is still dtCdRom; the flag only separates dtRemovable from dtFixed.
    if (Remote.contains(FileSystem)) {
        return dtRemote;
    }
    if (FileSystem == QLatin1String("iso9660") || FileSystem == QLatin1String("udf")) {
        return dtCdRom;
    }
    if (FileSystem == QLatin1String("tmpfs") || FileSystem == QLatin1String("ramfs")) {
        return dtRamDisk;
    }
    return RemovableDevice ? dtRemovable : dtFixed;
}

TDrives GetDrives() {
    TDrives Drives;
    for (const QStorageInfo& Volume : QStorageInfo::mountedVolumes()) {
        if (!Volume.isValid() || !Volume.isReady()) {
            continue;
        }
        TDrive Drive;
        Drive.Root = Volume.rootPath();
        Drive.FileSystem = QString::fromLatin1(Volume.fileSystemType());
        Drive.Device = QString::fromLocal8Bit(Volume.device());
        // Tested before the drive type is worked out, so a skipped volume costs no lookups under
        // /sys.
        if (IsPseudoVolume(Drive.FileSystem, Drive.Root)) {
            continue;
        }
        Drive.DriveType = DriveTypeOf(Drive.FileSystem, IsRemovableDevice(Drive.Device));
        Drive.TypeName = DriveTypeNames[Drive.DriveType];
        // A later mount on the same folder hides the earlier one.
        Drives.removeIf([&](const TDrive& D) { return D.Root == Drive.Root; });
        Drives.append(Drive);
    }
    // Roots are unique by now, so no two compare equal. The order is by character code, case
    // included: "/" comes first, then "/media/usb", then "/mnt".
    std::sort(Drives.begin(), Drives.end(),
              [](const TDrive& A, const TDrive& B) { return A.Root < B.Root; });
    return Drives;
}

// ---------------------------------------------------------------- masks

bool MatchesMask(const QString& Name, const QString& Mask) {
    // The mask is compiled anew on each call. "*.mp3" becomes a suffix test, "a?c*" takes the
    // general matcher, and "*.*" also accepts names without a dot.
    return ServiceDetail::TMask(Mask).Matches(Name);
}
