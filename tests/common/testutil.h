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

namespace TestUtil {

inline QString FixturePath(const QString& Name) {
    return QStringLiteral(MELVARIN_TEST_DATA) + QLatin1Char('/') + Name;
}

// Copies a fixture into Dir under NewName (or its own name); returns the new path.
inline QString CopyFixture(const QTemporaryDir& Dir, const QString& Name, const QString& NewName = {}) {
    const QString Target = Dir.filePath(NewName.isEmpty() ? Name : NewName);
    QFile::remove(Target);
    if (!QFile::copy(FixturePath(Name), Target)) {
        qFatal("cannot copy fixture %s", qPrintable(Name));
    }
    QFile::setPermissions(Target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return Target;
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

}  // namespace TestUtil
