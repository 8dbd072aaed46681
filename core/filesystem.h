#pragma once
// The file-system layer: the few operations on files that the program needs,
// with the meaning a Windows program gives them, on POSIX.
//
// - "Open exclusively": open(2) with O_NONBLOCK|O_CLOEXEC, a check that the
//   path is a regular file (before the open, so a FIFO or a device is never
//   opened for real and nothing blocks; for writing again under the lock), and
//   a non-blocking exclusive flock(2). A file that another holder has locked cannot be opened, as
//   on Windows a file opened without sharing cannot.
// - The "read-only attribute" is the owner's write permission.
// - Renaming never replaces an existing file (renameat2 RENAME_NOREPLACE, or a
//   hard link and an unlink where the file system refuses that flag).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace Fs {

// File names are bytes here; the program holds them as text. A name that is
// valid UTF-8 decodes as such. Each byte of a name that is not (an old
// collection copied with its Windows code page, say) becomes the lone
// surrogate U+DC80..U+DCFF, and encoding turns it back into that byte, so
// every name the file system gives can be opened, renamed and deleted again.
// Every path handed to the system goes through EncodeName.
QString DecodeName(QByteArrayView Raw);
QByteArray EncodeName(QStringView Name);

// The two paths name one and the same existing file (device and inode).
bool SameFile(const QString& A, const QString& B);

enum class TPathKind { Missing, RegularFile, Directory, Other };

// What a path names, following symbolic links (a dangling link is Missing).
TPathKind PathKind(const QString& Path);

// True for a path that names a regular file (after following links).
bool FileExists(const QString& Path);
bool DirectoryExists(const QString& Path);

enum class TOpenError {
    None,
    NotFound,    // nothing at the path, or a folder
    NotRegular,  // a FIFO, socket, device ...
    Locked,      // another holder has the exclusive lock
    Denied,      // permissions, a read-only medium
    Other,
};

// An exclusively opened regular file. Move-only; closes (and unlocks) on destruction.
class TExclusiveFile {
  public:
    enum TMode { ReadOnly, ReadWrite };

    TExclusiveFile() = default;
    TExclusiveFile(const TExclusiveFile&) = delete;
    TExclusiveFile& operator=(const TExclusiveFile&) = delete;
    TExclusiveFile(TExclusiveFile&& Other) noexcept;
    TExclusiveFile& operator=(TExclusiveFile&& Other) noexcept;
    ~TExclusiveFile();

    static TExclusiveFile Open(const QString& Path, TMode Mode);

    bool IsOpen() const { return Fd >= 0; }
    TOpenError Error() const { return Err; }
    int ErrorCode() const { return Errno; }  // errno of the failed call

    qint64 Size() const;  // -1 on failure
    // The size the open saw: for writing, under the lock; for reading, just
    // before the open.
    qint64 SizeAtOpen() const { return OpenSize; }
    qint64 ReadAt(qint64 Offset, char* Data, qint64 Len);       // bytes read, -1 on failure
    bool WriteAt(qint64 Offset, const char* Data, qint64 Len);  // all or false
    bool Truncate(qint64 Length);
    bool Sync();
    void Close();
    int Handle() const { return Fd; }

  private:
    int Fd = -1;
    qint64 OpenSize = -1;
    TOpenError Err = TOpenError::None;
    int Errno = 0;
};

// Lifts the owner's write permission of a file for the time of a write and puts
// the exact mode back afterwards (on Restore() or destruction).
class TReadOnlyLift {
  public:
    explicit TReadOnlyLift(const QString& Path);
    ~TReadOnlyLift();
    TReadOnlyLift(const TReadOnlyLift&) = delete;
    TReadOnlyLift& operator=(const TReadOnlyLift&) = delete;
    bool WasReadOnly() const { return Lifted; }
    void Restore();

  private:
    QString FilePath;
    unsigned OriginalMode = 0;
    bool Lifted = false;
    bool Restored = false;
};

bool IsReadOnly(const QString& Path);
bool SetReadOnly(const QString& Path, bool ReadOnly);

// Renames From to To without ever replacing an existing To. On failure returns
// false and sets ErrorText to the system's text ("File exists", ...).
bool RenameNoReplace(const QString& From, const QString& To, QString* ErrorText = nullptr);

// Deletes a file for good.
bool DeleteFile(const QString& Path, QString* ErrorText = nullptr);

// The system's text for an errno value.
QString SystemErrorText(int Errno);

// File size in bytes, -1 when it cannot be had.
qint64 FileSize(const QString& Path);

}  // namespace Fs
