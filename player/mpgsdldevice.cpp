#include "mpgsdldevice.h"

#include <SDL.h>
#include <mpg123.h>

#include <cstring>
#include <mutex>

namespace {

constexpr int kBytesPerSample = 4;  // 16-bit stereo

QString SdlError() {
    const QString Text = QString::fromUtf8(SDL_GetError());
    return Text.isEmpty() ? kUnknownError : Text;
}

void EnsureMpg123() {
    static std::once_flag Once;
    std::call_once(Once, [] { mpg123_init(); });
}

// RAII for SDL's device lock, under which the audio callback runs.
class TDeviceLock {
  public:
    explicit TDeviceLock(SDL_AudioDeviceID Id) : Dev(Id) { SDL_LockAudioDevice(Dev); }
    ~TDeviceLock() { SDL_UnlockAudioDevice(Dev); }
    TDeviceLock(const TDeviceLock&) = delete;
    TDeviceLock& operator=(const TDeviceLock&) = delete;

  private:
    SDL_AudioDeviceID Dev;
};

}  // namespace

struct TMpgSdlDevice::TState {
    Fs::TExclusiveFile File;
    mpg123_handle* Mh = nullptr;
    SDL_AudioDeviceID Dev = 0;
    long Rate = 0;
    qint64 Total = 0;  // samples of the file

    // Shared with the audio callback, under the device lock.
    qint64 Consumed = 0;  // samples handed to the output
    TMediaMode Mode = TMediaMode::NotOpen;

    static void SDLCALL Callback(void* User, Uint8* Stream, int Len);
    void Release();
    void RequireOpen() const {
        if (Dev == 0) {
            throw EMediaError(kNoDeviceOpen);
        }
    }
    QString DecoderError() const {
        const char* Text = Mh != nullptr ? mpg123_strerror(Mh) : nullptr;
        return Text != nullptr && *Text != '\0' ? QString::fromUtf8(Text) : kUnknownError;
    }
    void OpenOutput();
};

void SDLCALL TMpgSdlDevice::TState::Callback(void* User, Uint8* Stream, int Len) {
    auto* S = static_cast<TState*>(User);
    int Done = 0;
    if (S->Mode == TMediaMode::Playing) {
        while (Done < Len) {
            size_t Got = 0;
            const int Err = mpg123_read(S->Mh, Stream + Done, size_t(Len - Done), &Got);
            Done += int(Got);
            S->Consumed += qint64(Got) / kBytesPerSample;
            if (S->Consumed >= S->Total || (Err != MPG123_OK && Err != MPG123_NEW_FORMAT) ||
                (Got == 0 && Err == MPG123_OK)) {
                // The end of the file (or a decoder failure, which ends it too):
                // the device stops with the position at the length.
                S->Consumed = S->Total;
                S->Mode = TMediaMode::Stopped;
                break;
            }
        }
    }
    if (Done < Len) {
        std::memset(Stream + Done, 0, size_t(Len - Done));
    }
}

void TMpgSdlDevice::TState::OpenOutput() {
    SDL_AudioSpec Want;
    SDL_zero(Want);
    Want.freq = int(Rate);
    Want.format = AUDIO_S16SYS;
    Want.channels = 2;
    Uint16 Samples = 256;
    while (Samples < Rate / 25 && Samples < 8192) {
        Samples *= 2;
    }
    Want.samples = Samples;  // about 40 to 80 ms
    Want.callback = &TState::Callback;
    Want.userdata = this;

    // The driver is the one SDL picks, or the one SDL_AUDIODRIVER names. SDL
    // would catch SIGINT and SIGTERM for an event loop that this program does
    // not run, so that a played file would leave the program deaf to them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw EMediaError(SdlError());
    }
    // No changes allowed: SDL converts to whatever the hardware takes.
    Dev = SDL_OpenAudioDevice(nullptr, 0, &Want, nullptr, 0);
    if (Dev == 0) {
        throw EMediaError(SdlError());
    }
}

void TMpgSdlDevice::TState::Release() {
    if (Dev != 0) {
        SDL_CloseAudioDevice(Dev);  // waits for a running callback
        Dev = 0;
    }
    if (Mh != nullptr) {
        mpg123_close(Mh);
        mpg123_delete(Mh);
        Mh = nullptr;
    }
    File.Close();
    Rate = 0;
    Total = 0;
    Consumed = 0;
    Mode = TMediaMode::NotOpen;
}

TMpgSdlDevice::TMpgSdlDevice() : S(std::make_unique<TState>()) {}

TMpgSdlDevice::~TMpgSdlDevice() {
    S->Release();
}

void TMpgSdlDevice::Open(const QString& FileName) {
    Close();
    EnsureMpg123();
    try {
        S->File = Fs::TExclusiveFile::Open(FileName, Fs::TExclusiveFile::ReadOnly);
        if (!S->File.IsOpen()) {
            const QString Text = Fs::CauseText(S->File.LastError());  // in Russian
            throw EMediaError(Text.isEmpty() ? kUnknownError : Text);
        }
        int Err = MPG123_OK;
        S->Mh = mpg123_new(nullptr, &Err);
        if (S->Mh == nullptr) {
            throw EMediaError(QString::fromUtf8(mpg123_plain_strerror(Err)));
        }
        mpg123_param(S->Mh, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_GAPLESS | MPG123_QUIET,
                     0.0);
        mpg123_format_none(S->Mh);
        const long* Rates = nullptr;
        size_t RateCount = 0;
        mpg123_rates(&Rates, &RateCount);
        for (size_t i = 0; i < RateCount; ++i) {
            mpg123_format(S->Mh, Rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        if (mpg123_open_fd(S->Mh, S->File.Handle()) != MPG123_OK) {
            throw EMediaError(S->DecoderError());
        }
        int Channels = 0;
        int Encoding = 0;
        long Rate = 0;
        if (mpg123_getformat(S->Mh, &Rate, &Channels, &Encoding) != MPG123_OK || Rate <= 0) {
            throw EMediaError(S->DecoderError());
        }
        // A full scan gives the exact sample count also without a header
        // that states it, and fills the seek index.
        if (mpg123_scan(S->Mh) != MPG123_OK) {
            throw EMediaError(S->DecoderError());
        }
        const off_t Samples = mpg123_length(S->Mh);
        if (Samples < 0) {
            throw EMediaError(S->DecoderError());
        }
        if (mpg123_seek(S->Mh, 0, SEEK_SET) < 0) {
            throw EMediaError(S->DecoderError());
        }
        S->Rate = Rate;
        S->Total = qint64(Samples);
        // Lengths beyond what 32-bit milliseconds hold are cut there.
        S->Total = qMin<qint64>(S->Total, qint64(INT32_MAX) * Rate / 1000);
        S->Consumed = 0;
        S->OpenOutput();  // starts paused
        S->Mode = TMediaMode::Stopped;
    } catch (...) {
        S->Release();
        throw;
    }
}

void TMpgSdlDevice::Close() {
    S->Release();
}

void TMpgSdlDevice::Play() {
    S->RequireOpen();
    {
        TDeviceLock Lock(S->Dev);
        if (S->Consumed >= S->Total) {
            mpg123_seek(S->Mh, 0, SEEK_SET);
            S->Consumed = 0;
        }
        S->Mode = TMediaMode::Playing;
    }
    SDL_PauseAudioDevice(S->Dev, 0);
}

void TMpgSdlDevice::Pause() {
    S->RequireOpen();
    {
        TDeviceLock Lock(S->Dev);
        if (S->Mode != TMediaMode::Playing) {
            return;  // paused or stopped already: nothing to do
        }
        S->Mode = TMediaMode::Paused;
    }
    SDL_PauseAudioDevice(S->Dev, 1);
}

void TMpgSdlDevice::Seek(qint32 Ms) {
    S->RequireOpen();
    {
        TDeviceLock Lock(S->Dev);
        // The first sample at or after Ms: it reads back as exactly Ms.
        const qint64 Sample =
            qBound<qint64>(0, (qint64(qMax(Ms, 0)) * S->Rate + 999) / 1000, S->Total);
        const off_t Landed = mpg123_seek(S->Mh, off_t(Sample), SEEK_SET);
        S->Consumed = Landed >= 0 ? qint64(Landed) : 0;
        S->Mode = TMediaMode::Stopped;
    }
    SDL_PauseAudioDevice(S->Dev, 1);
}

qint32 TMpgSdlDevice::Position() const {
    S->RequireOpen();
    TDeviceLock Lock(S->Dev);
    return qint32(S->Consumed * 1000 / S->Rate);
}

qint32 TMpgSdlDevice::Length() const {
    S->RequireOpen();
    return qint32(S->Total * 1000 / S->Rate);
}

TMediaMode TMpgSdlDevice::Mode() const {
    if (S->Dev == 0) {
        return TMediaMode::NotOpen;
    }
    TDeviceLock Lock(S->Dev);
    return S->Mode;
}

long TMpgSdlDevice::SampleRate() const {
    return S->Rate;
}

qint64 TMpgSdlDevice::SampleCount() const {
    return S->Total;
}

QString TMpgSdlDevice::AudioDriverName() {
    const char* Driver = SDL_GetCurrentAudioDriver();
    return Driver != nullptr ? QString::fromUtf8(Driver) : QString();
}
