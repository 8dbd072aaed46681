#pragma once
// Fixtures shared by the batch command tests: a temporary folder of small
// tagged files, the application context with a scripted prompt and a fake
// player, the selection of given files, and a log of the window's callbacks.

#include "appsettings.h"
#include "batch/batchcommon.h"
#include "cp1251.h"
#include "fakeprompts.h"
#include "filesystem.h"
#include "platform/appcontext.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace BatchTest {

// The scripted prompts with a hook that runs as each question is asked (before
// its answer is taken), so a test can change the disk "between" the question
// and the command's next step. Every prompt is also written to a shared log.
class THookPrompts final : public IPrompts {
  public:
    TFakePrompts Fake;
    // Called with the index of the prompt (0 for the first) and the prompt.
    std::function<void(int, const TFakePrompts::TAsked&)> OnAsk;
    QStringList* Log = nullptr;

    void Information(const QString& Text) override {
        Fake.Information(Text);
        Note();
    }
    TButton Confirmation(const QString& Text, TButtons Buttons) override {
        Fake.Asked.append({TFakePrompts::kConfirmation, Text, Buttons, {}, {}});
        Note();
        Fake.Asked.removeLast();
        return Fake.Confirmation(Text, Buttons);
    }
    TButton Warning(const QString& Text, TButtons Buttons = Ok) override {
        Fake.Asked.append({TFakePrompts::kWarning, Text, Buttons, {}, {}});
        Note();
        Fake.Asked.removeLast();
        return Fake.Warning(Text, Buttons);
    }
    bool InputBox(const QString& Caption, const QString& Prompt, QString& Value) override {
        Fake.Asked.append({TFakePrompts::kInputBox, Prompt, Ok | Cancel, Caption, Value});
        Note();
        Fake.Asked.removeLast();
        return Fake.InputBox(Caption, Prompt, Value);
    }
    void Error(const QString& Text) override {
        Fake.Error(Text);
        Note();
    }
    bool ChooseChanges(const QString& Caption, const QList<TChangeRow>& Rows,
                       QList<bool>& Checked) override {
        const bool Chosen = Fake.ChooseChanges(Caption, Rows, Checked);
        Note();
        return Chosen;
    }

  private:
    void Note() {
        if (Log) {
            Log->append(QStringLiteral("prompt:") + Fake.Asked.last().Text);
        }
        if (OnAsk) {
            OnAsk(int(Fake.Asked.size()) - 1, Fake.Asked.last());
        }
    }
};

// Makes a folder immutable (no entry in it can be added, removed or renamed,
// even by root); mutable again by Set(false) or on destruction. Ok is false
// when the file system refuses.
class TImmutableFolder {
  public:
    explicit TImmutableFolder(const QString& Path) : Folder(Fs::EncodeName(Path)) {
        Ok = Set(true);
    }
    ~TImmutableFolder() {
        if (Ok) {
            Set(false);
        }
    }
    TImmutableFolder(const TImmutableFolder&) = delete;
    TImmutableFolder& operator=(const TImmutableFolder&) = delete;
    bool Ok = false;

    bool Set(bool On) {
        const int Fd = ::open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) {
            return false;
        }
        int Flags = 0;
        bool Done = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
        if (Done) {
            Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
            Done = ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
        }
        ::close(Fd);
        return Done;
    }

  private:
    QByteArray Folder;
};

// An exclusive lock on a file, held as another program would hold it.
class TLock {
  public:
    explicit TLock(const QString& Path) {
        Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
        if (Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
            Release();
        }
    }
    ~TLock() { Release(); }
    bool Held() const { return Fd >= 0; }
    void Release() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }

  private:
    int Fd = -1;
};

// A player that holds one file open (locked, as the real player's device
// does), so ReadSongInfo reports ssHeldByPlayer for it.
class TFakePlayer final : public IPlayerFileHolder {
  public:
    QString File;
    TSongInfo Song;
    qint32 Position = 4321;
    bool Playing = false;
    QStringList Calls;  // "release", "play <ms> <path>"
    std::function<void()> OnRelease;

    void Hold(const QString& Path, const TSongInfo& Record) {
        File = Path;
        Song = Record;
        Song.Status = ssHeldByPlayer;
        Playing = true;
        Held = std::make_unique<TLock>(Path);
    }
    QString PlayerFileName() const override { return File; }
    TSongInfo PlayingSong() const override { return Song; }
    qint32 ReleasePlayerFile() override {
        Calls << QStringLiteral("release");
        Playing = false;
        Held.reset();
        if (OnRelease) {
            OnRelease();
        }
        return Position;
    }
    void PlayFile(qint32 At, const QString& FileName) override {
        Calls << QStringLiteral("play %1 %2").arg(At).arg(FileName);
        File = FileName;
        Playing = true;
        Held = std::make_unique<TLock>(FileName);
    }
    void Stop() {
        Held.reset();
        Playing = false;
    }

  private:
    std::unique_ptr<TLock> Held;
};

inline QString GenreDir() {
    return QStringLiteral(MELVARIN_TEST_DATA "/../../data");
}

// A song record from texts.
inline TSongInfo Song(const QString& Title, const QString& Artist = {}, quint16 Track = 0,
                      const QString& Comment = {}) {
    TSongInfo S;
    S.HasTag = true;
    S.Status = ssTagRead;
    S.Title.setText(Cp1251::EncodeLossy(Title));
    S.Artist.setText(Cp1251::EncodeLossy(Artist));
    S.Comment.setText(Cp1251::EncodeLossy(Comment));
    S.Track = Track;
    return S;
}

inline QString Text(const QByteArray& Bytes) {
    return Cp1251::Decode(Bytes);
}

struct TFixture {
    std::unique_ptr<QTemporaryDir> Dir = std::make_unique<QTemporaryDir>();
    QStringList Log;
    THookPrompts Prompts;
    TSettingsStore Store{Dir->filePath(QStringLiteral("config"))};
    TAppContext Ctx{Store, Prompts};
    TFakePlayer Player;

    TFixture() {
        // The desktop's trash of the deletes lies in the fixture's own folder,
        // on the volume of its files: never the real one, never shared.
        qputenv("XDG_DATA_HOME", QFile::encodeName(Dir->filePath(QStringLiteral("data"))));
        Prompts.Log = &Log;
        Ctx.GenreItems = Ctx.GenreTable.LoadGenres(GenreDir());
        Ctx.SetPlayer(&Player);
    }

    TFakePrompts& Fake() { return Prompts.Fake; }
    QString Path(const QString& Name) const { return Dir->filePath(Name); }

    // A small MP3-like file: audio bytes, then (unless Tagged is false) a tag of Song.
    QString MakeFile(const QString& Name, const TSongInfo& Record, bool Tagged = true) {
        const QString P = Path(Name);
        QDir().mkpath(QFileInfo(P).path());
        QByteArray Data(600, '\xAA');
        if (Tagged) {
            Data += Ctx.Tags.RenderTag(Record);
        }
        if (!TestUtil::WriteAll(P, Data)) {
            qFatal("cannot write %s", qPrintable(P));
        }
        return P;
    }
    QString MakeFile(const QString& Name, const QString& Title = QStringLiteral("x")) {
        return MakeFile(Name, Song(Title));
    }

    TSongInfo Read(const QString& P) const { return Ctx.Tags.ReadSongInfo(P); }
    // Why a read of P fails now (nothing when it does not).
    Fs::TError WhyUnreadable(const QString& P) const {
        TSongInfo Song;
        Fs::TError Why;
        Ctx.Tags.ReadSongInfo(P, Song, &Why);
        return Why;
    }

    TBatchEnv Env() {
        TBatchCallbacks C;
        C.FillFileList = [this](const QString& Folder, const QString& SelectName) {
            Log << QStringLiteral("fill:") + Folder + QLatin1Char('|') + SelectName;
        };
        C.CurrentFolder = [this] { return Dir->path(); };
        C.ShowInfoClick = [this] { Log << QStringLiteral("show"); };
        return TBatchEnv{Ctx.Settings, Ctx.ReplFrom, Ctx.ReplTo, Prompts, Ctx.Tags, C};
    }

    // The selection of the given paths, in this order, in a list of ListCount items.
    static TBatchSelection Select(const QStringList& Paths, int ListCount = -1) {
        TBatchSelection S;
        for (const QString& P : Paths) {
            S.Items.append(TFileItem::FromPath(P));
        }
        S.ListCount = ListCount < 0 ? int(Paths.size()) : ListCount;
        return S;
    }

    // The callback entries of the log ("fill:..." and "show"), in order.
    QStringList Callbacks() const {
        QStringList C;
        for (const QString& L : Log) {
            if (!L.startsWith(QLatin1String("prompt:"))) {
                C << L;
            }
        }
        return C;
    }
    QString FillEntry(const QString& SelectName) const {
        return QStringLiteral("fill:") + Dir->path() + QLatin1Char('|') + SelectName;
    }
};

}  // namespace BatchTest
