#pragma once
// The application's settings in memory (TAppSettings), the replacement lists,
// and their persistent store.
//
// Storage: an INI file "Melvarin.ini" (read through QSettings) in the user's
// config folder ($XDG_CONFIG_HOME/Melvarin/, normally ~/.config/Melvarin/). The replacement lists
// ReplF.txt and ReplT.txt live in that same per-user folder, not beside the
// executable: an installed program's folder is not writable and the lists are
// the user's data (UTF-8; each entry followed by CR LF; see repllist.h).
//
// Keys are the value names (PositionX, afExplorer, ...), all at the top level
// (the INI file's [General] section). Booleans are stored as the numbers 1 and
// 0; any non-zero number reads as true.

#include "fserror.h"
#include "id3v2tag.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSettings;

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
    // The file list's columns: the shown ones in the order they stand, each
    // "key:width", separated by blanks ("name:220 artist:120 folder:160");
    // empty, the name alone.
    // Its sort: a column's key, "-" before it for the reverse order; empty,
    // the order the folders list the files in.
    QString ListColumns;
    QString ListSort;
    // The splitter between the folder tree and the file list: their heights
    // in pixels when the window closed ("84 181"; either may be 0 where the
    // split button folded it away). Absent: the designed 84 pixels of tree.
    // The window shares any other height between the two in this proportion.
    std::optional<std::pair<qint32, qint32>> ExplorerSplit;
    // The journal of changes (never written; see appsettings.cpp).
    qint32 JournalMaxOperations = 100;
    qint32 JournalMaxMB = 64;
    // "Удалять в корзину" (default on): the batch delete moves files into the
    // desktop's trash instead of deleting them for good. Saved with the others.
    bool DeleteToTrash = true;
    // How many files are read side by side (never written; see appsettings.cpp).
    qint32 IoThreads = 0;
    // The ID3v2 tag beside the ID3v1 tag: 0 never write it, 1 update one the
    // file has, 2 always (create one where missing); the version of a created
    // tag, 3 (UTF-16) or 4 (UTF-8). Other stored values count as absent.
    quint8 Id3v2Mode = 1;
    quint8 Id3v2Version = 3;

    TId3v2Options Id3v2Options() const { return {TId3v2Mode(Id3v2Mode), Id3v2Version}; }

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

// What could not be written at close, and why.
struct TSaveResult {
    bool SettingsFailed = false;
    bool ReplFromFailed = false;
    bool ReplToFailed = false;
    Fs::TError SettingsError;
    Fs::TError ReplFromError;
    Fs::TError ReplToError;
    bool Ok() const { return !SettingsFailed && !ReplFromFailed && !ReplToFailed; }
    QStringList FailedNames() const;  // e.g. "настройки", "ReplF.txt"
    // Each failed file with its cause: "ReplF.txt (Нет места на диске)", ...
    QStringList FailureTexts() const;
};

class TSettingsStore {
  public:
    enum TAccess {
        ReadWrite,
        ReadOnly,  // loads without recording anything; SaveSettings writes nothing
    };

    // ConfigDir: the per-user folder of the settings file and the lists (empty:
    // the platform's default). ProgDir: the executable's folder (empty: computed).
    explicit TSettingsStore(QString ConfigDir = {}, QString ProgDir = {},
                            TAccess Access = ReadWrite);

    QString ConfigDir() const { return Dir; }
    QString SettingsFilePath() const;
    QString ReplFromPath() const;
    QString ReplToPath() const;

    void LoadSettings(TAppSettings& Settings, QStringList& ReplFrom, QStringList& ReplTo);
    // Whether a folder has been saved (DefaultDir is stored): false on a first
    // start, whose window opens the user's music folder.
    bool HasStoredFolder() const;
    // Reads only the journal's settings and IoThreads into Settings, writing
    // nothing (the command-line tool never writes the settings).
    void ReadJournalSettings(TAppSettings& Settings) const;
    [[nodiscard]] TSaveResult SaveSettings(const TAppSettings& Settings,
                                           const QStringList& ReplFrom, const QStringList& ReplTo,
                                           const TWindowState& Window);

    // The user edited the lists in this run: a lone list file whose partner was
    // missing at start may now be replaced at close.
    void MarkListsEdited() { ListsEdited = true; }

  private:
    std::unique_ptr<QSettings> OpenStore() const;
    // Writes the settings file: the stored values with Change applied.
    Fs::TError CommitSettings(const std::function<void(QSettings&)>& Change) const;
    void RemoveLeftovers() const;

    QString Dir;
    QString ExeDir;
    TAccess Access = ReadWrite;
    bool LoneListAtStart = false;
    bool ListsEdited = false;
};

// The replacement-list text format: reading accepts CR, LF and CR LF; writing
// ends every entry with CR LF (an empty list gives an empty file).
QStringList ParseListText(const QByteArray& Data);
QByteArray RenderListText(const QStringList& List);
