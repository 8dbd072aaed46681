// The text of the system's about box.

#include "platform/sysinfo.h"

#include <QLocale>
#include <QSysInfo>
#include <QTest>

// Checks how memory figures are read from text in the layout of /proc/meminfo and how they appear
// in the about text. ParseMemInfo takes the text as an argument, so fixed samples can be used, and
// AboutText takes the parsed figures the same way. Only the last check reads the running machine.
class TestSysInfo : public QObject {
    Q_OBJECT

  private slots:
    void parseMemInfo_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("available");
        QTest::newRow("usual") << QByteArray(
                                      "MemTotal:        8000000 kB\nMemFree:  100 kB\n"
                                      "MemAvailable:    4096000 kB\n")
                               << qint64(8000000) << qint64(4096000);
        // A figure that is absent is -1, which keeps it apart from a real zero.
        QTest::newRow("no MemAvailable")
            << QByteArray("MemTotal: 2048 kB\n") << qint64(2048) << qint64(-1);
        // Neither a word nor a negative number counts as a figure, and the last line has no line
        // feed; both values stay at -1.
        QTest::newRow("garbage") << QByteArray("MemTotal: lots\n\n:::\nMemAvailable:-5 kB")
                                 << qint64(-1) << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(-1);
    }
    void parseMemInfo() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, total);
        QFETCH(qint64, available);
        const SysInfo::TMemory M = SysInfo::ParseMemInfo(text);
        QCOMPARE(M.TotalKiB, total);
        QCOMPARE(M.AvailableKiB, available);
    }

    void aboutText() {
        const QString Text = SysInfo::AboutText({8000000, 4096000});
        const QStringList Lines = Text.split(QLatin1Char('\r'));
        QCOMPARE(Lines.value(0), QStringLiteral("Melvarin"));
        QCOMPARE(Lines.value(1), QStringLiteral("Melvarin version 1.0"));
        QCOMPARE(Lines.value(3),
                 QStringLiteral("Операционная система: ") + QSysInfo::prettyProductName());
        QVERIFY(Lines.value(4).startsWith(QStringLiteral("Ядро: ") + QSysInfo::kernelType()));
        const QLocale Ru(QLocale::Russian, QLocale::Russia);
        // KiB become whole MB by dividing by 1024 and dropping the fraction: 8000000 / 1024 =
        // 7812.5 gives 7812, and 4096000 / 1024 gives exactly 4000. The digits are grouped the
        // Russian way.
        QCOMPARE(Lines.value(5), QStringLiteral("Память: ") + Ru.toString(7812) +
                                     QStringLiteral(" МБ (доступно ") + Ru.toString(4000) +
                                     QStringLiteral(" МБ)"));
        // A default TMemory stands for figures that could not be read.
        QCOMPARE(SysInfo::AboutText({}).split(QLatin1Char('\r')).value(5),
                 QStringLiteral("Память: неизвестно"));
        // This machine's own figures are read.
        QVERIFY(SysInfo::Memory().TotalKiB > 0);
    }
};

QTEST_GUILESS_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
