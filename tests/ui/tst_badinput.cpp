// Troublesome files and names through the paths the user takes: the list fill
// (FindFiles), the read behind the tag panel, the panel's refresh, update and
// tag removal, and the batch trim, fill, rename and delete. Each row builds one
// troublesome entry beside two ordinary tagged files in a fresh folder, lists
// the folder as the window does, lets the case change the disk between the
// list and the command where it says so, runs one command and checks:
//   - it returns (an alarm ends the test run if a row takes too long);
//   - the user who acted got the expected kind of message, naming the file;
//   - every byte of every entry not meant to change is unchanged (SHA-256 of
//     each file, the type and target of every other entry, by raw names), and
//     a file meant to change kept every byte outside its tag slot.
#include "batch/batchdelete.h"
#include "batch/batchfill.h"
#include "batch/batchrename.h"
#include "batch/batchtrim.h"
#include "batchfillform.h"
#include "batchtest.h"
#include "browser/service.h"
#include "filesystem.h"
#include "nameformat.h"
#include "tag/filegroupwidget.h"
#include "tag/tagpanel.h"
#include "tag/tagpanelwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMap>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace BatchTest;
using B = IPrompts;

namespace {

constexpr unsigned kRowSeconds = 20;  // far above what a row needs

// ---------------------------------------------------------------- the alarm

char RunningRow[512];

// Runs inside a signal handler, possibly in the middle of a blocked system call, so it keeps to
// write and _exit, which are allowed there; Qt, stdio and exit are not. The process ends with
// status 3 and the remaining rows do not run.
extern "C" void OnAlarm(int) {
    // The length passed to write is sizeof Head - 1, which leaves out the terminating zero.
    static const char Head[] = "\nFAIL! tst_badinput: no answer within the time of a row: ";
    ssize_t Ignored = ::write(2, Head, sizeof Head - 1);
    Ignored = ::write(2, RunningRow, std::strlen(RunningRow));
    Ignored = ::write(2, "\n", 1);
    (void)Ignored;
    ::_exit(3);
}

// ---------------------------------------------------------------- the disk

QByteArray Raw(const QString& Path) {
    // The bytes of the name as the disk has them. SetTarget goes the other way with DecodeName,
    // and the tests need the round trip to be exact, above all for the name that is not UTF-8.
    return Fs::EncodeName(Path);
}

// One entry of a folder as lstat sees it, with a regular file's bytes.
struct TEntry {
    char Type = '?';     // f file, d folder, l link, p FIFO, s socket, c/b device
    unsigned Mode = 0;   // the permission bits
    QByteArray Content;  // a file's bytes, a link's target
    QByteArray Sha;
    // Content is left out because Sha is derived from it. Owner and times are not compared either,
    // so a file rewritten with the same bytes counts as unchanged.
    friend bool operator==(const TEntry& A, const TEntry& B) {
        return A.Type == B.Type && A.Mode == B.Mode && A.Sha == B.Sha;
    }
};

using TSnapshot = QMap<QByteArray, TEntry>;  // raw path below the root -> entry

// Adds everything below Root + Rel to Out. Rel starts empty and grows with the depth, so the keys
// read "/music", then "/music/a.mp3". A folder that cannot be opened keeps its own entry, made by
// the caller, but adds nothing below it.
void Walk(const QByteArray& Root, const QByteArray& Rel, TSnapshot& Out) {
    DIR* D = ::opendir((Root + Rel).constData());
    if (!D) {
        return;
    }
    while (const dirent* E = ::readdir(D)) {
        const QByteArray Name(E->d_name);
        // Without this the recursion would enter the same folder again without end.
        if (Name == "." || Name == "..") {
            continue;
        }
        const QByteArray R = Rel + '/' + Name;
        const QByteArray Full = Root + R;
        struct stat St {};
        // lstat, not stat: a link is recorded as a link, so the walk neither enters the folder
        // behind dir.mp3 nor fails on the dangling one.
        if (::lstat(Full.constData(), &St) != 0) {
            continue;
        }
        TEntry Entry;
        if (S_ISREG(St.st_mode)) {
            Entry.Type = 'f';
            // Never blocks: a regular file, opened without waiting.
            const int Fd = ::open(Full.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (Fd >= 0) {
                char Buf[4096];
                ssize_t N;
                while ((N = ::read(Fd, Buf, sizeof Buf)) > 0) {
                    Entry.Content.append(Buf, N);
                }
                ::close(Fd);
            } else {
                // The size stands in for bytes that cannot be read, so a file that grew or shrank
                // still shows as changed.
                Entry.Content = "(unreadable) " + QByteArray::number(qint64(St.st_size));
            }
        } else if (S_ISLNK(St.st_mode)) {
            Entry.Type = 'l';
            char Target[4096];
            // readlink adds no terminating zero, so the length has to come from its result; a
            // failure (-1) gives an empty target.
            const ssize_t N = ::readlink(Full.constData(), Target, sizeof Target);
            Entry.Content = QByteArray(Target, N > 0 ? N : 0);
        } else if (S_ISDIR(St.st_mode)) {
            // Content stays empty, so a folder is compared by type and mode alone; what changes
            // inside it shows up as entries of their own.
            Entry.Type = 'd';
        } else {
            Entry.Type = S_ISFIFO(St.st_mode)   ? 'p'
                         : S_ISSOCK(St.st_mode) ? 's'
                         : S_ISCHR(St.st_mode)  ? 'c'
                                                : 'b';
        }
        // Keeps the set-id and sticky bits besides the nine access bits.
        Entry.Mode = unsigned(St.st_mode & 07777);
        Entry.Sha = QCryptographicHash::hash(Entry.Content, QCryptographicHash::Sha256).toHex();
        Out.insert(R, Entry);
        if (S_ISDIR(St.st_mode)) {
            Walk(Root, R, Out);
        }
    }
    ::closedir(D);
}

// Taken twice by command(), just before and just after the command runs, and compared by
// Differences.
TSnapshot Snapshot(const QString& Root) {
    TSnapshot S;
    Walk(Raw(Root), {}, S);
    struct stat St {};
    // The device lies outside Root, so the walk never reaches it. Its key cannot clash with a
    // walked one, which has a single slash before the first name. A device replaced by a plain
    // file changes type, and a removed one loses its entry.
    if (::stat("/dev/null", &St) == 0) {  // the device behind a link
        TEntry Null;
        Null.Type = S_ISCHR(St.st_mode) ? 'c' : '?';
        Null.Content = QByteArray::number(quint64(St.st_rdev));
        Null.Sha = Null.Content;
        S.insert("//dev/null", Null);
    }
    return S;
}

// ---------------------------------------------------------------- the cases

enum TCase {
    // A new case needs a line in kCases and a branch in Build, and one in Between too if the disk
    // is to change after the list is filled.
    cEmpty,
    cOneByte,
    cThreeBytesTag,
    c127BytesTag,
    cTagOnly,
    cFifo,
    cSocket,
    cDeviceLink,
    cDanglingLink,
    cFolderLink,
    cFolderNamedMp3,
    cUnreadable,
    cLocked,
    cFolderNotWritable,
    cLastBytesFF,
    cLastBytes00,
    cSpaces,
    cQuotes,
    cLeadingDash,
    cNewline,
    cLong255,
    cCyrillic,
    cCyrillic255,
    cNotUtf8,
    cRemovedAfterList,
    cLockedAfterList,
};

enum TOp { opList, opRead, opShow, opUpdate, opTrim, opFill, opRename, opDelete, opRemoveTag };

// Status decides nearly every expectation in command(): whether a write must succeed, which
// message must appear and what the panel shows. For the two "after the list" cases it is therefore
// the state after Between, not the one the list saw.
struct TCaseInfo {
    TCase Case;
    const char* Tag;
    TSongStatus Status;  // what the read reports at the time of the command
};

// A tag slot is 128 bytes, so files of 0, 1, 3 and 127 bytes cannot hold one even if they start
// with TAG, while the file of exactly 128 bytes is a tag with no audio before it.
const TCaseInfo kCases[] = {
    {cEmpty, "zero-length", ssNoTag},
    {cOneByte, "1 byte", ssNoTag},
    {cThreeBytesTag, "3 bytes TAG", ssNoTag},
    {c127BytesTag, "127 bytes starting TAG", ssNoTag},
    {cTagOnly, "128 bytes, all tag", ssTagRead},
    {cFifo, "FIFO", ssNoAccess},
    {cSocket, "socket", ssNoAccess},
    {cDeviceLink, "link to /dev/null", ssNoAccess},
    {cDanglingLink, "dangling link", ssNotFound},
    {cFolderLink, "link to a folder", ssNotFound},
    {cFolderNamedMp3, "folder x.mp3", ssNotFound},
    {cUnreadable, "mode 000", ssNoAccess},
    {cLocked, "locked by another program", ssNoAccess},
    {cFolderNotWritable, "folder not writable", ssTagRead},
    {cLastBytesFF, "last 128 bytes 0xFF", ssNoTag},
    {cLastBytes00, "last 128 bytes 0x00", ssNoTag},
    {cSpaces, "spaces", ssTagRead},
    {cQuotes, "quotes", ssTagRead},
    {cLeadingDash, "leading dashes", ssTagRead},
    {cNewline, "newline", ssTagRead},
    {cLong255, "255-byte name", ssTagRead},
    {cCyrillic, "Cyrillic", ssTagRead},
    {cCyrillic255, "255-byte Cyrillic name", ssTagRead},
    // A name that is not UTF-8 keeps its bytes through the list and every command.
    {cNotUtf8, "Windows-1251 bytes in the name", ssTagRead},
    {cRemovedAfterList, "removed after the list", ssNotFound},
    {cLockedAfterList, "locked after the list", ssNoAccess},
};

// Indexed by the value of TOp, so the names must keep the order of the enum: opTrim is 4 and gives
// "trim".
const char* OpName(TOp Op) {
    static const char* const Names[] = {"list", "read",   "show",   "update",    "trim",
                                        "fill", "rename", "delete", "remove tag"};
    return Names[Op];
}

// The title of every ordinary tagged file: the rename makes a name of it with
// a leading dash, quotes and Cyrillic letters.
const QString kTitle = QStringLiteral("-Ёлка \"q\" 'a'");
// Differs from kTitle, which the files start with, so reading it back proves that the update wrote
// it.
const QString kNewTitle = QStringLiteral("Обновлено");
const QString kNewArtist = QStringLiteral("Группа");

struct TRow {
    TCase Case;
    TSongStatus Status;
    TOp Op;
};

// One row's folder: music/ (the listed folder: a.mp3, zz.mp3 and the case's
// entry) and outside/ (the target of the folder link).
struct TWorld {
    // Holds the temporary folder, the context and the prompts. Declared first, it is destroyed
    // last, after the panel, the lock and the immutable folder that depend on it.
    TFixture F;
    QString Music, Outside;
    // The decoded form, for comparing with the list and handing to the commands; RawTarget is for
    // system calls and snapshot keys. SetTarget sets both together.
    QString Target;        // the entry as created
    QByteArray RawTarget;  // its raw path
    // True for either way of closing the folder, by mode or by the immutable attribute; the rename
    // and delete checks need only this, the destructor has to tell the two apart.
    bool FolderLocked = false;
    bool ModeCleared = false;
    std::unique_ptr<TImmutableFolder> Immutable;
    // Holds the lock as long as it exists, so resetting it is what releases the file.
    std::unique_ptr<TLock> Lock;

    // The tag panel over the window's controls.
    class TSelection final : public ITagPanelSelection {
      public:
        QStringList Paths;
        QString Folder;
        int SelectedCount() const override { return int(Paths.size()); }
        QString FirstSelectedCaption() const override {
            return Paths.isEmpty() ? QString() : NamePart(Paths.first());
        }
        QString FirstSelectedPath() const override {
            return Paths.isEmpty() ? QString() : Paths.first();
        }
        QStringList SelectedPaths() override { return Paths; }
        QString FolderPath() const override { return Folder; }
    };
    TTagPanelWidget Controls;
    TFileGroupWidget FileGroup;
    TSelection Selection;
    TSongInfo CurrentSong;
    bool ShowingInfo = false;
    std::unique_ptr<TTagPanel> Panel;

    TWorld() {
        Music = F.Path(QStringLiteral("music"));
        Outside = F.Path(QStringLiteral("outside"));
        QDir().mkpath(Music);
        QDir().mkpath(Outside);
        // With "%1" and the case kept, the new name is the title alone, which is how the rename
        // check builds the path it expects.
        F.Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
        F.Ctx.Settings.WhatIsCaseType = ctKeepCase;
        // With neither a confirmation nor an edit of the name, a rename that works asks nothing,
        // so any prompt in that check means a refusal.
        F.Ctx.Settings.IsNeedConfirmRename = false;
        F.Ctx.Settings.IsCanEditName = false;
        Controls.GenreBox->addItems(F.Ctx.GenreItems);
        Panel = std::make_unique<TTagPanel>(Controls, FileGroup, F.Ctx.Tags, F.Prompts, Selection,
                                            CurrentSong, ShowingInfo);
        Panel->ConnectControls(true);
        Selection.Folder = Music;
    }
    // Undoes whatever would keep the temporary folder from being removed. Chmodded is worked out
    // before Immutable is reset, because it tests that pointer. The last unlink may find the name
    // gone or a folder in its place; its result does not matter.
    ~TWorld() {
        Panel.reset();
        Lock.reset();
        const bool Chmodded = FolderLocked && !Immutable;
        Immutable.reset();  // before the folder is removed
        if (Chmodded) {
            ::chmod(Raw(Music + QStringLiteral("/ro")).constData(), 0755);
        }
        if (ModeCleared) {
            ::chmod(RawTarget.constData(), 0644);
        }
        ::unlink(RawTarget.constData());  // a name the temporary folder cannot remove
    }

    // Filler bytes in place of sound; no run of them can be taken for the TAG mark.
    QByteArray Audio(int Size) const { return QByteArray(Size, '\xAA'); }
    // 600 bytes of filler and the 128-byte tag, 728 in all.
    QByteArray Tagged() const { return Audio(600) + F.Ctx.Tags.RenderTag(Song(kTitle)); }
    // Takes raw bytes because some names are not valid UTF-8. A failed check here returns only
    // from this helper, so command() looks at the test's state once Build is done.
    void Write(const QByteArray& RawPath, const QByteArray& Data) {
        const int Fd = ::open(RawPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(Fd >= 0);
        QCOMPARE(::write(Fd, Data.constData(), size_t(Data.size())), ssize_t(Data.size()));
        ::close(Fd);
    }
    // Target is decoded from the raw path rather than written out a second time, so it should
    // match the list's spelling even for bytes that are not UTF-8.
    void SetTarget(const QByteArray& RawName) {
        RawTarget = Raw(Music) + '/' + RawName;
        Target = Fs::DecodeName(RawTarget);
    }
    // Builds the case's entry; a reason when the machine cannot build it.
    void Build(TCase Case, QString& Skip) {
        // Two ordinary neighbours for every case: a command that touches the wrong file is caught
        // by the snapshots.
        Write(Raw(Music) + "/a.mp3", Tagged());
        Write(Raw(Music) + "/zz.mp3", Tagged());
        // Below the listed folder only by way of the link dir.mp3; it shows whether a command went
        // through the link.
        Write(Raw(Outside) + "/inner.mp3", Tagged());
        switch (Case) {
            case cEmpty:
                SetTarget("empty.mp3");
                Write(RawTarget, {});
                break;
            case cOneByte:
                SetTarget("one.mp3");
                Write(RawTarget, "T");
                break;
            case cThreeBytesTag:
                SetTarget("three.mp3");
                Write(RawTarget, "TAG");
                break;
            case c127BytesTag:
                SetTarget("short.mp3");
                // 3 + 124 = 127 bytes, one short of a slot.
                Write(RawTarget, "TAG" + QByteArray(124, 'x'));
                break;
            case cTagOnly:
                SetTarget("tagonly.mp3");
                Write(RawTarget, F.Ctx.Tags.RenderTag(Song(kTitle)));
                break;
            case cFifo:
                SetTarget("fifo.mp3");
                QCOMPARE(::mkfifo(RawTarget.constData(), 0644), 0);
                break;
            case cSocket: {
                SetTarget("socket.mp3");
                sockaddr_un Addr{};
                Addr.sun_family = AF_UNIX;
                // A socket address has room for a short path only; the strict comparison leaves a
                // byte for the terminating zero, which the zeroed Addr supplies.
                QVERIFY(size_t(RawTarget.size()) < sizeof Addr.sun_path);
                std::memcpy(Addr.sun_path, RawTarget.constData(), size_t(RawTarget.size()));
                const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                QVERIFY(Fd >= 0);
                // bind is what creates the entry in the folder, and it stays there after the
                // descriptor is closed.
                QCOMPARE(::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr), 0);
                ::close(Fd);
                break;
            }
            case cDeviceLink:
                SetTarget("null.mp3");
                QCOMPARE(::symlink("/dev/null", RawTarget.constData()), 0);
                break;
            case cDanglingLink:
                SetTarget("dangling.mp3");
                // A relative target is resolved from the link's own folder, here music/nowhere,
                // which is never created.
                QCOMPARE(::symlink("nowhere/gone.mp3", RawTarget.constData()), 0);
                break;
            case cFolderLink:
                SetTarget("dir.mp3");
                QCOMPARE(::symlink(Raw(Outside).constData(), RawTarget.constData()), 0);
                break;
            case cFolderNamedMp3:
                SetTarget("x.mp3");
                QCOMPARE(::mkdir(RawTarget.constData(), 0755), 0);
                break;
            case cUnreadable:
                // Mode bits do not stop root from reading, so as root this case would not be what
                // it claims.
                if (::geteuid() == 0) {
                    Skip = QStringLiteral(
                        "root reads a file of mode 000; the locked cases cover an unreadable file");
                    return;
                }
                SetTarget("unreadable.mp3");
                Write(RawTarget, Tagged());
                QCOMPARE(::chmod(RawTarget.constData(), 0), 0);
                ModeCleared = true;
                break;
            case cLocked:
                SetTarget("locked.mp3");
                Write(RawTarget, Tagged());
                // Locked only after the content is written, and held until the destructor, so it
                // covers the list, the command and both snapshots.
                Lock = std::make_unique<TLock>(Target);
                QVERIFY(Lock->Held());
                break;
            case cFolderNotWritable: {
                const QString Sub = Music + QStringLiteral("/ro");
                QDir().mkpath(Sub);
                SetTarget("ro/song.mp3");
                Write(RawTarget, Tagged());
                // Mode 0555 does not bind root, hence the immutable attribute there. Either way
                // only the folder is closed: the song in it can still be rewritten, so the tag
                // commands must work while rename and delete must fail.
                if (::geteuid() == 0) {
                    Immutable = std::make_unique<TImmutableFolder>(Sub);
                    if (!Immutable->Ok) {
                        Skip = QStringLiteral(
                            "this file system cannot make a folder immutable (and root writes "
                            "into any folder otherwise)");
                        return;
                    }
                } else {
                    QCOMPARE(::chmod(Raw(Sub).constData(), 0555), 0);
                }
                FolderLocked = true;
                break;
            }
            case cLastBytesFF:
                SetTarget("ff.mp3");
                // 1000 + 128 bytes: long enough to hold a slot, but without the TAG mark at its
                // start.
                Write(RawTarget, Audio(1000) + QByteArray(128, '\xFF'));
                break;
            case cLastBytes00:
                SetTarget("zeros.mp3");
                Write(RawTarget, Audio(1000) + QByteArray(128, '\0'));
                break;
            case cSpaces:
                SetTarget("  two  spaces .mp3");
                Write(RawTarget, Tagged());
                break;
            case cQuotes:
                SetTarget("it's \"quoted\" `x`.mp3");
                Write(RawTarget, Tagged());
                break;
            case cLeadingDash:
                SetTarget("--rf -x.mp3");
                Write(RawTarget, Tagged());
                break;
            case cNewline:
                SetTarget("line\nbreak\r.mp3");
                Write(RawTarget, Tagged());
                break;
            case cLong255:
                // 251 + 4 = 255 bytes, the longest name that common Linux file systems take.
                SetTarget(QByteArray(251, 'n') + ".mp3");
                Write(RawTarget, Tagged());
                break;
            case cCyrillic:
                SetTarget(QStringLiteral("Песня ёлки.mp3").toUtf8());
                Write(RawTarget, Tagged());
                break;
            case cCyrillic255:
                // The limit counts bytes, not letters: 125 letters of two bytes make 250, and
                // "x.mp3" adds 5.
                SetTarget(QString(125, QChar(u'ж')).toUtf8() + "x.mp3");
                QCOMPARE(RawTarget.size() - Raw(Music).size() - 1, 255);
                Write(RawTarget, Tagged());
                break;
            case cNotUtf8:
                // The byte 0xFF occurs in no valid UTF-8 text, so these bytes survive only if
                // decoding and encoding undo each other.
                SetTarget("\xcf\xe5\xf1\xed\xff.mp3");  // "Песня" in Windows-1251
                Write(RawTarget, Tagged());
                break;
            case cRemovedAfterList:
                SetTarget("removed.mp3");
                Write(RawTarget, Tagged());
                break;
            case cLockedAfterList:
                SetTarget("latelocked.mp3");
                Write(RawTarget, Tagged());
                break;
        }
    }
    // What another program does between the list and the command.
    void Between(TCase Case) {
        // Runs after the list is filled and, for update and tag removal, after the panel has read
        // the file, so those commands start from knowledge that is out of date. For all other
        // cases it does nothing.
        if (Case == cRemovedAfterList) {
            QCOMPARE(::unlink(RawTarget.constData()), 0);
        } else if (Case == cLockedAfterList) {
            Lock = std::make_unique<TLock>(Target);
            QVERIFY(Lock->Held());
        }
    }
    // The file list of the music folder, as the window fills it.
    QStringList List() const {
        QStringList Files;
        // The listing has to go into subfolders: the song in "ro" and the one behind the folder
        // link are both expected in it.
        FindFiles(Music, QStringLiteral("*.mp3"), true, Files);
        return Files;
    }
    // The path the user selects: the case's entry as the list shows it; for a
    // name the list cannot show (a folder) the path itself.
    QString PickFrom(const QStringList& Listed) const {
        // If the list spells the entry otherwise, the one path left after dropping the neighbours
        // and the song behind the link is taken. For the folder link nothing is left, so the
        // command gets the path of the link itself.
        if (Listed.contains(Target)) {
            return Target;
        }
        QStringList Others;
        for (const QString& P : Listed) {
            if (!P.endsWith(QLatin1String("/a.mp3")) && !P.endsWith(QLatin1String("/zz.mp3")) &&
                !P.contains(QLatin1String("/dir.mp3/"))) {
                Others << P;
            }
        }
        return Others.size() == 1 ? Others.first() : Target;
    }
    void ShowPanel(const QString& Path) {
        Selection.Paths = {Path};
        Panel->ShowInfoClick();
    }
};

// A file without a tag counts too, because a tag can be appended to it. It is the file that
// matters here, not its folder.
bool Writable(TSongStatus S) {
    return S == ssTagRead || S == ssNoTag;
}

// The file's tag slot is the only part that changed: the same bytes, or the
// last 128 bytes rewritten in a slot that held a tag, or a slot appended.
bool OnlyTheSlotChanged(const QByteArray& Before, const QByteArray& After) {
    if (Before == After) {
        return true;
    }
    // A new tag goes after the old bytes, so all of them must still stand in front: a file of 1
    // byte becomes 129.
    if (After.size() == Before.size() + 128) {
        return After.startsWith(Before);
    }
    // For a 728-byte file this is 600: those first bytes must be equal and the rest may differ.
    // For a file under 128 bytes it is negative, and the order of the tests below keeps sliced and
    // first from being called. A shorter file never passes, so removing a tag must keep the
    // length.
    const qsizetype Audio = Before.size() - 128;
    return After.size() == Before.size() && Audio >= 0 &&
           (Before.sliced(Audio).startsWith("TAG") || IsBlankedSlot(Before.sliced(Audio))) &&
           After.first(Audio) == Before.first(Audio);
}

// The differences between two snapshots, one line each, leaving out Allowed.
QStringList Differences(const TSnapshot& Before, const TSnapshot& After,
                        const QList<QByteArray>& Allowed) {
    QStringList Out;
    // Percent-encoding keeps a name with a line break or stray bytes readable on one line: "line",
    // newline, "break" becomes "line%0Abreak".
    auto Key = [](const QByteArray& K) { return QString::fromLatin1(K.toPercentEncoding("/")); };
    // This pass finds what is gone or altered, the second one what is new. An entry moved
    // elsewhere gives one line in each unless both names are allowed.
    for (auto It = Before.cbegin(); It != Before.cend(); ++It) {
        if (Allowed.contains(It.key())) {
            continue;
        }
        if (!After.contains(It.key())) {
            Out << QStringLiteral("removed: ") + Key(It.key());
        } else if (!(After.value(It.key()) == It.value())) {
            Out << QStringLiteral("changed: ") + Key(It.key());
        }
    }
    for (auto It = After.cbegin(); It != After.cend(); ++It) {
        if (!Allowed.contains(It.key()) && !Before.contains(It.key())) {
            Out << QStringLiteral("added: ") + Key(It.key());
        }
    }
    return Out;
}

QString Field(const TTagText<30>& Text) {
    return Cp1251::Decode(Text.text());
}

}  // namespace

// Lets a TRow be a cell of the data table; it specialises a Qt template, so it stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(TRow)

class TBadInputTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { std::signal(SIGALRM, OnAlarm); }
    void init();
    // QTest calls this after every row, failed and skipped ones included, so a stale alarm cannot
    // hit the next row. The world is destroyed before it, so its cleaning up counts as part of the
    // row's time.
    void cleanup() { ::alarm(0); }

    void command_data();
    void command();
};

// Called before every row. The name is copied to a plain buffer before the alarm is set, so the
// handler finds it without calling Qt; a name over 511 bytes is cut.
void TBadInputTest::init() {
    std::snprintf(RunningRow, sizeof RunningRow, "%s", QTest::currentDataTag());
    ::alarm(kRowSeconds);
}

// Every case with every command, 26 * 9 = 234 rows, named like "FIFO: trim".
void TBadInputTest::command_data() {
    QTest::addColumn<TRow>("Row");
    for (const TCaseInfo& C : kCases) {
        for (TOp Op :
             {opList, opRead, opShow, opUpdate, opTrim, opFill, opRename, opDelete, opRemoveTag}) {
            QTest::addRow("%s: %s", C.Tag, OpName(Op)) << TRow{C.Case, C.Status, Op};
        }
    }
}

void TBadInputTest::command() {
    QFETCH(TRow, Row);
    TWorld W;
    QString Skip;
    W.Build(Row.Case, Skip);
    if (!Skip.isEmpty()) {
        QSKIP(qPrintable(Skip));
    }
    if (QTest::currentTestFailed()) {
        return;
    }
    TFakePrompts& Fake = W.F.Fake();
    const QString Root = W.F.Dir->path();
    const QByteArray RawRel = W.RawTarget.mid(Raw(Root).size());

    // The list fill, as the window does it.
    const QStringList Listed = W.List();
    const bool IsFolder = Row.Case == cFolderLink || Row.Case == cFolderNamedMp3;
    if (Row.Op == opList) {
        QVERIFY(Listed.contains(W.Music + QStringLiteral("/a.mp3")));
        QVERIFY(Listed.contains(W.Music + QStringLiteral("/zz.mp3")));
        // A folder is no file of the list; every other entry is listed.
        const bool EntryListed = Listed.contains(W.Target);
        QCOMPARE(EntryListed, !IsFolder);
        QCOMPARE(Listed.size(), IsFolder ? 3 - int(Row.Case == cFolderNamedMp3) : 3);
        QVERIFY(Fake.Asked.isEmpty());
        return;
    }
    const QString Path = W.PickFrom(Listed);
    const TBatchSelection Selection = TFixture::Select({Path});

    // The panel shows the selected file before the disk changes under it.
    if (Row.Op == opUpdate || Row.Op == opRemoveTag) {
        W.ShowPanel(Path);
    }
    W.Between(Row.Case);
    const TSnapshot Before = Snapshot(Root);
    const QByteArray TargetBefore = Before.value(RawRel).Content;
    QList<QByteArray> Allowed;  // entries the command may change

    switch (Row.Op) {
        case opList:
            break;
        case opRead: {
            const TSongInfo S = W.F.Ctx.Tags.ReadSongInfo(Path);
            QCOMPARE(int(S.Status), int(Row.Status));
            if (Row.Status == ssTagRead) {
                QCOMPARE(Field(S.Title), kTitle);
            }
            QVERIFY(Fake.Asked.isEmpty());
            break;
        }
        case opShow: {
            W.ShowPanel(Path);
            QVERIFY(Fake.Asked.isEmpty());
            QCOMPARE(W.FileGroup.FilePathEdit->text(), Path);
            QCOMPARE(int(W.CurrentSong.Status), int(Row.Status));
            QCOMPARE(W.Controls.ID3Check->isEnabled(), Writable(Row.Status));
            QCOMPARE(W.Controls.ID3Check->isChecked(), Row.Status == ssTagRead);
            // The panel itself tells why a file cannot be shown.
            if (Row.Status == ssNoAccess) {
                QCOMPARE(W.Controls.RemEdt->text(), QString::fromUtf8(kTextNoAccess));
            } else if (Row.Status == ssNotFound) {
                QCOMPARE(W.Controls.RemEdt->text(), QString::fromUtf8(kTextNotFound));
            }
            break;
        }
        case opUpdate: {
            // A panel greyed out (no tag was shown) writes nothing and says nothing.
            const bool PanelEnabled = W.Controls.TagPanel->isEnabled();
            W.Controls.SongEdt->setText(kNewTitle);  // typed by the user
            W.Panel->BtnUpdateClick();
            if (!PanelEnabled) {
                QVERIFY(Fake.Asked.isEmpty());
            } else if (Writable(Row.Status)) {
                QVERIFY(Fake.Asked.isEmpty());
                QCOMPARE(Field(W.F.Read(Path).Title), kNewTitle);
                Allowed << RawRel;
            } else {
                QCOMPARE(Fake.Asked.size(), 1);
                QCOMPARE(Fake.Asked[0].Kind, TFakePrompts::kInformation);
                QVERIFY(Fake.Asked[0].Text.startsWith(
                    QStringLiteral("Информация не может быть обновлена")));
            }
            break;
        }
        case opTrim: {
            const Fs::TError Why = W.F.WhyUnreadable(Path);
            Fake.Answer(B::Ignore);
            TBatchTrim(W.F.Env()).Run(Selection);
            QCOMPARE(Fake.LastText(), QStringLiteral("Выполнено"));
            if (Writable(Row.Status)) {
                QCOMPARE(Fake.Asked.size(), 1);
                Allowed << RawRel;
            } else {
                QCOMPARE(Fake.Asked.size(), 2);
                QCOMPARE(Fake.Asked[0].Kind, TFakePrompts::kConfirmation);
                QVERIFY(Why.Failed());
                QCOMPARE(Fake.Asked[0].Text, TBatchTrim::UnavailableText(Path, Why));
            }
            break;
        }
        case opFill: {
            const Fs::TError Why = W.F.WhyUnreadable(Path);
            Fake.Answer(B::Ignore);
            TScriptedFillForm Form(W.F.Ctx);
            Form.Script = [](TFillForm& D) {
                D.SetAllFlags(false);
                D.ArtistCheck->setCheckState(Qt::Checked);
                D.GroupEdt->setText(kNewArtist);
                return int(TFillForm::kOk);
            };
            TBatchFill(W.F.Env(), Form).Run(Selection, TSongInfo());
            if (Writable(Row.Status)) {
                QVERIFY(Fake.Asked.isEmpty());
                const TSongInfo S = W.F.Read(Path);
                QCOMPARE(Field(S.Artist), kNewArtist);
                QCOMPARE(Field(S.Title), Row.Status == ssTagRead ? kTitle : QString());
                Allowed << RawRel;
            } else {
                QCOMPARE(Fake.Asked.size(), 1);
                QCOMPARE(Fake.Asked[0].Kind, TFakePrompts::kConfirmation);
                QCOMPARE(Fake.Asked[0].Text, TBatchFill::NotAvailableText(Path, Why));
            }
            break;
        }
        case opRename: {
            Fake.Answer(B::Cancel);
            TBatchRename(W.F.Env()).Run(Selection);
            const QString NewPath = FolderPart(Path) + QLatin1Char('/') + kTitle + ".mp3";
            if (Row.Status == ssTagRead && !W.FolderLocked) {
                QVERIFY(Fake.Asked.isEmpty());
                QVERIFY(Fs::FileExists(NewPath));
                QVERIFY(!Fs::FileExists(Path));
                QCOMPARE(TestUtil::ReadAll(NewPath), TargetBefore);
                Allowed << RawRel << Raw(NewPath).mid(Raw(Root).size());
            } else {
                QCOMPARE(Fake.Asked.size(), 1);
                const TFakePrompts::TAsked& A = Fake.Asked[0];
                QVERIFY2(A.Text.contains(NamePart(Path)), qPrintable(A.Text));
                if (Row.Status == ssTagRead) {  // the folder refuses the new name
                    QCOMPARE(A.Kind, TFakePrompts::kConfirmation);
                    QVERIFY(A.Text.startsWith(QStringLiteral("Ошибка переименования")));
                } else {
                    QCOMPARE(A.Kind, TFakePrompts::kInformation);
                    QVERIFY(A.Text.contains(Row.Status == ssNoTag
                                                ? QStringLiteral("не имеет тега")
                                                : QStringLiteral("не открывается")));
                }
            }
            break;
        }
        case opDelete: {
            // Anything but a folder can be deleted where the folder allows it;
            // a link goes, never what it points to.
            struct stat St {};
            const bool ShouldGo =
                ::lstat(Raw(Path).constData(), &St) == 0 && !S_ISDIR(St.st_mode) && !W.FolderLocked;
            Fake.Answer(B::Yes);
            Fake.Answer(B::No);  // skips a file that cannot be deleted
            TBatchDelete(W.F.Env()).Run(Selection);
            QCOMPARE(Fake.Asked[0].Text, QStringLiteral("Удалить файл \r") + Path + "?");
            if (ShouldGo) {
                QCOMPARE(Fake.Asked.size(), 1);
                QVERIFY(::lstat(Raw(Path).constData(), &St) != 0);
                // Into the trash, which the fixture keeps in its own folder:
                // the entry itself (a link, never its target), under a name
                // cut to leave its record room where it is very long.
                TSnapshot Trashed = Snapshot(W.F.Path(QStringLiteral("data/Trash/files")));
                Trashed.remove("//dev/null");
                QCOMPARE(Trashed.size(), 1);
                QVERIFY(Trashed.firstKey().endsWith(".mp3"));
                Allowed << RawRel;
            } else {
                QCOMPARE(Fake.Asked.size(), 2);
                QVERIFY(Fake.Asked[1].Text.startsWith(QStringLiteral("Файл недоступен")));
                QVERIFY(Fake.Asked[1].Text.contains(Path));
            }
            break;
        }
        case opRemoveTag: {
            const bool ViaBox =
                W.Controls.ID3Check->isEnabled() && W.Controls.ID3Check->isChecked();
            if (ViaBox) {
                Fake.Answer(B::Ok);
                W.Controls.ID3Check->setChecked(false);  // the user's click
                W.Panel->ID3CheckClick();
                QCOMPARE(Fake.Asked[0].Kind, TFakePrompts::kConfirmation);
                // A file it could not write is named afterwards, with its cause.
                if (Writable(Row.Status)) {
                    QCOMPARE(Fake.Asked.size(), 1);
                } else {
                    QCOMPARE(Fake.Asked.size(), 2);
                    QCOMPARE(Fake.Asked[1].Kind, TFakePrompts::kWarning);
                    QVERIFY(Fake.Asked[1].Text.startsWith(
                        QStringLiteral("Тег не удалён в файлах:\r") + Path + QStringLiteral(" (")));
                }
                // The refresh shows the file's real state afterwards.
                QCOMPARE(int(W.CurrentSong.Status),
                         int(Row.Status == ssTagRead ? ssNoTag : Row.Status));
                if (Row.Status == ssNoAccess) {
                    QCOMPARE(W.Controls.RemEdt->text(), QString::fromUtf8(kTextNoAccess));
                } else if (Row.Status == ssNotFound) {
                    QCOMPARE(W.Controls.RemEdt->text(), QString::fromUtf8(kTextNotFound));
                }
            } else {
                // The box is disabled or unchecked: the user cannot remove a
                // tag here; the store is asked directly.
                QCOMPARE(W.F.Ctx.Tags.RemoveTag(Path), Writable(Row.Status));
                QVERIFY(Fake.Asked.isEmpty());
            }
            if (Row.Status == ssTagRead) {
                QCOMPARE(int(W.F.Read(Path).Status), int(ssNoTag));
                Allowed << RawRel;
            }
            break;
        }
    }

    const TSnapshot After = Snapshot(Root);
    QStringList Diff = Differences(Before, After, Allowed);
    if (Row.Op == opDelete) {
        // The trash (made by the first delete) lies in the fixture's folder.
        Diff.removeIf([](const QString& D) { return D.startsWith(QLatin1String("added: /data")); });
    }
    QVERIFY2(Diff.isEmpty(), qPrintable(Diff.join(QLatin1String("; "))));
    if (Allowed.contains(RawRel) && After.contains(RawRel)) {
        QVERIFY(OnlyTheSlotChanged(TargetBefore, After.value(RawRel).Content));
    }
}

QTEST_MAIN(TBadInputTest)
#include "tst_badinput.moc"
