/*
 * Builds keys that name a volume across mounts, from a snapshot of the system's mount data.
 * OfSystem gathers the facts, the TVolumeKeys constructor cuts the mount table down to one entry
 * per device, and KeyOf turns an entry into text through KeyOfMount and remembers it. DevicesOf
 * goes the other way, comparing the key of each device in the snapshot. An object does not read
 * the table again, so a device missing from its snapshot gets an empty key.
 */
#include "volumekey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/sysmacros.h>

namespace Fs {

namespace {

// Not owned: the facts must stay alive while this is set. The default constructor of TVolumeKeys
// copies them, so an object already built does not depend on them.
const TVolumeFacts* FactsInPlace = nullptr;

// A field of the mount table with its escapes undone ("\040" is a space).
QString Unescaped(const QByteArray& Field) {
    QByteArray Out;
    Out.reserve(Field.size());
    for (qsizetype i = 0; i < Field.size(); ++i) {
        // A first digit of at most 3 keeps the value within a byte (octal 377 is 255). "\040"
        // gives 4 * 8 = 32, a space. A backslash that starts no such escape is copied as it is.
        if (Field[i] == '\\' && i + 3 < Field.size() && Field[i + 1] >= '0' &&
            Field[i + 1] <= '3') {
            bool Ok = false;
            const int Code = Field.mid(i + 1, 3).toInt(&Ok, 8);
            if (Ok) {
                Out += char(Code);
                i += 3;
                continue;
            }
        }
        Out += Field[i];
    }
    return QFile::decodeName(Out);
}

QByteArray ReadWhole(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

}  // namespace

TVolumeFacts TVolumeFacts::OfSystem() {
    TVolumeFacts Facts;
    Facts.MountInfo = ReadWhole(QStringLiteral("/proc/self/mountinfo"));
    // Each link names a device; the device as the mount table may name it is
    // the link's target (udev makes them relative: ../../sdb1).
    const QDir ByUuid(QStringLiteral("/dev/disk/by-uuid"));
    // QDir::System is needed because the links lead to block devices, which QDir::Files alone
    // leaves out.
    for (const QString& Uuid :
         ByUuid.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString Device = QFileInfo(ByUuid.filePath(Uuid)).canonicalFilePath();
        if (!Device.isEmpty()) {
            Facts.UuidOf.insert(Device, Uuid);
        }
    }
    // The image behind each loop device that is mounted.
    for (const QByteArray& Line : Facts.MountInfo.split('\n')) {
        const QList<QByteArray> Fields = Line.split(' ');
        const qsizetype Dash = Fields.indexOf("-");
        if (Dash < 0 || Dash + 2 >= Fields.size()) {
            continue;
        }
        const QString Source = Unescaped(Fields[Dash + 2]);
        if (!Source.startsWith(QLatin1String("/dev/loop"))) {
            continue;
        }
        // mid(5) drops "/dev/", so /dev/loop0 is looked up under /sys/block/loop0.
        const QString Backing = QString::fromUtf8(
            ReadWhole(QStringLiteral("/sys/block/%1/loop/backing_file").arg(Source.mid(5)))
                .trimmed());
        if (!Backing.isEmpty()) {
            Facts.BackingFile.insert(Source, Backing);
        }
    }
    return Facts;
}

TVolumeKeys::TVolumeKeys() : TVolumeKeys(FactsInPlace ? *FactsInPlace : TVolumeFacts::OfSystem()) {}

TVolumeKeys::TVolumeKeys(TVolumeFacts Given) : Facts(std::move(Given)) {
    // The fields of a line: mount id, parent id, major:minor, root, mount
    // point, options, optional fields up to "-", then type, source, options.
    QHash<quint64, qsizetype> Seen;
    for (const QByteArray& Line : Facts.MountInfo.split('\n')) {
        const QList<QByteArray> Fields = Line.split(' ');
        // The number of optional fields varies, so type and source are counted from the "-". In
        // "36 35 8:17 / /mnt rw shared:1 - ext4 /dev/sdb1 rw" it is field 7, the type field 8 and
        // the source field 9.
        const qsizetype Dash = Fields.indexOf("-");
        if (Fields.size() < 5 || Dash < 5 || Dash + 2 >= Fields.size()) {
            continue;
        }
        const QList<QByteArray> Numbers = Fields[2].split(':');
        bool MajorOk = false, MinorOk = false;
        const unsigned Major = Numbers.value(0).toUInt(&MajorOk);
        const unsigned Minor = Numbers.value(1).toUInt(&MinorOk);
        if (Numbers.size() != 2 || !MajorOk || !MinorOk) {
            continue;
        }
        // makedev packs the pair as st_dev holds it, so KeyOf can compare a stat's device number
        // directly.
        TMount M{quint64(makedev(Major, Minor)), Fields[3], Fields[Dash + 1], Fields[Dash + 2]};
        // Seen gives the device's index in Mounts. A shorter root replaces a longer one ("/" beats
        // "/@home"); on a tie the first line stays.
        const auto It = Seen.constFind(M.Device);
        if (It == Seen.constEnd()) {
            Seen.insert(M.Device, Mounts.size());
            Mounts.append(std::move(M));
        } else if (M.Root.size() < Mounts[*It].Root.size()) {
            Mounts[*It] = std::move(M);  // nearer the top of the file system
        }
    }
}

QString TVolumeKeys::KeyOfMount(const TMount& M) const {
    const QString Source = Unescaped(M.Source);
    const QString Root = QString::fromUtf8(M.Root);
    const QString Type = QString::fromUtf8(M.Type);
    QString Uuid = Facts.UuidOf.value(Source);
    if (Uuid.isEmpty() && Source.startsWith(QLatin1Char('/'))) {
        // The mount table may name the device by another link (/dev/mapper/x).
        const QString Real = QFileInfo(Source).canonicalFilePath();
        if (!Real.isEmpty()) {
            Uuid = Facts.UuidOf.value(Real);
        }
    }
    if (!Uuid.isEmpty()) {
        // The file system's own name: whichever driver mounts it, wherever.
        return QStringLiteral("uuid %1 %2").arg(Uuid, Root);
    }
    const QString Backing = Facts.BackingFile.value(Source);
    if (!Backing.isEmpty()) {
        QByteArray Escaped;
        // The backslash is escaped too, or a file really named "a\040b" would get the same key as
        // "a b".
        for (const char C : QFile::encodeName(Backing)) {
            Escaped += C == ' '    ? QByteArray("\\040")
                       : C == '\t' ? QByteArray("\\011")
                       : C == '\n' ? QByteArray("\\012")
                       : C == '\\' ? QByteArray("\\134")
                                   : QByteArray(1, C);
        }
        return QStringLiteral("image %1 %2 %3").arg(QString::fromUtf8(Escaped), Type, Root);
    }
    // "server:/export" passes this test, "tmpfs" does not.
    if (!Source.contains(QLatin1Char('/'))) {
        return {};
    }
    return QStringLiteral("source %1 %2 %3").arg(QString::fromUtf8(M.Source), Type, Root);
}

QString TVolumeKeys::KeyOf(quint64 Device) {
    const auto Known = Keys.constFind(Device);
    if (Known != Keys.constEnd()) {
        return *Known;
    }
    QString Key;
    for (const TMount& M : Mounts) {
        if (M.Device == Device) {
            Key = KeyOfMount(M);
            break;
        }
    }
    // An empty key is remembered as well, so a device without one is searched for only once.
    Keys.insert(Device, Key);
    return Key;
}

QList<quint64> TVolumeKeys::DevicesOf(const QString& Key) {
    QList<quint64> Devices;
    // Without this, an empty key would match each mounted volume that has no key.
    if (Key.isEmpty()) {
        return Devices;
    }
    for (const TMount& M : Mounts) {
        if (KeyOf(M.Device) == Key) {
            Devices.append(M.Device);
        }
    }
    return Devices;
}

QString TVolumeKeys::KindOf(const QString& Key) {
    return Key.section(QLatin1Char(' '), 0, 0);
}

namespace Testing {
void SetVolumeFacts(const TVolumeFacts* Facts) {
    FactsInPlace = Facts;
}
}  // namespace Testing

}  // namespace Fs
