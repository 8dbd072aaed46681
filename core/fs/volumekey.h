#pragma once
// A key of the volume behind a device number that survives a new mount.
//
// The system names a file by its device number and inode, but a device number
// belongs to a mount, not to a volume: a FUSE mount (ntfs-3g, lowntfs-3g) gets
// a new anonymous number each time it is mounted, and a USB stick plugged in
// again may come back as another block device (sdb1 -> sdc1). The key names
// the volume itself, from what an ordinary user can read:
//
//   "uuid <UUID> <root>"            the file system's UUID, when a link of
//                                   /dev/disk/by-uuid points at the mount's
//                                   source device;
//   "image <file> <type> <root>"    a loop device's source: the image file
//                                   behind it (the loop number changes);
//   "source <source> <type> <root>" else the mount's source (a device, an
//                                   image file a FUSE driver opened, a
//                                   server's export), when it is a path;
//   ""                              no key: a source that is no path
//                                   ("tmpfs", "none", "proc") names nothing
//                                   that a new mount would bring back.
//
// <root> is the folder of the file system the mount shows (btrfs subvolumes,
// bind mounts); of several mounts of one device the one nearest the file
// system's top is taken. Source, type and root are written as the mount table
// writes them (a space as "\040"), so a key's fields never hold a space.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace Fs {

// What the keys are made from.
struct TVolumeFacts {
    QByteArray MountInfo;                 // as /proc/self/mountinfo reads
    QHash<QString, QString> UuidOf;       // a device's path ("/dev/sdb1") -> its UUID
    QHash<QString, QString> BackingFile;  // a loop device ("/dev/loop0") -> its image file

    // This system's facts now: the mount table of this process, the links in
    // /dev/disk/by-uuid, the backing files of the loop devices mounted.
    static TVolumeFacts OfSystem();
};

// The keys of the volumes mounted at one moment: the facts are read once, each
// device's key worked out once. Take a new one for each command: the mounts
// change between two commands of a long-running window.
class TVolumeKeys {
  public:
    TVolumeKeys();  // this system's facts (or those a test put in place)
    explicit TVolumeKeys(TVolumeFacts Facts);

    // The key of the volume on Device (a stat's st_dev); "" when none can be had.
    QString KeyOf(quint64 Device);
    // The devices mounted now whose volume has Key.
    QList<quint64> DevicesOf(const QString& Key);

    // The kind of a key: its first word ("uuid", "image", "source").
    static QString KindOf(const QString& Key);

  private:
    struct TMount {
        quint64 Device = 0;
        QByteArray Root, Type, Source;  // as the mount table writes them
    };
    QString KeyOfMount(const TMount& M) const;

    TVolumeFacts Facts;
    QList<TMount> Mounts;  // one per device: the one nearest the top of its file system
    QHash<quint64, QString> Keys;
};

namespace Testing {
// While set, TVolumeKeys() reads these facts instead of the system's.
void SetVolumeFacts(const TVolumeFacts* Facts);
}  // namespace Testing

}  // namespace Fs
