#pragma once
// Pieces shared by the benchmarks of the ui library: a corpus of small tagged
// files, prompts that answer by themselves, a fill dialog that chooses the
// artist, the floors the commands are measured against (the least a program
// does for the same work), a tree of empty files with a plain walk over it
// and its removal, and the resident memory.

#include "batch/batchcommon.h"
#include "benchfloors.h"
#include "dialogs/fillform.h"
#include "platform/prompts.h"
#include "tagstore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Bench {

inline double Ms(const QElapsedTimer& T) {
    return double(T.nsecsElapsed()) / 1e6;
}

// Answers every question so that a command goes on: Yes, else Ignore, else OK.
class TAutoPrompts final : public IPrompts {
  public:
    int Questions = 0;
    void Information(const QString&) override {}
    TButton Confirmation(const QString&, TButtons Buttons) override {
        ++Questions;
        return Buttons.testFlag(Yes) ? Yes : Buttons.testFlag(Ignore) ? Ignore : Ok;
    }
    TButton Warning(const QString&, TButtons) override { return Ok; }
    bool InputBox(const QString&, const QString&, QString&) override { return true; }
    void Error(const QString&) override {}
    bool ChooseChanges(const QString&, const QList<TChangeRow>& Rows,
                       QList<bool>& Checked) override {
        Checked = QList<bool>(Rows.size(), true);
        return true;
    }
};

// The fill dialog, closed with OK at once after choosing the artist Artist
// ("Artist" unless changed: a bench that fills again changes it each round,
// so that every round changes every file's bytes as a user's fill does).
class TOkFillForm final : public TFillForm {
  public:
    using TFillForm::TFillForm;
    QString Artist = QStringLiteral("Artist");
    int Execute() override {
        SetAllFlags(false);
        ArtistCheck->setCheckState(Qt::Checked);
        GroupEdt->setText(Artist);
        return kOk;
    }
};

constexpr int kAudioBytes = 2048;

// The tag of the corpus's file i: titled "  Title <i> " (blanks to trim),
// track i % 100.
inline QByteArray CorpusTag(int i, const TTagStore& Tags) {
    TSongInfo Song;
    Song.HasTag = true;
    Song.Title.setText(QStringLiteral("  Title %1 ").arg(i).toLatin1());
    Song.Track = quint16(i % 100);
    return Tags.RenderTag(Song);
}

// Count files f00000.mp3 ... in Folder (which must exist): 2048 bytes of audio
// and a tag titled "  Title <i> " (blanks to trim), track i % 100. Returns the
// selection of all of them in order, or an empty one when a write fails.
inline TBatchSelection MakeTaggedCorpus(const QString& Folder, int Count, const TTagStore& Tags) {
    TBatchSelection Selection;
    Selection.ListCount = Count;
    const QByteArray Audio(kAudioBytes, '\xAA');
    for (int i = 0; i < Count; ++i) {
        const QString Path = Folder + QStringLiteral("/f%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        QFile F(Path);
        if (!F.open(QIODevice::WriteOnly) || F.write(Audio) != kAudioBytes ||
            F.write(CorpusTag(i, Tags)) != 128) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(Path));
            return {};
        }
        Selection.Items.append(TFileItem::FromPath(Path));
    }
    return Selection;
}

// Writes the tag of MakeTaggedCorpus into the last 128 bytes of each of the
// files again (its blanks to trim among them). Returns whether every write
// was made.
inline bool PutCorpusTags(const QList<QByteArray>& Native, const TTagStore& Tags) {
    for (int i = 0; i < Native.size(); ++i) {
        const QByteArray Tag = CorpusTag(i, Tags);
        const int Fd = ::open(Native[i].constData(), O_RDWR | O_CLOEXEC);
        if (Fd < 0) {
            return false;
        }
        const off_t End = ::lseek(Fd, 0, SEEK_END);
        const bool Done = End >= 128 && ::pwrite(Fd, Tag.constData(), 128, End - 128) == 128;
        ::close(Fd);
        if (!Done) {
            return false;
        }
    }
    return true;
}

inline QList<QByteArray> NativePaths(const TBatchSelection& Selection) {
    QList<QByteArray> Native;
    Native.reserve(Selection.Items.size());
    for (const TFileItem& Item : Selection.Items) {
        Native.append(QFile::encodeName(Item.Path));
    }
    return Native;
}

// The floors: the least a program does for the same work on one file (the
// read and the run side by side are in benchfloors.h).
// A write: one open for reading and writing, read the last 128 bytes, write
// 128 bytes there, close.
inline bool WriteFloor(const char* Path) {
    const int Fd = ::open(Path, O_RDWR | O_CLOEXEC);
    if (Fd < 0) {
        return false;
    }
    char Buf[128];
    const off_t End = ::lseek(Fd, 0, SEEK_END);
    const bool Done =
        ::pread(Fd, Buf, 128, End - 128) == 128 && ::pwrite(Fd, Buf, 128, End - 128) == 128;
    ::close(Fd);
    return Done;
}

// A rename: the read, then a rename that never replaces a file.
inline bool RenameFloor(const char* From, const char* To) {
    return ReadFloor(From) && ::renameat2(AT_FDCWD, From, AT_FDCWD, To, RENAME_NOREPLACE) == 0;
}

// The rename: the read, a rename that never replaces a file, then the look
// at the name the folder shows: the new name and its other spelling in
// letter case (on a file system that tells case apart, the second names no
// file, and the folder is not read).
inline bool RulesRenameFloor(const char* From, const char* To) {
    if (!RulesReadFloor(From) || ::renameat2(AT_FDCWD, From, AT_FDCWD, To, RENAME_NOREPLACE) != 0) {
        return false;
    }
    std::string Other = To;
    const size_t Leaf = Other.rfind('/') + 1;
    for (size_t i = Leaf; i < Other.size(); ++i) {
        Other[i] = char(std::toupper(static_cast<unsigned char>(Other[i])));
    }
    struct stat St {
    }, OtherSt{};
    return ::lstat(To, &St) == 0 &&
           (::lstat(Other.c_str(), &OtherSt) != 0 || OtherSt.st_ino != St.st_ino);
}

// Top folders of Sub folders of Files empty MP3 files each under Root.
inline void BuildTree(const std::string& Root, int Top, int Sub, int Files) {
    for (int t = 0; t < Top; ++t) {
        const std::string TopDir = Root + "/artist" + std::to_string(t);
        ::mkdir(TopDir.c_str(), 0755);
        for (int s = 0; s < Sub; ++s) {
            const std::string SubDir = TopDir + "/album" + std::to_string(s);
            ::mkdir(SubDir.c_str(), 0755);
            for (int f = 0; f < Files; ++f) {
                const std::string File = SubDir + "/track" + std::to_string(f) + ".mp3";
                const int Fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (Fd >= 0) {
                    ::close(Fd);
                }
            }
        }
    }
}

// The floor of the list fill: readdir recursion on d_type, the paths of the
// names ending in ".mp3" (any case) collected; no sorting, no QString.
inline void PlainWalk(const std::string& Folder, std::vector<std::string>& Out) {
    DIR* Dir = ::opendir(Folder.c_str());
    if (Dir == nullptr) {
        return;
    }
    std::vector<std::string> Subs;
    while (const dirent* E = ::readdir(Dir)) {
        const char* N = E->d_name;
        if (N[0] == '.' && (N[1] == 0 || (N[1] == '.' && N[2] == 0))) {
            continue;
        }
        if (E->d_type == DT_DIR) {
            Subs.push_back(Folder + "/" + N);
        } else {
            const size_t L = std::strlen(N);
            if (L >= 4 && ::strcasecmp(N + L - 4, ".mp3") == 0) {
                Out.push_back(Folder + "/" + N);
            }
        }
    }
    ::closedir(Dir);
    for (const std::string& S : Subs) {
        PlainWalk(S, Out);
    }
}

// Removes Folder and everything under it, through folder handles (a tree of a
// million files goes faster so than path by path).
inline void RemoveTree(int Parent, const char* Name) {
    const int Fd = ::openat(Parent, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd >= 0) {
        if (DIR* Dir = ::fdopendir(Fd)) {
            std::vector<std::pair<std::string, bool>> Entries;
            while (const dirent* E = ::readdir(Dir)) {
                const char* N = E->d_name;
                if (!(N[0] == '.' && (N[1] == 0 || (N[1] == '.' && N[2] == 0)))) {
                    Entries.emplace_back(N, E->d_type == DT_DIR);
                }
            }
            for (const auto& [Entry, IsDir] : Entries) {
                if (IsDir) {
                    RemoveTree(::dirfd(Dir), Entry.c_str());
                } else {
                    ::unlinkat(::dirfd(Dir), Entry.c_str(), 0);
                }
            }
            ::closedir(Dir);
        } else {
            ::close(Fd);
        }
    }
    ::unlinkat(Parent, Name, AT_REMOVEDIR);
}

// The paths, each ended by a NUL, into the file Path (a list for
// "--files0-from"); false when it cannot be written.
inline bool WriteNulList(const std::string& Path, const std::vector<std::string>& Paths,
                         size_t Count) {
    FILE* F = std::fopen(Path.c_str(), "we");
    if (!F) {
        return false;
    }
    for (size_t i = 0; i < Count && i < Paths.size(); ++i) {
        std::fwrite(Paths[i].c_str(), 1, Paths[i].size() + 1, F);
    }
    return std::fclose(F) == 0;
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"); -1 when absent.
inline double StatusMB(const char* Key) {
    FILE* F = std::fopen("/proc/self/status", "r");
    if (!F) {
        return -1;
    }
    char Line[256];
    double Result = -1;
    const size_t KeyLen = std::strlen(Key);
    while (std::fgets(Line, sizeof Line, F)) {
        if (std::strncmp(Line, Key, KeyLen) == 0 && Line[KeyLen] == ':') {
            Result = std::atof(Line + KeyLen + 1) / 1024.0;  // kB
            break;
        }
    }
    std::fclose(F);
    return Result;
}

}  // namespace Bench
