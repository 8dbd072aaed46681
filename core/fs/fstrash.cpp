/*
 * Moves a file into the freedesktop.org trash of its own volume, and back out, by rename alone.
 * MoveToTrash runs ReserveTrashPlace and then MoveIntoTrash; a caller running them itself must end
 * each reservation with a move or with ReleaseTrashPlace, or a record without a file stays behind.
 * Nothing is kept in memory between calls: the record in info/ is the reservation, and InfoPathOf
 * finds it again from the file's path.
 */
#include "fstrash.h"

#include "filesystem.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Fs {

namespace {

bool Fail(TError* Why, int Errno) {
    if (Why) {
        *Why = ErrorOf(Errno);
    }
    return false;
}

// Looks at the link itself, not its target: a symlink to a folder does not pass for a folder, and
// a dangling one still counts as holding its name.
std::optional<struct stat> LStat(const QString& Path) {
    struct stat St {};
    if (::lstat(EncodeName(Path).constData(), &St) != 0) {
        return std::nullopt;
    }
    return St;
}

// The folder exists as a real folder (made with Mode when missing) and can be
// written.
bool EnsureFolder(const QString& Path, mode_t Mode, TError* Why) {
    const QByteArray Raw = EncodeName(Path);
    // Making first and accepting EEXIST leaves no gap between a check and the making. EEXIST also
    // comes for a plain file or a link, so the type is checked afterwards.
    if (::mkdir(Raw.constData(), Mode) != 0 && errno != EEXIST) {
        return Fail(Why, errno);
    }
    const std::optional<struct stat> St = LStat(Path);
    if (!St || !S_ISDIR(St->st_mode)) {
        return Fail(Why, ENOTDIR);
    }
    if (::access(Raw.constData(), W_OK | X_OK) != 0) {
        return Fail(Why, errno);
    }
    return true;
}

// A trash folder with its files/ and info/ folders, all usable.
bool EnsureTrash(const QString& Trash, TError* Why) {
    // The parent comes first, as mkdir makes a single level; the chain stops at the first failure,
    // so Why keeps its cause.
    return EnsureFolder(Trash, 0700, Why) &&
           EnsureFolder(Trash + QStringLiteral("/files"), 0700, Why) &&
           EnsureFolder(Trash + QStringLiteral("/info"), 0700, Why);
}

QString HomeTrash() {
    QString Data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, or the trash would depend on the
    // working directory.
    if (Data.isEmpty() || !QDir::isAbsolutePath(Data)) {
        Data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(Data) + QStringLiteral("/Trash");
}

// The top folder of the volume Folder lies on: the highest folder above it
// on the same device.
QString VolumeTop(const QString& Folder, dev_t Device) {
    QString Top = Folder;
    // For /media/usb/music on a stick mounted at /media/usb, the step to /media/usb stays on the
    // device and the step to /media does not, so /media/usb is returned.
    while (Top != QLatin1String("/")) {
        const QString Up = QFileInfo(Top).path();
        const std::optional<struct stat> St = LStat(Up);
        if (!St || St->st_dev != Device) {
            break;
        }
        Top = Up;
    }
    return Top;
}

// The device the data folder (or the nearest folder above it that exists)
// lies on.
std::optional<dev_t> DataDevice(const QString& Trash) {
    // Climbs because the trash may not have been made yet. stat follows links here, so a data
    // folder linked to another disk counts as lying on that disk.
    QString Path = Trash;
    for (;;) {
        struct stat St {};
        if (::stat(EncodeName(Path).constData(), &St) == 0) {
            return St.st_dev;
        }
        if (Path == QLatin1String("/") || Path.isEmpty()) {
            return std::nullopt;
        }
        Path = QFileInfo(Path).path();
    }
}

QString Absolute(const QString& Path) {
    return QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
}

QString TopOfTrash(const QString& Trash) {
    // ".../.Trash-<uid>" or ".../.Trash/<uid>": the volume's top lies above.
    const QString Up = QFileInfo(Trash).path();
    return QFileInfo(Trash).fileName().startsWith(QLatin1String(".Trash-")) ? Up
                                                                            : QFileInfo(Up).path();
}

QByteArray InfoText(const QString& Original, const QString& Trash, bool Home) {
    QByteArray Path = EncodeName(Original);
    if (!Home) {
        // A volume trash records the path from the volume's top.
        const QByteArray Top = EncodeName(TopOfTrash(Trash));
        // The slash keeps the match to whole folder names, and a top of "/" already ends in one.
        // With top /media/usb, /media/usb/a.mp3 is recorded as a.mp3.
        const QByteArray Prefix = Top.endsWith('/') ? Top : Top + '/';
        if (Path.startsWith(Prefix)) {
            Path = Path.mid(Prefix.size());
        }
    }
    return "[Trash Info]\nPath=" + Path.toPercentEncoding("/") + "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
           "\n";
}

// "song.mp3" -> "song.2.mp3", "song.3.mp3", ...
QString NumberedName(const QString& Name, int n) {
    if (n == 1) {
        return Name;
    }
    // A dot in front marks a hidden file, not an extension: ".profile" becomes ".profile.2", while
    // "a.tar.gz" becomes "a.tar.2.gz".
    const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
    if (Dot <= 0) {
        return Name + QStringLiteral(".%1").arg(n);
    }
    return Name.left(Dot) + QStringLiteral(".%1").arg(n) + Name.mid(Dot);
}

// The name a file takes in the trash: its own, cut before its extension when
// its record's name ("<name>.trashinfo") would pass the 255 bytes a name may
// have. The record keeps the full original path.
QString FitName(QString Name) {
    // ".trashinfo" takes 10 bytes, which leaves 245 for the name.
    constexpr qsizetype kMaxName = 255 - qsizetype(sizeof(".trashinfo") - 1);
    const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString Ext = Dot > 0 ? Name.mid(Dot) : QString();
    QString Base = Dot > 0 ? Name.left(Dot) : Name;
    // The limit counts encoded bytes while chop counts UTF-16 units, so the size is measured anew
    // after each cut. A surrogate pair goes as a whole, since half of one is no character.
    while (!Base.isEmpty() && EncodeName(Base + Ext).size() > kMaxName) {
        Base.chop(Base.size() >= 2 && Base.back().isLowSurrogate() ? 2 : 1);
    }
    return Base + Ext;
}

}  // namespace

QString TrashFolderFor(const QString& Path, TError* Why) {
    const QString File = Absolute(Path);
    const QString Folder = QFileInfo(File).path();
    const std::optional<struct stat> Own = LStat(Folder);
    if (!Own) {
        Fail(Why, errno);
        return {};
    }
    const QString Home = HomeTrash();
    const std::optional<dev_t> HomeDevice = DataDevice(Home);
    // On the home device there is no falling back to a volume trash: when the home trash cannot be
    // made, the answer is empty.
    if (HomeDevice && *HomeDevice == Own->st_dev) {
        if (MakePath(QFileInfo(Home).path(), Why) && EnsureTrash(Home, Why)) {
            return Home;
        }
        return {};
    }
    const QString Top = VolumeTop(Folder, Own->st_dev);
    const QString Base = Top == QLatin1String("/") ? QString() : Top;
    const QString Uid = QString::number(::getuid());
    // A shared .Trash of the volume, when it is a real, sticky folder.
    if (const std::optional<struct stat> Shared = LStat(Base + QStringLiteral("/.Trash"));
        Shared && S_ISDIR(Shared->st_mode) && (Shared->st_mode & S_ISVTX)) {
        const QString Mine = Base + QStringLiteral("/.Trash/") + Uid;
        // Why is not passed, as failing here is not final: the user's own .Trash-<uid> folder is
        // tried next.
        if (EnsureTrash(Mine, nullptr)) {
            return Mine;
        }
    }
    const QString Mine = Base + QStringLiteral("/.Trash-") + Uid;
    if (EnsureTrash(Mine, Why)) {
        return Mine;
    }
    return {};
}

std::optional<QString> ReserveTrashPlace(const QString& Path, TError* Why) {
    const QString File = Absolute(Path);
    const std::optional<struct stat> St = LStat(File);
    if (!St) {
        Fail(Why, errno);
        return std::nullopt;
    }
    if (S_ISDIR(St->st_mode)) {
        Fail(Why, EISDIR);  // files only: a folder is never thrown away whole
        return std::nullopt;
    }
    const QString Trash = TrashFolderFor(File, Why);
    if (Trash.isEmpty()) {
        return std::nullopt;
    }
    const bool Home = Trash == HomeTrash();
    const QString Name = QFileInfo(File).fileName();
    for (int n = 1; n < 10000; ++n) {
        const QString Entry = FitName(NumberedName(Name, n));
        const QString Target = Trash + QStringLiteral("/files/") + Entry;
        if (LStat(Target)) {
            continue;  // a file without a record holds the name
        }
        const QString Info =
            Trash + QStringLiteral("/info/") + Entry + QStringLiteral(".trashinfo");
        // O_EXCL is what reserves the name: of two processes that both found the target free, only
        // one can create the record, and the other goes on to the next number.
        const int Fd =
            ::open(EncodeName(Info).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (Fd < 0) {
            if (errno == EEXIST) {
                continue;  // the name is someone else's: the next one
            }
            Fail(Why, errno);
            return std::nullopt;
        }
        const QByteArray Text = InfoText(File, Trash, Home);
        const bool Written = ::write(Fd, Text.constData(), size_t(Text.size())) == Text.size();
        // Saved before close and unlink, which can set errno themselves.
        const int WriteErrno = errno;
        ::close(Fd);
        if (!Written) {
            ::unlink(EncodeName(Info).constData());
            Fail(Why, WriteErrno ? WriteErrno : ENOSPC);
            return std::nullopt;
        }
        return Target;
    }
    Fail(Why, EEXIST);
    return std::nullopt;
}

bool MoveIntoTrash(const QString& Path, const QString& Place, TError* Why) {
    if (RenameNoReplace(Path, Place, Why)) {
        return true;
    }
    // The file did not move, so its record must go, or the trash would list a file it does not
    // hold.
    ReleaseTrashPlace(Place);
    return false;
}

void ReleaseTrashPlace(const QString& Place) {
    if (const QString Info = InfoPathOf(Place); !Info.isEmpty()) {
        ::unlink(EncodeName(Info).constData());
    }
}

std::optional<QString> MoveToTrash(const QString& Path, TError* Why) {
    const std::optional<QString> Place = ReserveTrashPlace(Path, Why);
    if (Place && MoveIntoTrash(Path, *Place, Why)) {
        return Place;
    }
    return std::nullopt;
}

QString InfoPathOf(const QString& TrashedPath) {
    const QFileInfo Info(TrashedPath);
    const QString Files = Info.path();
    // Judged from the path's text alone. The check keeps ReleaseTrashPlace from unlinking anything
    // for a path whose folder is not named files.
    if (QFileInfo(Files).fileName() != QLatin1String("files")) {
        return {};
    }
    return QFileInfo(Files).path() + QStringLiteral("/info/") + Info.fileName() +
           QStringLiteral(".trashinfo");
}

bool RestoreFromTrash(const QString& TrashedPath, const QString& Path, TError* Why) {
    // The rename comes first: if it fails, the record stays and the restore can be tried again.
    if (!RenameNoReplace(TrashedPath, Path, Why)) {
        return false;
    }
    ReleaseTrashPlace(TrashedPath);
    return true;
}

}  // namespace Fs
