#pragma once
// Whole processes, started and timed the way a script starts a program: from
// the spawn to the moment the process has been waited for.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace Bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process.
inline long long MonotonicNs() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return (long long)T.tv_sec * 1000000000LL + T.tv_nsec;
}

struct TProcessRun {
    double Ms = 0;          // spawn to waited for
    int Status = -1;        // exit status; -1 when the process did not exit by itself
    double PeakMB = 0;      // its peak resident memory (see RunMeasured)
    long long SpawnNs = 0;  // MonotonicNs() just before the spawn
    std::string Output;     // its standard output, when kept
};

// Runs Argv (Argv[0] the program's path) with Extra added to the environment
// ("NAME=value"), standard input from InputPath (or /dev/null), standard
// output kept when KeepOutput (else /dev/null), standard error to /dev/null.
inline TProcessRun RunProcess(const std::vector<std::string>& Argv,
                              const std::string& InputPath = {}, bool KeepOutput = false,
                              const std::vector<std::string>& Extra = {}) {
    TProcessRun Run;
    std::vector<char*> Args;
    for (const std::string& A : Argv) {
        Args.push_back(const_cast<char*>(A.c_str()));
    }
    Args.push_back(nullptr);
    std::vector<char*> Env;
    for (char** E = environ; *E; ++E) {
        Env.push_back(*E);
    }
    for (const std::string& E : Extra) {
        Env.push_back(const_cast<char*>(E.c_str()));
    }
    Env.push_back(nullptr);

    int Pipe[2] = {-1, -1};
    if (KeepOutput && ::pipe2(Pipe, O_CLOEXEC) != 0) {
        return Run;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(
        &Actions, 0, InputPath.empty() ? "/dev/null" : InputPath.c_str(), O_RDONLY, 0);
    if (KeepOutput) {
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t Pid = -1;
    Run.SpawnNs = MonotonicNs();
    const int Spawned = posix_spawn(&Pid, Args[0], &Actions, nullptr, Args.data(), Env.data());
    posix_spawn_file_actions_destroy(&Actions);
    if (KeepOutput) {
        ::close(Pipe[1]);
        if (Spawned == 0) {
            char Buf[4096];
            ssize_t N = 0;
            while ((N = ::read(Pipe[0], Buf, sizeof Buf)) > 0 || (N < 0 && errno == EINTR)) {
                if (N > 0) {
                    Run.Output.append(Buf, size_t(N));
                }
            }
        }
        ::close(Pipe[0]);
    }
    if (Spawned != 0) {
        return Run;
    }
    int WaitStatus = 0;
    rusage Usage{};
    while (::wait4(Pid, &WaitStatus, 0, &Usage) < 0 && errno == EINTR) {
    }
    Run.Ms = double(MonotonicNs() - Run.SpawnNs) / 1e6;
    Run.Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
    Run.PeakMB = double(Usage.ru_maxrss) / 1024.0;  // kB
    return Run;
}

// The peak memory that wait4 reports for a process is that of the process
// that started it when that one is larger: at exec the kernel carries the
// starter's peak over to the new program, so a tool started by a large
// benchmark reads as large. A small process in between, started afresh,
// starts the tool and reports the tool's own figures: MeasuredMain is that
// process's main (Argv: the tool and its arguments; it prints the exit
// status, the time in milliseconds and the peak in kB), RunMeasured runs
// the tool through it (Self: a program that calls MeasuredMain when its first
// argument is "--measured").
inline int MeasuredMain(char** Argv) {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t Pid = -1;
    const long long Start = MonotonicNs();
    if (posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv, environ) != 0) {
        return 1;
    }
    posix_spawn_file_actions_destroy(&Actions);
    int WaitStatus = 0;
    rusage Usage{};
    while (::wait4(Pid, &WaitStatus, 0, &Usage) < 0 && errno == EINTR) {
    }
    const double Ms = double(MonotonicNs() - Start) / 1e6;
    std::printf("%d %.3f %ld\n", WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1, Ms,
                Usage.ru_maxrss);
    return 0;
}

inline TProcessRun RunMeasured(const std::string& Self, const std::vector<std::string>& Argv,
                               const std::string& InputPath = {}) {
    std::vector<std::string> Outer = {Self, "--measured"};
    Outer.insert(Outer.end(), Argv.begin(), Argv.end());
    const TProcessRun Between = RunProcess(Outer, InputPath, true);
    TProcessRun Run;
    long PeakKB = 0;
    if (Between.Status != 0 ||
        std::sscanf(Between.Output.c_str(), "%d %lf %ld", &Run.Status, &Run.Ms, &PeakKB) != 3) {
        Run.Status = -1;
    }
    Run.PeakMB = double(PeakKB) / 1024.0;
    return Run;
}

}  // namespace Bench
