#pragma once

// Programs the tests start as children: run with a deadline, their standard error read back,
// and a scratch user the programs can act for.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramOutcome {
    bool exited = false;  // false: still running at the deadline, then killed
    int status = -1;
    std::string errors;
    double seconds = 0;
};

// Runs a program offscreen with its standard error on a pipe and reads it until every process
// that holds the pipe has gone or the deadline passes. `environment` entries ("NAME=value") are
// added to the test's own.
inline ProgramOutcome runProgram(std::vector<std::string> args, double deadlineSeconds,
                                 std::vector<std::string> environment = {}) {
    using Clock = std::chrono::steady_clock;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (auto& entry : environment) {
            ::putenv(entry.data());
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ProgramOutcome out;
    char buffer[4096];
    for (;;) {
        double left = deadlineSeconds - std::chrono::duration<double>(Clock::now() - start).count();
        if (left <= 0) {
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) {
            continue;
        }
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            out.exited = true;
            break;
        }
        out.errors.append(buffer, static_cast<size_t>(n));
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!out.exited) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(fds[0]);
    return out;
}

// A user known only to a private copy of the account database, bound over /etc/passwd in the
// test's own mount namespace (enter one first), with a home folder of its own in `folder`: a
// root program acting for it writes nothing in a real home. Empty when done, else why not.
inline std::string bindScratchUser(const std::filesystem::path& folder, uid_t user,
                                   std::filesystem::path* home) {
    namespace fs = std::filesystem;
    *home = folder / "home";
    fs::create_directories(*home);
    if (::chown(home->c_str(), user, user) != 0) {
        return "cannot give the scratch home to the scratch user";
    }
    const fs::path passwd = folder / "passwd";
    fs::copy_file("/etc/passwd", passwd, fs::copy_options::overwrite_existing);
    std::ofstream(passwd, std::ios::app)
        << "ostreltest:x:" << user << ':' << user << "::" << home->string() << ":/bin/false\n";
    if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        return "cannot bind a private account database";
    }
    return {};
}

}  // namespace testsupport
