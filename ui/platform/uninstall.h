#pragma once
// The uninstall command (N17Click) without its window: the question, the
// copies of the uninstaller pair into the temporary folder, the start of the
// copy, and the close of the main window. Qt Core only.
//
// The uninstaller pair, uninst.ini and uninst.exe, is put down by the
// installation in the program's data folder. Each file is looked for as every
// data file is (DataFiles::PathOf: beside the executable first, then in the
// installed data folder), unless SetProgramDir names the folder.
//
// Steps: the warning question (Yes goes on; No or closing the box ends with
// nothing done); copy uninst.ini, then uninst.exe, into the temporary folder
// (QDir::tempPath), each replacing a copy left from an earlier run, the
// uninstaller's copy made executable; start that copy with the temporary
// folder as its working directory and no arguments, detached, so it outlives
// the program; on success, CloseMainWindow (the main window's close, which
// asks its exit question when the user wants it). Each failure shows its
// message and leaves the program running; copies already made stay.
//
// Paths are not limited to 255 characters: Linux paths may be longer and the
// copies and the start work with any path the system accepts.

#include <QString>

#include <functional>

class IPrompts;

inline const QString kUninstallQuestion =
    QStringLiteral("Вы выбрали удаление программы Melvarin.\rВы уверены в своих действиях?");
inline const QString kUninstIniNotCopied = QStringLiteral("Файл \"uninst.ini\" не копируется");
inline const QString kUninstExeNotFound = QStringLiteral("Деинсталлятор \"uninst.exe\" не найден");
inline const QString kUninstExeNotStarted =
    QStringLiteral("Деинсталлятор \"uninst.exe\" не запускается");

class TUninstaller {
  public:
    TUninstaller(IPrompts& Prompts, std::function<void()> CloseMainWindow);

    // Where uninst.ini and uninst.exe are taken from (empty: the data-file rule).
    void SetProgramDir(const QString& Dir) { ProgramDir = Dir; }
    // Where the copies go (empty: QDir::tempPath()).
    void SetTempDir(const QString& Dir) { TempDir = Dir; }

    // Runs the command; true when the uninstaller was started.
    bool N17Click();

  private:
    QString SourceOf(const QString& Name) const;
    static bool CopyReplacing(const QString& From, const QString& To);

    IPrompts& Prompts;
    std::function<void()> CloseMainWindow;
    QString ProgramDir;
    QString TempDir;
};
