#pragma once
// The media device the player drives: one file at a time, positions and lengths
// in milliseconds from the start of the file (32-bit).
//
// What callers rely on:
// - Open closes an open file first; on failure it raises EMediaError with the
//   device's own text ("Unknown error code" when there is none) and leaves the
//   device closed.
// - Close does nothing when nothing is open; it releases the file.
// - Play plays from the current position; at the end of the file it starts
//   again from 0. Pause of an open but stopped device is a quiet no-op.
// - Seek stops playing (the caller issues Play again); the position lands on
//   the millisecond asked for, clamped to 0..Length().
// - Play, Pause, Seek, Position and Length raise "No MCI device open" when
//   nothing is open. Mode never raises.
// - At the end of the file the device stops by itself with Position() == Length().

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <exception>

class EMediaError : public std::exception {
  public:
    explicit EMediaError(QString Text) : Message(std::move(Text)), Utf8(Message.toUtf8()) {}
    const QString& Text() const { return Message; }
    const char* what() const noexcept override { return Utf8.constData(); }

  private:
    QString Message;
    QByteArray Utf8;
};

inline const QString kNoDeviceOpen = QStringLiteral("No MCI device open");
inline const QString kUnknownError = QStringLiteral("Unknown error code");

enum class TMediaMode {
    NotOpen,  // nothing is open
    Stopped,  // open, not playing (also at the end and after a seek)
    Playing,
    Paused,
};

class IMediaDevice {
  public:
    virtual ~IMediaDevice() = default;
    virtual void Open(const QString& FileName) = 0;
    virtual void Close() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Seek(qint32 Ms) = 0;
    virtual qint32 Position() const = 0;
    virtual qint32 Length() const = 0;
    virtual TMediaMode Mode() const = 0;
};
