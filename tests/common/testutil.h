#pragma once
// Helpers shared by the tests: fixtures copied into temporary folders, file bytes.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace TestUtil {

// The fixtures of tests/data are shared by every test that runs at the same
// time, so no test opens one in place: the program's reads lock their file and
// the player holds its file for as long as it plays, and either would make a
// neighbour's read of the same fixture fail with "in use". A test copies the
// fixture into a folder of its own (CopyFixture, CopyFixtureTo) or takes its
// bytes (FixtureBytes). Name may lead into a sub-folder of tests/
// ("../player/data/gapless.mp3").
namespace Detail {
inline QString FixtureSource(const QString& Name) {
    return QStringLiteral(MELVARIN_TEST_DATA) + QLatin1Char('/') + Name;
}
}  // namespace Detail

// Copies a fixture to Target (replacing what is there); true when it was copied.
inline bool CopyFixtureTo(const QString& Name, const QString& Target) {
    QFile::remove(Target);
    if (!QFile::copy(Detail::FixtureSource(Name), Target)) {
        return false;
    }
    return QFile::setPermissions(
        Target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// Copies a fixture into Dir under NewName (or its own name); returns the new path.
inline QString CopyFixture(const QTemporaryDir& Dir, const QString& Name,
                           const QString& NewName = {}) {
    const QString Target = Dir.filePath(NewName.isEmpty() ? QFileInfo(Name).fileName() : NewName);
    if (!CopyFixtureTo(Name, Target)) {
        qFatal("cannot copy fixture %s", qPrintable(Name));
    }
    return Target;
}

// The bytes of a fixture (empty when it cannot be read).
inline QByteArray FixtureBytes(const QString& Name) {
    QFile F(Detail::FixtureSource(Name));
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    return F.readAll();
}

inline QByteArray ReadAll(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    return F.readAll();
}

inline bool WriteAll(const QString& Path, const QByteArray& Data) {
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return F.write(Data) == Data.size();
}

// Creates an empty file at Path, with the folders above it.
inline void Touch(const QString& Path) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile F(Path);
    QVERIFY(F.open(QIODevice::WriteOnly));
}

inline QByteArray Checksum(const QString& Path) {
    return QCryptographicHash::hash(ReadAll(Path), QCryptographicHash::Sha256).toHex();
}

// A chain of folders below Base whose path is longer than the system takes
// whole (PATH_MAX, 4096 bytes): Depth folders of 200 bytes each. Files are
// put in the deepest one through its descriptor; everything is removed again
// on destruction (a path that long defeats QDir::removeRecursively).
class TDeepFolder {
  public:
    explicit TDeepFolder(const QString& Base, int Depth = 25) : Raw(QFile::encodeName(Base)) {
        int Fd = ::open(Raw.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < Depth && Fd >= 0; ++i) {
            Fds.push_back(Fd);
            if (::mkdirat(Fd, Name.constData(), 0755) != 0) {
                return;
            }
            Fd = ::openat(Fd, Name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            Raw += "/" + Name;
        }
        Fds.push_back(Fd);
    }
    ~TDeepFolder() {
        // The files of the deepest folder, then each folder from its parent's
        // descriptor, from the bottom up.
        for (const QByteArray& File : Files) {
            ::unlinkat(Fds.back(), File.constData(), 0);
        }
        for (size_t i = Fds.size(); i-- > 0;) {
            if (i + 1 < Fds.size()) {
                ::unlinkat(Fds[i], Name.constData(), AT_REMOVEDIR);
            }
            if (Fds[i] >= 0) {
                ::close(Fds[i]);
            }
        }
    }
    TDeepFolder(const TDeepFolder&) = delete;
    TDeepFolder& operator=(const TDeepFolder&) = delete;

    // The deepest folder, as bytes.
    const QByteArray& RawPath() const { return Raw; }
    // Writes a file into the deepest folder; its path as bytes.
    QByteArray Put(const QByteArray& FileName, const QByteArray& Data) {
        Forget(FileName);
        const int Fd = ::openat(Fds.back(), FileName.constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (Fd >= 0) {
            [[maybe_unused]] const ssize_t Written =
                ::write(Fd, Data.constData(), size_t(Data.size()));
            ::close(Fd);
        }
        return Raw + "/" + FileName;
    }
    // The bytes of a file in the deepest folder.
    QByteArray Get(const QByteArray& FileName) const {
        QByteArray Data;
        const int Fd = ::openat(Fds.back(), FileName.constData(), O_RDONLY | O_CLOEXEC);
        char Buffer[4096];
        for (ssize_t N = 0; Fd >= 0 && (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;) {
            Data.append(Buffer, N);
        }
        if (Fd >= 0) {
            ::close(Fd);
        }
        return Data;
    }
    // A name the test may create in the deepest folder; removed at the end.
    void Forget(const QByteArray& FileName) { Files.push_back(FileName); }

  private:
    const QByteArray Name = QByteArray(200, 'd');
    QByteArray Raw;
    std::vector<int> Fds;
    std::vector<QByteArray> Files;
};

}  // namespace TestUtil
