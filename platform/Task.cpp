#include "platform/Task.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/UniqueFd.h"

extern char** environ;

namespace platform {

namespace {

std::mutex runnerLock;

std::shared_ptr<TaskRunner>& currentRunner() {
    static std::shared_ptr<TaskRunner> runner = std::make_shared<SpawnTaskRunner>();
    return runner;
}

// argv/envp built before the child exists, so the child needs no allocation.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

TaskResult waitFor(pid_t child, TaskResult result) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(child, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        result.error = errno;
        return result;
    }
    if (WIFEXITED(status)) {
        result.exitedNormally = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

void drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

// Only async-signal-safe calls between fork and exec.
// A failed exec reports its errno through failureFd, which closes by itself on success.
[[noreturn]] void becomeChild(uid_t uid, gid_t gid, bool knownUser, int outputFd, int failureFd,
                              char** argv, char** envp) {
    if (outputFd >= 0) {
        ::dup2(outputFd, STDOUT_FILENO);
    }
    if (knownUser) {
        ::setgroups(0, nullptr);
        ::setgid(gid);
    }
    if (::setuid(uid) != 0) {
        static const char message[] = "setuid failed\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    }
    ::execve(argv[0], argv, envp);
    int error = errno;
    (void)!::write(failureFd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

TaskResult SpawnTaskRunner::run(const TaskRequest& request) {
    TaskResult result;
    std::vector<std::string> argumentTexts{request.program};
    argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
    auto argv = pointersTo(argumentTexts);
    std::vector<std::string> environmentTexts =
        request.environment.value_or(std::vector<std::string>{});
    auto envpOwn = pointersTo(environmentTexts);
    char** envp = request.environment ? envpOwn.data() : environ;

    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (request.captureOutput) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            result.error = errno;
            return result;
        }
        readEnd.reset(ends[0]);
        writeEnd.reset(ends[1]);
    }

    pid_t child = -1;
    if (request.userId) {
        gid_t gid = 0;
        bool knownUser = false;
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(*request.userId, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr) {
            gid = entry.pw_gid;
            knownUser = true;
        }
        int failureEnds[2];
        if (::pipe2(failureEnds, O_CLOEXEC) != 0) {
            result.error = errno;
            return result;
        }
        UniqueFd failureRead(failureEnds[0]);
        UniqueFd failureWrite(failureEnds[1]);
        child = ::fork();
        if (child < 0) {
            result.error = errno;
            return result;
        }
        if (child == 0) {
            becomeChild(*request.userId, gid, knownUser, writeEnd.get(), failureWrite.get(),
                        argv.data(), envp);
        }
        failureWrite.reset();
        int execError = 0;
        ssize_t got;
        do {
            got = ::read(failureRead.get(), &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(sizeof execError)) {
            writeEnd.reset();
            waitFor(child, result);
            result.error = execError;
            return result;
        }
    } else {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (writeEnd) {
            ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
        }
        int error =
            ::posix_spawn(&child, request.program.c_str(), &actions, nullptr, argv.data(), envp);
        ::posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            result.error = error;
            return result;
        }
    }
    writeEnd.reset();
    result.started = true;
    if (readEnd) {
        drain(readEnd.get(), result.output);
    }
    return waitFor(child, std::move(result));
}

bool SpawnTaskRunner::isExecutable(const std::string& program) {
    return ::access(program.c_str(), X_OK) == 0;
}

RecordingTaskRunner::RecordingTaskRunner(std::vector<std::string> presentPrograms,
                                         TaskResult answer)
    : _present(std::move(presentPrograms)), _answer(std::move(answer)) {}

TaskResult RecordingTaskRunner::run(const TaskRequest& request) {
    std::lock_guard guard(_lock);
    _requests.push_back(request);
    return _answer;
}

bool RecordingTaskRunner::isExecutable(const std::string& program) {
    std::lock_guard guard(_lock);
    return std::find(_present.begin(), _present.end(), program) != _present.end();
}

std::vector<TaskRequest> RecordingTaskRunner::requests() const {
    std::lock_guard guard(_lock);
    return _requests;
}

TaskResult Task::run(const TaskRequest& request) {
    return runner()->run(request);
}

bool Task::isExecutable(const std::string& program) {
    return runner()->isExecutable(program);
}

std::shared_ptr<TaskRunner> Task::runner() {
    std::lock_guard guard(runnerLock);
    return currentRunner();
}

std::shared_ptr<TaskRunner> Task::setRunner(std::shared_ptr<TaskRunner> runner) {
    std::lock_guard guard(runnerLock);
    if (!runner) {
        runner = std::make_shared<SpawnTaskRunner>();
    }
    return std::exchange(currentRunner(), std::move(runner));
}

}  // namespace platform
