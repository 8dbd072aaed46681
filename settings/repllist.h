#pragma once
// Reading and writing one replacement-list file (ReplF.txt or ReplT.txt).
//
// - Reading decodes UTF-8; bytes that are not valid UTF-8 are taken as
//   Windows-1251 instead, so a list saved in the Windows code page still loads.
//   A UTF-8 byte-order mark is skipped. Lines end at CR, LF or CR LF.
// - Writing goes through Fs::SaveFileAtomically: the new text reaches the file
//   name only by an atomic rename after every write, the sync and the close
//   succeeded, so a crash or a full disk leaves the previous file as it was.

#include "fserror.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ReplList {

// The entries of the file, or nullopt when it cannot be opened or read.
[[nodiscard]] std::optional<QStringList> ReadListFile(const QString& Path);

// Replaces the file with the list (every entry followed by CR LF); on failure
// the old file stays and Error says why.
[[nodiscard]] bool WriteListFile(const QString& Path, const QStringList& List,
                                 Fs::TError* Error = nullptr);

}  // namespace ReplList
