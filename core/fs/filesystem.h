#pragma once
// The file-system layer: the few operations on files that the program needs,
// with the meaning a Windows program gives them, on POSIX, and as the file
// systems music is kept on really behave (network shares, USB sticks, NTFS
// through FUSE, full disks).
//
// - "Open exclusively": open(2) with O_NONBLOCK|O_CLOEXEC, a check that the
//   path is a regular file (before the open, so a FIFO or a device is never
//   opened for real and nothing blocks; for writing again under the lock), and
//   a non-blocking flock(2). The looks ask the file system for no refresh where
//   that is exact, and on a FUSE mount the look and the open share one lookup
//   of the path (filesystem.cpp, TQuickLooks): each look is a round trip on a
//   network share with its caches off.
// - The lock model: a reader takes a shared lock, a writer an exclusive one.
//   Two readers never refuse each other (the player is a reader: another
//   program may show the file it plays, but never write it); a reader and a
//   writer, or two writers, do. The window's own writers take the file over
//   from the player first (IPlayerFileHolder).
// - A lock that names the file: once the lock is taken, the path must still
//   name the file opened (device and inode). A program that writes a file
//   anew renames the new file over the old one while it holds the old one's
//   lock, so whoever waited for that lock would hold a file without a name
//   and write into nothing; the open then starts again with the file the
//   path names now, a few times at most (then the file is "in use").
// - Locks: only a file held by another (flock answers EWOULDBLOCK) is
//   refused, as on Windows a file opened without sharing is. Where the file
//   system offers no lock, the file is read and written without one: NFS
//   refuses an exclusive lock on a handle opened for reading (EBADF), some
//   FUSE and SMB mounts answer ENOLCK or EOPNOTSUPP. Any answer of flock but
//   EWOULDBLOCK means "no lock here"; Locked() tells whether one was taken.
//   There two programs writing the same file can still interleave.
// - Errors: every failure carries a TError (fserror.h), the cause the
//   messages name and the errno behind it.
// - Long paths: a path of PATH_MAX (4096) bytes or more is reached folder by
//   folder through folder descriptors (openat and the other *at calls), so a
//   file deep in a tree is read, written, renamed and deleted like any other.
//   A single name longer than the file system takes stays PathTooLong.
// - The "read-only attribute" is the owner's write permission. It is lifted
//   only to write a file; deleting never touches it (unlinking needs the
//   folder's permission, not the file's), so neither a link's target nor the
//   other names of a hard-linked file change mode.
// - Renaming never replaces an existing file: renameat2 RENAME_NOREPLACE;
//   where the file system refuses that flag, a hard link and an unlink; where
//   it has no hard links either (FAT, exFAT, some FUSE and SMB mounts), a look
//   that the new name is free and a plain rename (the one case with a short
//   window in which another program could create the name).
// - Case-insensitive file systems (NTFS through ntfs-3g with ignore_case,
//   exFAT, FAT, SMB): a new name that differs from the old one only in letter
//   case names the same file there, so the rename goes through a free
//   temporary name in the same folder. A new name that names another
//   existing file in any letter case is refused, never overwritten.
// - Mounted volumes are the folder walk's affair (ui/browser/service.h): a
//   recursive search enters the volumes mounted below its folder, with the
//   device-and-inode guard against loops; only the walk of the computer
//   folder keeps each drive to its own volume.
// - Saving a file whole (SaveFileAtomically): a temporary file in the same
//   folder, every write checked, fsync, close and rename checked; on any
//   failure the old file stays and the temporary one is removed.
// - Replacing a file by a new one made beside it (fsreplace.cpp): the new
//   file is created under a free temporary name in the folder of the file
//   itself (a symbolic link is followed, the link stays), filled, given the
//   old file's owner, mode and extended attributes, and renamed over the
//   old one; the parts for a caller that fills the new file itself.
// - Tests can put their own system calls in place of the real ones
//   (Testing::SetSysCalls) to reproduce what a file system answers.

#include "fserror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <sys/types.h>

#include <optional>

namespace Fs {

// File names are bytes here; the program holds them as text. A name that is
// valid UTF-8 decodes as such. Each byte of a name that is not (an old
// collection copied with its Windows code page, say) becomes the lone
// surrogate U+DC80..U+DCFF, and encoding turns it back into that byte, so
// every name the file system gives can be opened, renamed and deleted again.
// Every path handed to the system goes through EncodeName.
[[nodiscard]] QString DecodeName(QByteArrayView Raw);
[[nodiscard]] QByteArray EncodeName(QStringView Name);
// True when the name holds bytes that are not UTF-8 (escape characters).
[[nodiscard]] bool HasRawBytes(QStringView Name);

// The two paths name one and the same existing file (device and inode).
[[nodiscard]] bool SameFile(const QString& A, const QString& B);

// What the system tells about a file: which file it is (device and inode) and
// its state (size, modification time, permission bits, number of names).
struct TStat {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1;
    qint64 MTimeNs = 0;  // nanoseconds since 1970
    quint32 Mode = 0;    // permission bits (07777)
    quint32 Links = 0;

    [[nodiscard]] bool SameFileAs(const TStat& Other) const {
        return Device == Other.Device && Inode == Other.Inode;
    }
};

// The stat of Path (following links); nothing for a missing path.
[[nodiscard]] std::optional<TStat> StatOf(const QString& Path);

enum class TPathKind { Missing, RegularFile, Directory, Other };

// What a path names, following symbolic links (a dangling link is Missing).
[[nodiscard]] TPathKind PathKind(const QString& Path);

// True for a path that names a regular file (after following links).
[[nodiscard]] bool FileExists(const QString& Path);
[[nodiscard]] bool DirectoryExists(const QString& Path);

// A regular file opened and locked (shared for reading, exclusive for
// writing). Move-only; closes (and unlocks) on destruction.
class TExclusiveFile {
  public:
    enum TMode { ReadOnly, ReadWrite };

    TExclusiveFile() = default;
    TExclusiveFile(const TExclusiveFile&) = delete;
    TExclusiveFile& operator=(const TExclusiveFile&) = delete;
    TExclusiveFile(TExclusiveFile&& Other) noexcept;
    TExclusiveFile& operator=(TExclusiveFile&& Other) noexcept;
    ~TExclusiveFile();

    // Fails with NotFound (nothing there), IsFolder, NotRegular (a FIFO,
    // socket, device), InUse (another holder's lock), Denied, ReadOnlyFs
    // (writing), PathTooLong or Other.
    //
    // With BusyWaitMs a lock that is busy is tried again, after pauses of 1,
    // 2, 4 ... 16 ms, until it is free or that time has passed; only then
    // the open fails with InUse. A lock is often busy for a moment only:
    // another reader of the same file holds it for microseconds, and a
    // program that starts another program lends the child every open file,
    // and so its lock, from the fork until the child has started (close on
    // exec closes it only then), however briefly the parent itself held it.
    // A reader that waited takes the size again under the lock.
    [[nodiscard]] static TExclusiveFile Open(const QString& Path, TMode Mode, int BusyWaitMs = 0);
    // Creates a new, empty file at Path for reading and writing, readable and
    // writable by its owner alone, and locks it. Fails with Exists when the
    // name is taken (never opening what is there), or as Open does.
    [[nodiscard]] static TExclusiveFile Create(const QString& Path);

    [[nodiscard]] bool IsOpen() const { return Fd >= 0; }
    // Whether the open took the lock (false where the file system has none).
    [[nodiscard]] bool Locked() const { return HasLock; }
    // The cause of the failed open, or of the last failed write, truncation
    // or sync.
    [[nodiscard]] TCause Error() const { return Err.Cause; }
    [[nodiscard]] int ErrorCode() const { return Err.Errno; }
    [[nodiscard]] TError LastError() const { return Err; }

    [[nodiscard]] qint64 Size() const;  // -1 on failure
    // The size the open saw: for writing, under the lock; for reading, just
    // before the open (on a network file system that keeps sizes of its own,
    // NFS or SMB, just after it, from the file opened).
    [[nodiscard]] qint64 SizeAtOpen() const { return OpenStat.Size; }
    // The whole stat the open took (at the same moment as SizeAtOpen).
    [[nodiscard]] const TStat& StatAtOpen() const { return OpenStat; }
    [[nodiscard]] qint64 ReadAt(qint64 Offset, char* Data,
                                qint64 Len);  // bytes read, -1 on failure
    [[nodiscard]] bool WriteAt(qint64 Offset, const char* Data, qint64 Len);  // all or false
    [[nodiscard]] bool Truncate(qint64 Length);
    [[nodiscard]] bool Sync();
    // Copies Length bytes of Source from SourceAt into this file at At: the
    // kernel's copy where the file system offers one (it may share blocks),
    // reads and writes elsewhere. False when Source ends early or a write
    // fails (the error kept, as for WriteAt).
    [[nodiscard]] bool CopyFrom(TExclusiveFile& Source, qint64 SourceAt, qint64 Length, qint64 At);
    // Gives this file the owner and group of Source, the permission bits
    // Mode and Source's extended attributes (ACLs among them). False when the
    // owner, group or an attribute cannot be given; a file system without
    // permission bits that refuses the mode is no failure.
    [[nodiscard]] bool TakeAttributes(const TExclusiveFile& Source, quint32 Mode);
    void Close();
    [[nodiscard]] int Handle() const { return Fd; }

  private:
    int Fd = -1;
    bool HasLock = false;
    TStat OpenStat;
    TError Err;
};

// Lifts the owner's write permission of a file (following links: the file
// that is written) for the time of a write and puts the exact mode back
// afterwards (on Restore() or destruction).
class TReadOnlyLift {
  public:
    explicit TReadOnlyLift(const QString& Path);
    ~TReadOnlyLift();
    TReadOnlyLift(const TReadOnlyLift&) = delete;
    TReadOnlyLift& operator=(const TReadOnlyLift&) = delete;
    [[nodiscard]] bool WasReadOnly() const { return Lifted; }
    [[nodiscard]] quint32 ModeBefore() const {
        return OriginalMode;
    }  // the permission bits before the lift
    void Restore();

  private:
    QString FilePath;
    unsigned OriginalMode = 0;
    bool Lifted = false;
    bool Restored = false;
};

[[nodiscard]] bool IsReadOnly(const QString& Path);
[[nodiscard]] bool SetReadOnly(const QString& Path, bool ReadOnly);

// Renames From to To without ever replacing an existing To. On failure
// returns false and sets Error (Exists when To is taken). A change of letter
// case where the file system ignores case goes through Through, a free name
// in the same folder (a free random one when Through is empty): a journal
// that planned Through finds the file there after a crash.
[[nodiscard]] bool RenameNoReplace(const QString& From, const QString& To, TError* Error = nullptr,
                                   const QString& Through = {});

// Whether the two names differ in letter case only (Unicode's case folding).
[[nodiscard]] bool DifferInCaseOnly(QStringView A, QStringView B);

// The name the folder lists for the file at Path: on a file system that
// ignores letter case the spelling kept on disk, which need not be Path's
// (one that writes names in small letters, say); Path itself elsewhere, or
// when the folder cannot be read.
[[nodiscard]] QString NameAsListed(const QString& Path);

// Deletes the entry at Path for good: a link itself, never its target. The
// file's permissions are not touched.
[[nodiscard]] bool DeleteFile(const QString& Path, TError* Error = nullptr);

// Replaces the file at Path with Data, whole or not at all (see the top). A
// new file gets the mode 0666 less the umask; a replaced one keeps its mode.
[[nodiscard]] bool SaveFileAtomically(const QString& Path, QByteArrayView Data,
                                      TError* Error = nullptr);

// The path under which the file that Path names is found: Path with the
// symbolic links at its end followed (a link to a link too), relative links
// taken from the link's folder. Path itself when it names no link; empty,
// with Error, for a dangling link, a loop of links, or a path that cannot be
// looked at.
[[nodiscard]] QString FileBehindLinks(const QString& Path, TError* Error = nullptr);

// A name for a temporary file in the folder of Path that is free when asked:
// "." followed by the file's name (cut to 200 bytes), "." and a random part.
[[nodiscard]] QString TemporarySibling(const QString& Path);

// Puts the file From in the place of the file To, replacing it (a plain
// rename: both must be in one folder), and syncs the folder so that the
// change survives a power cut (SyncFolder false: the caller syncs it, once
// for many files). From is left as it was on failure.
[[nodiscard]] bool ReplaceFile(const QString& From, const QString& To, TError* Error = nullptr,
                               bool SyncFolder = true);

// Makes what was written to the file (or folder) Path durable: fsync(2)
// through a descriptor of its own. A file system that cannot sync (EINVAL)
// is no failure.
[[nodiscard]] bool SyncFile(const QString& Path, TError* Error = nullptr);

// Creates the folder Path and the folders above it that are missing.
[[nodiscard]] bool MakePath(const QString& Path, TError* Error = nullptr);

// The likely reason why a file cannot be written in Folder, for a failure
// whose errno a library kept to itself: no free blocks or inodes (NoSpace), a
// read-only mount (ReadOnlyFs), no write permission (Denied), a missing
// folder; Other (EIO) when none of these shows.
[[nodiscard]] TError WhyNotWritable(const QString& Folder);

// File size in bytes, -1 when it cannot be had.
[[nodiscard]] qint64 FileSize(const QString& Path);

// Opens a folder to list it (read-only, O_DIRECTORY|O_NONBLOCK|O_CLOEXEC):
// Name relative to the folder open at Dir, or a path with Dir AT_FDCWD. The
// descriptor, or -1 with errno. Through the layer's system calls, so a test
// can make a folder fail or hang as a drive that does not answer does.
[[nodiscard]] int OpenFolderAt(int Dir, const char* Name);

namespace Testing {

// The system calls of the layer that a test can answer itself, to reproduce a
// file system it cannot mount. A null member keeps the real call. Each
// returns what the real one does and sets errno on failure.
struct TSysCalls {
    int (*Flock)(int Fd, int Operation) = nullptr;
    int (*OpenAt)(int Dir, const char* Name, int Flags, mode_t Mode) = nullptr;
    ssize_t (*PWrite)(int Fd, const void* Data, size_t Len, off_t Offset) = nullptr;
    ssize_t (*Write)(int Fd, const void* Data, size_t Len) = nullptr;
    int (*FSync)(int Fd) = nullptr;
    int (*RenameAt2)(int FromDir, const char* From, int ToDir, const char* To,
                     unsigned Flags) = nullptr;
    int (*LinkAt)(int FromDir, const char* From, int ToDir, const char* To, int Flags) = nullptr;
    int (*FChmodAt)(int Dir, const char* Name, mode_t Mode, int Flags) = nullptr;
    ssize_t (*CopyFileRange)(int FromFd, loff_t* FromAt, int ToFd, loff_t* ToAt, size_t Len,
                             unsigned Flags) = nullptr;
};

// Puts Calls in place of the system calls (null: the real ones again). Calls
// must outlive its use; set it while no other thread uses the layer.
void SetSysCalls(const TSysCalls* Calls);

}  // namespace Testing

}  // namespace Fs
