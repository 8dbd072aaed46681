#pragma once
// Helpers of the settings store's tests: the defaults of a first start, one
// temporary config folder per case, a window state to save.

#include "appsettings.h"
#include "testutil.h"

#include <QDir>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TAppSettings)

namespace SettingsTest {

inline const QString kProgDir = QStringLiteral("/opt/melvarin");

inline QString Describe(const TAppSettings& S) {
    auto Opt = [](const std::optional<qint32>& V) {
        return V ? QString::number(*V) : QStringLiteral("-");
    };
    return QStringLiteral(
               "ProgDir=%1 Pos=%2,%3 Size=%4x%5 Max=%6 Dir=[%7] File=[%8] Exit=%9 Square=%10 "
               "ConfRen=%11 Case=%12 EditName=%13 AF=%14 Rename=[%15] Track=[%16] Recurse=%17 "
               "Next=%18 Menu=%19 Blend=%20 Cap=[%21] F2T=[%22] V2=%23/%24 Split=%25")
        .arg(S.ProgDir, Opt(S.PositionX), Opt(S.PositionY), Opt(S.Width), Opt(S.Height))
        .arg(S.IsMaximized)
        .arg(S.DefaultDir, S.DefaultFile)
        .arg(S.IsNeedConfirmExit)
        .arg(S.IsShowSquare)
        .arg(S.IsNeedConfirmRename)
        .arg(S.WhatIsCaseType)
        .arg(S.IsCanEditName)
        .arg(S.AutoFocus.Bits)
        .arg(S.RenameFileFormat, S.TrackNumFormat)
        .arg(S.RecurseFolders)
        .arg(S.AutoNextFile)
        .arg(S.MainMenu)
        .arg(S.Blending)
        .arg(S.CapAfter, S.FileToTagFormat)
        .arg(S.Id3v2Mode)
        .arg(S.Id3v2Version)
        .arg(S.ExplorerSplit
                 ? QStringLiteral("%1/%2").arg(S.ExplorerSplit->first).arg(S.ExplorerSplit->second)
                 : QStringLiteral("-"));
}

#define COMPARE_SETTINGS(Actual, Expected)                                                         \
    QVERIFY2((Actual) == (Expected), qPrintable(QStringLiteral("\n  actual:   %1\n  expected: %2") \
                                                    .arg(Describe(Actual), Describe(Expected))))

// The defaults as a first start shows them, with ProgDir filled in.
inline TAppSettings Defaults() {
    TAppSettings S;
    S.ProgDir = kProgDir + QLatin1Char('/');
    return S;
}

// One temporary folder per case; the config folder is a sub-folder of it, so
// that it does not exist until the store creates it.
struct TFixture {
    QTemporaryDir Tmp;
    QString Cfg() const { return Tmp.path() + QStringLiteral("/cfg"); }
    QString Path(const QString& Name) const { return Cfg() + QLatin1Char('/') + Name; }
    void WriteIni(const QByteArray& Text) const {
        QDir().mkpath(Cfg());
        QVERIFY(TestUtil::WriteAll(Path(QStringLiteral("Melvarin.ini")), Text));
    }
    // The stored values as text, as the file holds them.
    QMap<QString, QString> StoredValues() const {
        QSettings Ini(Path(QStringLiteral("Melvarin.ini")), QSettings::IniFormat);
        QMap<QString, QString> Values;
        for (const QString& Key : Ini.allKeys()) {
            Values.insert(Key, Ini.value(Key).toString());
        }
        return Values;
    }
};

inline TWindowState SomeWindow() {
    TWindowState W;
    W.Left = -8;
    W.Top = 12;
    W.Width = 800;
    W.Height = 600;
    W.Maximized = false;
    W.Folder = QStringLiteral("/music");
    W.SelectedFile = QStringLiteral("/music/a.mp3");
    return W;
}

}  // namespace SettingsTest
