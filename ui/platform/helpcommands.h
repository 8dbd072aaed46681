#pragma once
// The help menu's commands without the main window: the manual, the system
// information box, the uninstall command; and the one way the program opens
// documents and addresses (the manual, the about box's links).
//
// Decisions:
// - The manual is Manual.html found as every data file is (beside the
//   executable, then in the installed data folder). When it is in neither
//   place the message names the path beside the executable: "Файл <path> не
//   найден". It is opened with the desktop's default opener. When that cannot
//   open it (no program for HTML files, no opener at all) the message says so
//   and names the manual's path (kManualNotOpenedText), so the user can open
//   it by hand.
// - Opening a document or an address: where the desktop's helper is installed
//   (xdg-open; xdg-email for a mailto: address) it is run and its end is
//   watched, since it reports a missing program only by its exit status;
//   otherwise QDesktopServices opens the address. A failure is reported to the
//   caller, at once or later from the event loop.
// - "О Windows" shows SysInfo::AboutText() in an information box: the name and
//   version of the system, the kernel and the memory, under "Melvarin" and
//   "Melvarin version 1.0".

#include <QString>
#include <QUrl>

#include <functional>

class IPrompts;

namespace Help {

// A replacement opener for tests: false when the address could not be opened.
using TUrlOpener = std::function<bool(const QUrl&)>;

// Opens Url with the desktop's default program (see above), or with the opener
// set for tests. Failed, when given, runs if it cannot be opened.
void OpenUrl(const QUrl& Url, std::function<void()> Failed = {});
// Replaces the opener (an empty one restores the desktop's).
void SetUrlOpener(TUrlOpener Opener);

// "Не удалось открыть инструкцию: на компьютере нет программы для просмотра
// страниц HTML.\rФайл инструкции: " followed by the manual's path.
QString ManualNotOpenedText(const QString& Path);

// The full path of the manual, wherever it is looked for first.
QString ManualPath();
// HelpInstructionClick: opens the manual (at Path; empty: ManualPath()), or
// says that it is missing.
void HelpInstructionClick(IPrompts& Prompts, const QString& Path = {});
// Windows1Click: the system information box.
void Windows1Click(IPrompts& Prompts);

}  // namespace Help
