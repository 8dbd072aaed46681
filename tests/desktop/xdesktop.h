#pragma once
// A real X desktop for end-to-end tests: its own Xvfb display (a free number
// picked by the server, -displayfd), the openbox window manager, a Russian and
// a US keyboard layout (the Russian one active: Cyrillic keysyms, the menus'
// letters among them, then need no switch of layout in the middle of a key
// combination, which Qt may see too late), and the real melvarin executable
// started on it with its own home and configuration folders and SDL's dummy
// sound driver.
//
// The tests act as a user does: real key and pointer events through xdotool,
// what the window manager shows through wmctrl and xprop (_NET_WM_NAME), and
// pictures of windows through ImageMagick's import. Every wait polls for a
// state and is bounded (kWaitMs); a wait that runs out fails the test with a
// message that says what did not happen.

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace Desk {

// How long any one state may take to come about.
inline constexpr int kWaitMs = 15000;

// Polls Condition every few milliseconds (the test's event loop runs between
// polls) until it holds or TimeoutMs have passed; true when it held.
bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs = kWaitMs);

// The programs the desktop needs, missing from PATH (empty when all are there).
QStringList MissingTools();

struct TWindow {
    QString Id;      // "0x02000006"
    qint64 Pid = 0;  // _NET_WM_PID
    QString Title;   // _NET_WM_NAME, as the window manager shows it
};

class TXDesktop {
  public:
    TXDesktop() = default;
    ~TXDesktop();
    TXDesktop(const TXDesktop&) = delete;
    TXDesktop& operator=(const TXDesktop&) = delete;

    // Starts the server, the window manager and the keyboard layouts. On
    // failure Error says which step failed.
    bool Start(QString& Error);
    void Stop();
    QString Display() const { return DisplayName; }

    // Runs an X tool on this display; its standard output. Exit gets its status.
    QByteArray Tool(const QString& Name, const QStringList& Args, int* Exit = nullptr) const;

    // The windows the window manager manages, with their titles.
    QList<TWindow> Windows() const;
    QString ActiveWindow() const;
    // Whether the window is the active one and has the keyboard focus (the
    // window manager sets both, one after the other).
    bool HasFocus(const QString& Id) const;
    // _NET_WM_NAME of a window as xprop reads it (UTF-8).
    QString WindowName(const QString& Id) const;

    // Keys as xdotool names them ("alt+x", "F5", "Return"), one after the other.
    void Key(const QStringList& Keys) const;
    // Text typed key by key (Cyrillic and Latin).
    void Type(const QString& Text) const;
    // A left click at Pos inside the window.
    void Click(const QString& Id, QPoint Pos) const;
    // Makes the window the active one (as a click on its task bar entry).
    void Activate(const QString& Id) const;
    // Closes the window as its title bar's close box does.
    void CloseWindow(const QString& Id) const;

    // The window's picture (its client area, menu bar included).
    QImage Grab(const QString& Id) const;
    // A picture of the whole screen, written to Path; false when it failed.
    bool Screenshot(const QString& Path) const;

  private:
    QProcessEnvironment ToolEnv() const;

    std::unique_ptr<QTemporaryDir> WmHome;
    QProcess Server;
    QProcess Wm;
    QString DisplayName;
};

// The melvarin executable on a desktop, with its own folders: Home holds
// .config (XDG_CONFIG_HOME) and .local/share (XDG_DATA_HOME); Path is put in
// front of PATH (a folder of stand-in helper programs, or empty).
class TProgram {
  public:
    TProgram(const TXDesktop& Desktop, QString Home);
    ~TProgram();

    QString ConfigDir() const;  // where the settings and the lists are stored
    void SetExtraPath(const QString& Folder) { ExtraPath = Folder; }

    // Starts it with Arguments and waits until its main window is shown and
    // active; false (and Error) when it does not come.
    bool Start(const QStringList& Arguments, QString& Error);
    qint64 Pid() const { return Process.processId(); }
    QString MainWindow() const { return Main; }
    bool Running() const { return Process.state() != QProcess::NotRunning; }
    // Waits for the program to end by itself; its exit status, or -1.
    int WaitForExit(int TimeoutMs = kWaitMs);
    void Kill();
    // What the program wrote to stderr and stdout.
    QString Output() const;

    // The program's windows other than the main window.
    QList<TWindow> OtherWindows() const;
    // Waits for a window of the program other than the main window; its id,
    // or empty when none came.
    QString WaitForOtherWindow(int TimeoutMs = kWaitMs) const;
    // Waits until the program shows no window but the main one.
    bool WaitForNoOtherWindow(int TimeoutMs = kWaitMs) const;
    // Waits for a pop-up menu of the program (a window the window manager
    // does not manage) to be shown.
    bool WaitForPopup(int TimeoutMs = kWaitMs) const;
    // Waits until the main window is active and has the keyboard focus.
    bool WaitForMainFocus(int TimeoutMs = kWaitMs) const;

  private:
    const TXDesktop& Desktop;
    QString HomeDir;
    QString ExtraPath;
    QString LogPath;
    QProcess Process;
    QString Main;
};

// The flat edit boxes of a window's picture (the light gray of the program's
// edit fields, RGB 240, 240, 240, with a border), top to bottom, left to right.
QList<QRect> EditBoxes(const QImage& Picture);
// Whether the rectangle holds text in the tag fields' maroon.
bool HasTagText(const QImage& Picture, const QRect& Box);

}  // namespace Desk
