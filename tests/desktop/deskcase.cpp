/*
 * Gives a desktop test its surroundings: MP3 files with known tags, a home folder with saved
 * settings, an X desktop, and the program running on it. A case goes from SetUp through
 * CopyFixture and SeedFolder to Start, then uses the window methods, and ends with TearDown. The
 * methods share the home, the desktop and the program; those that ask about the program's windows
 * need Start to have run. What the windows look like is learned from outside, from pictures and
 * from the printed output of X tools, so much of the code here parses text or pixels.
 */
#include "deskcase.h"

#include "cp1251.h"
#include "testutil.h"

#include <QColor>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

namespace Desk {

TTag ReadTag(const QString& Path) {
    const QByteArray Data = TestUtil::ReadAll(Path);
    // Checking the size first keeps the fixed offsets below inside the data.
    if (Data.size() < 128 || !Data.right(128).startsWith("TAG")) {
        return {};
    }
    const QByteArray Tag = Data.right(128);
    // Title is bytes 3 to 32 and artist bytes 33 to 62. A field ends at its first NUL; one that
    // fills all 30 bytes has none and is taken whole.
    auto Field = [&](int At) {
        const QByteArray F = Tag.mid(At, 30);
        const qsizetype Nul = F.indexOf('\0');
        return Cp1251::Decode(Nul < 0 ? F : F.left(Nul));
    };
    return {true, Field(3), Field(33)};
}

// A failed conversion and an empty text both give an empty array, so a caller cannot tell them
// apart.
QByteArray Win1251(const QString& Text) {
    return Cp1251::Encode(Text).value_or(QByteArray());
}

QByteArray TaggedMp3(const QByteArray& Title, const QByteArray& Artist) {
    // Cuts or pads to exactly Width bytes, since the fields after it are found by offset alone.
    // Text is taken by value because truncate changes it.
    auto Field = [](QByteArray Text, int Width) {
        Text.truncate(Width);
        return Text + QByteArray(Width - Text.size(), '\0');
    };
    // The parts add up to 3 + 30 + 30 + 30 + 4 + 28 + 3 = 128 bytes. The length 3 must be given
    // for the last part: it begins with a NUL, and as a plain C string it would be empty.
    QByteArray Tag = "TAG" + Field(Title, 30) + Field(Artist, 30) + Field({}, 30) + "2003" +
                     Field({}, 28) + QByteArray("\0\x03\x11", 3);
    Q_ASSERT(Tag.size() == 128);
    return TestUtil::FixtureBytes(QStringLiteral("notag.mp3")) + Tag;
}

QByteArray Id3v2Mp3(const QString& Title) {
    QByteArray Text("\x01\xff\xfe", 3);  // UTF-16, little-endian byte order mark
    // Writes each UTF-16 unit low byte first, to agree with the byte order mark: U+041F becomes 1f
    // 04.
    for (const QChar C : Title) {
        Text += char(C.unicode() & 0xff);
        Text += char(C.unicode() >> 8);
    }
    // The frame's size as a plain big-endian number, the tag's as a
    // "synchsafe" one: seven bits a byte.
    auto Bytes = [](quint32 N, int Bits) {
        QByteArray Out;
        // Gives four bytes, highest first. For N = 300, eight bits a byte give 00 00 01 2c, and
        // seven give 00 00 02 2c (2 * 128 + 44).
        for (int Shift = 3 * Bits; Shift >= 0; Shift -= Bits) {
            Out += char((N >> Shift) & ((1u << Bits) - 1));
        }
        return Out;
    };
    // The frame's size leaves out its own ten-byte header, and the tag's size leaves out the
    // tag's. A title of one letter makes Text 5 bytes and Frame 15, and these are the two sizes
    // written.
    const QByteArray Frame = "TIT2" + Bytes(quint32(Text.size()), 8) + QByteArray(2, '\0') + Text;
    return "ID3" + QByteArray("\x03\x00\x00", 3) + Bytes(quint32(Frame.size()), 7) + Frame +
           TestUtil::FixtureBytes(QStringLiteral("notag.mp3"));
}

namespace {

// "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400006, 0x40010c"
QStringList RootList(const TXDesktop& X, const QString& Property) {
    const QString Out = QString::fromLatin1(X.Tool(QStringLiteral("xprop"), {"-root", Property}));
    QStringList Ids;
    static const QRegularExpression Id(QStringLiteral("0x[0-9a-f]+"));
    // Only what follows the '#' is searched. Output without one, as for a property that is not
    // set, gives an empty list.
    for (auto M = Id.globalMatch(Out.section(QLatin1Char('#'), 1)); M.hasNext();) {
        // Pads to eight digits, 0x400006 to 0x00400006, because IsTopOfProgram compares these ids
        // as strings with those of TXDesktop::Windows.
        Ids << QStringLiteral("0x%1").arg(M.next().captured().mid(2).toULongLong(nullptr, 16), 8,
                                          16, QLatin1Char('0'));
    }
    return Ids;
}

}  // namespace

QStringList StackingOrder(const TXDesktop& X) {
    return RootList(X, QStringLiteral("_NET_CLIENT_LIST_STACKING"));
}

bool IsSelection(QRgb Pixel) {
    const QColor C(Pixel);
    // A grey has no hue: hslHueF gives -1 for it, which falls outside the range below. The blue
    // 48, 140, 198 has hue 203, saturation 0.61 and lightness 0.48, and passes.
    const float Hue = C.hslHueF() * 360;
    return Hue >= 190 && Hue <= 215 && C.hslSaturationF() >= 0.45F && C.lightnessF() >= 0.25F &&
           C.lightnessF() <= 0.55F;
}

QRect SelectedListRow(const QImage& Picture) {
    const QImage Img = Picture.convertToFormat(QImage::Format_RGB32);
    constexpr int kMinRun = 80;
    QList<QRect> Bands;
    for (int Y = 0; Y < Img.height(); ++Y) {
        int Run = 0, Best = 0, BestEnd = 0;
        for (int X = 0; X < Img.width(); ++X) {
            // Finds the longest unbroken run of the line; a pixel of another colour, such as one
            // of the row's text, starts the count again.
            Run = IsSelection(Img.pixel(X, Y)) ? Run + 1 : 0;
            if (Run > Best) {
                Best = Run;
                BestEnd = X;
            }
        }
        if (Best >= kMinRun) {
            // BestEnd is the last pixel of the run, hence the + 1: a run of 100 ending at 249
            // starts at 150.
            const QRect Line(BestEnd - Best + 1, Y, Best, 1);
            // A line directly below the last band extends it; a gap of even one line starts a new
            // band.
            if (!Bands.isEmpty() && Bands.last().bottom() == Y - 1) {
                Bands.last() = Bands.last().united(Line);
            } else {
                Bands.append(Line);
            }
        }
    }
    // The tree's current folder first, then the list's selection below it:
    // a single band is the tree's while the list is still being filled.
    return Bands.size() >= 2 ? Bands.last() : QRect();
}

// ---------------------------------------------------------------- the case

bool TDeskCase::SetUp(QString& Error) {
    Home = std::make_unique<QTemporaryDir>();
    if (!Home->isValid() || !QDir().mkpath(Music())) {
        Error = QStringLiteral("no home folder");
        return false;
    }
    X = std::make_unique<TXDesktop>();
    return X->Start(Error);
}

void TDeskCase::TearDown(const std::function<void()>& BeforeEnd) {
    // The picture and the output must be taken before anything is ended. X and Prog are checked
    // because a test can fail before they exist.
    if (QTest::currentTestFailed() && X) {
        QString Name = QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag() != nullptr) {
            Name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
        }
        // Makes a file name of any data tag: "renameInTheRealBox-Esc: No" becomes
        // "renameInTheRealBox-Esc_No".
        Name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
        const QString Shot = QStringLiteral(MELVARIN_SHOTS "/") + Name + QStringLiteral(".png");
        if (X->Screenshot(Shot)) {
            qWarning("screenshot of the failure: %s", qPrintable(Shot));
        }
        if (Prog) {
            qWarning("melvarin's output:\n%s", qPrintable(Prog->Output()));
        }
    }
    if (BeforeEnd) {
        BeforeEnd();
    }
    // The program goes first, since it was given the desktop and the home's path, and the home
    // goes last.
    Prog.reset();
    X.reset();
    Home.reset();
}

QString TDeskCase::HomePath(const QString& Name) const {
    return Name.isEmpty() ? Home->path() : Home->filePath(Name);
}

QString TDeskCase::Music(const QString& Name) const {
    return HomePath(QStringLiteral("music")) + (Name.isEmpty() ? QString() : "/" + Name);
}

QString TDeskCase::CopyFixture(const QString& Fixture, const QString& Name) const {
    return TestUtil::CopyFixture(*Home, Fixture, Name);
}

bool TDeskCase::SeedFolder(const QString& File, const std::function<void(TAppSettings&)>& Edit,
                           const QRect& Window) {
    TSettingsStore Store(ConfigDir());
    TAppSettings S;
    QStringList From, To;
    // Loading first means that whatever Edit leaves alone, and both replacement lists, are saved
    // as they were loaded.
    Store.LoadSettings(S, From, To);
    TWindowState W;
    W.Left = Window.left();
    W.Top = Window.top();
    W.Width = Window.width();
    W.Height = Window.height();
    W.Folder = Music();
    W.SelectedFile = File.isEmpty() ? QString() : Music(File);
    // Calling an empty std::function throws, and the default argument is an empty one.
    if (Edit) {
        Edit(S);
    }
    return Store.SaveSettings(S, From, To, W).Ok();
}

TAppSettings TDeskCase::Saved() const {
    // A new store reads the files on each call, so the answer is what is on disk at that moment,
    // even while the program runs.
    TSettingsStore Store(ConfigDir());
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    return S;
}

bool TDeskCase::Start(const QStringList& Arguments, QString& Error) {
    Prog = std::make_unique<TProgram>(*X, Home->path());
    return Prog->Start(Arguments, Error);
}

bool TDeskCase::ClickSelectedRow() {
    QRect Row;
    // Takes a new picture at each try. Row stays invalid until the list's band is seen below the
    // tree's.
    if (!WaitFor([&] { return (Row = SelectedListRow(X->Grab(Main()))).isValid(); })) {
        return false;
    }
    X->Click(Main(), Row.center());
    return true;
}

QStringList TDeskCase::ProgramWindows() const {
    QStringList Ids;
    for (const TWindow& W : X->Windows()) {
        if (W.Pid == Prog->Pid()) {
            Ids << W.Id;
        }
    }
    return Ids;
}

QString TDeskCase::WaitForNewBox(const QStringList& Known, int TimeoutMs) const {
    QString Found;
    WaitFor(
        [&] {
            for (const QString& Id : ProgramWindows()) {
                // The xprop call behind IsFixedSize comes last, so it runs only for a new window
                // that has the focus.
                if (!Known.contains(Id) && X->HasFocus(Id) && IsFixedSize(Id)) {
                    Found = Id;
                }
            }
            return !Found.isEmpty();
        },
        TimeoutMs);
    return Found;
}

bool TDeskCase::IsFixedSize(const QString& Id) const {
    // "program specified minimum size: 399 by 97" and the same maximum.
    const QString Out =
        QString::fromLatin1(X->Tool(QStringLiteral("xprop"), {"-id", Id, "WM_NORMAL_HINTS"}));
    static const QRegularExpression Min(QStringLiteral("minimum size: (\\d+ by \\d+)"));
    static const QRegularExpression Max(QStringLiteral("maximum size: (\\d+ by \\d+)"));
    const QRegularExpressionMatch A = Min.match(Out);
    const QRegularExpressionMatch B = Max.match(Out);
    // A window that lacks either hint does not count as fixed.
    return A.hasMatch() && B.hasMatch() && A.captured(1) == B.captured(1);
}

bool TDeskCase::IsTopOfProgram(const QString& Id) const {
    const QStringList Ours = ProgramWindows();
    QString Top;
    // The list runs from bottom to top, so the last match is the topmost window of the program.
    for (const QString& W : StackingOrder(*X)) {
        if (Ours.contains(W)) {
            Top = W;
        }
    }
    return Top == Id;
}

int TDeskCase::WindowHeight(const QString& Id) const {
    // "  Geometry: 230x97"
    const QString Out = QString::fromLatin1(
        X->Tool(QStringLiteral("xdotool"),
                {"getwindowgeometry", QString::number(Id.toULongLong(nullptr, 16))}));
    static const QRegularExpression Geometry(QStringLiteral("Geometry:\\s*(\\d+)x(\\d+)"));
    const QRegularExpressionMatch M = Geometry.match(Out);
    return M.hasMatch() ? M.captured(2).toInt() : 0;
}

int TDeskCase::CloseMain() {
    // When the program asks before it exits, the question has to be answered between these two
    // steps, so such a test closes the window itself.
    X->CloseWindow(Main());
    return Prog->WaitForExit();
}

}  // namespace Desk
