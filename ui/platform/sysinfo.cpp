/*
 * Turns the kernel's memory figures and Qt's system facts into the about text. Memory reads the
 * file, ParseMemInfo picks out two numbers, and AboutText words them; whatever could not be read
 * stays -1 on the way.
 */
#include "platform/sysinfo.h"

#include <QFile>
#include <QList>
#include <QLocale>
#include <QSysInfo>

namespace SysInfo {

TMemory ParseMemInfo(const QByteArray& Text) {
    TMemory M;
    for (const QByteArray& Line : Text.split('\n')) {
        const qsizetype Colon = Line.indexOf(':');
        if (Colon < 0) {
            continue;
        }
        const QByteArray Key = Line.left(Colon).trimmed();
        // "MemTotal:   8000000 kB" gives the parts "8000000" and "kB"; only the first is read, the
        // unit being taken as KiB.
        const QList<QByteArray> Value = Line.mid(Colon + 1).simplified().split(' ');
        bool Ok = false;
        const qint64 Number = Value.value(0).toLongLong(&Ok);
        // A malformed or negative number is skipped, so the field keeps its -1.
        if (!Ok || Number < 0) {
            continue;
        }
        if (Key == "MemTotal") {
            M.TotalKiB = Number;
        } else if (Key == "MemAvailable") {
            M.AvailableKiB = Number;
        }
    }
    return M;
}

TMemory Memory() {
    QFile F(QStringLiteral("/proc/meminfo"));
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    // /proc files report a size of 0: read until the end.
    return ParseMemInfo(F.readAll());
}

QString FormatMiB(qint64 KiB) {
    QLocale Russian(QLocale::Russian, QLocale::Russia);
    // Integer division drops the remainder: 8000000 KiB is 7812.5 MiB and shows as 7812, grouped
    // the Russian way.
    return Russian.toString(KiB / 1024) + QStringLiteral(" МБ");
}

QString AboutText(const TMemory& Memory) {
    const QString Unknown = QStringLiteral("неизвестно");
    QString MemoryText = Memory.TotalKiB >= 0 ? FormatMiB(Memory.TotalKiB) : Unknown;
    // The available amount appears only beside a known total; alone it is left out.
    if (Memory.TotalKiB >= 0 && Memory.AvailableKiB >= 0) {
        MemoryText +=
            QStringLiteral(" (доступно ") + FormatMiB(Memory.AvailableKiB) + QLatin1Char(')');
    }
    const QString Os = QSysInfo::prettyProductName();
    const QString Kernel = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    return kAppName + QLatin1Char('\r') + kAdditionalText + QLatin1Char('\r') + QLatin1Char('\r') +
           QStringLiteral("Операционная система: ") + (Os.isEmpty() ? Unknown : Os) +
           QLatin1Char('\r') + QStringLiteral("Ядро: ") + Kernel.trimmed() + QLatin1Char('\r') +
           QStringLiteral("Память: ") + MemoryText;
}

QString AboutText() {
    return AboutText(Memory());
}

}  // namespace SysInfo
