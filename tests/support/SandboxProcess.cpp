/*
 * Starts a program as the leader of its own process group, with standard output and error written
 * to files, standard input from a pipe or /dev/null, and optionally another user and group. It
 * then follows the leader without reaping it, so the group's id stays reserved until stop() has
 * signalled the whole group. finish() records the outcome and sets _ended; _reaped marks a leader
 * that has been collected, after which it is never signalled. Calls go start, then running,
 * waitForText or writeInput, then wait or stop; the destructor calls stop with a two-second grace.
 */
#include "support/SandboxProcess.h"

#include "support/DesktopSandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string readFile(const std::string& path) {
    return DesktopSandbox::readFile(path);
}

// The processes, zombies included, of a process group.
std::vector<pid_t> membersOf(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readFile(entry.path().string() + "/stat");
        // The command name is in parentheses and may hold spaces or ')', so parsing starts after
        // the last ')', where the fields are state, parent and process group.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string state;
        pid_t parent = 0;
        pid_t processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group) {
            members.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return members;
}

}  // namespace

std::string SandboxOutcome::describe() const {
    std::string text = timedOut ? "killed after its time ran out"
                       : exited ? "exit status " + std::to_string(status)
                                : "ended by signal " + std::to_string(status);
    return text + "; stdout: [" + output + "] stderr: [" + errors + "]";
}

std::unique_ptr<SandboxProcess> SandboxProcess::start(const std::vector<std::string>& args,
                                                      const std::vector<std::string>& environment,
                                                      const Identity& identity,
                                                      const std::string& folder,
                                                      const std::string& outputBase,
                                                      bool withInput) {
    if (args.empty()) {
        return nullptr;
    }
    std::unique_ptr<SandboxProcess> process(new SandboxProcess());
    process->_outputPath = outputBase + ".out";
    process->_errorsPath = outputBase + ".err";
    // O_CLOEXEC does not reach the child's standard streams, because dup2 clears it on the copies;
    // close_range then closes the originals.
    const int out =
        ::open(process->_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        ::open(process->_errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input[2] = {-1, -1};
    if (withInput) {
        // On failure both ends become -1, which the check below turns into a null result.
        if (::pipe2(input, O_CLOEXEC) != 0) {
            input[0] = input[1] = -1;
        }
    } else {
        // Without input, input[1] stays -1, so _input stays -1 and writeInput answers false.
        input[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    auto closeAll = [&] {
        for (int fd : {out, err, input[0], input[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if (out < 0 || err < 0 || input[0] < 0) {
        closeAll();
        return nullptr;
    }

    // Everything the child needs is made before the fork: it only makes system calls.
    std::vector<std::string> argStore(args);
    std::vector<std::string> envStore(environment);
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    // A zero uid and gid keep the test's own identity; any nonzero value makes the child switch.
    const bool dropIdentity = identity.uid != 0 || identity.gid != 0;

    process->_started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        // The signal mask and ignored signals survive exec, so both are reset to defaults.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGQUIT}) {
            ::signal(number, SIG_DFL);
        }
        if (dropIdentity) {
            const gid_t group = identity.gid;
            // Groups and the group id change before the user id, since after the uid drop the
            // child could no longer change them; 126 tells this failure apart from 127, a failed
            // exec.
            if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
                ::setresuid(identity.uid, identity.uid, identity.uid) != 0) {
                ::dprintf(STDERR_FILENO, "sandbox: cannot take the identity %u: %s\n",
                          static_cast<unsigned>(identity.uid), std::strerror(errno));
                ::_exit(126);
            }
        }
        // A test program that dies leaves no desktop behind (until a set-user-id program or a
        // daemon changing its own identity clears this; those are stopped by id).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl, no death signal would come, so a changed parent ends
        // the child at once.
        if (::getppid() != parent) {
            ::_exit(126);
        }
        if (::chdir(folder.c_str()) != 0) {
            ::dprintf(STDERR_FILENO, "sandbox: cannot enter %s: %s\n", folder.c_str(),
                      std::strerror(errno));
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::dprintf(STDERR_FILENO, "sandbox: cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    if (pid < 0) {
        closeAll();
        return nullptr;
    }
    ::setpgid(pid, pid);  // also from here, so that the group exists before any signal
    process->_pid = pid;
    // The write end is kept for the caller and set to -1 so closeAll leaves it open; the parent
    // closes the read end and the files.
    process->_input = input[1];
    input[1] = -1;
    closeAll();
    return process;
}

SandboxProcess::~SandboxProcess() {
    stop(milliseconds(2000));
}

SandboxOutcome SandboxProcess::finish(int waitStatus, bool timedOut) {
    _outcome.exited = WIFEXITED(waitStatus);
    // For a leader that did not exit, the signal number is stored instead.
    _outcome.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : WTERMSIG(waitStatus);
    _outcome.timedOut = timedOut;
    _outcome.seconds = std::chrono::duration<double>(Clock::now() - _started).count();
    _ended = true;
    return _outcome;
}

// The leader is observed without being reaped (WNOWAIT): its zombie keeps its process id, and
// so its group's id, from being given to another process until stop() has signalled the group.
bool SandboxProcess::running() {
    if (_pid <= 0 || _ended) {
        return false;
    }
    siginfo_t info{};
    // WNOWAIT leaves the zombie in place; while the leader runs, the call succeeds with si_pid 0.
    if (::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // Reaped by someone else: its ids may be anyone's now, so it is never signalled again.
        finish(0, false);
        // The real status is unknown, so exited is forced false.
        _outcome.exited = false;
        _reaped = true;
        return false;
    }
    if (info.si_pid != _pid) {
        return true;
    }
    // Rebuilds a waitpid-style status: an exit code goes to bits 8 to 15 (exit 3 gives 0x300) and
    // a signal to the low 7 bits (SIGKILL gives 9).
    const int status =
        info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : (info.si_status & 0x7f);
    finish(status, false);
    return false;
}

std::string SandboxProcess::output() const {
    return readFile(_outputPath);
}

std::string SandboxProcess::errors() const {
    return readFile(_errorsPath);
}

bool SandboxProcess::waitForText(const std::string& text, milliseconds limit) {
    auto shows = [&] {
        return output().find(text) != std::string::npos || errors().find(text) != std::string::npos;
    };
    // Stops early when the leader ends, checking the files one last time.
    return waitUntil(
        shows, [&] { return running(); }, limit);
}

bool SandboxProcess::writeInput(const std::string& bytes) {
    if (_input < 0) {
        return false;
    }
    // A reader that is gone must fail the write, not end the test program with SIGPIPE.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool written = true;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(_input, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!written) {
        // Consumes the SIGPIPE the failed write left pending, with a zero timeout, so it is not
        // delivered once the mask is restored.
        const timespec none{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

void SandboxProcess::closeInput() {
    if (_input >= 0) {
        ::close(_input);
        _input = -1;
    }
}

void SandboxProcess::signal(int number) {
    // Once reaped, the pid may belong to another process, so nothing is sent.
    if (running() && !_reaped) {
        ::kill(_pid, number);
    }
}

SandboxOutcome SandboxProcess::wait(milliseconds limit) {
    // alive always holds, so this waits the whole limit for running() to turn false.
    if (_pid > 0 && !_reaped &&
        !waitUntil([&] { return !running(); }, [] { return true; }, limit)) {
        ::kill(-_pid, SIGKILL);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOWAIT);
        running();
        _outcome.timedOut = true;
    }
    _outcome.output = output();
    _outcome.errors = errors();
    return _outcome;
}

SandboxOutcome SandboxProcess::stop(milliseconds grace) {
    if (_pid <= 0 || _reaped) {
        return _outcome;
    }
    // Closing the input first gives the program end of file.
    closeInput();
    if (running() && !_reaped) {
        ::kill(-_pid, SIGTERM);
        waitUntil([&] { return !running(); }, [] { return true; }, grace);
    }
    if (_reaped) {
        return _outcome;
    }
    // Whatever is left of the group goes too: the leader's zombie still holds the group's id.
    const std::vector<pid_t> members = membersOf(_pid);
    ::kill(-_pid, SIGKILL);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    // An outcome already recorded by running() is kept rather than replaced by the reaped status.
    if (!_ended) {
        finish(status, false);
    }
    _reaped = true;
    // Members orphaned by the leader were handed to the sandbox (a subreaper while it runs):
    // reaped here, they leave no zombie behind.
    const auto deadline = Clock::now() + milliseconds(1000);
    for (pid_t member : members) {
        // The polling shares one deadline of 1 second; waitpid returns -1 at once for a pid that
        // is not this process's child, ending the loop for it.
        while (member != _pid && ::waitpid(member, nullptr, WNOHANG) == 0 &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    _outcome.output = output();
    _outcome.errors = errors();
    return _outcome;
}

}  // namespace testsupport
