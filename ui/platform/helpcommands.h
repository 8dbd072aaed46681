#pragma once
// The help menu's commands without the main window: the manual, the system
// information box, the uninstall command; and the one way the program opens
// documents and addresses (the manual, the about box's links).
//
// Decisions:
// - The manual is Manual.html found as every data file is (beside the
//   executable, then in the installed data folder). When it is in neither
//   place the message names the path beside the executable: "Файл <path> не
//   найден". It is opened with the desktop's default opener; a failure of the
//   opener itself passes without a message.
// - "О Windows" shows SysInfo::AboutText() in an information box: the name and
//   version of the system, the kernel and the memory, under "Melvarin" and
//   "Melvarin version 1.0".

#include <QString>
#include <QUrl>

#include <functional>

class IPrompts;

namespace Help {

using TUrlOpener = std::function<bool(const QUrl&)>;

// Opens Url with the desktop's default program (QDesktopServices::openUrl),
// or with the opener set for tests.
bool OpenUrl(const QUrl& Url);
// Replaces the opener (an empty one restores the desktop's).
void SetUrlOpener(TUrlOpener Opener);

// The full path of the manual, wherever it is looked for first.
QString ManualPath();
// HelpInstructionClick: opens the manual (at Path; empty: ManualPath()), or
// says that it is missing.
void HelpInstructionClick(IPrompts& Prompts, const QString& Path = {});
// Windows1Click: the system information box.
void Windows1Click(IPrompts& Prompts);

}  // namespace Help
