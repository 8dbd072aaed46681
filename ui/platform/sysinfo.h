#pragma once
// The text of the "О Windows" command on a system without the Windows shell's
// about box: the program's name and the additional text, then what the
// system's box would tell: the operating system's name and version, the
// kernel, the memory. Qt Core only.

#include <QString>
#include <QtGlobal>

namespace SysInfo {

inline const QString kAppName = QStringLiteral("Melvarin");
inline const QString kAdditionalText = QStringLiteral("Melvarin version 1.0");

struct TMemory {
    qint64 TotalKiB = -1;      // MemTotal, -1 when unknown
    qint64 AvailableKiB = -1;  // MemAvailable, -1 when unknown
};

// Reads MemTotal and MemAvailable from the text of /proc/meminfo.
TMemory ParseMemInfo(const QByteArray& Text);
// The memory of this computer (/proc/meminfo; unknown elsewhere).
TMemory Memory();

// "7 812 МБ" style text of an amount in KiB, rounded down to whole MiB.
QString FormatMiB(qint64 KiB);

// The whole text, lines broken by "\r":
//   Melvarin
//   Melvarin version 1.0
//   (empty line)
//   Операционная система: <pretty product name>
//   Ядро: <kernel type> <kernel version>
//   Память: <total> (доступно <available>)       -- "неизвестно" when unknown
QString AboutText(const TMemory& Memory);
QString AboutText();

}  // namespace SysInfo
