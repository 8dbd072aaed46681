#pragma once
// A media device for tests: a clock that the test advances instead of audio.
// Lengths are configured per file (matched by path, letter case ignored);
// Open can be made to fail for a file with a given text. Optionally it holds
// its file as the real device does (exclusive lock), so that readers see the
// file as held by the player.

#include "filesystem.h"
#include "mediadevice.h"

#include <QHash>
#include <QStringList>

class TFakeMediaDevice final : public IMediaDevice {
  public:
    void Open(const QString& FileName) override;
    void Close() override;
    void Play() override;
    void Pause() override;
    void Seek(qint32 Ms) override;
    qint32 Position() const override;
    qint32 Length() const override;
    TMediaMode Mode() const override { return State; }

    // Test controls.
    void SetDefaultLength(qint32 Ms) { DefaultLength = Ms; }
    void SetLength(const QString& FileName, qint32 Ms) { Lengths.insert(FileName.toLower(), Ms); }
    void FailOpen(const QString& FileName, const QString& Text) {
        OpenErrors.insert(FileName.toLower(), Text);
    }
    void SetHoldsFiles(bool On) { HoldsFiles = On; }
    // Moves the clock: a playing device advances and stops at the end.
    void Advance(qint32 Ms);

    bool IsOpen() const { return State != TMediaMode::NotOpen; }
    QString OpenFileName() const { return Current; }
    // Every call that reached the device, e.g. "Open /a.mp3", "Seek 100", "Play".
    QStringList Log;

  private:
    void RequireOpen() const;

    QHash<QString, qint32> Lengths;
    QHash<QString, QString> OpenErrors;
    qint32 DefaultLength = 200000;
    bool HoldsFiles = false;

    TMediaMode State = TMediaMode::NotOpen;
    QString Current;
    qint32 Pos = 0;
    qint32 Len = 0;
    Fs::TExclusiveFile Held;
};
