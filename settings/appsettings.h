#pragma once
// The application's settings in memory (TAppSettings), the replacement lists,
// and their persistent store.
//
// Storage: QSettings. On Linux an INI file "Melvarin.ini" in the user's config
// folder ($XDG_CONFIG_HOME/Melvarin/, normally ~/.config/Melvarin/); on Windows
// the registry key HKEY_CURRENT_USER\Software\Melvarin. The replacement lists
// ReplF.txt and ReplT.txt live in that same per-user folder (UTF-8 on Linux;
// each entry followed by CR LF).

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

enum TAutoFocusMember : quint8 { afExplorer = 1, afPlayer = 2, afInfo = 4 };

// The auto-focus set: explorer, player, tag panel.
struct TAutoFocus {
    quint8 Bits = 0;
    bool Has(TAutoFocusMember M) const { return (Bits & M) != 0; }
    void Set(TAutoFocusMember M, bool On) { Bits = On ? (Bits | M) : (Bits & ~M); }
    friend bool operator==(const TAutoFocus&, const TAutoFocus&) = default;
};

inline const QString kMyComputer = QStringLiteral("My Computer");
inline const QString kDefaultCapAfter = QStringLiteral(" (-\".[<{");

struct TAppSettings {
    QString ProgDir;  // the executable's folder, with a trailing "/"
    std::optional<qint32> PositionX;
    std::optional<qint32> PositionY;
    std::optional<qint32> Width;
    std::optional<qint32> Height;
    bool IsMaximized = false;
    QString DefaultDir = kMyComputer;
    QString DefaultFile;
    bool IsNeedConfirmExit = false;
    bool IsShowSquare = false;
    bool IsNeedConfirmRename = true;
    quint8 WhatIsCaseType = 2;
    bool IsCanEditName = false;
    TAutoFocus AutoFocus;
    QString RenameFileFormat = QStringLiteral("%1");
    QString TrackNumFormat = QStringLiteral("00");
    bool RecurseFolders = false;
    bool AutoNextFile = true;
    bool MainMenu = true;
    bool Blending = true;
    QString CapAfter = kDefaultCapAfter;
    QString FileToTagFormat = QStringLiteral("%1");

    friend bool operator==(const TAppSettings&, const TAppSettings&) = default;
};

// The window's state handed to SaveSettings.
struct TWindowState {
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 511;
    qint32 Height = 346;
    bool Maximized = false;
    QString Folder;        // the folder tree's path for its selected folder
    QString SelectedFile;  // full path of the first selected file, or empty
};

// What could not be written at close.
struct TSaveResult {
    bool SettingsFailed = false;
    bool ReplFromFailed = false;
    bool ReplToFailed = false;
    bool Ok() const { return !SettingsFailed && !ReplFromFailed && !ReplToFailed; }
    QStringList FailedNames() const;  // e.g. "настройки", "ReplF.txt"
};

class TSettingsStore {
public:
    // ConfigDir: the per-user folder of the settings file and the lists (empty:
    // the platform's default). ProgDir: the executable's folder (empty: computed).
    explicit TSettingsStore(QString ConfigDir = {}, QString ProgDir = {});

    QString ConfigDir() const { return Dir; }
    QString SettingsFilePath() const;
    QString ReplFromPath() const;
    QString ReplToPath() const;

    void LoadSettings(TAppSettings& Settings, QStringList& ReplFrom, QStringList& ReplTo);
    TSaveResult SaveSettings(const TAppSettings& Settings, const QStringList& ReplFrom,
                             const QStringList& ReplTo, const TWindowState& Window);

    // The user edited the lists in this run: a lone list file whose partner was
    // missing at start may now be replaced at close.
    void MarkListsEdited() { ListsEdited = true; }

private:
    QString Dir;
    QString ExeDir;
    bool LoneListAtStart = false;
    bool ListsEdited = false;
};

// The replacement-list text format: reading accepts CR, LF and CR LF; writing
// ends every entry with CR LF (an empty list gives an empty file).
QStringList ParseListText(const QByteArray& Data);
QByteArray RenderListText(const QStringList& List);
