#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// What the benchmark programs share: timing, running other programs, and tmpfs volumes in a
// private mount namespace.
namespace bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

// User plus system seconds of RUSAGE_SELF or RUSAGE_CHILDREN (every thread).
double processorSeconds(int who);

// What one run of another program cost, from its own resource usage.
struct ChildRun {
    bool started = false;
    // The exit status, or -1 when the program ended by a signal.
    int exitStatus = -1;
    double seconds = 0;
    double processorSeconds = 0;
    long peakMemoryKiB = 0;
};

// Runs `arguments` (the program first, looked up in PATH when it has no slash) with standard
// input on /dev/null, standard output into `output` and standard error into `errors` (files
// truncated first; /dev/null for an empty output, "-" for this program's own output, this
// program's own error stream for empty errors). Waits for its end and measures it alone.
ChildRun runMeasured(const std::vector<std::string>& arguments, const std::string& output = {},
                     const std::string& errors = {});

// Runs a program to its end, its output on this program's; false, with a message, unless it exits
// 0.
bool run(const std::string& program, const std::vector<std::string>& arguments);

// Moves this process into a mount namespace of its own, nothing shared back. Root only; false,
// with a message, otherwise.
bool enterPrivateMountNamespace();
// The same, with an empty tmpfs on /Volumes.
bool enterPrivateVolumes();

// Mounts an empty tmpfs of at most `size` (as tmpfs reads it, e.g. "8g") at `volume`, which is
// made first when missing.
bool mountVolume(const std::string& volume, const std::string& size = "8g");

}  // namespace bench
