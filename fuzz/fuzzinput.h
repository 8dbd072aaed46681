#pragma once
// Helpers shared by the fuzz targets: the input cut into lines, a file's
// bytes read and written whole, and a failed check that stops the run with a
// message (so libFuzzer keeps the input).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace FuzzInput {

// The input split at '\n'; the lines keep every other byte. Missing lines read empty.
class TLines {
  public:
    TLines(const uint8_t* Data, size_t Size)
        : Parts(QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size)).split('\n')) {}

    QByteArray Bytes(qsizetype i) const { return i < Parts.size() ? Parts[i] : QByteArray(); }
    QString Text(qsizetype i) const { return QString::fromUtf8(Bytes(i)); }
    // A decimal number, or the first byte's value when the line is no number.
    uint Number(qsizetype i) const {
        const QByteArray B = Bytes(i);
        bool Ok = false;
        const uint Value = B.toUInt(&Ok);
        return Ok ? Value : (B.isEmpty() ? 0u : uint(static_cast<unsigned char>(B[0])));
    }
    qsizetype Count() const { return Parts.size(); }

  private:
    QList<QByteArray> Parts;
};

inline QByteArray ReadAll(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

inline bool WriteAll(const QString& Path, const QByteArray& Bytes) {
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size();
}

[[noreturn]] inline void Fail(const char* What, const char* File, int Line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", What, File, Line);
    std::abort();
}

}  // namespace FuzzInput

#define FUZZ_CHECK(Cond)                                \
    do {                                                \
        if (!(Cond)) {                                  \
            FuzzInput::Fail(#Cond, __FILE__, __LINE__); \
        }                                               \
    } while (false)
