#pragma once
// What the desktop tests share beside the desktop itself (xdesktop.h): a home
// of the test's own with a music folder, the settings a previous run left,
// the program started on a fresh desktop, the windows it shows, the stacking
// order the window manager keeps, and MP3 files built byte by byte.

#include "appsettings.h"
#include "xdesktop.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace Desk {

// The title and artist of a file's ID3v1 tag, read from its last 128 bytes;
// Present is false when the file has none.
struct TTag {
    bool Present = false;
    QString Title;
    QString Artist;
};
TTag ReadTag(const QString& Path);

// Text in Windows-1251 (empty when it holds a character the code page lacks).
QByteArray Win1251(const QString& Text);
// The fixture notag.mp3 with an ID3v1.1 tag of these title and artist
// (Windows-1251, NUL padded, track 3, genre 17) appended.
QByteArray TaggedMp3(const QByteArray& Title, const QByteArray& Artist);
// An ID3v2.3 tag holding one title frame (TIT2, UTF-16 with its byte order
// mark), then the fixture notag.mp3: no ID3v1 tag.
QByteArray Id3v2Mp3(const QString& Title);

// The managed windows bottom to top, as the window manager stacks them
// (_NET_CLIENT_LIST_STACKING).
QStringList StackingOrder(const TXDesktop& X);

// Whether a pixel has the selection's colour: the desktop's blue highlight,
// which the program may darken for the contrast of the text on it (a blue of
// hue 190 to 215 degrees, well saturated, neither pale nor near black).
bool IsSelection(QRgb Pixel);

// The part of a picture of the main window where the file list's selected
// row stands: the lowest band of the selection colour wide enough to be a
// row, below the band of the folder tree's current folder (which the tree
// keeps in view); empty while the list shows no selection.
QRect SelectedListRow(const QImage& Picture);

class TDeskCase {
  public:
    // A new home with an empty music folder and a desktop started; false (and
    // Error) when something failed.
    bool SetUp(QString& Error);
    // A picture of the screen and the program's output when the test failed;
    // then BeforeEnd is run (a test's own mounts let go, say), and everything
    // is ended and removed.
    void TearDown(const std::function<void()>& BeforeEnd = {});

    QString HomePath(const QString& Name = {}) const;
    QString Music(const QString& Name = {}) const;
    QString ConfigDir() const { return HomePath(QStringLiteral(".config/Melvarin")); }
    QString DataDir() const { return HomePath(QStringLiteral(".local/share")); }

    // Copies a fixture into the home as Name (a path below it); its path.
    QString CopyFixture(const QString& Fixture, const QString& Name) const;

    // The settings as a previous run left them: the window at Window (by
    // default 700 x 460 at 60, 60, roomier than the window's smallest size at
    // any font, so that the window keeps the size a run saved), the music
    // folder remembered with File selected in it (none when empty), edited by
    // Edit.
    static constexpr QRect kSeedWindow{60, 60, 700, 460};
    bool SeedFolder(const QString& File, const std::function<void(TAppSettings&)>& Edit = {},
                    const QRect& Window = kSeedWindow);
    TAppSettings Saved() const;

    // Starts the program and waits for its main window; false (and Error).
    bool Start(const QStringList& Arguments, QString& Error);
    TXDesktop& Desktop() { return *X; }
    TProgram& Program() { return *Prog; }
    QString Main() const { return Prog->MainWindow(); }

    // Clicks the file list's selected row, which gives the list the keyboard
    // focus; false when no selected row is seen.
    bool ClickSelectedRow();
    // Waits for a message box of the program (a window of fixed size, which
    // the progress box is not) that is not among Known and has the focus;
    // its id, or empty.
    QString WaitForNewBox(const QStringList& Known, int TimeoutMs = kWaitMs) const;
    // Whether the window's size hints fix its size (a message box's do).
    bool IsFixedSize(const QString& Id) const;
    // The program's windows, main window included.
    QStringList ProgramWindows() const;
    // Whether Id stands above every other window of the program.
    bool IsTopOfProgram(const QString& Id) const;
    // The height of a window's client area in pixels (0 when unknown).
    int WindowHeight(const QString& Id) const;
    // Closes the main window with its close box; the program's exit status.
    int CloseMain();

  private:
    std::unique_ptr<QTemporaryDir> Home;
    std::unique_ptr<TXDesktop> X;
    std::unique_ptr<TProgram> Prog;
};

}  // namespace Desk
