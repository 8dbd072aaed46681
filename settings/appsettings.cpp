// The settings store: TAppSettings to and from QSettings, and the replacement
// lists to and from their two files.

#include "appsettings.h"

// Decisions of this unit (its interface is in appsettings.h):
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

#include "filesystem.h"
#include "repllist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

namespace {

const QString kSettingsFileName = QStringLiteral("Melvarin.ini");
const QString kReplFromFileName = QStringLiteral("ReplF.txt");
const QString kReplToFileName = QStringLiteral("ReplT.txt");

constexpr qsizetype kDefaultDirLimit = 255;
constexpr qsizetype kDefaultFileLimit = 100;

// A stored 32-bit number, or nullopt when the value is absent or of another
// kind: text that is not a whole decimal number, a number outside 32 bits, a
// list, or any other variant type. Both spellings of a 32-bit pattern are
// accepted ("-1" and "4294967295" are the same stored number): files written
// by other tools keep such numbers unsigned, while our own fields are signed.
std::optional<qint32> ReadNumber(const QSettings& Store, const QString& Key) {
    const QVariant Value = Store.value(Key);
    qint64 Number = 0;
    switch (Value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong: {
            bool Ok = false;
            Number = Value.toLongLong(&Ok);
            if (!Ok) {
                return std::nullopt;
            }
            break;
        }
        case QMetaType::QString: {
            bool Ok = false;
            Number = Value.toString().toLongLong(&Ok, 10);
            if (!Ok) {
                return std::nullopt;
            }
            break;
        }
        default:
            return std::nullopt;
    }
    if (Number < std::numeric_limits<qint32>::min() ||
        Number > qint64(std::numeric_limits<quint32>::max())) {
        return std::nullopt;
    }
    return qint32(quint32(quint64(Number)));
}

// A stored Boolean: a number, any non-zero value is true.
std::optional<bool> ReadBool(const QSettings& Store, const QString& Key) {
    const std::optional<qint32> Number = ReadNumber(Store, Key);
    if (!Number) {
        return std::nullopt;
    }
    return *Number != 0;
}

// A stored string. A value of another type (a list that an INI file's unquoted
// commas produce, say) counts as absent.
std::optional<QString> ReadString(const QSettings& Store, const QString& Key) {
    const QVariant Value = Store.value(Key);
    if (Value.metaType().id() != QMetaType::QString) {
        return std::nullopt;
    }
    return Value.toString();
}

template <typename T, typename R>
void ReadInto(T& Field, R Reader, const QSettings& Store, const QString& Key) {
    if (const auto Value = Reader(Store, Key)) {
        Field = *Value;
    }
}

void WriteBool(QSettings& Store, const QString& Key, bool Value) {
    // Booleans are stored as numbers (1 and 0).
    Store.setValue(Key, qint32(Value ? 1 : 0));
}

// Cuts Text to at most Limit UTF-16 units without splitting a surrogate pair.
QString CutTo(const QString& Text, qsizetype Limit) {
    if (Text.size() <= Limit) {
        return Text;
    }
    qsizetype Length = Limit;
    if (Length > 0 && Text.at(Length - 1).isHighSurrogate()) {
        --Length;
    }
    return Text.left(Length);
}

// The keys of the settings file, each once: how LoadSettings reads it into the
// record and how SaveSettings writes it (Save null: read, never written, as
// the journal's limits, which have no control in the dialog). The window's
// place, size, folder and file are written from its state at close and read
// into the record. Loading goes in the table's order: IsMaximized comes before
// the size it decides on. CliToo marks the keys the command-line tool reads as
// well (ReadJournalSettings).
struct TSettingKey {
    const char* Name;
    void (*Load)(const QSettings& Store, const QString& Key, TAppSettings& Settings);
    void (*Save)(QSettings& Store, const QString& Key, const TAppSettings& Settings,
                 const TWindowState& Window);
    bool CliToo = false;
};

template <auto Member>
TSettingKey BoolKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                ReadInto(Settings.*Member, ReadBool, Store, Key);
            },
            [](QSettings& Store, const QString& Key, const TAppSettings& Settings,
               const TWindowState&) { WriteBool(Store, Key, Settings.*Member); }};
}

template <auto Member>
TSettingKey TextKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                ReadInto(Settings.*Member, ReadString, Store, Key);
            },
            [](QSettings& Store, const QString& Key, const TAppSettings& Settings,
               const TWindowState&) { Store.setValue(Key, Settings.*Member); }};
}

// A small number of the record (quint8): Take says what a stored number gives
// (nullopt: it is not taken).
template <auto Member, std::optional<quint8> (*Take)(qint32)>
TSettingKey SmallNumberKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                if (const auto Number = ReadNumber(Store, Key)) {
                    if (const std::optional<quint8> Value = Take(*Number)) {
                        Settings.*Member = *Value;
                    }
                }
            },
            [](QSettings& Store, const QString& Key, const TAppSettings& Settings,
               const TWindowState&) { Store.setValue(Key, qint32(Settings.*Member)); }};
}

// The window's place and size: read into the record, written from the window.
template <auto Member, auto WindowMember>
TSettingKey WindowNumberKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                ReadInto(Settings.*Member, ReadNumber, Store, Key);
            },
            [](QSettings& Store, const QString& Key, const TAppSettings&,
               const TWindowState& Window) { Store.setValue(Key, Window.*WindowMember); }};
}

// A window size, read only when the window was not maximised.
template <auto Member, auto WindowMember>
TSettingKey WindowSizeKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                if (!Settings.IsMaximized) {
                    ReadInto(Settings.*Member, ReadNumber, Store, Key);
                }
            },
            WindowNumberKey<Member, WindowMember>(Name).Save};
}

// The remembered folder and file, cut to what the store keeps.
template <auto Member, auto WindowMember, qsizetype Limit>
TSettingKey WindowTextKey(const char* Name) {
    return {
        Name, TextKey<Member>(Name).Load,
        [](QSettings& Store, const QString& Key, const TAppSettings&, const TWindowState& Window) {
            Store.setValue(Key, CutTo(Window.*WindowMember, Limit));
        }};
}

template <TAutoFocusMember Member>
TSettingKey AutoFocusKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                if (ReadBool(Store, Key).value_or(false)) {
                    Settings.AutoFocus.Set(Member, true);
                }
            },
            [](QSettings& Store, const QString& Key, const TAppSettings& Settings,
               const TWindowState&) { WriteBool(Store, Key, Settings.AutoFocus.Has(Member)); }};
}

// A limit of the journal: a positive number, never written.
template <auto Member>
TSettingKey LimitKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                if (const auto Value = ReadNumber(Store, Key); Value && *Value >= 1) {
                    Settings.*Member = *Value;
                }
            },
            nullptr, true};
}

// The splitter's two heights, "84 181": two whole numbers of 0 to 100000
// pixels, not both 0. Anything else counts as absent.
std::optional<std::pair<qint32, qint32>> ReadSplit(const QSettings& Store, const QString& Key) {
    const std::optional<QString> Text = ReadString(Store, Key);
    if (!Text) {
        return std::nullopt;
    }
    const QStringList Parts = Text->split(QLatin1Char(' '));
    if (Parts.size() != 2) {
        return std::nullopt;
    }
    qint32 Heights[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        bool Ok = false;
        const qlonglong Value = Parts[i].toLongLong(&Ok, 10);
        if (!Ok || Value < 0 || Value > 100000 || Parts[i].startsWith(QLatin1Char('+'))) {
            return std::nullopt;
        }
        Heights[i] = qint32(Value);
    }
    if (Heights[0] == 0 && Heights[1] == 0) {
        return std::nullopt;
    }
    return std::pair{Heights[0], Heights[1]};
}

TSettingKey SplitKey(const char* Name) {
    return {Name,
            [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                ReadInto(Settings.ExplorerSplit, ReadSplit, Store, Key);
            },
            [](QSettings& Store, const QString& Key, const TAppSettings& Settings,
               const TWindowState&) {
                if (const auto& Split = Settings.ExplorerSplit) {
                    Store.setValue(Key, QString::number(Split->first) + QLatin1Char(' ') +
                                            QString::number(Split->second));
                } else {
                    Store.remove(Key);
                }
            }};
}

// Only the low byte of the stored case type counts.
std::optional<quint8> CaseTypeValue(qint32 Number) {
    return quint8(quint32(Number) & 0xFF);
}
std::optional<quint8> Id3v2ModeValue(qint32 Mode) {
    return Mode >= 0 && Mode <= 2 ? std::optional<quint8>(quint8(Mode)) : std::nullopt;
}
std::optional<quint8> Id3v2VersionValue(qint32 Version) {
    return Version == 3 || Version == 4 ? std::optional<quint8>(quint8(Version)) : std::nullopt;
}

const std::vector<TSettingKey>& SettingKeys() {
    using S = TAppSettings;
    using W = TWindowState;
    static const std::vector<TSettingKey> Keys = [] {
        std::vector<TSettingKey> K = {
            WindowNumberKey<&S::PositionX, &W::Left>("PositionX"),
            WindowNumberKey<&S::PositionY, &W::Top>("PositionY"),
            {"IsMaximized",
             [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                 ReadInto(Settings.IsMaximized, ReadBool, Store, Key);
             },
             [](QSettings& Store, const QString& Key, const TAppSettings&,
                const TWindowState& Window) { WriteBool(Store, Key, Window.Maximized); }},
            WindowSizeKey<&S::Width, &W::Width>("Width"),
            WindowSizeKey<&S::Height, &W::Height>("Height"),
            BoolKey<&S::RecurseFolders>("RecurseFolders"),
            WindowTextKey<&S::DefaultDir, &W::Folder, kDefaultDirLimit>("DefaultDir"),
            WindowTextKey<&S::DefaultFile, &W::SelectedFile, kDefaultFileLimit>("DefaultFile"),
            BoolKey<&S::IsNeedConfirmExit>("IsNeedConfirmExit"),
            BoolKey<&S::IsShowSquare>("IsShowSquare"),
            BoolKey<&S::IsNeedConfirmRename>("IsNeedConfirmRename"),
            SmallNumberKey<&S::WhatIsCaseType, CaseTypeValue>("WhatIsCaseType"),
            BoolKey<&S::IsCanEditName>("IsCanEditName"),
            AutoFocusKey<afExplorer>("afExplorer"),
            AutoFocusKey<afPlayer>("afPlayer"),
            AutoFocusKey<afInfo>("afInfo"),
            TextKey<&S::RenameFileFormat>("RenameFileFormat"),
            TextKey<&S::TrackNumFormat>("TrackNumFormat"),
            BoolKey<&S::AutoNextFile>("AutoNextFile"),
            BoolKey<&S::MainMenu>("MainMenu"),
            TextKey<&S::CapAfter>("CapAfter"),
            TextKey<&S::FileToTagFormat>("FileToTagFormat"),
            BoolKey<&S::Blending>("Blending"),
            TextKey<&S::ListColumns>("ListColumns"),
            TextKey<&S::ListSort>("ListSort"),
            SplitKey("ExplorerSplit"),
            SmallNumberKey<&S::Id3v2Mode, Id3v2ModeValue>("Id3v2Mode"),
            SmallNumberKey<&S::Id3v2Version, Id3v2VersionValue>("Id3v2Version"),
            LimitKey<&S::JournalMaxOperations>("JournalMaxOperations"),
            LimitKey<&S::JournalMaxMB>("JournalMaxMB"),
            {"IoThreads",
             [](const QSettings& Store, const QString& Key, TAppSettings& Settings) {
                 if (const auto Value = ReadNumber(Store, Key);
                     Value && *Value >= 0 && *Value <= 64) {
                     Settings.IoThreads = *Value;
                 }
             },
             nullptr, true},
        };
        // "Удалять в корзину" of the settings dialog, saved with the others.
        K.push_back(BoolKey<&S::DeleteToTrash>("DeleteToTrash"));
        return K;
    }();
    return Keys;
}

// A value as the INI file gives it back: numbers come back as text. A lone
// surrogate (a byte of a file name that is not UTF-8) cannot be stored and
// comes back as some replacement characters; neither side keeps those.
QString AsStored(const QVariant& Value) {
    QString Text = Value.metaType().id() == QMetaType::QStringList
                       ? Value.toStringList().join(QChar(u'\n')) + QStringLiteral("\n(list)")
                       : Value.toString();
    QString Kept;
    Kept.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar Ch = Text.at(i);
        if (Ch.isHighSurrogate() && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate()) {
            Kept += Ch;
            Kept += Text.at(++i);
        } else if (!Ch.isSurrogate() && Ch != QChar(QChar::ReplacementCharacter)) {
            Kept += Ch;
        }
    }
    return Kept;
}

QString DefaultConfigDir() {
    QString Base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (Base.isEmpty()) {
        Base = QDir::homePath() + QStringLiteral("/.config");
    }
    return Base + QStringLiteral("/Melvarin");
}

}  // namespace

QStringList TSaveResult::FailureTexts() const {
    const QStringList Names = FailedNames();
    QStringList Texts;
    const Fs::TError* Errors[] = {&SettingsError, &ReplFromError, &ReplToError};
    const bool Failed[] = {SettingsFailed, ReplFromFailed, ReplToFailed};
    qsizetype At = 0;
    for (int i = 0; i < 3; ++i) {
        if (!Failed[i]) {
            continue;
        }
        const QString Cause = Fs::CauseText(*Errors[i]);
        Texts << (Cause.isEmpty() ? Names[At] : Names[At] + QStringLiteral(" (") + Cause + u')');
        ++At;
    }
    return Texts;
}

QStringList TSaveResult::FailedNames() const {
    QStringList Names;
    if (SettingsFailed) {
        Names << QStringLiteral("настройки");
    }
    if (ReplFromFailed) {
        Names << kReplFromFileName;
    }
    if (ReplToFailed) {
        Names << kReplToFileName;
    }
    return Names;
}

TSettingsStore::TSettingsStore(QString ConfigDir, QString ProgDir, TAccess Access)
    : Dir(std::move(ConfigDir)), ExeDir(std::move(ProgDir)), Access(Access) {
    if (Dir.isEmpty()) {
        Dir = DefaultConfigDir();
    }
    Dir = QDir::cleanPath(Dir);
}

QString TSettingsStore::SettingsFilePath() const {
    return Dir + QLatin1Char('/') + kSettingsFileName;
}

QString TSettingsStore::ReplFromPath() const {
    return Dir + QLatin1Char('/') + kReplFromFileName;
}

QString TSettingsStore::ReplToPath() const {
    return Dir + QLatin1Char('/') + kReplToFileName;
}

bool TSettingsStore::HasStoredFolder() const {
    return OpenStore()->contains(QStringLiteral("DefaultDir"));
}

std::unique_ptr<QSettings> TSettingsStore::OpenStore() const {
    // Only read through QSettings; CommitSettings writes the file.
    auto Store = std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
    Store->setAtomicSyncRequired(true);
    Store->setFallbacksEnabled(false);
    return Store;
}

Fs::TError TSettingsStore::CommitSettings(const std::function<void(QSettings&)>& Change) const {
    if (Access == ReadOnly) {
        return Fs::ErrorOf(EROFS);
    }
    std::unique_ptr<QSettings> Stored = OpenStore();
    Fs::TError Error;
    if (!Fs::MakePath(Dir, &Error)) {
        return Error;
    }
    if (Stored->status() == QSettings::AccessError) {
        // A settings file that cannot be read is never replaced.
        return Fs::ErrorOf(Fs::DirectoryExists(SettingsFilePath()) ? EISDIR : EACCES);
    }

    // QSettings renders the text into a scratch file; what it wrote is read
    // back and must give every value meant, or the text was cut short. The
    // read goes through another name: QSettings keeps what it wrote in a
    // cache by file name and would answer from there.
    static std::atomic<int> Serial{0};
    const QString Tag = QString::number(QCoreApplication::applicationPid()) + u'-' +
                        QString::number(Serial.fetch_add(1));
    const QString Scratch = Dir + QStringLiteral("/.Melvarin.ini.render-") + Tag;
    const QString Readback = Dir + QStringLiteral("/.Melvarin.ini.check-") + Tag;
    // Scratch files of a save cut short are removed at the next start as well
    // (RemoveLeftovers); one that cannot go now does no harm.
    (void)Fs::DeleteFile(Scratch);
    (void)Fs::DeleteFile(Readback);
    QMap<QString, QString> Meant;
    bool Rendered = false;
    {
        QSettings Render(Scratch, QSettings::IniFormat);
        Render.setFallbacksEnabled(false);
        for (const QString& Key : Stored->allKeys()) {
            Render.setValue(Key, Stored->value(Key));
        }
        Stored.reset();
        Change(Render);
        for (const QString& Key : Render.allKeys()) {
            Meant.insert(Key, AsStored(Render.value(Key)));
        }
        Render.sync();
        Rendered = Render.status() == QSettings::NoError;
    }
    QByteArray Text;
    Rendered = Rendered && Fs::RenameNoReplace(Scratch, Readback);
    if (Rendered) {
        QSettings Check(Readback, QSettings::IniFormat);
        Check.setFallbacksEnabled(false);
        QMap<QString, QString> Found;
        for (const QString& Key : Check.allKeys()) {
            Found.insert(Key, AsStored(Check.value(Key)));
        }
        QFile File(Readback);
        Rendered = Check.status() == QSettings::NoError && Found == Meant &&
                   File.open(QIODevice::ReadOnly);
        if (Rendered) {
            Text = File.readAll();
            Rendered = File.error() == QFileDevice::NoError;
        }
    }
    (void)Fs::DeleteFile(Scratch);
    (void)Fs::DeleteFile(Readback);
    if (!Rendered) {
        return Fs::WhyNotWritable(Dir);
    }
    if (!Fs::SaveFileAtomically(SettingsFilePath(), Text, &Error)) {
        return Error;
    }
    return {};
}

void TSettingsStore::RemoveLeftovers() const {
    const QDir Folder(Dir);
    const QStringList Patterns{QStringLiteral(".Melvarin.ini.*"), QStringLiteral(".ReplF.txt.*"),
                               QStringLiteral(".ReplT.txt.*")};
    for (const QString& Name :
         Folder.entryList(Patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        (void)Fs::DeleteFile(Folder.filePath(Name));  // tried again at the next start
    }
}

void TSettingsStore::LoadSettings(TAppSettings& Settings, QStringList& ReplFrom,
                                  QStringList& ReplTo) {
    Settings = TAppSettings{};
    LoneListAtStart = false;

    if (Access == ReadWrite) {
        RemoveLeftovers();
    }
    QString Folder = ExeDir.isEmpty() ? QCoreApplication::applicationDirPath() : ExeDir;
    Folder = QDir::cleanPath(Folder);  // no trailing "/", except for a root
    Settings.ProgDir = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    const QString StoredProgDir = QDir::toNativeSeparators(Folder);
    bool RecordProgDir = false;
    {
        // A store that cannot be created or read leaves every default in
        // place; the failure shows when the settings are saved at close.
        const std::unique_ptr<QSettings> Store = OpenStore();
        RecordProgDir =
            Access == ReadWrite && ReadString(*Store, QStringLiteral("ProgDir")) != StoredProgDir;

        for (const TSettingKey& Key : SettingKeys()) {
            Key.Load(*Store, QLatin1String(Key.Name), Settings);
        }
    }
    if (RecordProgDir) {
        // A failure here shows again, with its cause, when the settings are
        // saved at close.
        CommitSettings([&StoredProgDir](QSettings& Store) {
            Store.setValue(QStringLiteral("ProgDir"), StoredProgDir);
        });
    }

    ReplFrom.clear();
    ReplTo.clear();
    const bool FromExists = QFileInfo::exists(ReplFromPath());
    const bool ToExists = QFileInfo::exists(ReplToPath());
    if (FromExists && ToExists) {
        const std::optional<QStringList> From = ReplList::ReadListFile(ReplFromPath());
        const std::optional<QStringList> To = ReplList::ReadListFile(ReplToPath());
        if (From && To) {
            ReplFrom = *From;
            ReplTo = *To;
            return;
        }
    }
    // A list file that exists but was not loaded (its partner is missing, or
    // one of the two cannot be read) is the user's data: it is kept at close
    // unless the lists are edited in this run.
    LoneListAtStart = FromExists || ToExists;
}

void TSettingsStore::ReadJournalSettings(TAppSettings& Settings) const {
    const std::unique_ptr<QSettings> Store = OpenStore();
    for (const TSettingKey& Key : SettingKeys()) {
        if (Key.CliToo) {
            Key.Load(*Store, QLatin1String(Key.Name), Settings);
        }
    }
}

TSaveResult TSettingsStore::SaveSettings(const TAppSettings& Settings, const QStringList& ReplFrom,
                                         const QStringList& ReplTo, const TWindowState& Window) {
    TSaveResult Result;
    Result.SettingsError = CommitSettings([&](QSettings& Store) {
        for (const TSettingKey& Key : SettingKeys()) {
            if (Key.Save) {
                Key.Save(Store, QLatin1String(Key.Name), Settings, Window);
            }
        }
    });
    Result.SettingsFailed = Result.SettingsError.Failed();

    if (LoneListAtStart && !ListsEdited) {
        // Writing the empty lists now would destroy the lone file the user
        // left there; nothing was edited, so both files stay as they are.
        return Result;
    }
    Fs::TError FolderError;
    if (Access == ReadOnly) {
        FolderError = Fs::ErrorOf(EROFS);
    } else {
        (void)Fs::MakePath(Dir, &FolderError);  // its failure is in FolderError
    }
    if (FolderError.Failed()) {
        Result.ReplFromError = Result.ReplToError = FolderError;
    } else {
        // Each failure is in its error, which the result reports.
        (void)ReplList::WriteListFile(ReplFromPath(), ReplFrom, &Result.ReplFromError);
        (void)ReplList::WriteListFile(ReplToPath(), ReplTo, &Result.ReplToError);
    }
    Result.ReplFromFailed = Result.ReplFromError.Failed();
    Result.ReplToFailed = Result.ReplToError.Failed();
    return Result;
}
