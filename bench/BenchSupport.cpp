/*
 * Shared benchmark helpers: wall and processor time, running another program as a measured child,
 * and tmpfs volumes inside a private mount namespace. runMeasured forks, redirects the child's
 * streams, executes the program and waits for it with wait4, so the usage it reports belongs to
 * that child alone. run builds on it with the child's output passed through. enterPrivateVolumes
 * calls enterPrivateMountNamespace first, so the tmpfs it mounts over /Volumes and later
 * mountVolume mounts stay inside this process's namespace.
 */
#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace bench {

namespace {

double seconds(const timeval& t) {
    // tv_usec holds microseconds: {2, 500000} gives 2.5.
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

}  // namespace

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double processorSeconds(int who) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ChildRun runMeasured(const std::vector<std::string>& arguments, const std::string& output,
                     const std::string& errors) {
    ChildRun outcome;
    if (arguments.empty()) {
        return outcome;
    }
    // execvp takes non-const char pointers, so the arguments are copied into writable strings;
    // argv points into copies and is valid only while copies is unchanged.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string target = output.empty() ? std::string("/dev/null") : output;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        const int out = output == "-" ? STDOUT_FILENO
                                      : ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 127 marks a failed redirect or exec; the parent reads it as "not started",
        // so a program that itself exits 127 counts the same.
        if (input < 0 || out < 0) {
            ::_exit(127);
        }
        ::dup2(input, STDIN_FILENO);
        if (out != STDOUT_FILENO) {
            ::dup2(out, STDOUT_FILENO);
        }
        if (!errors.empty()) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0) {
                ::_exit(127);
            }
            ::dup2(err, STDERR_FILENO);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        std::cerr << "cannot start " << arguments.front() << "\n";
        return outcome;
    }
    int status = 0;
    struct rusage usage {};
    pid_t ended = 0;
    // A wait interrupted by a signal is retried; any other failure leaves ended unequal to pid, so
    // started stays false.
    do {
        ended = ::wait4(pid, &status, 0, &usage);
    } while (ended < 0 && errno == EINTR);
    outcome.seconds = secondsSince(start);
    outcome.started = ended == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    outcome.peakMemoryKiB = usage.ru_maxrss;
    return outcome;
}

bool run(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ChildRun outcome = runMeasured(command, "-");
    if (!outcome.started || outcome.exitStatus != 0) {
        std::cerr << program << " failed\n";
        return false;
    }
    return true;
}

bool enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::cerr << "cannot make a private mount namespace (root needed)\n";
        return false;
    }
    return true;
}

bool enterPrivateVolumes() {
    if (!enterPrivateMountNamespace()) {
        return false;
    }
    ::mkdir("/Volumes", 0755);
    if (::mount("benchvolumes", "/Volumes", "tmpfs", 0, "mode=0755") != 0) {
        std::cerr << "cannot mount /Volumes\n";
        return false;
    }
    return true;
}

bool mountVolume(const std::string& volume, const std::string& size) {
    ::mkdir(volume.c_str(), 0755);
    const std::string options = "mode=0755,size=" + size;
    if (::mount("bench", volume.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        std::cerr << "cannot mount " << volume << "\n";
        return false;
    }
    return true;
}

}  // namespace bench
