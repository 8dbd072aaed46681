/*
 * Sorts system error numbers into a few causes and turns a cause, or the number behind it, into a
 * message. CauseOf does the sorting and ErrorOf pairs its answer with the number; the two text
 * functions switch on the cause and turn to the number just for Other. The Russian path then
 * passes through a second table before it reaches the system's text, while the English path goes
 * there directly. Nothing here reads errno itself, so a caller has to pick it up before another
 * call can change it.
 */
#include "fserror.h"

#include <cerrno>
#include <cstring>

namespace Fs {
namespace {

// strerror_r comes in two flavours; these overloads take whichever the C
// library declares.
[[maybe_unused]] const char* ErrorTextResult(int Rc, const char* Buffer) {
    // The int form reports failure by its return code; null sends SystemErrorText to its "Error N"
    // fallback.
    return Rc == 0 ? Buffer : nullptr;
}
// The char* form may return a constant string and leave the buffer untouched, so the returned
// pointer is the one to use, not the buffer.
[[maybe_unused]] const char* ErrorTextResult(const char* Text, const char*) {
    return Text;
}

// Russian texts for errno values that have no cause of their own.
QString OtherErrnoText(int Errno) {
    // CauseText comes here for Other. A number that CauseOf gives a cause of its own does not
    // arrive through ErrorOf, so a text added here for ENOSPC, say, would not show.
    switch (Errno) {
        case EIO:
            return QStringLiteral("Ошибка ввода-вывода");
        case EXDEV:
            return QStringLiteral("Файл нельзя перенести на другой диск");
        case ELOOP:
            return QStringLiteral("Слишком много символических ссылок");
        case EFBIG:
            return QStringLiteral("Файл слишком велик");
        case EMLINK:
            return QStringLiteral("Слишком много ссылок на файл");
        case ENOMEM:
            return QStringLiteral("Недостаточно памяти");
        case ETIMEDOUT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
            return QStringLiteral("Сетевой диск не отвечает");
        case ENOTCONN:
            return QStringLiteral("Нет связи с диском");
        default:
            return SystemErrorText(Errno);
    }
}

}  // namespace

TCause CauseOf(int Errno) {
    switch (Errno) {
        case 0:
            return TCause::None;
        case ENOENT:
        case ENOTDIR:
            return TCause::NotFound;
        case EISDIR:
            return TCause::IsFolder;
        case ENXIO:
        case ENODEV:
            return TCause::NotRegular;
        // A non-blocking flock reports a lock held elsewhere with this number. On Linux EAGAIN has
        // the same value, so a separate case for it would not compile.
        case EWOULDBLOCK:
        case EBUSY:
        case ETXTBSY:
            return TCause::InUse;
        case EACCES:
        case EPERM:
            return TCause::Denied;
        case EROFS:
            return TCause::ReadOnlyFs;
        case ENOSPC:
        case EDQUOT:
            return TCause::NoSpace;
        case ENAMETOOLONG:
            return TCause::PathTooLong;
        case EEXIST:
        case ENOTEMPTY:
            return TCause::Exists;
        // An unlisted number still counts as a failure, since Other is not None.
        default:
            return TCause::Other;
    }
}

TError ErrorOf(int Errno) {
    return {CauseOf(Errno), Errno};
}

QString CauseText(const TError& Error) {
    // There is no default, so a compiler that checks enum switches can point out a new cause
    // without a text. Such a cause would fall through to the errno text below.
    switch (Error.Cause) {
        case TCause::None:
            return {};
        case TCause::NotFound:
            return QStringLiteral("Файл не существует");
        case TCause::IsFolder:
            return QStringLiteral("Это папка, а не файл");
        case TCause::NotRegular:
            return QStringLiteral("Это не обычный файл");
        case TCause::InUse:
            return QStringLiteral("Файл занят другой программой");
        case TCause::Denied:
            return QStringLiteral("Нет доступа");
        case TCause::ReadOnlyFs:
            return QStringLiteral("Файловая система доступна только для чтения");
        case TCause::NoSpace:
            return QStringLiteral("Нет места на диске");
        case TCause::PathTooLong:
            return QStringLiteral("Слишком длинное имя или путь");
        case TCause::Exists:
            return QStringLiteral("Файл с таким именем уже существует");
        case TCause::Other:
            break;
    }
    return OtherErrnoText(Error.Errno);
}

QString CauseTextEnglish(const TError& Error) {
    switch (Error.Cause) {
        case TCause::None:
            return {};
        case TCause::NotFound:
            return QStringLiteral("no such file");
        case TCause::IsFolder:
            return QStringLiteral("is a folder, not a file");
        case TCause::NotRegular:
            return QStringLiteral("not a regular file");
        case TCause::InUse:
            return QStringLiteral("in use by another program");
        case TCause::Denied:
            return QStringLiteral("permission denied");
        case TCause::ReadOnlyFs:
            return QStringLiteral("read-only file system");
        case TCause::NoSpace:
            return QStringLiteral("no space left on the device");
        case TCause::PathTooLong:
            return QStringLiteral("name or path too long");
        case TCause::Exists:
            return QStringLiteral("a file of that name exists already");
        case TCause::Other:
            break;
    }
    return SystemErrorText(Error.Errno);
}

// Goes through the cause first: ENOSPC becomes NoSpace and then "Нет места на диске", EIO becomes
// Other and takes its text from OtherErrnoText, and 0 gives an empty string.
QString ErrnoText(int Errno) {
    return CauseText(ErrorOf(Errno));
}

QString SystemErrorText(int Errno) {
    char Buffer[256] = {};
    // The type strerror_r returns picks the overload, so the same line builds with either
    // declaration.
    const char* Text = ErrorTextResult(::strerror_r(Errno, Buffer, sizeof Buffer), Buffer);
    if (!Text || !*Text) {
        return QStringLiteral("Error %1").arg(Errno);
    }
    // The C library words its messages in the locale's encoding, which need not be UTF-8.
    return QString::fromLocal8Bit(Text);
}

}  // namespace Fs
