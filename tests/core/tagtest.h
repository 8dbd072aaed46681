#pragma once
// Helpers of the tag store's tests: Windows-1251 text, a lock held by "another
// program", a player that holds its file as the real one does, a new record.

#include "cp1251.h"
#include "playerholder.h"
#include "songinfo.h"

#include <QFile>
#include <QStringList>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TagTest {

inline QByteArray Native(const QString& Path) {
    return QFile::encodeName(Path);
}

inline QByteArray W(const QString& Text) {
    return Cp1251::EncodeLossy(Text);
}
inline QString T(const QByteArray& Bytes) {
    return Cp1251::Decode(Bytes);
}

inline unsigned ModeOf(const QString& Path) {
    struct stat St {};
    return ::stat(Native(Path).constData(), &St) == 0 ? unsigned(St.st_mode & 07777) : 0;
}

// An exclusive lock held by "another program" on its own descriptor.
class TLock {
  public:
    explicit TLock(const QString& Path) { Take(Path); }
    ~TLock() { Drop(); }
    bool Take(const QString& Path) {
        Fd = ::open(Native(Path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        return Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0;
    }
    void Drop() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    bool Held() const { return Fd >= 0; }

  private:
    int Fd = -1;
};

// A player that holds its file the way the real one does (an exclusive lock)
// and logs the hand-over.
class TFakePlayer : public IPlayerFileHolder {
  public:
    QString File;
    TSongInfo Song;
    qint32 Position = 0;
    QStringList Log;
    TLock Lock{QString()};

    void Hold(const QString& Path, const TSongInfo& Playing, qint32 At) {
        File = Path;
        Song = Playing;
        Position = At;
        QVERIFY(Lock.Take(Path));
    }
    QString PlayerFileName() const override { return File; }
    TSongInfo PlayingSong() const override { return Song; }
    qint32 ReleasePlayerFile() override {
        Log.append(QStringLiteral("release"));
        Lock.Drop();
        return Position;
    }
    void PlayFile(qint32 At, const QString& FileName) override {
        Log.append(QStringLiteral("play %1 %2").arg(At).arg(FileName));
        File = FileName;
        Position = At;
        Lock.Take(FileName);
    }
};

inline TSongInfo NewSong() {
    TSongInfo S;
    S.Title.setText(W(u"Новое название"_qs));
    S.Artist.setText("New artist");
    S.Album.setText("New album");
    S.Year.setText("2024");
    S.Comment.setText("New comment");
    S.Track = 42;
    S.Genre = QStringLiteral("Jazz");
    return S;
}

}  // namespace TagTest
