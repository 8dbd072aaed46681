#pragma once
// The real media device: libmpg123 decodes, SDL2 plays.
//
// - The device holds its file: it opens it exclusively (Fs::TExclusiveFile, a
//   non-blocking flock) and decodes from that descriptor, so the program's own
//   readers cannot open the file while it is loaded. Close releases it.
// - Lengths and positions are exact: the length is libmpg123's sample count
//   after a full scan, without the encoder's delay and padding (gapless
//   information of the LAME/Info header); a position is the number of samples
//   handed to the audio output. Both are truncated to whole milliseconds, and a
//   seek goes to the first sample of the millisecond asked for, so a seek to
//   Length() reads back as Length().
// - Decoding happens in SDL's audio callback, on SDL's audio thread; the
//   calling thread never waits for audio. The device's state is shared with
//   the callback under SDL's device lock.
// - The sound output is the one SDL picks, or the driver SDL_AUDIODRIVER
//   names. When it cannot be opened, Open raises with SDL's text, which the
//   user sees in the error box like any other device error. Nothing falls back
//   silently: SDL's "dummy" driver (which consumes samples in real time, for
//   tests and machines without sound) is used only when SDL_AUDIODRIVER=dummy
//   asks for it.

#include "filesystem.h"
#include "mediadevice.h"

#include <memory>

class TMpgSdlDevice final : public IMediaDevice {
  public:
    TMpgSdlDevice();
    ~TMpgSdlDevice() override;
    TMpgSdlDevice(const TMpgSdlDevice&) = delete;
    TMpgSdlDevice& operator=(const TMpgSdlDevice&) = delete;

    void Open(const QString& FileName) override;
    void Close() override;
    void Play() override;
    void Pause() override;
    void Seek(qint32 Ms) override;
    qint32 Position() const override;
    qint32 Length() const override;
    TMediaMode Mode() const override;

    // The sample rate and the exact sample count of the open file (0 when closed).
    long SampleRate() const;
    qint64 SampleCount() const;
    // The name of the SDL audio driver in use ("dummy", "pulseaudio", ...).
    static QString AudioDriverName();

  private:
    struct TState;
    std::unique_ptr<TState> S;
};
