// CPU time that playback costs: plays an MP3 file for a few seconds through
// the libmpg123/SDL2 device (SDL's dummy driver without a sound card) and
// prints the process's CPU time per second of playback.
//
// Usage: bench_player_cpu [file.mp3] [seconds]

#include "mpgsdldevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>

namespace {

double CpuSeconds() {
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const QStringList Args = App.arguments();
    const QString File =
        Args.size() > 1 ? Args.at(1) : QStringLiteral(MELVARIN_TEST_DATA "/tagged.mp3");
    const double Seconds = Args.size() > 2 ? Args.at(2).toDouble() : 3.0;

    TMpgSdlDevice Device;
    try {
        Device.Open(File);
    } catch (const EMediaError& E) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(File), E.what());
        return 1;
    }
    std::printf("file: %s (%d ms, %ld Hz), audio driver: %s\n", qPrintable(File), Device.Length(),
                Device.SampleRate(), qPrintable(TMpgSdlDevice::AudioDriverName()));

    // Playback time is counted from the device's own position, so that the
    // figure is per second of audio actually handed to the output.
    qint64 PlayedMs = 0;
    qint32 Last = 0;
    const double Cpu0 = CpuSeconds();
    QElapsedTimer Wall;
    Wall.start();
    Device.Play();
    while (PlayedMs + (Device.Position() - Last) < qint64(Seconds * 1000)) {
        QThread::msleep(50);
        if (Device.Mode() != TMediaMode::Playing) {  // the end: play it again
            PlayedMs += Device.Length() - Last;
            Last = 0;
            Device.Play();
        }
    }
    PlayedMs += Device.Position() - Last;
    const double Cpu = CpuSeconds() - Cpu0;
    Device.Close();

    const double PerSecond = Cpu / (double(PlayedMs) / 1000.0);
    std::printf("played %.2f s in %.2f s wall time\n", double(PlayedMs) / 1000.0,
                double(Wall.elapsed()) / 1000.0);
    std::printf("CPU time: %.1f ms per second of playback (%.2f %% of one core; aim: under 2 %%)\n",
                PerSecond * 1000.0, PerSecond * 100.0);
    return 0;
}
