/*
 * Simulates a playback device without sound: Open takes a configured length, Play, Pause and Seek
 * switch the mode, and Advance moves the position while playing. Calls that go through RequireOpen
 * raise until an Open has succeeded. A failed Open leaves the device closed.
 */
#include "fakemediadevice.h"

void TFakeMediaDevice::RequireOpen() const {
    if (State == TMediaMode::NotOpen) {
        throw EMediaError(kNoDeviceOpen);
    }
}

void TFakeMediaDevice::Open(const QString& FileName) {
    Close();
    // Logged after Close, so replacing an open file gives "Close" then "Open", and an open that
    // fails still shows in the log.
    Log << QStringLiteral("Open ") + FileName;
    const QString Key = FileName.toLower();
    if (OpenErrors.contains(Key)) {
        throw EMediaError(OpenErrors.value(Key));
    }
    if (HoldsFiles) {
        Held = Fs::TExclusiveFile::Open(FileName, Fs::TExclusiveFile::ReadOnly);
        if (!Held.IsOpen()) {
            const QString Text = Fs::CauseText(Held.LastError());  // in Russian
            throw EMediaError(Text.isEmpty() ? kUnknownError : Text);
        }
    }
    Current = FileName;
    Len = Lengths.value(Key, DefaultLength);
    Pos = 0;
    State = TMediaMode::Stopped;
}

void TFakeMediaDevice::Close() {
    if (State == TMediaMode::NotOpen) {
        return;
    }
    Log << QStringLiteral("Close");
    Held.Close();
    State = TMediaMode::NotOpen;
    Current.clear();
    Pos = 0;
    Len = 0;
}

void TFakeMediaDevice::Play() {
    RequireOpen();
    Log << QStringLiteral("Play");
    if (Pos >= Len) {
        Pos = 0;
    }
    State = TMediaMode::Playing;
}

void TFakeMediaDevice::Pause() {
    RequireOpen();
    Log << QStringLiteral("Pause");
    if (State == TMediaMode::Playing) {
        State = TMediaMode::Paused;
    }
}

void TFakeMediaDevice::Seek(qint32 Ms) {
    RequireOpen();
    Log << QStringLiteral("Seek %1").arg(Ms);
    // The log keeps the raw request: with Len 200000, Seek(250000) lands on 200000.
    Pos = qBound(0, Ms, Len);
    State = TMediaMode::Stopped;
}

qint32 TFakeMediaDevice::Position() const {
    RequireOpen();
    return Pos;
}

qint32 TFakeMediaDevice::Length() const {
    RequireOpen();
    return Len;
}

void TFakeMediaDevice::Advance(qint32 Ms) {
    if (State != TMediaMode::Playing) {
        return;
    }
    // The sum is 64-bit so that it cannot overflow before the cut to Len: from 199000 of 200000,
    // Advance(5000) gives 200000 and stops.
    Pos = qint32(qMin<qint64>(qint64(Pos) + Ms, Len));
    if (Pos >= Len) {
        State = TMediaMode::Stopped;
    }
}
