// The key of a volume, from a mount table and the links by UUID as a system
// would show them: a USB stick by its UUID whatever device it comes back as,
// FUSE mounts by their source, a loop device by its image, btrfs subvolumes
// and bind mounts by their root, nothing for a tmpfs, the escapes of the
// mount table.

#include "volumekey.h"

#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// One line of /proc/self/mountinfo.
QByteArray Line(int Id, const char* Numbers, const char* Root, const char* Point, const char* Type,
                const char* Source) {
    // The fields stand in the kernel's order: mount id, parent id, major:minor, root, mount point,
    // options, optional fields, a lone dash, type, source, super options. Line(40, "8:17", "/",
    // "/media/u/STICK", "vfat", "/dev/sdb1") gives "40 1 8:17 / /media/u/STICK rw,relatime
    // shared:40 - vfat /dev/sdb1 rw". Blanks separate the fields, so a caller must write a space
    // inside a path as \040.
    return QByteArray::number(Id) + " 1 " + Numbers + ' ' + Root + ' ' + Point +
           " rw,relatime shared:" + QByteArray::number(Id) + " - " + Type + ' ' + Source + " rw\n";
}

// The facts of a desktop: its disk, a tmpfs, and whatever the case adds.
Fs::TVolumeFacts Desktop(const QByteArray& More, const QHash<QString, QString>& Uuids = {},
                         const QHash<QString, QString>& Loops = {}) {
    Fs::TVolumeFacts F;
    // Each line ends with its own newline, so More is appended as it is and may hold several lines
    // or none.
    F.MountInfo = Line(20, "254:1", "/", "/", "ext4", "/dev/vda1") +
                  Line(21, "0:25", "/", "/run", "tmpfs", "tmpfs") + More;
    F.UuidOf = Uuids;
    // Inserted after the case's links are copied, so the root disk has its UUID in every case and
    // keyOf can check it beside the row's own device.
    F.UuidOf.insert(QStringLiteral("/dev/vda1"), QStringLiteral("0e1f-root"));
    F.BackingFile = Loops;
    return F;
}

using TUuids = QHash<QString, QString>;

}  // namespace

class TestVolumeKey : public QObject {
    Q_OBJECT
  private slots:
    void keyOf_data();
    void keyOf();
    void stickPluggedInAgain();
    void devicesOf();
    void seamAndSystem();
};

// More is what the row adds to the mount table, Uuids maps a device path to its UUID, Loops a loop
// device to its image. Device is the number looked up and Key the expected answer, empty where the
// volume has no key.
void TestVolumeKey::keyOf_data() {
    QTest::addColumn<QByteArray>("More");
    QTest::addColumn<TUuids>("Uuids");
    QTest::addColumn<TUuids>("Loops");
    QTest::addColumn<QString>("Device");  // major:minor
    QTest::addColumn<QString>("Key");

    const QByteArray Stick = Line(40, "8:17", "/", "/media/u/STICK", "vfat", "/dev/sdb1");
    QTest::newRow("block device with a link by UUID")
        << Stick << TUuids{{"/dev/sdb1", "1234-ABCD"}} << TUuids{} << "8:17"
        << "uuid 1234-ABCD /";
    // Without a UUID the type joins the key between the source and the root.
    QTest::newRow("block device without one: its source") << Stick << TUuids{} << TUuids{} << "8:17"
                                                          << "source /dev/sdb1 vfat /";
    // The number 0:52 belongs to the FUSE mount and not to the partition; the UUID is found
    // through the source, /dev/sdb1.
    QTest::newRow("ntfs-3g on a partition, by UUID")
        << Line(41, "0:52", "/", "/media/u/DISK", "fuseblk", "/dev/sdb1")
        << TUuids{{"/dev/sdb1", "6A1B2C3D4E5F6071"}} << TUuids{} << "0:52"
        << "uuid 6A1B2C3D4E5F6071 /";
    QTest::newRow("ntfs-3g on a partition, no link: its source")
        << Line(41, "0:52", "/", "/media/u/DISK", "fuseblk", "/dev/sdb1") << TUuids{} << TUuids{}
        << "0:52"
        << "source /dev/sdb1 fuseblk /";
    QTest::newRow("lowntfs-3g on an image file")
        << Line(42, "0:42", "/", "/mnt/img", "fuse", "/srv/ntfs.img") << TUuids{} << TUuids{}
        << "0:42"
        << "source /srv/ntfs.img fuse /";
    QTest::newRow("network export") << Line(43, "0:60", "/", "/net/music", "nfs4", "server:/export")
                                    << TUuids{} << TUuids{} << "0:60"
                                    << "source server:/export nfs4 /";
    // More is empty because 0:25 is the tmpfs that Desktop puts in every table.
    QTest::newRow("tmpfs: nothing a new mount brings back")
        << QByteArray() << TUuids{} << TUuids{} << "0:25"
        << "";
    // The type decides here: the source is not the word "tmpfs", and the key is empty all the
    // same.
    QTest::newRow("tmpfs with a made-up source")
        << Line(44, "0:61", "/", "/scratch", "tmpfs", "melvarin-test") << TUuids{} << TUuids{}
        << "0:61"
        << "";
    // The table has the stick as 8:17 only, so 8:33 matches no line.
    QTest::newRow("device not mounted") << Stick << TUuids{} << TUuids{} << "8:33"
                                        << "";
    // The map holds the image's path with a plain space, while the key has it as \040, so that
    // blanks still separate the parts of the key.
    QTest::newRow("loop device: its image, not its number")
        << Line(45, "7:0", "/", "/mnt/loop", "ext4", "/dev/loop0") << TUuids{}
        << TUuids{{"/dev/loop0", "/srv/disk one.img"}} << "7:0"
        << "image /srv/disk\\040one.img ext4 /";
    QTest::newRow("loop device whose image is not known")
        << Line(45, "7:0", "/", "/mnt/loop", "ext4", "/dev/loop0") << TUuids{} << TUuids{} << "7:0"
        << "source /dev/loop0 ext4 /";
    // The last part of the key is the root within the volume, /music, and not the mount point
    // /srv/music.
    QTest::newRow("bind mount of a folder alone: its root")
        << Line(46, "8:2", "/music", "/srv/music", "ext4", "/dev/sda2") << TUuids{} << TUuids{}
        << "8:2"
        << "source /dev/sda2 ext4 /music";
    // Two lines share 8:2. The one with root "/" gives the key although it comes second, so taking
    // the first match would fail here.
    QTest::newRow("bind mount beside the whole: the whole")
        << Line(46, "8:2", "/music", "/srv/music", "ext4", "/dev/sda2") +
               Line(47, "8:2", "/", "/data", "ext4", "/dev/sda2")
        << TUuids{} << TUuids{} << "8:2"
        << "source /dev/sda2 ext4 /";
    // Both lines have the same source, and so the same UUID; they differ in number, root and mount
    // point.
    const QByteArray Subvolumes = Line(48, "0:40", "/@home", "/home", "btrfs", "/dev/sda3") +
                                  Line(49, "0:41", "/@music", "/music", "btrfs", "/dev/sda3");
    QTest::newRow("btrfs subvolume, one UUID: the root tells them apart")
        << Subvolumes << TUuids{{"/dev/sda3", "b7f0"}} << TUuids{} << "0:41"
        << "uuid b7f0 /@music";
    // The table writes the source with \040 and the map has a plain space, so the link is found
    // only if the source is unescaped before the lookup.
    QTest::newRow("source with an escaped space, link by UUID")
        << Line(50, "253:3", "/", "/media/u/My\\040Disk", "ext4", "/dev/mapper/my\\040vol")
        << TUuids{{"/dev/mapper/my vol", "c0ffee"}} << TUuids{} << "253:3"
        << "uuid c0ffee /";
    QTest::newRow("source with an escaped space, kept escaped")
        << Line(51, "0:62", "/", "/mnt/a\\040b", "fuse", "/srv/my\\040disk.img") << TUuids{}
        << TUuids{} << "0:62"
        << "source /srv/my\\040disk.img fuse /";
    // After the dash stands only the type, with no source and no super options. The number 0:63
    // gets an empty key, and the root disk's line must still answer.
    QTest::newRow("line cut short is skipped")
        << QByteArray("52 1 0:63 / /mnt/cut rw - fuse\n") << TUuids{} << TUuids{} << "0:63"
        << "";
}

void TestVolumeKey::keyOf() {
    QFETCH(QByteArray, More);
    QFETCH(TUuids, Uuids);
    QFETCH(TUuids, Loops);
    QFETCH(QString, Device);
    QFETCH(QString, Key);
    Fs::TVolumeKeys Keys(Desktop(More, Uuids, Loops));
    // Splits "8:17" into 8 and 17 and packs them with makedev, the form st_dev has as well.
    const quint64 Dev =
        makedev(Device.section(QLatin1Char(':'), 0, 0).toUInt(), Device.section(':', 1).toUInt());
    QCOMPARE(Keys.KeyOf(Dev), Key);
    QCOMPARE(Keys.KeyOf(Dev), Key);  // the second answer from what the first worked out
    QCOMPARE(Keys.KeyOf(makedev(254, 1)), QStringLiteral("uuid 0e1f-root /"));
}

// The same stick as another block device, the same image under another FUSE
// number: the same key; another stick in the same slot: another one.
void TestVolumeKey::stickPluggedInAgain() {
    // The mount point is the same in all three tables. First and Again differ in number and device
    // path but share the UUID; Other repeats First's number and path with another UUID.
    Fs::TVolumeKeys First(Desktop(Line(40, "8:17", "/", "/media/u/STICK", "vfat", "/dev/sdb1"),
                                  {{"/dev/sdb1", "1234-ABCD"}}));
    Fs::TVolumeKeys Again(Desktop(Line(60, "8:33", "/", "/media/u/STICK", "vfat", "/dev/sdc1"),
                                  {{"/dev/sdc1", "1234-ABCD"}}));
    Fs::TVolumeKeys Other(Desktop(Line(61, "8:17", "/", "/media/u/STICK", "vfat", "/dev/sdb1"),
                                  {{"/dev/sdb1", "9999-0000"}}));
    QCOMPARE(Again.KeyOf(makedev(8, 33)), First.KeyOf(makedev(8, 17)));
    QVERIFY(Other.KeyOf(makedev(8, 17)) != First.KeyOf(makedev(8, 17)));

    Fs::TVolumeKeys Image(Desktop(Line(42, "0:42", "/", "/mnt/img", "fuse", "/srv/ntfs.img")));
    // The image comes back as 0:57, while its former number 0:42 now belongs to a tmpfs. A key
    // tied to the number would mix up the two.
    Fs::TVolumeKeys ImageAgain(Desktop(Line(70, "0:57", "/", "/mnt/img", "fuse", "/srv/ntfs.img") +
                                       Line(71, "0:42", "/", "/mnt/other", "tmpfs", "tmpfs")));
    QCOMPARE(ImageAgain.KeyOf(makedev(0, 57)), Image.KeyOf(makedev(0, 42)));
    QCOMPARE(ImageAgain.KeyOf(makedev(0, 42)), QString());
}

void TestVolumeKey::devicesOf() {
    // Two mounts of one image, a mount of another image, and a tmpfs beside the one Desktop adds.
    Fs::TVolumeKeys Keys(Desktop(Line(70, "0:57", "/", "/mnt/img", "fuse", "/srv/ntfs.img") +
                                 Line(71, "0:58", "/", "/mnt/img2", "fuse", "/srv/ntfs.img") +
                                 Line(72, "0:59", "/", "/mnt/copy", "fuse", "/srv/copy.img") +
                                 Line(73, "0:60", "/", "/scratch", "tmpfs", "tmpfs")));
    const QString Key = QStringLiteral("source /srv/ntfs.img fuse /");
    // The comparison covers the order too: 0:57 before 0:58, as their lines stand in the table.
    QCOMPARE(Keys.DevicesOf(Key), (QList<quint64>{makedev(0, 57), makedev(0, 58)}));
    QCOMPARE(Keys.DevicesOf(QStringLiteral("source /srv/gone.img fuse /")), QList<quint64>{});
    // The two tmpfs mounts, 0:25 and 0:60, have empty keys, so comparing keys as plain text would
    // return them both.
    QCOMPARE(Keys.DevicesOf(QString()), QList<quint64>{});  // no key is nobody's key
    QCOMPARE(Fs::TVolumeKeys::KindOf(Key), QStringLiteral("source"));
    QCOMPARE(Fs::TVolumeKeys::KindOf(QStringLiteral("uuid 1234-ABCD /")), QStringLiteral("uuid"));
}

// The facts a test puts in place are read instead of the system's; without
// them, the system's own table answers for the folder of this test.
void TestVolumeKey::seamAndSystem() {
    struct stat St {};
    QVERIFY(::stat(".", &St) == 0);
    // The device of the current folder in the notation of the mount table, major and minor in
    // decimal with a colon between.
    const QByteArray Numbers =
        QByteArray::number(major(St.st_dev)) + ':' + QByteArray::number(minor(St.st_dev));
    const Fs::TVolumeFacts Fake =
        Desktop(Line(80, Numbers.constData(), "/", "/here", "fuse", "/srv/here.img"));
    // The facts are in place only while Faked is constructed. KeyOf is asked after the pointer is
    // null again and must still answer from them, so the constructor is what reads them.
    Fs::Testing::SetVolumeFacts(&Fake);
    Fs::TVolumeKeys Faked;
    Fs::Testing::SetVolumeFacts(nullptr);
    QCOMPARE(Faked.KeyOf(St.st_dev), QStringLiteral("source /srv/here.img fuse /"));

    // The real table lists the device of this folder; whatever its key, the
    // devices with that key include it.
    const Fs::TVolumeFacts System = Fs::TVolumeFacts::OfSystem();
    // The blanks on both sides make it a match of the whole field: 0:4 would otherwise be found
    // inside 0:42.
    QVERIFY(System.MountInfo.contains(" " + Numbers + " "));
    Fs::TVolumeKeys Real;
    const QString Key = Real.KeyOf(St.st_dev);
    // The folder may lie on a volume without a key, a tmpfs for instance; then there is nothing to
    // look up.
    if (!Key.isEmpty()) {
        QVERIFY(Real.DevicesOf(Key).contains(quint64(St.st_dev)));
    }
}

QTEST_GUILESS_MAIN(TestVolumeKey)
#include "tst_volumekey.moc"
