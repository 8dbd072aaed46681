// Unit Service: the file search (order, masks, hidden files, links, FIFOs,
// unreadable folders) and the drive types; the file list item's parts.
#include "browser/filebrowser.h"
#include "browser/filelistmodel.h"
#include "browser/service.h"
#include "filesystem.h"
#include "mountutil.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestUtil::Touch;

// The paths FindFiles gives, relative to Root.
QStringList Find(const QString& Root, bool Recurse, const QString& Mask = QStringLiteral("*.mp3")) {
    // The list starts out filled, so each test that goes through Find also checks that this form
    // of FindFiles replaces the caller's list; an entry left over would show up as an extra first
    // element.
    QStringList Files{QStringLiteral("stale entry")};
    FindFiles(Root, Mask, Recurse, Files);
    for (QString& F : Files) {
        // Cuts off Root and the slash after it: with Root "/tmp/t", six characters, mid(7) turns
        // "/tmp/t/a.mp3" into "a.mp3". Root must be given without a slash at its end, or the first
        // character of each name would go too.
        F = F.mid(Root.size() + 1);
    }
    return Files;
}

// The paths a recursive walk with Threads folders side by side gives,
// relative to Root.
QStringList Walk(const QString& Root, int Threads, const std::atomic<bool>* Cancel = nullptr,
                 const std::function<void(const QStringList&)>& After = {}) {
    QStringList Found;
    FindFiles(
        Root, QStringLiteral("*.mp3"), true,
        [&](const QString& P) {
            // Found has no lock, so this relies on the files being handed over one at a time,
            // whatever the number of threads.
            Found << P.mid(Root.size() + 1);
            // After runs inside the hand-over, before the next file can come, so a test can raise
            // Cancel at an exact count.
            if (After) {
                After(Found);
            }
        },
        Cancel, {}, TMounts::Enter, Threads);
    return Found;
}

// A file-system seam under which opening a folder named "stuck" hangs, as on
// a drive that does not answer, until the test lets it go (or a minute has
// passed, so that a failing test still ends).
struct TStuckFolder {
    // The state is static so that the OpenAt lambda, which captures nothing, and the static
    // helpers can reach it. It is therefore shared by all instances, and only one may exist at a
    // time. M guards Released, Inside and Opened; C signals changes of the first two.
    static inline std::mutex M;
    static inline std::condition_variable C;
    static inline bool Released = false;
    // The number of threads now held in a hanging open. Entered asks whether it is above zero, and
    // the destructor waits for it to come back to zero.
    static inline int Inside = 0;
    // Names are kept just as they were passed to openat, so a folder opened relative to its parent
    // is found by its bare name and one opened by full path only by that path.
    static inline QSet<QByteArray> Opened;  // the names of the folders opened so far
    Fs::Testing::TSysCalls Calls;

    TStuckFolder() {
        // The static members outlive each instance. Without the reset, the second data row of a
        // test would find Released still true from the first, and no folder would hang. No lock is
        // taken, as the seam is put in place only at the end of the constructor.
        Released = false;
        Inside = 0;
        Opened.clear();
        Calls.OpenAt = [](int Dir, const char* Name, int Flags, mode_t Mode) {
            {
                // This lock has a block of its own because M is locked again below for a stuck
                // folder; a std::mutex cannot be locked twice by one thread.
                std::lock_guard<std::mutex> Lock(M);
                Opened.insert(QByteArray(Name));
            }
            const size_t n = strlen(Name);
            // Only the last five bytes count, so "stuck", "astuck" and a full path ending in
            // either all hang: for "astuck" n is 6 and the comparison starts at its second byte.
            // The length test comes first, as a shorter name would put the pointer before the
            // string.
            if (n >= 5 && std::strcmp(Name + n - 5, "stuck") == 0) {
                std::unique_lock<std::mutex> Lock(M);
                ++Inside;
                C.notify_all();
                // Waiting gives up M, so other threads can go on opening folders and the test can
                // call Entered and Release meanwhile. The predicate is tested before sleeping as
                // well, so an open that comes after Release does not hang.
                C.wait_for(Lock, std::chrono::minutes(1), [] { return Released; });
                --Inside;
                // Wakes the destructor, which may be waiting for Inside to reach zero.
                C.notify_all();
            }
            // A folder that was held is then really opened, so a late answer brings its true
            // contents.
            return ::openat(Dir, Name, Flags, Mode);
        };
        // The seam gets a pointer to a member, so this object must outlive its use; the destructor
        // takes the pointer back.
        Fs::Testing::SetSysCalls(&Calls);
    }
    ~TStuckFolder() {
        // Has to come before the wait below: a thread still held would otherwise sleep out its
        // minute before lowering Inside.
        Release();
        // The thread that opened it returns from the seam before it goes.
        std::unique_lock<std::mutex> Lock(M);
        // The wait gives up M, which the held thread needs in order to lower Inside. It matters
        // most after a cancelled walk, which can return while one of its threads is still in the
        // lambda.
        C.wait_for(Lock, std::chrono::minutes(1), [] { return Inside == 0; });
        Fs::Testing::SetSysCalls(nullptr);
    }
    static bool WasOpened(const char* Name) {
        std::lock_guard<std::mutex> Lock(M);
        return Opened.contains(QByteArray(Name));
    }
    static bool Entered() {
        std::lock_guard<std::mutex> Lock(M);
        return Inside > 0;
    }
    static void Release() {
        std::lock_guard<std::mutex> Lock(M);
        Released = true;
        C.notify_all();
    }
};

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is no test itself: it
// fills the table for the slot of the same name without the ending, which then runs once for each
// row and reads its values with QFETCH.
class TServiceTest : public QObject {
    Q_OBJECT
  private slots:
    void masks_data();
    void masks();
    void onlyMp3FilesOfTheFolder();
    void recursiveOrderFollowsTheFolderListing();
    void mixedScriptsSortWithoutCase();
    void pathsAreFolderPlusName();
    void missingFolderGivesNothing();
    void hiddenFilesAndFoldersAreListed();
    void symlinkLoopEnds();
    void mountedVolumes();
    void linkedFolderIsWalkedOnce();
    void fifoIsListedNeverOpened();
    void unreadableFolderIsSkipped();
    void cancelStopsTheWalk();
    void beforeReadComesBeforeEachFolder();
    void deepTreesAndLongListings();
    void sideBySideGivesTheSameList_data();
    void sideBySideGivesTheSameList();
    void sideBySideStopsWhenCancelled();
    void sideBySideWaitsOutAStuckFolder_data();
    void sideBySideWaitsOutAStuckFolder();
    void sideBySideEntersALinkedFolderUnderItsFirstName();
    void itemParts_data();
    void itemParts();
    void appendedItemsKeepTheirFolders();
    void longListsAcrossBlocksAndClears();
    void selectNameIgnoresOnlyLatinCase_data();
    void selectNameIgnoresOnlyLatinCase();
    void driveTypes_data();
    void driveTypes();
    void pseudoVolumes_data();
    void pseudoVolumes();
    void drivesHoldRealFiles();
};

// The rows fix the meaning of the masks: the whole name must fit, a star may stand for nothing
// (".mp3" fits "*.mp3"), a question mark takes exactly one character, and case is ignored in
// Cyrillic as well as Latin letters.
void TServiceTest::masks_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Mask");
    QTest::addColumn<bool>("Matches");
    QTest::newRow("lower") << "b.mp3"
                           << "*.mp3" << true;
    QTest::newRow("upper") << "A.MP3"
                           << "*.mp3" << true;
    QTest::newRow("mixed") << "x.Mp3"
                           << "*.mp3" << true;
    QTest::newRow("longer extension") << "c.mp3.txt"
                                      << "*.mp3" << false;
    QTest::newRow("dots before") << "a.b.c.mp3"
                                 << "*.mp3" << true;
    QTest::newRow("bare extension") << ".mp3"
                                    << "*.mp3" << true;
    QTest::newRow("no dot") << "mp3"
                            << "*.mp3" << false;
    QTest::newRow("cyrillic name") << "Песня.MP3"
                                   << "*.mp3" << true;
    // Taken literally, "*.*" would ask for a dot; here it fits a name without one too.
    QTest::newRow("star dot star") << "README"
                                   << "*.*" << true;
    QTest::newRow("question mark") << "a1.mp3"
                                   << "a?.mp3" << true;
    // If the question mark took the dot of "a.mp3", only "mp3" would be left to fit ".mp3", so
    // there is no match.
    QTest::newRow("question needs one") << "a.mp3"
                                        << "a?.mp3" << false;
    QTest::newRow("two stars") << "song-live.mp3"
                               << "*live*" << true;
    QTest::newRow("cyrillic case") << "ПЕСНЯ.mp3"
                                   << "песня*" << true;
}

void TServiceTest::masks() {
    QFETCH(QString, Name);
    QFETCH(QString, Mask);
    QFETCH(bool, Matches);
    QCOMPARE(MatchesMask(Name, Mask), Matches);
}

void TServiceTest::onlyMp3FilesOfTheFolder() {
    QTemporaryDir Dir;
    // "c.mp3.txt" has the extension in the middle only, and "sub/d.mp3" lies one level down, where
    // a search without recursion must not go.
    for (const char* N : {"A.MP3", "b.mp3", "c.mp3.txt", "sub/d.mp3"}) {
        Touch(Dir.filePath(QLatin1String(N)));
    }
    QDir().mkpath(Dir.filePath(QStringLiteral("folder.mp3")));  // a folder is no file
    QCOMPARE(Find(Dir.path(), false), QStringList({"A.MP3", "b.mp3"}));
}

void TServiceTest::recursiveOrderFollowsTheFolderListing() {
    QTemporaryDir Dir;
    // Files and folders are sorted together in one list: a, A.mp3, b.mp3, c.mp3, Sub, sub2. A
    // folder is replaced by its contents at its own place, so the files of "a" come before "A.mp3"
    // and those of "Sub" after "c.mp3".
    for (const char* N :
         {"b.mp3", "A.mp3", "Sub/z.mp3", "Sub/Y.mp3", "sub2/x.mp3", "c.mp3", "a/deep/er/q.mp3"}) {
        Touch(Dir.filePath(QLatin1String(N)));
    }
    // Names sorted without regard to case; each folder's files where the folder stands.
    QCOMPARE(Find(Dir.path(), true), QStringList({"a/deep/er/q.mp3", "A.mp3", "b.mp3", "c.mp3",
                                                  "Sub/Y.mp3", "Sub/z.mp3", "sub2/x.mp3"}));
}

void TServiceTest::mixedScriptsSortWithoutCase() {
    QTemporaryDir Dir;
    // The underscore tells how case is dropped: its code lies between "Z" and "a", so it comes
    // first only if letters compare as lower case. "б.mp3" comes before "Б2.mp3" because the dot
    // sorts before the digit; with case counted, the capital would come first.
    for (const char* N : {"Б2.mp3", "б.mp3", "Z.mp3", "a2.mp3", "A.mp3", "Папка/в.MP3", "_u.mp3"}) {
        Touch(Dir.filePath(QString::fromUtf8(N)));
    }
    QCOMPARE(Find(Dir.path(), true),
             QStringList({"_u.mp3", "A.mp3", "a2.mp3", "Z.mp3", "б.mp3", "Б2.mp3", "Папка/в.MP3"}));
}

void TServiceTest::pathsAreFolderPlusName() {
    QTemporaryDir Dir;
    Touch(Dir.filePath(QStringLiteral("s/x.mp3")));
    QStringList Files;
    // A slash at the end of the folder must not be doubled in the paths. The second call reuses
    // the filled list and still expects one entry, so the list is replaced and not added to.
    FindFiles(Dir.path() + QStringLiteral("/"), QStringLiteral("*.mp3"), true, Files);
    QCOMPARE(Files, QStringList({Dir.path() + QStringLiteral("/s/x.mp3")}));
    FindFiles(Dir.path(), QStringLiteral("*.mp3"), true, Files);
    QCOMPARE(Files, QStringList({Dir.path() + QStringLiteral("/s/x.mp3")}));
}

void TServiceTest::missingFolderGivesNothing() {
    QTemporaryDir Dir;
    Touch(Dir.filePath(QStringLiteral("file.mp3")));
    QStringList Files{QStringLiteral("old")};
    // Three kinds of wrong start are tried: a path that does not exist, a path to a file, and a
    // plain text that is no folder. Each must give an empty list, the first also clearing the old
    // entry.
    FindFiles(Dir.filePath(QStringLiteral("nothing here")), QStringLiteral("*.mp3"), true, Files);
    QVERIFY(Files.isEmpty());
    FindFiles(Dir.filePath(QStringLiteral("file.mp3")), QStringLiteral("*.mp3"), true, Files);
    QVERIFY(Files.isEmpty());
    FindFiles(QStringLiteral("My Computer"), QStringLiteral("*.mp3"), true, Files);
    QVERIFY(Files.isEmpty());
}

void TServiceTest::hiddenFilesAndFoldersAreListed() {
    QTemporaryDir Dir;
    Touch(Dir.filePath(QStringLiteral(".hidden.mp3")));
    Touch(Dir.filePath(QStringLiteral(".config/in.mp3")));
    Touch(Dir.filePath(QStringLiteral("seen.mp3")));
    QCOMPARE(Find(Dir.path(), false), QStringList({".hidden.mp3", "seen.mp3"}));
    // The leading dot is compared like other characters: ".config" comes before ".hidden.mp3" by
    // its second letter, and both come before "seen.mp3".
    QCOMPARE(Find(Dir.path(), true), QStringList({".config/in.mp3", ".hidden.mp3", "seen.mp3"}));
}

void TServiceTest::symlinkLoopEnds() {
    QTemporaryDir Dir;
    Touch(Dir.filePath(QStringLiteral("a/x.mp3")));
    // a/back -> the top folder: a loop; a/self -> a itself.
    QVERIFY(QFile::link(Dir.path(), Dir.filePath(QStringLiteral("a/back"))));
    QVERIFY(QFile::link(Dir.filePath(QStringLiteral("a")), Dir.filePath(QStringLiteral("a/self"))));
    // Both links lead to folders already entered by the time they are met, so neither adds a path
    // such as "a/back/a/x.mp3".
    QCOMPARE(Find(Dir.path(), true), QStringList({"a/x.mp3"}));
}

// A recursive search enters the volumes mounted below its folder (a USB
// stick, a second disk); the walk of a drive for the computer folder stays on
// its volume. A folder mounted again inside itself is walked once.
void TServiceTest::mountedVolumes() {
    QTemporaryDir Dir;
    TestUtil::Touch(Dir.filePath(QStringLiteral("a.mp3")));
    QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("usb")));
    QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("loop")));
    // The mount has to be in place before "usb/music" is made, or the file would lie on the outer
    // volume, hidden beneath the mount. Usb and Loop are declared after Dir and so are destroyed
    // before it.
    TestUtil::TScratchMount Usb(Dir.filePath(QStringLiteral("usb")));
    SKIP_UNLESS_MOUNTED(Usb.MountTmpfs(QStringLiteral("size=1m")));
    TestUtil::Touch(Dir.filePath(QStringLiteral("usb/music/b.mp3")));
    // The bind mount shows the top folder again under "loop", with the same device and inode. A
    // check for a change of device would not keep the walk out, so "loop/a.mp3" stays away only if
    // the folder itself is recognised.
    TestUtil::TScratchMount Loop(Dir.filePath(QStringLiteral("loop")));
    SKIP_UNLESS_MOUNTED(Loop.Bind(Dir.path()));

    // One folder after another, and side by side.
    for (const int Threads : {1, 4}) {
        // Hides the Walk function above, which always passes TMounts::Enter; this one takes the
        // choice as its argument.
        const auto Walk = [&Dir, Threads](TMounts Mounts) {
            QStringList Found;
            FindFiles(
                Dir.path(), QStringLiteral("*.mp3"), true,
                [&](const QString& Path) { Found << Path.mid(Dir.path().size() + 1); }, nullptr, {},
                Mounts, Threads);
            return Found;
        };
        QCOMPARE(Walk(TMounts::Enter), (QStringList{"a.mp3", "usb/music/b.mp3"}));
        QCOMPARE(Walk(TMounts::StayOnVolume), QStringList{"a.mp3"});
    }
}

void TServiceTest::linkedFolderIsWalkedOnce() {
    QTemporaryDir Dir;
    Touch(Dir.filePath(QStringLiteral("real/x.mp3")));
    QVERIFY(
        QFile::link(Dir.filePath(QStringLiteral("real")), Dir.filePath(QStringLiteral("alias"))));
    // A link to a file counts as that file; the linked folder is walked under
    // the name listed first.
    QVERIFY(QFile::link(Dir.filePath(QStringLiteral("real/x.mp3")),
                        Dir.filePath(QStringLiteral("l.mp3"))));
    // "alias" sorts before "real", so the folder is entered there and "real/x.mp3" does not
    // appear. Files are not held to one name in this way: "l.mp3" is listed although its target is
    // already there as "alias/x.mp3".
    QCOMPARE(Find(Dir.path(), true), QStringList({"alias/x.mp3", "l.mp3"}));
    QCOMPARE(Find(Dir.path(), false), QStringList({"l.mp3"}));
}

void TServiceTest::fifoIsListedNeverOpened() {
    QTemporaryDir Dir;
    QVERIFY(mkfifo(QFile::encodeName(Dir.filePath(QStringLiteral("x.mp3"))).constData(), 0644) ==
            0);
    // This one does not fit the mask and must not be listed; it checks that the walk does not open
    // it to find out whether it is a folder.
    QVERIFY(mkfifo(QFile::encodeName(Dir.filePath(QStringLiteral("pipe"))).constData(), 0644) == 0);
    Touch(Dir.filePath(QStringLiteral("y.mp3")));
    // Opening a FIFO for reading would block without a writer; the walk returns.
    QCOMPARE(Find(Dir.path(), true), QStringList({"x.mp3", "y.mp3"}));
}

void TServiceTest::unreadableFolderIsSkipped() {
    QTemporaryDir Dir;
    Touch(Dir.filePath(QStringLiteral("a.mp3")));
    Touch(Dir.filePath(QStringLiteral("locked/hidden.mp3")));
    Touch(Dir.filePath(QStringLiteral("z/after.mp3")));
    const QByteArray Locked = QFile::encodeName(Dir.filePath(QStringLiteral("locked")));
    QVERIFY(chmod(Locked.constData(), 0) == 0);
    // root reads every folder: walk as nobody for the time of the search.
    const bool Root = geteuid() == 0;
    if (Root) {
        // QTemporaryDir makes its folder for the owner alone, so without this the unprivileged
        // user could not even read the top. "z" is opened up as well, in case the umask took the
        // rights away; "locked" must keep mode 0.
        QVERIFY(chmod(QFile::encodeName(Dir.path()).constData(), 0755) == 0);
        for (const char* Sub : {"z"}) {
            chmod(QFile::encodeName(Dir.filePath(QLatin1String(Sub))).constData(), 0755);
        }
        // Only the effective user changes. The real user stays root, which is what allows the way
        // back with seteuid(0).
        if (seteuid(65534) != 0) {
            chmod(Locked.constData(), 0755);
            QSKIP("cannot drop to an unprivileged user");
        }
    }
    // The result is kept and compared at the very end, because a failed QCOMPARE leaves the
    // function at once and would skip giving back the user and the folder's rights.
    const QStringList Found = Find(Dir.path(), true);
    if (Root) {
        // Must come before the chmod below: the folder belongs to root, and the unprivileged user
        // may not change its mode.
        QVERIFY(seteuid(0) == 0);
    }
    chmod(Locked.constData(), 0755);
    QCOMPARE(Found, QStringList({"a.mp3", "z/after.mp3"}));
}

void TServiceTest::cancelStopsTheWalk() {
    QTemporaryDir Dir;
    for (int i = 0; i < 50; ++i) {
        Touch(Dir.filePath(QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
    }
    std::atomic<bool> Cancel{false};
    QStringList Got;
    FindFiles(
        Dir.path(), QStringLiteral("*.mp3"), true,
        [&](const QString& P) {
            Got.append(P);
            if (Got.size() == 3) {
                // All fifty files lie in one folder, so stopping at exactly three shows that the
                // flag is looked at between files and not just between folders.
                Cancel = true;
            }
        },
        &Cancel);
    QCOMPARE(Got.size(), 3);
}

// A caller that gathers found files hears before each folder is read, with
// everything found so far already handed to it.
void TServiceTest::beforeReadComesBeforeEachFolder() {
    QTemporaryDir Dir;
    for (const char* N : {"a.mp3", "s1/b.mp3", "s1/t/c.mp3", "s2/d.mp3", "s2/e.mp3"}) {
        Touch(Dir.filePath(QLatin1String(N)));
    }
    QStringList Events;
    FindFiles(
        Dir.path(), QStringLiteral("*.mp3"), true, [&](const QString& P) { Events << NamePart(P); },
        nullptr, [&] { Events << QStringLiteral("read"); });
    // There are four folders (the top, s1, s1/t and s2) and so four "read" events. Each file comes
    // after the event of its own folder and before the next one, and the two files of s2 share a
    // single event.
    QCOMPARE(Events, QStringList({"read", "a.mp3", "read", "b.mp3", "read", "c.mp3", "read",
                                  "d.mp3", "e.mp3"}));
}

// Deeper than the levels that keep their folder open (the rest is walked by
// full paths), and a folder whose listing takes several reads.
void TServiceTest::deepTreesAndLongListings() {
    QTemporaryDir Dir;
    QString Deep;
    QStringList Expected;
    for (int Level = 1; Level <= 100; ++Level) {
        Deep += QStringLiteral("d/");
        // Files lie at levels 25, 50, 75 and 100. At each level the sub-folder "d" sorts before
        // "x.mp3", so the walk goes to the bottom first and meets the files on the way up; hence
        // the prepend.
        if (Level % 25 == 0) {
            Touch(Dir.filePath(Deep + QStringLiteral("x.mp3")));
            Expected.prepend(Deep + QStringLiteral("x.mp3"));  // deeper folders sort first
        }
    }
    // Each name has 100 letters, four digits and the extension, 108 bytes, so 1,500 of them come
    // to 162,000 bytes of names. The digits are padded with zeros to make the sorted order the
    // counting order, and "many" sorts after "d", so these follow the deep files.
    const QString Long = QStringLiteral("many/") + QString(100, QLatin1Char('n'));
    for (int i = 0; i < 1500; ++i) {
        const QString Name = Long + QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
        Touch(Dir.filePath(Name));
        Expected.append(Name);
    }
    QCOMPARE(Find(Dir.path(), true), Expected);
}

// The walk side by side gives the list of the walk one folder after
// another, byte for byte, over a tree with what trees hold: many folders
// wide and deeper than the levels that keep their folder open, empty
// folders, folders with only folders, links to folders listed before and
// after their target, link loops, names in other scripts and raw bytes,
// letter case, hidden folders, FIFOs and a folder it cannot read.
void TServiceTest::sideBySideGivesTheSameList_data() {
    QTest::addColumn<int>("Threads");
    QTest::newRow("2 threads") << 2;
    QTest::newRow("4 threads") << 4;
    QTest::newRow("16 threads") << 16;
}

void TServiceTest::sideBySideGivesTheSameList() {
    QFETCH(int, Threads);
    QTemporaryDir Dir;
    const QDir Top(Dir.path());
    // 7919 has no factor in common with 1000, so the 300 numbers all differ and come in scattered
    // order. Those below 100 are filled up with letters of either case: i = 12 gives 28 and the
    // folder "B28", i = 37 gives 3 and "aa3".
    for (int i = 0; i < 300; ++i) {
        const QString Folder =
            QStringLiteral("wide/%1").arg(i * 7919 % 1000, 3, 10, QLatin1Char(i % 2 ? 'a' : 'B'));
        if (i % 5 == 0) {
            QVERIFY(Top.mkpath(Folder));  // empty
            continue;
        }
        // A folder gets none to three files of its own. With i = 12 there are none, but 12 is
        // divisible by three, so that folder holds only the folder "inner".
        for (int f = 0; f < i % 4; ++f) {
            Touch(Dir.filePath(Folder + QStringLiteral("/t%1.mp3").arg(f)));
        }
        if (i % 3 == 0) {
            Touch(Dir.filePath(Folder + QStringLiteral("/inner/deeper/%1.MP3").arg(i)));
        }
    }
    QString Deep = QStringLiteral("deep");
    for (int Level = 1; Level <= 90; ++Level) {
        Deep += QStringLiteral("/d");
        if (Level % 10 == 0) {
            Touch(Dir.filePath(Deep + QStringLiteral("/x.mp3")));
            QVERIFY(Top.mkpath(Deep + QStringLiteral("/empty")));
        }
    }
    for (const char* N : {"real/a.mp3", "real/sub/b.mp3", "Ёлка/Песня.mp3", "ёж/z.mp3",
                          ".hidden/h.mp3", "Case/A.mp3", "case2/a.mp3", "locked/gone.mp3",
                          "only/folders/here/end.mp3", "z.mp3", "A.mp3"}) {
        Touch(Dir.filePath(QString::fromUtf8(N)));
    }
    // These two bytes do not form valid UTF-8, so the name is built and used as bytes; it would
    // not survive the way through a QString.
    const QByteArray Raw = QFile::encodeName(Dir.path()) + "/raw\xE9\xF1";
    QVERIFY(mkdir(Raw.constData(), 0755) == 0);
    // QTemporaryDir cannot remove a name that is not UTF-8: this one goes here.
    const auto RemoveRaw = qScopeGuard([&Raw] {
        // The file goes first because rmdir takes only an empty folder. The guard is declared
        // after Dir and so runs before Dir is removed, also when a check fails and leaves the
        // function early.
        unlink((Raw + "/in.mp3").constData());
        rmdir(Raw.constData());
    });
    const int Fd = open((Raw + "/in.mp3").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(Fd >= 0);
    close(Fd);
    QVERIFY(mkfifo(QFile::encodeName(Dir.filePath(QStringLiteral("real/pipe.mp3"))).constData(),
                   0644) == 0);
    // alias sorts before its target, zlink after; loops back to the top and
    // to a folder itself.
    QVERIFY(
        QFile::link(Dir.filePath(QStringLiteral("real")), Dir.filePath(QStringLiteral("alias"))));
    QVERIFY(
        QFile::link(Dir.filePath(QStringLiteral("only")), Dir.filePath(QStringLiteral("zlink"))));
    QVERIFY(QFile::link(Dir.path(), Dir.filePath(QStringLiteral("real/sub/back"))));
    QVERIFY(QFile::link(Dir.filePath(QStringLiteral("wide")),
                        Dir.filePath(QStringLiteral("wide/self"))));
    QVERIFY(QFile::link(Dir.filePath(QStringLiteral("real/a.mp3")),
                        Dir.filePath(QStringLiteral("filelink.mp3"))));
    const QByteArray Locked = QFile::encodeName(Dir.filePath(QStringLiteral("locked")));
    QVERIFY(chmod(Locked.constData(), 0) == 0);
    // root reads every folder: both walks run as nobody.
    const bool Root = geteuid() == 0;
    if (Root) {
        QVERIFY(chmod(QFile::encodeName(Dir.path()).constData(), 0755) == 0);
        if (seteuid(65534) != 0) {
            chmod(Locked.constData(), 0755);
            QSKIP("cannot drop to an unprivileged user");
        }
    }
    // The walk with one thread is the reference. Both walks run as the same user over the same
    // unchanged tree, and the comparisons wait until the user and the rights are back.
    const QStringList OneByOne = Walk(Dir.path(), 1);
    const QStringList SideBySide = Walk(Dir.path(), Threads);
    if (Root) {
        QVERIFY(seteuid(0) == 0);
    }
    chmod(Locked.constData(), 0755);
    // Two empty lists would also be equal, so the reference is checked first: it must be long,
    // leave out the locked folder, and give the files of "real" under "alias", the name that sorts
    // first.
    QVERIFY(OneByOne.size() > 300);
    QVERIFY(!OneByOne.contains(QStringLiteral("locked/gone.mp3")));
    QVERIFY(OneByOne.contains(QStringLiteral("alias/sub/b.mp3")));
    QVERIFY(!OneByOne.contains(QStringLiteral("real/a.mp3")));
    QCOMPARE(SideBySide, OneByOne);
}

// Cancelled in the middle, the walk side by side ends with what it handed on
// so far, the start of the whole list.
void TServiceTest::sideBySideStopsWhenCancelled() {
    QTemporaryDir Dir;
    for (int i = 0; i < 60; ++i) {
        for (int f = 0; f < 3; ++f) {
            Touch(Dir.filePath(QStringLiteral("f%1/s/%2.mp3").arg(i).arg(f)));
        }
    }
    const QStringList All = Walk(Dir.path(), 1);
    // Sixty folders with three files each.
    QCOMPARE(All.size(), 180);
    std::atomic<bool> Cancel{false};
    const QStringList Got = Walk(Dir.path(), 8, &Cancel, [&Cancel](const QStringList& Found) {
        // Forty is thirteen folders of three and one file more, so the flag rises in the middle of
        // a folder. The threads may have read further by then, but nothing of that may still be
        // handed over.
        if (Found.size() == 40) {
            Cancel = true;
        }
    });
    QCOMPARE(Got, All.mid(0, 40));
}

// A folder whose open hangs holds the walk there, and only there: what comes
// before it is handed on, nothing after it. Cancelled, the walk ends though
// the folder still hangs; answering late, it gives the whole list in order.
void TServiceTest::sideBySideWaitsOutAStuckFolder_data() {
    QTest::addColumn<bool>("CancelIt");
    QTest::newRow("cancelled") << true;
    QTest::newRow("answers late") << false;
}

void TServiceTest::sideBySideWaitsOutAStuckFolder() {
    QFETCH(bool, CancelIt);
    QTemporaryDir Dir;
    for (const char* N : {"a/1.mp3", "b/a.mp3", "b/stuck/x.mp3", "b/y.mp3", "c/z.mp3", "d.mp3"}) {
        Touch(Dir.filePath(QLatin1String(N)));
    }
    // Has to run before Stuck is made, or the reference walk would hang in the seam as well.
    const QStringList All = Walk(Dir.path(), 1);
    QCOMPARE(All,
             QStringList({"a/1.mp3", "b/a.mp3", "b/stuck/x.mp3", "b/y.mp3", "c/z.mp3", "d.mp3"}));
    // From here on each opening of "b/stuck" hangs until Release.
    TStuckFolder Stuck;
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Done{false};
    std::mutex Lock;
    QStringList Got;
    std::thread Walker([&] {
        const QStringList Found = Walk(Dir.path(), 4, &Cancel, [&](const QStringList& F) {
            std::lock_guard<std::mutex> Guard(Lock);
            // Each new state of the list is copied out under Lock, because the test's own thread
            // looks at it while the walk is still going on.
            Got = F;
        });
        std::lock_guard<std::mutex> Guard(Lock);
        Got = Found;
        // Set after Got, so once the test sees Done, GotNow gives the final list.
        Done = true;
    });
    const auto GotNow = [&] {
        std::lock_guard<std::mutex> Guard(Lock);
        return Got;
    };
    // Waits until a thread is really held; before that, a short list would prove nothing about the
    // stuck folder.
    QTRY_VERIFY_WITH_TIMEOUT(TStuckFolder::Entered(), 20000);
    // "stuck" sorts between "a.mp3" and "y.mp3" in folder b, so just the first two files may come.
    // "b/y.mp3" has to wait although its folder has been read, and so do "c/z.mp3" and "d.mp3".
    QTRY_COMPARE_WITH_TIMEOUT(GotNow(), All.mid(0, 2), 20000);
    QVERIFY(!Done);
    if (CancelIt) {
        Cancel = true;
        QTRY_VERIFY_WITH_TIMEOUT(Done.load(), 20000);
        QVERIFY(TStuckFolder::Entered());  // it ended without the folder's answer
        QCOMPARE(GotNow(), All.mid(0, 2));
        // Lets go the thread that the ended walk left in the seam; the destructor of Stuck then
        // waits for it to come out.
        TStuckFolder::Release();
    } else {
        TStuckFolder::Release();
        QTRY_VERIFY_WITH_TIMEOUT(Done.load(), 20000);
        QCOMPARE(GotNow(), All);
    }
    // The thread uses local variables by reference and has to end before they go; a std::thread
    // destroyed without a join would end the program.
    Walker.join();
}

// A folder reached under two names is entered under the one listed first,
// also when the threads happened to read it under the later name first: here
// the link listed first hangs until the folder behind it has been read under
// its own name, sub-folder and all.
void TServiceTest::sideBySideEntersALinkedFolderUnderItsFirstName() {
    QTemporaryDir Dir;
    Touch(Dir.filePath(QStringLiteral("real/x.mp3")));
    Touch(Dir.filePath(QStringLiteral("real/sub/y.mp3")));
    QVERIFY(
        QFile::link(Dir.filePath(QStringLiteral("real")), Dir.filePath(QStringLiteral("astuck"))));
    const QStringList All = Walk(Dir.path(), 1);
    // The link sorts before "real", so both files appear under it alone, with "sub" ahead of
    // "x.mp3".
    QCOMPARE(All, QStringList({"astuck/sub/y.mp3", "astuck/x.mp3"}));
    TStuckFolder Stuck;
    std::atomic<bool> Done{false};
    QStringList Got;
    std::thread Walker([&] {
        // Got needs no lock here, as the test reads it only after join; Done serves just to wait
        // with a time limit.
        Got = Walk(Dir.path(), 4);
        Done = true;
    });
    // While the link hangs, "sub" can have been opened only by way of "real", so seeing both shows
    // that the later name was read first. Opened was emptied when Stuck was made, so the reference
    // walk does not count.
    QTRY_VERIFY_WITH_TIMEOUT(TStuckFolder::Entered() && TStuckFolder::WasOpened("sub"), 20000);
    TStuckFolder::Release();
    QTRY_VERIFY_WITH_TIMEOUT(Done.load(), 20000);
    Walker.join();
    QCOMPARE(Got, All);
}

void TServiceTest::itemParts_data() {
    QTest::addColumn<QString>("Path");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Folder");
    // A file in the root has the slash itself as its folder; simply cutting the path at its last
    // slash would leave an empty text.
    QTest::newRow("root") << "/a.mp3"
                          << "a.mp3"
                          << "/";
    QTest::newRow("folder") << "/music/a.mp3"
                            << "a.mp3"
                            << "/music";
    QTest::newRow("deep") << "/m/b/c/Песня.MP3"
                          << "Песня.MP3"
                          << "/m/b/c";
    // A colon does not divide the path, so it stays in the caption.
    QTest::newRow("colon is a name character") << "/m/a:b.mp3"
                                               << "a:b.mp3"
                                               << "/m";
}

void TServiceTest::itemParts() {
    QFETCH(QString, Path);
    QFETCH(QString, Caption);
    QFETCH(QString, Folder);
    const TFileItem Item = TFileItem::FromPath(Path);
    QCOMPARE(Item.Caption(), Caption);
    QCOMPARE(Item.Path, Path);
    QCOMPARE(Item.Folder(), Folder);
}

void TServiceTest::appendedItemsKeepTheirFolders() {
    TFileListModel Model;
    Model.Append({"/a/x.mp3", "/a/y.mp3", "/ab/z.mp3"});
    // Begins with the folder the first call ended on, then changes to the root and back to "/a",
    // seen earlier. "/a" and "/ab" start alike, so folders have to be told apart by their whole
    // names.
    Model.Append({"/ab/w.mp3", "/r.mp3", "/a/v.mp3"});
    QStringList Folders, Captions;
    for (int i = 0; i < Model.Count(); ++i) {
        Folders << Model.Item(i).Folder();
        Captions << Model.Item(i).Caption();
        QCOMPARE(Model.index(i).data(TFileListModel::FolderRole).toString(), Folders.last());
    }
    QCOMPARE(Folders, QStringList({"/a", "/a", "/ab", "/ab", "/", "/a"}));
    QCOMPARE(Captions, QStringList({"x.mp3", "y.mp3", "z.mp3", "w.mp3", "r.mp3", "v.mp3"}));
}

void TServiceTest::longListsAcrossBlocksAndClears() {
    // Items lie in blocks of 4,096; a long list is freed on the side when
    // cleared, and a second clear (or the model's end) waits for the first.
    TFileListModel Model;
    // The round number is part of each path, so an item left over from before Clear would be
    // noticed in the second round.
    for (int Round = 0; Round < 2; ++Round) {
        int Next = 0;
        // The batches aim at the block limits: 4,095 leaves one place free, the next item fills
        // it, and the one after opens the second block. The 5,000 then run from row 4,097 to 9,096
        // across the limit at 8,192, and 60,000 span many blocks; the total is 69,100.
        for (int Batch : {4095, 1, 1, 5000, 60000, 3}) {
            QStringList Paths;
            for (int i = 0; i < Batch; ++i) {
                Paths << QStringLiteral("/m/%1/t%2.mp3").arg(Round).arg(Next++);
            }
            Model.Append(Paths);
            QCOMPARE(Paths.size(), Batch);  // the caller's list is left alone
        }
        QCOMPARE(Model.Count(), Next);
        QCOMPARE(Model.rowCount(), Next);
        // Row 4095 is the last of the first block and 4096 the first of the second; the others lie
        // beside them, further on, and at both ends.
        for (int Row : {0, 4094, 4095, 4096, 4097, 9000, Next - 1}) {
            QCOMPARE(Model.Item(Row).Path, QStringLiteral("/m/%1/t%2.mp3").arg(Round).arg(Row));
        }
        Model.Clear();
        QCOMPARE(Model.Count(), 0);
    }
    Model.Append({"/a/x.mp3"});
    QCOMPARE(Model.Item(0).Caption(), QStringLiteral("x.mp3"));
}

// Only the case of the letters A to Z is ignored, unlike in the masks above, where "ПЕСНЯ.mp3"
// fits "песня*". Accented Latin letters count as different too, and so does a space at the end.
void TServiceTest::selectNameIgnoresOnlyLatinCase_data() {
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<bool>("Same");
    QTest::newRow("latin case") << "SONG.MP3"
                                << "Song.mp3" << true;
    QTest::newRow("exact") << "Песня.mp3"
                           << "Песня.mp3" << true;
    QTest::newRow("cyrillic case") << "ПЕСНЯ.mp3"
                                   << "Песня.mp3" << false;
    QTest::newRow("yo case") << "Ёж.mp3"
                             << "ёж.mp3" << false;
    QTest::newRow("latin accented case") << "É.mp3"
                                         << "é.mp3" << false;
    QTest::newRow("longer") << "song.mp3 "
                            << "song.mp3" << false;
    QTest::newRow("empty name") << "a.mp3"
                                << "" << false;
    QTest::newRow("my computer") << "my COMPUTER"
                                 << "My Computer" << true;
}

void TServiceTest::selectNameIgnoresOnlyLatinCase() {
    QFETCH(QString, Caption);
    QFETCH(QString, Name);
    QFETCH(bool, Same);
    QCOMPARE(TFileBrowser::SameSelectName(Caption, Name), Same);
}

void TServiceTest::driveTypes_data() {
    QTest::addColumn<QString>("Fs");
    QTest::addColumn<bool>("Removable");
    QTest::addColumn<int>("Type");
    QTest::addColumn<QString>("Name");
    QTest::newRow("ext4") << "ext4" << false << int(dtFixed) << "Fixed";
    QTest::newRow("usb stick") << "vfat" << true << int(dtRemovable) << "Removable";
    QTest::newRow("nfs") << "nfs4" << false << int(dtRemote) << "Remote";
    QTest::newRow("cifs") << "cifs" << false << int(dtRemote) << "Remote";
    QTest::newRow("sshfs") << "fuse.sshfs" << false << int(dtRemote) << "Remote";
    // The disc file systems decide the type whatever the removable flag says: iso9660 is tried
    // with it set and udf without, and both must give the CD-ROM type.
    QTest::newRow("cd") << "iso9660" << true << int(dtCdRom) << "CD-ROM";
    QTest::newRow("dvd") << "udf" << false << int(dtCdRom) << "CD-ROM";
    QTest::newRow("tmpfs") << "tmpfs" << false << int(dtRamDisk) << "RAM-Disk";
    QTest::newRow("ramfs") << "ramfs" << false << int(dtRamDisk) << "RAM-Disk";
}

void TServiceTest::driveTypes() {
    QFETCH(QString, Fs);
    QFETCH(bool, Removable);
    QFETCH(int, Type);
    QFETCH(QString, Name);
    QCOMPARE(int(DriveTypeOf(Fs, Removable)), Type);
    // The names are looked up by the number of the type, so the table and the enumeration must
    // keep the same order.
    QCOMPARE(DriveTypeNames[Type], Name);
}

void TServiceTest::pseudoVolumes_data() {
    QTest::addColumn<QString>("Fs");
    QTest::addColumn<QString>("Root");
    QTest::addColumn<bool>("Pseudo");
    QTest::newRow("proc") << "proc"
                          << "/proc" << true;
    QTest::newRow("sysfs") << "sysfs"
                           << "/sys" << true;
    QTest::newRow("devtmpfs") << "devtmpfs"
                              << "/dev" << true;
    QTest::newRow("cgroup") << "cgroup2"
                            << "/sys/fs/cgroup" << true;
    // For tmpfs the place decides: under /dev/shm and /run it is a pseudo volume, at /tmp it is a
    // drive like others.
    QTest::newRow("shm") << "tmpfs"
                         << "/dev/shm" << true;
    QTest::newRow("run") << "tmpfs"
                         << "/run" << true;
    QTest::newRow("run user") << "tmpfs"
                              << "/run/user/1000" << true;
    // A stick mounted below /run/media holds the user's files, so lying under /run is not enough
    // to leave a volume out.
    QTest::newRow("run media") << "vfat"
                               << "/run/media/me/STICK" << false;
    QTest::newRow("tmp") << "tmpfs"
                         << "/tmp" << false;
    QTest::newRow("root") << "ext4"
                          << "/" << false;
    QTest::newRow("home") << "btrfs"
                          << "/home" << false;
    // "/runner" begins with the same letters as "/run" but is not below it; the comparison must
    // end at a whole folder name.
    QTest::newRow("runner is no run") << "ext4"
                                      << "/runner" << false;
}

void TServiceTest::pseudoVolumes() {
    QFETCH(QString, Fs);
    QFETCH(QString, Root);
    QFETCH(bool, Pseudo);
    QCOMPARE(IsPseudoVolume(Fs, Root), Pseudo);
}

// Works on whatever is mounted on the machine, so it checks rules that hold for each drive, plus
// two certain cases: the root is listed and /proc is not.
void TServiceTest::drivesHoldRealFiles() {
    const TDrives Drives = GetDrives();
    QVERIFY(!Drives.isEmpty());
    QStringList Roots;
    for (const TDrive& D : Drives) {
        QVERIFY2(!IsPseudoVolume(D.FileSystem, D.Root), qPrintable(D.Root));
        // Relies on dtRemovable and dtRamDisk being the ends of the range, and comes before the
        // type is used as an index on the next line.
        QVERIFY(D.DriveType >= dtRemovable && D.DriveType <= dtRamDisk);
        QCOMPARE(D.TypeName, DriveTypeNames[D.DriveType]);
        QVERIFY(QFileInfo(D.Root).isDir());
        Roots << D.Root;
    }
    QVERIFY(Roots.contains(QStringLiteral("/")));
    QVERIFY(!Roots.contains(QStringLiteral("/proc")));
    QStringList Sorted = Roots;
    std::sort(Sorted.begin(), Sorted.end());
    // The drives must already come sorted by their root, in plain character order.
    QCOMPARE(Roots, Sorted);
}

// Makes a main with a QCoreApplication only, so the tests need no display. The moc output is
// included below it because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TServiceTest)
#include "tst_service.moc"
