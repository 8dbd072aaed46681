#pragma once
// Unit Service: the file search behind the file list and the list of drives.
//
// On Linux a "drive" is a mounted volume that holds real files; its root
// folder takes the place of the drive letter. Pseudo file systems (proc,
// sysfs, devtmpfs, cgroup and the like) and the system's own mounts under
// /proc, /sys, /dev and /run (except /run/media) are no drives.
//
// FindFiles lists each folder's entries sorted by name without regard to case
// (the order a Windows user sees), with a sub-folder's files at the place of the
// sub-folder. Hidden (dot) entries are included. The walk
//   - never opens a file: entry types come from readdir's d_type, or from
//     fstatat where the file system does not tell; only folders are opened
//     (O_DIRECTORY|O_NONBLOCK), so FIFOs and devices are listed, never opened;
//   - follows symbolic links to folders but enters no folder twice (device and
//     inode are remembered), so link loops end;
//   - enters the volumes mounted inside the tree (a USB stick under
//     /media/<user>, a second disk mounted in the music folder, btrfs
//     subvolumes), unless asked to stay on the volume it starts on: the walk
//     of the computer folder keeps each drive to its own volume, since the
//     volumes mounted inside it are drives of their own;
//   - skips folders it cannot list, silently;
//   - on a network share reads several folders side by side (the I/O pool's
//     thread count there: 16, or the IoThreads setting), since each listing
//     and each look at an entry there is a round trip that mostly waits. The
//     files come in exactly the order of the walk one folder after another:
//     the walk still visits the folders in that order and only takes their
//     listings from the threads, which read ahead of it (at most 128 folders
//     listed and not yet visited, the next folder it needs first). A thread
//     stuck on a drive that does not answer never holds the walk: Cancel ends
//     the wait for it, and the thread is let go.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>

// The system's drive type numbers.
enum TDriveType : quint8 {
    dtUnknown = 0,
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCdRom = 5,
    dtRamDisk = 6,
};

extern const QString DriveTypeNames[7];

struct TDrive {
    QString Root;  // the volume's root folder, in place of the drive letter ("/", "/media/usb")
    quint8 DriveType = dtFixed;
    QString TypeName;
    QString Device;      // what is mounted ("/dev/sdb1", "server:/export")
    QString FileSystem;  // "ext4", "nfs4", ...
};

using TDrives = QList<TDrive>;

// The mounted volumes that hold real files, sorted by root folder.
TDrives GetDrives();

// The drive type of a volume from its file-system type and whether its block
// device is removable (exposed for tests).
quint8 DriveTypeOf(const QString& FileSystem, bool RemovableDevice);
// True for a file system or mount point that is no drive (exposed for tests).
bool IsPseudoVolume(const QString& FileSystem, const QString& Root);

// The entries "." and ".." of a folder listing, which every walk passes over.
inline bool IsDotEntry(const char* Name) {
    return Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0));
}

// Wildcard match as a Windows file search does it: "*" any run of characters
// (dots included), "?" one character, letter case ignored.
bool MatchesMask(const QString& Name, const QString& Mask);

// Clears Files and fills it with the full path of every file under Folder whose
// name matches Mask (Folder, a "/", then the name; the folder as given, with a
// "/" added when it has none).
void FindFiles(const QString& Folder, const QString& Mask, bool Recurse, QStringList& Files);

// Whether a recursive walk enters the volumes mounted inside its folder.
enum class TMounts { Enter, StayOnVolume };

// The same walk, handing each path to OnFile as it is found. Stops early when
// Cancel (optional) becomes true. BeforeRead (optional) is called before each
// folder is read, the one step that may take long (a slow or network drive):
// a caller that gathers found files can pass them on there (in the walk side
// by side: before the walk takes each folder's listing, on the caller's
// thread). Threads: how many folders are read side by side (1: one after
// another; 0: WalkThreadsFor). OnFile and BeforeRead are always called on
// the caller's thread.
void FindFiles(const QString& Folder, const QString& Mask, bool Recurse,
               const std::function<void(const QString&)>& OnFile,
               const std::atomic<bool>* Cancel = nullptr,
               const std::function<void()>& BeforeRead = {}, TMounts Mounts = TMounts::Enter,
               int Threads = 0);

// How many folders a recursive walk of Folder reads side by side: on a
// network share the I/O pool's count (Setting, the IoThreads setting, wins
// when above 0); one elsewhere, where a folder's listing comes from the cache
// or the disk at once. FindFiles with Threads 0 takes this with Setting 0.
int WalkThreadsFor(const QString& Folder, int Setting);
