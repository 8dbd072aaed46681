/*
 * Runs a program on a private X display and lets a test act on it and look at it as a user would.
 * An X server, a window manager and a keyboard layout are brought up in that order, and the
 * program is then started with an environment pointing at that display and at a home folder of its
 * own. Input and queries go through short runs of command line tools, whose text output is parsed
 * into window ids, titles and pictures. Since nothing signals when a window appears, closes or
 * takes the focus, the waiting methods poll these queries until they hold or time runs out. Window
 * ids are compared as strings, so each source of ids is brought to the same hexadecimal form.
 */
#include "xdesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <vector>

namespace Desk {

namespace {

constexpr int kToolMs = 10000;  // any one run of an X tool

// Looked up by MissingTools before a test starts; a program newly run through Tool or QProcess
// here belongs in this list too.
const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xprop", "wmctrl", "import", "setxkbmap"};

// Asks the process to end, then kills it if it is still there after 3 seconds. One that never
// started or has already ended returns at once, so a second call does no harm.
void EndProcess(QProcess& P) {
    if (P.state() == QProcess::NotRunning) {
        return;
    }
    P.terminate();
    if (!P.waitForFinished(3000)) {
        P.kill();
        P.waitForFinished(3000);
    }
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. The
// time is looked at between tests and does not interrupt one: a condition that runs a slow tool
// can overrun the limit.
bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs) {
    QElapsedTimer Clock;
    Clock.start();
    for (;;) {
        if (Condition()) {
            return true;
        }
        if (Clock.elapsed() > TimeoutMs) {
            return false;
        }
        // Keeps the event loop running between tests. The QProcess objects get their output and
        // state changes through it, so a plain sleep would leave conditions on state() waiting for
        // news that never arrives.
        QTest::qWait(40);
    }
}

QStringList MissingTools() {
    QStringList Missing;
    for (const QString& Tool : kTools) {
        if (QStandardPaths::findExecutable(Tool).isEmpty()) {
            Missing << Tool;
        }
    }
    return Missing;
}

// ---------------------------------------------------------------- the desktop

TXDesktop::~TXDesktop() {
    Stop();
}

// On false, Error holds the reason and processes already started may still be running; Stop or the
// destructor ends them.
bool TXDesktop::Start(QString& Error) {
    // The server picks a free display and writes its number to its stdout. It
    // keeps its abstract socket: binding that fails while another server still
    // holds the number, even one that is ending and about to remove the socket
    // file in /tmp/.X11-unix, so two servers never share a display. It does not
    // reset when its last client leaves: the polls below (xprop) connect and
    // leave while openbox is starting, and a connection made during a reset
    // fails.
    Server.setProgram(QStringLiteral("Xvfb"));
    Server.setArguments(
        {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    Server.setStandardErrorFile(QProcess::nullDevice());
    Server.start();
    QByteArray Number;
    const bool Ready = WaitFor([&] {
        // The number can arrive in pieces, and the newline marks it as complete: "9" followed by
        // "9\n" gives the display ":99", where acting on the first piece would give ":9".
        Number += Server.readAllStandardOutput();
        return Number.contains('\n') || Server.state() == QProcess::NotRunning;
    });
    // The wait also succeeds when the server ends early, so the newline is checked again to tell
    // the two cases apart.
    if (!Ready || !Number.contains('\n')) {
        Error = QStringLiteral("Xvfb did not report a display number");
        return false;
    }
    DisplayName = QLatin1Char(':') + QString::fromLatin1(Number.trimmed());

    // A fresh home keeps the user's own openbox settings, such as key bindings, out of the test.
    WmHome = std::make_unique<QTemporaryDir>();
    // ToolEnv reads DisplayName, so this has to come after the server has reported its number.
    QProcessEnvironment WmEnv = ToolEnv();
    WmEnv.insert(QStringLiteral("HOME"), WmHome->path());
    WmEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), WmHome->filePath(QStringLiteral(".config")));
    Wm.setProcessEnvironment(WmEnv);
    Wm.setProgram(QStringLiteral("openbox"));
    Wm.setArguments({QStringLiteral("--sm-disable")});
    const QString WmLog = WmHome->filePath(QStringLiteral("openbox.log"));
    Wm.setProcessChannelMode(QProcess::MergedChannels);
    Wm.setStandardOutputFile(WmLog);
    Wm.start();
    // A window manager announces itself with this property on the root window, and xprop prints
    // "window id" once it is set. The wait also ends if openbox does, which spares the full
    // timeout; the state is therefore tested once more afterwards.
    if (!WaitFor([&] {
            return Tool(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"})
                       .contains("window id") ||
                   Wm.state() == QProcess::NotRunning;
        }) ||
        Wm.state() == QProcess::NotRunning) {
        QFile Log(WmLog);
        Log.open(QIODevice::ReadOnly);
        Error = QStringLiteral("openbox did not take the display %1 (%2)\n%3")
                    .arg(DisplayName,
                         Wm.state() == QProcess::NotRunning
                             ? QStringLiteral("it ended with status %1").arg(Wm.exitCode())
                             : QStringLiteral("still running"),
                         QString::fromUtf8(Log.readAll()));
        return false;
    }
    int Exit = -1;
    // Russian comes first and is the active layout; the Latin one is there for keys such as the
    // letters of short cuts.
    Tool(QStringLiteral("setxkbmap"), {"-layout", "ru,us"}, &Exit);
    if (Exit != 0) {
        Error = QStringLiteral("setxkbmap could not set the layouts ru,us");
        return false;
    }
    return true;
}

// The window manager is a client of the server, so it goes first and can end in order instead of
// losing its connection.
void TXDesktop::Stop() {
    EndProcess(Wm);
    EndProcess(Server);
}

// The caller's X authority file and Wayland display belong to the session the tests were started
// from, and would mislead a tool meant for this display.
QProcessEnvironment TXDesktop::ToolEnv() const {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("DISPLAY"), DisplayName);
    Env.remove(QStringLiteral("XAUTHORITY"));
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return Env;
}

// Returns what the tool printed even if it failed or was cut off at the time limit, so callers
// check the text or pass Exit. Exit becomes -1 when the tool did not start, crashed or ran too
// long, and is the tool's own status otherwise.
QByteArray TXDesktop::Tool(const QString& Name, const QStringList& Args, int* Exit) const {
    QProcess P;
    P.setProcessEnvironment(ToolEnv());
    P.setStandardErrorFile(QProcess::nullDevice());
    P.start(Name, Args);
    const bool Ended = P.waitForFinished(kToolMs);
    if (!Ended) {
        P.kill();
        P.waitForFinished(3000);
    }
    if (Exit != nullptr) {
        *Exit = Ended && P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    }
    return P.readAllStandardOutput();
}

QList<TWindow> TXDesktop::Windows() const {
    QList<TWindow> List;
    // "0x02000006  0 17987  host Title with blanks"
    static const QRegularExpression Line(
        QStringLiteral("^(0x[0-9a-f]+)\\s+-?\\d+\\s+(\\d+)\\s+\\S+\\s?(.*)$"));
    const QString Out = QString::fromUtf8(Tool(QStringLiteral("wmctrl"), {"-lp"}));
    for (const QString& Text : Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The sample line gives "0x02000006", 17987 and "Title with blanks"; the host name is
        // skipped. The desktop number may be -1, for a window shown on all desktops, and the title
        // may be empty. Lines of another shape are left out.
        const QRegularExpressionMatch M = Line.match(Text);
        if (M.hasMatch()) {
            List.append({M.captured(1), M.captured(2).toLongLong(), M.captured(3)});
        }
    }
    return List;
}

QString TXDesktop::ActiveWindow() const {
    bool Ok = false;
    const qulonglong Id =
        QString::fromLatin1(Tool(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed())
            .toULongLong(&Ok);
    // xdotool prints ids in decimal while wmctrl prints at least eight hexadecimal digits:
    // 33554438 becomes "0x02000006". Without the padding the same window would compare as
    // different. Output that is not a number gives an empty id.
    return Ok ? QStringLiteral("0x%1").arg(Id, 8, 16, QLatin1Char('0')) : QString();
}

// Asks for both the window manager's active window and the X server's input focus, since the two
// can differ for a moment and keys follow the focus. An empty Id gives false even when no window
// is active.
bool TXDesktop::HasFocus(const QString& Id) const {
    if (ActiveWindow() != Id) {
        return false;
    }
    bool Ok = false;
    const qulonglong Focus =
        QString::fromLatin1(Tool(QStringLiteral("xdotool"), {"getwindowfocus"}).trimmed())
            .toULongLong(&Ok);
    return Ok && QStringLiteral("0x%1").arg(Focus, 8, 16, QLatin1Char('0')) == Id;
}

QString TXDesktop::WindowName(const QString& Id) const {
    // _NET_WM_NAME(UTF8_STRING) = "Title with \"quotes\""
    const QString Out =
        QString::fromUtf8(Tool(QStringLiteral("xprop"), {"-id", Id, "_NET_WM_NAME"}).trimmed());
    const qsizetype Open = Out.indexOf(QLatin1Char('"'));
    // A window without this property makes xprop print a message with no quoted value, which gives
    // an empty name.
    if (Open < 0 || !Out.endsWith(QLatin1Char('"'))) {
        return {};
    }
    QString Name;
    const QString Quoted = Out.mid(Open + 1, Out.size() - Open - 2);
    for (qsizetype i = 0; i < Quoted.size(); ++i) {
        if (Quoted.at(i) == QLatin1Char('\\') && i + 1 < Quoted.size()) {
            ++i;
        }
        Name += Quoted.at(i);
    }
    return Name;
}

// No window is named, so the keys go to whichever has the focus; wait for the focus before calling
// this. The list is pressed in order, with a delay that leaves the program time to handle each
// key.
void TXDesktop::Key(const QStringList& Keys) const {
    Tool(QStringLiteral("xdotool"), QStringList{"key", "--delay", "60"} + Keys);
}

void TXDesktop::Type(const QString& Text) const {
    Tool(QStringLiteral("xdotool"), {"type", "--delay", "60", Text});
}

// Pos counts from the window's top left corner, as the pixels of Grab do, so the centre of a box
// found in that picture can be passed directly.
void TXDesktop::Click(const QString& Id, QPoint Pos) const {
    Tool(QStringLiteral("xdotool"), {"mousemove", "--window", Id, QString::number(Pos.x()),
                                     QString::number(Pos.y()), "click", "1"});
}

void TXDesktop::Activate(const QString& Id) const {
    Tool(QStringLiteral("wmctrl"), {"-i", "-a", Id});
}

// This is a request, as from the close box: the program may answer with a question and stay open.
// The call does not wait for the outcome.
void TXDesktop::CloseWindow(const QString& Id) const {
    Tool(QStringLiteral("wmctrl"), {"-i", "-c", Id});
}

// A failed grab gives a null picture, in which EditBoxes finds no boxes, so a polling caller
// simply tries again.
QImage TXDesktop::Grab(const QString& Id) const {
    QImage Picture;
    Picture.loadFromData(Tool(QStringLiteral("import"), {"-window", Id, "png:-"}), "PNG");
    return Picture;
}

// The name is empty until the server has reported a display, and there is nothing to picture
// before that.
bool TXDesktop::Screenshot(const QString& Path) const {
    if (DisplayName.isEmpty()) {
        return false;
    }
    QDir().mkpath(QFileInfo(Path).path());
    int Exit = -1;
    Tool(QStringLiteral("import"), {"-window", "root", Path}, &Exit);
    return Exit == 0;
}

// ---------------------------------------------------------------- the program

TProgram::TProgram(const TXDesktop& Desktop, QString Home)
    : Desktop(Desktop), HomeDir(std::move(Home)) {
    QDir().mkpath(ConfigDir());
    QDir().mkpath(HomeDir + QStringLiteral("/.local/share"));
    LogPath = HomeDir + QStringLiteral("/melvarin.log");
}

TProgram::~TProgram() {
    Kill();
}

QString TProgram::ConfigDir() const {
    return HomeDir + QStringLiteral("/.config/Melvarin");
}

bool TProgram::Start(const QStringList& Arguments, QString& Error) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // These tie a program to the session the tests run in: its message bus, session manager,
    // desktop style and browser. Left in place, they would make results depend on the machine.
    for (const char* Name : {"XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "SESSION_MANAGER", "QT_QPA_PLATFORM", "BROWSER", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "XDG_SESSION_TYPE"}) {
        Env.remove(QString::fromLatin1(Name));
    }
    Env.insert(QStringLiteral("DISPLAY"), Desktop.Display());
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.insert(QStringLiteral("HOME"), HomeDir);
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), HomeDir + QStringLiteral("/.config"));
    Env.insert(QStringLiteral("XDG_DATA_HOME"), HomeDir + QStringLiteral("/.local/share"));
    Env.insert(QStringLiteral("XDG_CACHE_HOME"), HomeDir + QStringLiteral("/.cache"));
    const QString Runtime = HomeDir + QStringLiteral("/runtime");
    QDir().mkpath(Runtime);
    // The XDG rules ask for a runtime folder that its owner alone can access.
    QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
    // SDL's dummy driver plays to no device, so playback works on a machine without a sound card.
    Env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // The file names and titles in the tests are Cyrillic and need a UTF-8 locale.
    Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (!ExtraPath.isEmpty()) {
        // Put in front, so a program in this folder is found before one of the same name on the
        // system.
        Env.insert(QStringLiteral("PATH"),
                   ExtraPath + QLatin1Char(':') + Env.value(QStringLiteral("PATH")));
    }
    Process.setProcessEnvironment(Env);
    Process.setWorkingDirectory(HomeDir);
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.setStandardOutputFile(LogPath);
    Process.start(QStringLiteral(MELVARIN_EXE), Arguments);
    if (!Process.waitForStarted(kWaitMs)) {
        Error = QStringLiteral("melvarin did not start: ") + Process.errorString();
        return false;
    }
    const bool Shown = WaitFor([&] {
        for (const TWindow& W : Desktop.Windows()) {
            // The first listed window with the program's process id is taken as the main one;
            // OtherWindows later counts the rest against it.
            if (W.Pid == Process.processId()) {
                Main = W.Id;
                return true;
            }
        }
        // Ends the wait early if the program has ended. Shown is then true with Main still empty,
        // which is why both are checked below.
        return !Running();
    });
    if (!Shown || Main.isEmpty()) {
        Error = QStringLiteral("melvarin's main window was not shown\n") + Output();
        return false;
    }
    // Keys sent before this point would be lost or reach another window.
    if (!WaitForMainFocus()) {
        Error = QStringLiteral("melvarin's main window did not take the focus");
        return false;
    }
    return true;
}

// Gives -1 for a program that crashed or is still running at the time limit; the latter is not
// stopped here.
int TProgram::WaitForExit(int TimeoutMs) {
    if (!WaitFor([&] { return !Running(); }, TimeoutMs)) {
        return -1;
    }
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

void TProgram::Kill() {
    EndProcess(Process);
}

QString TProgram::Output() const {
    QFile F(LogPath);
    return F.open(QIODevice::ReadOnly) ? QString::fromUtf8(F.readAll()) : QString();
}

QList<TWindow> TProgram::OtherWindows() const {
    QList<TWindow> Others;
    for (const TWindow& W : Desktop.Windows()) {
        if (W.Pid == Process.processId() && W.Id != Main) {
            Others.append(W);
        }
    }
    return Others;
}

// Returns an empty id if the time runs out.
QString TProgram::WaitForOtherWindow(int TimeoutMs) const {
    QString Id;
    WaitFor(
        [&] {
            const QList<TWindow> Others = OtherWindows();
            // A dialog can be listed before it has the focus, and an answer typed then would go to
            // the main window. Both are awaited, so keys may follow at once.
            if (!Others.isEmpty() && Desktop.HasFocus(Others.first().Id)) {
                Id = Others.first().Id;
            }
            return !Id.isEmpty();
        },
        TimeoutMs);
    return Id;
}

// The focus may not be back on the main window yet when this returns; call WaitForMainFocus before
// sending it keys. A program that has ended also has no other window.
bool TProgram::WaitForNoOtherWindow(int TimeoutMs) const {
    return WaitFor([&] { return OtherWindows().isEmpty(); }, TimeoutMs);
}

bool TProgram::WaitForPopup(int TimeoutMs) const {
    return WaitFor(
        [&] {
            // Menus bypass the window manager, so wmctrl does not list them. A visible window of
            // this process that is absent from the list is taken as the popup.
            QStringList Managed;
            for (const TWindow& W : Desktop.Windows()) {
                Managed << W.Id;
            }
            const QString Out = QString::fromLatin1(Desktop.Tool(
                QStringLiteral("xdotool"),
                {"search", "--onlyvisible", "--pid", QString::number(Process.processId())}));
            for (const QString& Line : Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString Id = QStringLiteral("0x%1").arg(Line.trimmed().toULongLong(), 8, 16,
                                                              QLatin1Char('0'));
                if (!Managed.contains(Id)) {
                    return true;
                }
            }
            return false;
        },
        TimeoutMs);
}

bool TProgram::WaitForMainFocus(int TimeoutMs) const {
    return WaitFor([&] { return Desktop.HasFocus(Main); }, TimeoutMs);
}

// ---------------------------------------------------------------- pictures

QList<QRect> EditBoxes(const QImage& Picture) {
    // Fills each area of the field colour from its first pixel in reading order and collects its
    // bounding box. The result has coordinates of the picture.
    const QImage Img = Picture.convertToFormat(QImage::Format_RGB32);
    const int W = Img.width();
    const int H = Img.height();
    auto IsField = [&](int X, int Y) {
        // The match is exact; the mask drops the top byte, which holds no colour.
        return (Img.pixel(X, Y) & 0xffffff) == (qRgb(240, 240, 240) & 0xffffff);
    };
    // The bounding boxes of the connected areas of the field colour: the text
    // in a box does not split it, since the colour runs around the text.
    constexpr int kMinWidth = 20;
    constexpr int kMinHeight = 12;
    QList<QRect> Boxes;
    std::vector<bool> Seen(size_t(W) * size_t(H), false);
    std::vector<QPoint> Stack;
    for (int Y = 0; Y < H; ++Y) {
        for (int X = 0; X < W; ++X) {
            if (Seen[size_t(Y) * W + X] || !IsField(X, Y)) {
                continue;
            }
            QRect Area(X, Y, 1, 1);
            // An explicit stack, since one area can cover many thousands of pixels and recursion
            // that deep could exhaust the call stack.
            Stack.assign(1, QPoint(X, Y));
            Seen[size_t(Y) * W + X] = true;
            while (!Stack.empty()) {
                const QPoint P = Stack.back();
                Stack.pop_back();
                Area = Area.united(QRect(P, QSize(1, 1)));
                // Diagonal neighbours do not count, so areas that touch at a corner stay separate
                // boxes.
                const QPoint Next[4] = {
                    {P.x() + 1, P.y()}, {P.x() - 1, P.y()}, {P.x(), P.y() + 1}, {P.x(), P.y() - 1}};
                for (const QPoint& N : Next) {
                    if (N.x() < 0 || N.y() < 0 || N.x() >= W || N.y() >= H) {
                        continue;
                    }
                    const size_t At = size_t(N.y()) * W + N.x();
                    if (!Seen[At] && IsField(N.x(), N.y())) {
                        // Marked when stacked and not when taken off, so a pixel reached from
                        // several neighbours is stacked once.
                        Seen[At] = true;
                        Stack.push_back(N);
                    }
                }
            }
            // Drops specks and thin strips of the same colour: an area of 19 by 30 is too narrow,
            // one of 20 by 12 is kept.
            if (Area.width() >= kMinWidth && Area.height() >= kMinHeight) {
                Boxes.append(Area);
            }
        }
    }
    // Top to bottom, then left to right. Callers find a box by its place in this order, such as
    // the first below another.
    std::sort(Boxes.begin(), Boxes.end(), [](const QRect& A, const QRect& B) {
        return A.top() != B.top() ? A.top() < B.top() : A.left() < B.left();
    });
    return Boxes;
}

// Box must lie within Picture, as the boxes EditBoxes found in it do.
bool HasTagText(const QImage& Picture, const QRect& Box) {
    for (int Y = Box.top(); Y <= Box.bottom(); ++Y) {
        for (int X = Box.left(); X <= Box.right(); ++X) {
            const QRgb P = Picture.pixel(X, Y);
            // Looks for dark to bright red: (128, 0, 0) counts, while black fails on red and the
            // field's (240, 240, 240) fails on green. One such pixel is enough.
            if (qRed(P) > 90 && qGreen(P) < 60 && qBlue(P) < 60) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace Desk
