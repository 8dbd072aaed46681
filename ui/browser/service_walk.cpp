// The folder walk behind FindFiles: the listing of one folder, the walk one
// folder after another, and the choice between it and the walk side by side
// (service_side.cpp).
#include "browser/service.h"
#include "browser/service_p.h"

#include "filesystem.h"
#include "iopool.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ServiceDetail {

namespace {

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

bool Stopped(const std::atomic<bool>* Stop) {
    return Stop != nullptr && Stop->load(std::memory_order_relaxed);
}

// Calls Add(name, length, d_type) for each entry of the folder open at Fd
// but "." and ".."; false when the folder could not be read. On Linux
// getdents64 straight into a buffer (fdopendir would add two calls per
// folder); elsewhere readdir on a duplicate of Fd.
template <typename TAdd>
bool ReadEntries(int Fd, const std::atomic<bool>* Stop, std::vector<char>& Buffer, TAdd Add) {
#ifdef __linux__
    Buffer.resize(32768);
    for (;;) {
        const ssize_t Got = getdents64(Fd, Buffer.data(), Buffer.size());
        if (Got < 0) {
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
            const char* Record = Buffer.data() + At;
            unsigned short Length = 0;
            std::memcpy(&Length, Record + 16, sizeof Length);
            const auto Type = static_cast<unsigned char>(Record[18]);
            const char* N = Record + 19;
            At += Length;
            if (IsDotEntry(N)) {
                continue;
            }
            Add(N, strlen(N), Type);
        }
        if (Stopped(Stop)) {
            return true;
        }
    }
#else
    (void)Buffer;
    const int Copy = dup(Fd);
    DIR* Dir = Copy >= 0 ? fdopendir(Copy) : nullptr;
    if (Dir == nullptr) {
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
        if (Stopped(Stop)) {
            break;
        }
    }
    closedir(Dir);
    return true;
#endif
}

}  // namespace

QString TListing::Join(const QString& Prefix, const TEntry& E) const {
    QString Path;
    Path.reserve(Prefix.size() + qsizetype(E.Length));
    Path.append(Prefix);
    if (E.Ascii) {
        Path.append(QLatin1StringView(NameOf(E), qsizetype(E.Length)));
    } else {
        Path.append(E.Name);
    }
    return Path;
}

void ListFolder(int Fd, const TMask& Mask, bool Recurse, const std::atomic<bool>* Stop,
                std::vector<char>& Buffer, TListing& Out) {
    Out.Entries.clear();
    Out.Arena.clear();
    Out.Complete =
        ReadEntries(Fd, Stop, Buffer, [&](const char* N, size_t Length, unsigned char Type) {
            TEntry Entry;
            Entry.Length = quint32(Length);
            Entry.Offset = quint32(Out.Arena.size());
            Out.Arena.append(N, Length + 1);  // with its NUL
            Entry.Ascii = IsAscii(N, Length);
            if (!Entry.Ascii) {
                Entry.Name = Fs::DecodeName(QByteArrayView(N, qsizetype(Length)));
            }
            bool IsDir = Type == DT_DIR;
            if (Type == DT_LNK || Type == DT_UNKNOWN) {
                // Links count as what they point to; the type of an unknown
                // entry is asked for only when it can matter.
                if (Recurse || Out.Matches(Mask, Entry)) {
                    struct stat St;
                    IsDir = fstatat(Fd, N, &St, 0) == 0 && S_ISDIR(St.st_mode);
                }
            }
            Entry.IsDir = IsDir;
            Out.Entries.push_back(std::move(Entry));
        });
    const char* Base = Out.Arena.data();
    std::sort(Out.Entries.begin(), Out.Entries.end(), [Base](const TEntry& A, const TEntry& B) {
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
            return X.size() != Y.size() ? X.size() < Y.size() : X < Y;
        }
        const QString TA = A.Ascii ? QString::fromLatin1(Base + A.Offset, A.Length) : A.Name;
        const QString TB = B.Ascii ? QString::fromLatin1(Base + B.Offset, B.Length) : B.Name;
        const int c = TA.compare(TB, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : TA < TB;
    });
}

}  // namespace ServiceDetail

namespace {

using namespace ServiceDetail;

// The walk one folder after another, on the caller's thread.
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

    void Run(const QString& Folder) {
        const QByteArray Path = Fs::EncodeName(Folder);
        const int Fd = Fs::OpenFolderAt(AT_FDCWD, Path.constData());
        if (Fd < 0) {
            return;
        }
        struct stat St;
        if (fstat(Fd, &St) != 0) {
            close(Fd);
            return;
        }
        RootDev = St.st_dev;
        Seen.insert({St.st_dev, St.st_ino});
        QString Prefix = Folder;
        QByteArray RawPrefix = Path;
        if (!Prefix.endsWith(QLatin1Char('/'))) {
            Prefix += QLatin1Char('/');
            RawPrefix += '/';
        }
        Walk(Fd, Prefix, RawPrefix, 0);
    }

  private:
    bool Cancelled() const { return Cancel != nullptr && Cancel->load(std::memory_order_relaxed); }

    // Lists the folder open at Fd, then visits its entries in order, and
    // closes Fd. Sub-folders are opened relative to Fd, a one-name lookup;
    // below kMaxHeldDepth levels by full path.
    void Walk(int Fd, const QString& Prefix, const QByteArray& RawPrefix, int Depth) {
        if (BeforeRead) {
            BeforeRead();
        }
        TListing L;
        ListFolder(Fd, Mask, Recurse, Cancel, Buffer, L);
        const int Parent = L.Complete && Depth < kMaxHeldDepth ? Fd : -1;
        if (Parent < 0) {
            close(Fd);
        }
        for (const TEntry& E : L.Entries) {
            if (Cancelled()) {
                break;
            }
            const char* N = L.NameOf(E);
            if (E.IsDir) {
                if (Recurse) {
                    Enter(Parent, N, L.Join(Prefix, E),
                          RawPrefix + QByteArray(N, qsizetype(E.Length)), Depth + 1);
                }
            } else if (L.Matches(Mask, E)) {
                OnFile(L.Join(Prefix, E));
            }
        }
        if (Parent >= 0) {
            close(Parent);
        }
    }

    void Enter(int Parent, const char* Name, const QString& Path, const QByteArray& RawPath,
               int Depth) {
        const int Fd = Parent >= 0 ? Fs::OpenFolderAt(Parent, Name)
                                   : Fs::OpenFolderAt(AT_FDCWD, RawPath.constData());
        if (Fd < 0) {
            return;  // unreadable, vanished, or no folder after all
        }
        struct stat St;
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
    std::vector<char> Buffer;  // one for the walk: a listing ends before the walk goes deeper
};

}  // namespace

int WalkThreadsFor(const QString& Folder, int Setting) {
    if (IoPool::DriveKindOf(Folder) != IoPool::TDriveKind::Network) {
        return 1;
    }
    return IoPool::ThreadsFor(Folder, Setting);
}

void FindFiles(const QString& Folder, const QString& Mask, bool Recurse,
               const std::function<void(const QString&)>& OnFile, const std::atomic<bool>* Cancel,
               const std::function<void()>& BeforeRead, TMounts Mounts, int Threads) {
    if (Folder.isEmpty()) {
        return;
    }
    if (Threads <= 0) {
        Threads = WalkThreadsFor(Folder, 0);
    }
    if (Threads > 1 && Recurse) {
        ServiceDetail::WalkSideBySide(Folder, Mask, OnFile, Cancel, BeforeRead, Mounts, Threads);
        return;
    }
    TWalker(Mask, Recurse, OnFile, Cancel, BeforeRead, Mounts).Run(Folder);
}

void FindFiles(const QString& Folder, const QString& Mask, bool Recurse, QStringList& Files) {
    Files.clear();
    FindFiles(Folder, Mask, Recurse, [&Files](const QString& Path) { Files.append(Path); });
}
