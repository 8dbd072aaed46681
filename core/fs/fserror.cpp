/*
 * Sorts errno values into a few causes and finds the text that tells each one to the user. The
 * number travels beside the cause, so an errno sorted as Other can still be told apart when its
 * text is wanted. Both languages look in the cause table first; Russian then tries a second table
 * keyed by errno, and both end at the system's text.
 */
#include "fserror.h"

#include <cerrno>
#include <cstring>

namespace Fs {
namespace {

// strerror_r comes in two flavours; these overloads take whichever the C
// library declares.
[[maybe_unused]] const char* ErrorTextResult(int Rc, const char* Buffer) {
    // The int flavour writes its text into Buffer; a failure becomes null, which SystemErrorText
    // turns into a numbered text.
    return Rc == 0 ? Buffer : nullptr;
}
// The pointer flavour may return a string of its own and leave the buffer untouched, so only Text
// counts.
[[maybe_unused]] const char* ErrorTextResult(const char* Text, const char*) {
    return Text;
}

// The texts of the causes: the program's Russian one and melvarin-cli's English one.
struct TCauseText {
    TCause Cause;
    const char* Russian;
    const char* English;
};
constexpr TCauseText kCauseTexts[] = {
    {TCause::NotFound, "Файл не существует", "no such file"},
    {TCause::IsFolder, "Это папка, а не файл", "is a folder, not a file"},
    {TCause::NotRegular, "Это не обычный файл", "not a regular file"},
    {TCause::InUse, "Файл занят другой программой", "in use by another program"},
    {TCause::Denied, "Нет доступа", "permission denied"},
    {TCause::ReadOnlyFs, "Файловая система доступна только для чтения", "read-only file system"},
    {TCause::NoSpace, "Нет места на диске", "no space left on the device"},
    {TCause::PathTooLong, "Слишком длинное имя или путь", "name or path too long"},
    {TCause::Exists, "Файл с таким именем уже существует", "a file of that name exists already"},
};

// Russian texts for errno values that have no cause of their own; in English
// (and for any other errno) the system's own text stands.
struct TErrnoText {
    int Errno;
    const char* Russian;
};
constexpr TErrnoText kOtherErrnoTexts[] = {
    {EIO, "Ошибка ввода-вывода"},
    {EXDEV, "Файл нельзя перенести на другой диск"},
    {ELOOP, "Слишком много символических ссылок"},
    {EFBIG, "Файл слишком велик"},
    {EMLINK, "Слишком много ссылок на файл"},
    {ENOMEM, "Недостаточно памяти"},
    {ETIMEDOUT, "Сетевой диск не отвечает"},
    {EHOSTDOWN, "Сетевой диск не отвечает"},
    {EHOSTUNREACH, "Сетевой диск не отвечает"},
    {ENOTCONN, "Нет связи с диском"},
};

// Null for None and Other, which have no row; the callers then go on by errno. A new cause without
// a row would do the same.
const TCauseText* TextsOf(TCause Cause) {
    for (const TCauseText& T : kCauseTexts) {
        if (T.Cause == Cause) {
            return &T;
        }
    }
    return nullptr;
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
        // On Linux EAGAIN is the same number, so a case for it would not compile.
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
        default:
            return TCause::Other;
    }
}

TError ErrorOf(int Errno) {
    return {CauseOf(Errno), Errno};
}

QString CauseText(const TError& Error) {
    if (Error.Cause == TCause::None) {
        return {};
    }
    // The cause wins over the number: TExclusiveFile::Open reports a loop of links as NotFound
    // with ELOOP, which gives the text of NotFound, not the ELOOP row below.
    if (const TCauseText* T = TextsOf(Error.Cause)) {
        return QString::fromUtf8(T->Russian);
    }
    // EXDEV, for example, is sorted as Other, finds no cause row and gets its text here.
    for (const TErrnoText& T : kOtherErrnoTexts) {
        if (T.Errno == Error.Errno) {
            return QString::fromUtf8(T.Russian);
        }
    }
    return SystemErrorText(Error.Errno);
}

QString CauseTextEnglish(const TError& Error) {
    if (Error.Cause == TCause::None) {
        return {};
    }
    if (const TCauseText* T = TextsOf(Error.Cause)) {
        return QString::fromUtf8(T->English);
    }
    return SystemErrorText(Error.Errno);
}

QString ErrnoText(int Errno) {
    return CauseText(ErrorOf(Errno));
}

QString SystemErrorText(int Errno) {
    char Buffer[256] = {};
    const char* Text = ErrorTextResult(::strerror_r(Errno, Buffer, sizeof Buffer), Buffer);
    if (!Text || !*Text) {
        return QStringLiteral("Error %1").arg(Errno);
    }
    // The system's text comes in the locale's encoding, unlike the UTF-8 tables.
    return QString::fromLocal8Bit(Text);
}

}  // namespace Fs
