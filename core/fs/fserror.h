#pragma once
// Why a file operation failed: the cause the program tells the user, with the
// system's error number kept for the rest.
//
// Every failure of the file-system layer (filesystem.h) is a TError: a cause
// the messages can name ("no space left", "read-only file system", "in use by
// another program" ...) and the errno it came from. CauseText gives the
// Russian text the program's messages show, CauseTextEnglish the text of
// melvarin-cli; an errno without a cause of its own (Other) shows as the
// system's text. ErrnoText is the same Russian table keyed by errno, for
// messages that hold just a number.

#include <QString>
#include <QtGlobal>

namespace Fs {

enum class TCause : quint8 {
    None,
    NotFound,     // nothing at the path (ENOENT, ENOTDIR)
    IsFolder,     // a folder where a file was meant (EISDIR)
    NotRegular,   // a FIFO, socket or device
    InUse,        // another program holds the file (its lock, EBUSY, ETXTBSY)
    Denied,       // permissions (EACCES, EPERM)
    ReadOnlyFs,   // the file system is mounted read-only (EROFS)
    NoSpace,      // no free blocks, or the user's quota is used up (ENOSPC, EDQUOT)
    PathTooLong,  // a name longer than the file system takes (ENAMETOOLONG)
    Exists,       // a file of the new name exists already (EEXIST, ENOTEMPTY)
    Other,        // anything else: the system's text tells it
};

struct TError {
    TCause Cause = TCause::None;
    int Errno = 0;
    [[nodiscard]] bool Failed() const { return Cause != TCause::None; }
    friend bool operator==(const TError&, const TError&) = default;
};

// The cause of an errno value (0 gives None).
[[nodiscard]] TCause CauseOf(int Errno);
// The error of an errno value, cause and number.
[[nodiscard]] TError ErrorOf(int Errno);

// The program's Russian text for an error: "Нет места на диске", ...; the
// system's text for Other.
[[nodiscard]] QString CauseText(const TError& Error);
// The English text of melvarin-cli: "no space left on the device", ...
[[nodiscard]] QString CauseTextEnglish(const TError& Error);
// The Russian text for an errno value, the system's text where the table has
// none.
[[nodiscard]] QString ErrnoText(int Errno);

// The system's text for an errno value.
[[nodiscard]] QString SystemErrorText(int Errno);

}  // namespace Fs
