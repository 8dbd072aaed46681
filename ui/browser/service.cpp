/*
 * Finds the drives a user can pick and the files under a folder whose names match a mask.
 * GetDrives filters the mounted volumes through IsPseudoVolume and types the rest with
 * DriveTypeOf. FindFiles builds a TWalker for one walk: Run opens the start folder, Walk lists and
 * sorts it, then reports matching files and passes sub-folders to Enter, which calls Walk again.
 * The levels of a walk share the set of folders already entered and one read buffer, so a folder's
 * listing has to be finished before the walk goes deeper.
 */
#include "browser/service.h"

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

// Indexed by the TDriveType value, so the order must follow that enum: dtFixed is 3 and picks
// "Fixed".
const QString DriveTypeNames[7] = {
    QStringLiteral("Not determined"), QStringLiteral("Not exists"), QStringLiteral("Removable"),
    QStringLiteral("Fixed"),          QStringLiteral("Remote"),     QStringLiteral("CD-ROM"),
    QStringLiteral("RAM-Disk"),
};

// ---------------------------------------------------------------- drives

namespace {

// The added slash makes the test work on whole path parts: "/dev/shm" is under "/dev",
// "/development" is not. Top must come without a trailing slash.
bool IsUnder(const QString& Root, const QString& Top) {
    return Root == Top || Root.startsWith(Top + QLatin1Char('/'));
}

// Answers false whenever a step cannot be resolved, so a network source such as "server:/export"
// or a device without a sysfs entry counts as not removable.
bool IsRemovableDevice(const QString& Device) {
    if (!Device.startsWith(QLatin1String("/dev/"))) {
        return false;
    }
    // /dev/disk/by-uuid/..., /dev/mapper/... resolve to the kernel's name.
    const QString Real = QFileInfo(Device).canonicalFilePath();
    if (Real.isEmpty()) {
        return false;
    }
    // The entry under /sys/class/block is a link into the device tree. Resolving it turns sdb1
    // into a path ending in ".../sdb/sdb1", where the parent folder is the disk.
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
    // The kernel ends the flag with a newline, so it has to be trimmed before the comparison.
    return Flag.readAll().trimmed() == "1";
}

}  // namespace

// The file-system type is tested first, then the mount point. tmpfs is not in the set because it
// can hold ordinary files: one on /tmp passes as a drive, one on /dev/shm is turned down by its
// path.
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
    // So "/run/user/1000" is no drive, while "/run/media/user/stick" is one.
    return IsUnder(Root, QStringLiteral("/run")) && !IsUnder(Root, QStringLiteral("/run/media"));
}

// The file system decides before the device flag does: an iso9660 volume on a removable stick is
// dtCdRom, and the flag only separates dtRemovable from dtFixed at the end. Names are compared
// exactly, so a new network file system has to be added to the set or it is taken for a local
// disk.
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
        // Checked before the type is worked out, which spares the sysfs lookups for volumes that
        // are dropped anyway.
        if (IsPseudoVolume(Drive.FileSystem, Drive.Root)) {
            continue;
        }
        Drive.DriveType = DriveTypeOf(Drive.FileSystem, IsRemovableDevice(Drive.Device));
        // DriveTypeOf returns values from 2 to 6, so the index stays within the seven names.
        Drive.TypeName = DriveTypeNames[Drive.DriveType];
        // A later mount on the same folder hides the earlier one.
        Drives.removeIf([&](const TDrive& D) { return D.Root == Drive.Root; });
        Drives.append(Drive);
    }
    // Roots are unique by now, so the order is fully determined. "/" comes first because it is a
    // prefix of the other roots.
    std::sort(Drives.begin(), Drives.end(),
              [](const TDrive& A, const TDrive& B) { return A.Root < B.Root; });
    return Drives;
}

// ---------------------------------------------------------------- masks

namespace {

// A compiled mask. "*" and "*.*" match everything; "*literal" is a suffix test;
// everything else goes through the general matcher.
class TMask {
  public:
    // Sorts the mask into one of three kinds once, so that the test per name is cheap. "*.mp3"
    // becomes the suffix ".mp3"; "*.m?3", "a*b" and a plain "song.mp3" stay general. "*.*" is
    // caught first because it must also match names without a dot.
    explicit TMask(const QString& Mask) : Pattern(Mask) {
        if (Mask == QLatin1String("*") || Mask == QLatin1String("*.*")) {
            Kind = kAll;
        } else if (Mask.startsWith(QLatin1Char('*')) && Mask.indexOf(QLatin1Char('*'), 1) < 0 &&
                   !Mask.contains(QLatin1Char('?'))) {
            Kind = kSuffix;
            Suffix = Mask.mid(1);
            bool Ascii = true;
            for (QChar C : Suffix) {
                Ascii = Ascii && C.unicode() < 0x80;
            }
            // For a suffix with other characters SuffixAscii stays empty, which is the sign for
            // MatchesAscii to compare as text.
            if (Ascii) {
                SuffixAscii = Suffix.toLatin1();
            }
        }
    }

    // The same for a name of plain ASCII bytes.
    bool MatchesAscii(const char* Name, size_t Length) const {
        switch (Kind) {
            case kAll:
                return true;
            case kSuffix:
                // Suffix is tested as well, to tell an empty suffix from one that has no ASCII
                // form.
                if (!SuffixAscii.isEmpty() || Suffix.isEmpty()) {
                    const size_t n = size_t(SuffixAscii.size());
                    // The length test must come first, or the pointer would start before the name.
                    // With "a.mp3" and ".mp3" the lengths are 5 and 4, so the comparison starts at
                    // byte 1.
                    return Length >= n &&
                           qstrnicmp(Name + Length - n, SuffixAscii.constData(), qsizetype(n)) == 0;
                }
                break;
            case kGeneral:
                break;
        }
        // Reached by general masks and by suffixes that are not ASCII; only these pay for building
        // a QString.
        return Matches(QString::fromLatin1(Name, qsizetype(Length)));
    }

    bool Matches(const QString& Name) const {
        switch (Kind) {
            case kAll:
                return true;
            case kSuffix:
                return Name.endsWith(Suffix, Qt::CaseInsensitive);
            case kGeneral:
                break;
        }
        return Wild(Name, Pattern);
    }

    // Matches from left to right and remembers only the last star. On a mismatch that star takes
    // one more character and matching resumes behind it. "abc" against "*c": the star first takes
    // nothing, 'c' fails on 'a' and then on 'b', and fits at the third character.
    static bool Wild(QStringView Name, QStringView Pat) {
        qsizetype n = 0, p = 0, StarP = -1, StarN = 0;
        while (n < Name.size()) {
            // The star is tested before the literal comparison, so a '*' that occurs in the name
            // itself cannot use up the mask's star as an ordinary character.
            if (p < Pat.size() && Pat[p] == QLatin1Char('*')) {
                StarP = p++;
                StarN = n;
            } else if (p < Pat.size() && (Pat[p] == QLatin1Char('?') ||
                                          Pat[p].toCaseFolded() == Name[n].toCaseFolded())) {
                ++p;
                ++n;
            } else if (StarP >= 0) {
                // Going back to the last star is enough: whatever an earlier star could gain by
                // growing, the later one can take up too.
                p = StarP + 1;
                n = ++StarN;
            } else {
                return false;
            }
        }
        // Stars left over at the end match an empty run, so "a**" matches "a"; anything else left
        // over means the name was too short.
        while (p < Pat.size() && Pat[p] == QLatin1Char('*')) {
            ++p;
        }
        return p == Pat.size();
    }

  private:
    enum { kAll, kSuffix, kGeneral } Kind = kGeneral;
    QString Pattern;
    QString Suffix;
    QByteArray SuffixAscii;  // the suffix as bytes when it is plain ASCII
};

}  // namespace

// Compiles the mask on every call. A walk keeps one TMask instead of calling this for each name.
bool MatchesMask(const QString& Name, const QString& Mask) {
    return TMask(Mask).Matches(Name);
}

// ---------------------------------------------------------------- the walk

namespace {

// An inode number is unique only within its device, so both are needed to recognise a folder.
struct TDevIno {
    dev_t Dev;
    ino_t Ino;
    bool operator==(const TDevIno& O) const { return Dev == O.Dev && Ino == O.Ino; }
};

struct TDevInoHash {
    size_t operator()(const TDevIno& K) const {
        // The inode is spread by the multiplication before the device is mixed in, so folders with
        // the same inode number on two volumes get different keys.
        return std::hash<unsigned long long>()((unsigned long long)K.Ino * 1000003ULL ^
                                               (unsigned long long)K.Dev);
    }
};

// One entry of a folder: its name's bytes in the folder's arena; the decoded
// name only for names that are not plain ASCII.
struct TEntry {
    // An offset and not a pointer, because the arena may move in memory while names are still
    // being added.
    quint32 Offset = 0;
    quint32 Length = 0;
    bool IsDir = false;
    bool Ascii = true;
    QString Name;
};

// Independent of the locale. The cast keeps the result from being negative where char is signed.
int AsciiLower(char C) {
    return C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : static_cast<unsigned char>(C);
}

bool IsAscii(const char* Text, size_t Length) {
    for (size_t i = 0; i < Length; ++i) {
        if (static_cast<unsigned char>(Text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Folder levels that keep their descriptor open while their sub-folders are
// walked.
constexpr int kMaxHeldDepth = 64;

// Holds the state of a single walk. OnFile and BeforeRead are kept as references, so the caller's
// functions must live until Run returns.
class TWalker {
  public:
    TWalker(const QString& Mask, bool Recurse, const std::function<void(const QString&)>& OnFile,
            const std::atomic<bool>* Cancel, const std::function<void()>& BeforeRead,
            TMounts Mounts)
        : Mask(Mask),
          Recurse(Recurse),
          StayOnVolume(Mounts == TMounts::StayOnVolume),
          OnFile(OnFile),
          BeforeRead(BeforeRead),
          Cancel(Cancel) {}

    // Reports nothing when the start folder cannot be opened or examined. A start folder that is a
    // symbolic link is followed.
    void Run(const QString& Folder) {
        const QByteArray Path = Fs::EncodeName(Folder);
        const int Fd = open(Path.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0) {
            return;
        }
        struct stat St;
        if (fstat(Fd, &St) != 0) {
            close(Fd);
            return;
        }
        // Both must be set before Walk starts: Enter compares other volumes with RootDev, and the
        // start folder in Seen stops a link inside the tree from leading back to it.
        RootDev = St.st_dev;
        Seen.insert({St.st_dev, St.st_ino});
        QString Prefix = Folder;
        QByteArray RawPrefix = Path;
        // The path is kept twice, as text for the reported names and as bytes for open. "/music"
        // becomes "/music/", while "/" stays as it is, so no "//" appears.
        if (!Prefix.endsWith(QLatin1Char('/'))) {
            Prefix += QLatin1Char('/');
            RawPrefix += '/';
        }
        Walk(Fd, Prefix, RawPrefix, 0);
    }

  private:
    // Relaxed order is enough, since the walk reads no other data on the strength of this flag.
    // Without a flag the walk cannot be stopped from outside.
    bool Cancelled() const { return Cancel != nullptr && Cancel->load(std::memory_order_relaxed); }

    // Lists the folder open at Fd, then visits its entries in order, and
    // closes Fd. Names stay bytes until they are needed as text: plain ASCII
    // names (nearly all) are sorted and matched as bytes. Sub-folders are
    // opened relative to Fd, a one-name lookup; below kMaxHeldDepth levels
    // the walk stops holding a descriptor per level and uses full paths, so
    // a deep tree cannot use up the process's descriptors.
    void Walk(int Fd, const QString& Prefix, const QByteArray& RawPrefix, int Depth) {
        if (BeforeRead) {
            BeforeRead();
        }
        std::vector<TEntry> Entries;
        std::string Arena;
        // N points into a buffer that the next read overwrites, so the name is copied to the arena
        // before the callback returns.
        const bool Listed = List(Fd, [&](const char* N, size_t Length, unsigned char Type) {
            TEntry Entry;
            Entry.Length = quint32(Length);
            // Taken before the append, as the arena's size is where this name will start: after
            // "a.mp3" (5 bytes and the NUL) the next offset is 6.
            Entry.Offset = quint32(Arena.size());
            Arena.append(N, Length + 1);  // with its NUL: openat takes it as it is
            Entry.Ascii = IsAscii(N, Length);
            if (!Entry.Ascii) {
                Entry.Name = Fs::DecodeName(QByteArrayView(N, qsizetype(Length)));
            }
            bool IsDir = Type == DT_DIR;
            if (Type == DT_LNK || Type == DT_UNKNOWN) {
                // Links count as what they point to; the type of an unknown
                // entry is asked for only when it can matter.
                if (Recurse || Matches(Entry, N)) {
                    struct stat St;
                    // The flags value 0 makes fstatat follow links. A dangling link fails here,
                    // counts as no folder and can therefore be reported as a file.
                    IsDir = fstatat(Fd, N, &St, 0) == 0 && S_ISDIR(St.st_mode);
                }
            }
            Entry.IsDir = IsDir;
            Entries.push_back(std::move(Entry));
        });
        // Depth 63 still keeps its descriptor, depth 64 does not. A failed listing gives its
        // descriptor up as well, but the entries read before the failure are still visited. Fd is
        // closed either here or after the loop.
        const int Parent = Listed && Depth < kMaxHeldDepth ? Fd : -1;
        if (Parent < 0) {
            close(Fd);
        }
        // Taken only now that the arena has stopped growing; an earlier pointer could be left
        // dangling.
        const char* Base = Arena.data();
        std::sort(Entries.begin(), Entries.end(), [Base](const TEntry& A, const TEntry& B) {
            if (A.Ascii && B.Ascii) {
                const std::string_view X(Base + A.Offset, A.Length), Y(Base + B.Offset, B.Length);
                const size_t n = std::min(X.size(), Y.size());
                for (size_t i = 0; i < n; ++i) {
                    const int a = AsciiLower(X[i]);
                    const int b = AsciiLower(Y[i]);
                    if (a != b) {
                        return a < b;
                    }
                }
                // Names equal but for case still need a fixed order: "ab" comes before "abc", and
                // "Song" before "song" by byte value.
                return X.size() != Y.size() ? X.size() < Y.size() : X < Y;
            }
            // Used as soon as one of the two names is not ASCII. It follows the same rule as the
            // byte comparison, letters without case first and exact order on a tie, because
            // std::sort needs one consistent order over both branches.
            const QString TA = A.Ascii ? QString::fromLatin1(Base + A.Offset, A.Length) : A.Name;
            const QString TB = B.Ascii ? QString::fromLatin1(Base + B.Offset, B.Length) : B.Name;
            const int c = TA.compare(TB, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : TA < TB;
        });
        for (const TEntry& E : Entries) {
            // Also seen after coming back from a sub-folder, so a cancelled walk unwinds level by
            // level. It breaks and does not return, so that the descriptor below is still closed.
            if (Cancelled()) {
                break;
            }
            const char* N = Base + E.Offset;
            if (E.IsDir) {
                // Folders are entered whatever the mask says, and are not reported themselves.
                if (Recurse) {
                    Enter(Parent, N, Join(Prefix, E, N),
                          RawPrefix + QByteArray(N, qsizetype(E.Length)), Depth + 1);
                }
            } else if (Matches(E, N)) {
                OnFile(Join(Prefix, E, N));
            }
        }
        if (Parent >= 0) {
            close(Parent);
        }
    }

    // Calls Add(name, length, d_type) for each entry of the folder open at Fd
    // but "." and ".."; false when the folder could not be read. On Linux
    // getdents64 straight into a buffer (fdopendir would add two calls per
    // folder); elsewhere readdir on a duplicate of Fd.
    template <typename TAdd>
    bool List(int Fd, TAdd Add) {
#ifdef __linux__
        // One buffer for the walk: a listing ends before the walk goes deeper.
        DirBuffer.resize(32768);
        // Later listings find the buffer already at this size, so the resize does not allocate
        // again.
        char* const Buffer = DirBuffer.data();
        for (;;) {
            const ssize_t Got = getdents64(Fd, Buffer, DirBuffer.size());
            if (Got < 0) {
                // A signal interrupted the call before anything was read, so it is simply
                // repeated.
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (Got == 0) {
                return true;
            }
            // Each record: inode (8 bytes), offset (8), record length (2),
            // type (1), then the name with its NUL.
            for (ssize_t At = 0; At < Got;) {
                const char* Record = Buffer + At;
                unsigned short Length = 0;
                // Copied out with memcpy because the buffer is plain bytes, with no unsigned short
                // object to point at.
                std::memcpy(&Length, Record + 16, sizeof Length);
                const auto Type = static_cast<unsigned char>(Record[18]);
                const char* N = Record + 19;
                // Moves on before the dot test; otherwise the continue would meet the same record
                // again without end.
                At += Length;
                if (IsDotEntry(N)) {
                    continue;
                }
                // The name is measured by its NUL, since the record length can include padding.
                Add(N, strlen(N), Type);
            }
            if (Cancelled()) {
                // Stopping on request is no read error. Walk checks the flag again before it
                // visits an entry.
                return true;
            }
        }
#else
        // closedir closes the descriptor it was given, while Walk still needs Fd to open
        // sub-folders, so the listing works on a copy.
        const int Copy = dup(Fd);
        DIR* Dir = Copy >= 0 ? fdopendir(Copy) : nullptr;
        if (Dir == nullptr) {
            // When fdopendir fails it has not taken over the copy, which must then be closed here.
            if (Copy >= 0) {
                close(Copy);
            }
            return false;
        }
        while (const dirent* E = readdir(Dir)) {
            const char* N = E->d_name;
            if (IsDotEntry(N)) {
                continue;
            }
            Add(N, strlen(N), E->d_type);
            if (Cancelled()) {
                break;
            }
        }
        closedir(Dir);
        return true;
#endif
    }

    // E.Name is filled only for names that are not ASCII, so the byte form has to be used for the
    // others.
    bool Matches(const TEntry& E, const char* N) const {
        return E.Ascii ? Mask.MatchesAscii(N, E.Length) : Mask.Matches(E.Name);
    }

    static QString Join(const QString& Prefix, const TEntry& E, const char* N) {
        QString Path;
        // The byte length is an exact size for ASCII names and only an estimate for decoded ones.
        Path.reserve(Prefix.size() + qsizetype(E.Length));
        Path.append(Prefix);
        if (E.Ascii) {
            Path.append(QLatin1StringView(N, qsizetype(E.Length)));
        } else {
            Path.append(E.Name);
        }
        return Path;
    }

    // The one way down to a sub-folder. It opens by name relative to Parent, or by the full byte
    // path when Parent is -1, and passes the ownership of the new descriptor to Walk.
    void Enter(int Parent, const char* Name, const QString& Path, const QByteArray& RawPath,
               int Depth) {
        constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
        const int Fd = Parent >= 0 ? openat(Parent, Name, Flags) : open(RawPath.constData(), Flags);
        if (Fd < 0) {
            return;  // unreadable, vanished, or no folder after all
        }
        struct stat St;
        // Tests the folder that was really opened, not what its name pointed to earlier. The
        // volume test stands before the insert, so a refused volume leaves no mark in Seen.
        // Entries stay in Seen for the whole walk, so a folder reachable by two paths is walked
        // under the first one only.
        if (fstat(Fd, &St) != 0 || (StayOnVolume && St.st_dev != RootDev) ||
            !Seen.insert({St.st_dev, St.st_ino}).second) {
            close(Fd);  // another volume, or a folder already walked (a link loop)
            return;
        }
        Walk(Fd, Path + QLatin1Char('/'), RawPath + '/', Depth);
    }

    TMask Mask;
    bool Recurse;
    bool StayOnVolume;
    const std::function<void(const QString&)>& OnFile;
    const std::function<void()>& BeforeRead;
    const std::atomic<bool>* Cancel;
    dev_t RootDev = 0;
    std::unordered_set<TDevIno, TDevInoHash> Seen;
    std::vector<char> DirBuffer;
};

}  // namespace

void FindFiles(const QString& Folder, const QString& Mask, bool Recurse,
               const std::function<void(const QString&)>& OnFile, const std::atomic<bool>* Cancel,
               const std::function<void()>& BeforeRead, TMounts Mounts) {
    if (Folder.isEmpty()) {
        return;
    }
    // A new walker for each call, so nothing remembered from one search affects the next.
    TWalker(Mask, Recurse, OnFile, Cancel, BeforeRead, Mounts).Run(Folder);
}

void FindFiles(const QString& Folder, const QString& Mask, bool Recurse, QStringList& Files) {
    // Cleared first, so an unreadable folder leaves an empty list and not the results of an
    // earlier search.
    Files.clear();
    FindFiles(Folder, Mask, Recurse, [&Files](const QString& Path) { Files.append(Path); });
}
