#pragma once
// The uninstall command (N17Click) without its window. Qt Core only.
//
// A program the package manager installed is removed with it: when dpkg knows
// the running executable (or the build was configured with MELVARIN_PACKAGED),
// the command says "sudo apt remove <package>" and deletes nothing. dpkg owns
// those files; removing them behind its back would leave a broken package (as
// root) or fail half-way (as a user). No question comes first: nothing is
// about to be removed.
//
// Otherwise (an installation made with cmake --install) the uninstaller pair,
// uninst.ini and uninst.exe, lies in the program's data folder. Each file is
// looked for as every data file is (DataFiles::PathOf: beside the executable
// first, then in the installed data folder), unless SetProgramDir names the
// folder.
//
// Steps: the warning question (Yes goes on; No or closing the box ends with
// nothing done); a private folder made for this run in the temporary folder
// (QTemporaryDir: a fresh random name, mode 0700, so no other local user can
// have put a file of the same name there first, as a fixed name in the shared
// /tmp would allow); copy uninst.ini, then uninst.exe, into it, the
// uninstaller's copy made executable; start that copy with the private folder
// as its working directory and no arguments, detached, so it outlives the
// program; on success, CloseMainWindow (the main window's close, which asks
// its exit question when the user wants it). The started copy is told its
// folder in MELVARIN_UNINSTALL_TEMP and removes the folder when it is done.
// Each failure shows its message and leaves the program running; the private
// folder is removed again, so a failed run leaves nothing behind.
//
// Paths are not limited to 255 characters: Linux paths may be longer and the
// copies and the start work with any path the system accepts.

#include <QString>

#include <functional>

class IPrompts;

// The question says what goes and what stays; Enter answers No.
inline const QString kUninstallQuestion = QStringLiteral(
    "Вы выбрали удаление программы Melvarin.\r"
    "Будут удалены файлы программы, поставленные установкой, и созданные ею пустые папки. "
    "Ваша музыка, настройки и журнал изменений останутся.\r"
    "Вы уверены в своих действиях?");
inline const QString kUninstIniNotCopied = QStringLiteral("Файл \"uninst.ini\" не копируется");
inline const QString kUninstExeNotFound = QStringLiteral("Деинсталлятор \"uninst.exe\" не найден");
inline const QString kUninstExeNotStarted =
    QStringLiteral("Деинсталлятор \"uninst.exe\" не запускается");
// %1: the package's name.
inline const QString kUninstallByPackageManager = QStringLiteral(
    "Программа Melvarin установлена из пакета «%1».\rУдалите её менеджером "
    "пакетов, например командой:\rsudo apt remove %1");

class TUninstaller {
  public:
    // The name of the package that installed a file, or empty when no package
    // manager knows it.
    using TPackageQuery = std::function<QString(const QString& Executable)>;

    TUninstaller(IPrompts& Prompts, std::function<void()> CloseMainWindow);

    // Where uninst.ini and uninst.exe are taken from (empty: the data-file rule).
    void SetProgramDir(const QString& Dir) { ProgramDir = Dir; }
    // Where the private folder of the run is made (empty: QDir::tempPath()).
    void SetTempDir(const QString& Dir) { TempDir = Dir; }
    // Who owns the executable (default: DpkgOwner of the running program).
    void SetPackageQuery(TPackageQuery Query) { PackageQuery = std::move(Query); }

    // Runs the command; true when the uninstaller was started.
    bool N17Click();

    // The dpkg package that installed File, or empty. On a merged /usr the
    // same file is reached as /bin/x and /usr/bin/x while dpkg's list knows
    // one of the two, so both are asked.
    static QString DpkgOwner(const QString& File);

  private:
    QString SourceOf(const QString& Name) const;
    QString Owner() const;

    IPrompts& Prompts;
    std::function<void()> CloseMainWindow;
    QString ProgramDir;
    QString TempDir;
    TPackageQuery PackageQuery;
};
