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
//
// Decisions:
// - The journal of changes has two settings of its own, read but never
//   written (a user who wants other values puts them into the INI file):
//   JournalMaxOperations (default 100) and JournalMaxMB (default 64), the
//   limits of the journal, whichever is reached first. A value below 1 counts
//   as absent. IoThreads, read the same way, is how many
//   files the batches and melvarin-cli read side by side: 0 (the default)
//   lets the program choose from the drive (iopool.h), 1..64 fixes it; other
//   values count as absent.
// - A stored value of the wrong kind counts as absent and its default applies:
//   text that is not a whole decimal number where a number or Boolean belongs
//   ("abc", "12.5", "true"), a number outside 32 bits, a number or a list where
//   text belongs. "-1" and "4294967295" are the same 32-bit number.
// - LoadSettings starts from the defaults (every field, an empty AutoFocus),
//   then reads the stored values in a fixed order.
// - If the folder or the settings file cannot be created or read at start, the
//   defaults apply and nothing is reported; the failure shows when SaveSettings
//   reports it at close. An unreadable settings file is never overwritten.
// - Saving is atomic and checked (a full disk must not empty a file): each of
//   the three files is written to a temporary file in the same folder, every
//   write, the sync, the close and the rename checked (Fs::SaveFileAtomically),
//   and replaces the old file only when all of that succeeded. QSettings
//   does not report a failed write (its commit renames a cut-short file over
//   the old one), so it only renders the INI text: into a scratch file in the
//   config folder, which is read back and compared with the values meant
//   before its bytes are saved. SaveSettings tries all three files and
//   reports each failure with its cause; the window closes anyway.
// - Leftovers of a save cut short (a crash, a kill: hidden files named
//   ".Melvarin.ini.*", ".ReplF.txt.*", ".ReplT.txt.*") are removed at the
//   next load.
// - The load records ProgDir only when the stored value differs, through the
//   same checked save; a store opened ReadOnly (the command-line tool) never
//   writes anything.
// - A list file that exists at start but was not loaded (its partner missing,
//   or one of the two unreadable) is kept at close: neither list file is
//   written unless MarkListsEdited() was called in this run, and then both are.
// - Id3v2Mode (0..2) and Id3v2Version (3 or 4) outside their values count
//   as absent.
// - DefaultDir and DefaultFile are cut to 255 and 100 UTF-16 units, one less
//   when the cut would split a surrogate pair.

#include "fserror.h"
#include "id3v2tag.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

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
    // The journal of changes (never written; see above).
    qint32 JournalMaxOperations = 100;
    qint32 JournalMaxMB = 64;
    // "Удалять в корзину" (default on): the batch delete moves files into the
    // desktop's trash instead of deleting them for good. Saved with the others.
    bool DeleteToTrash = true;
    // How many files are read side by side (never written; see above).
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
