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

// What the child reports through its failure pipe before it exits: the step that failed and
// its errno. Nothing arrives when the program was executed.
struct ChildFailure {
    int step = 0;
    int error = 0;
};
constexpr int kStepGroups = 1;
constexpr int kStepGroup = 2;
constexpr int kStepUser = 3;
constexpr int kStepExec = 4;

// The identity the child takes: decided in the parent, where the account database may be read.
struct ChildIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

[[noreturn]] void failChild(int failureFd, int step) {
    ChildFailure failure{step, errno};
    (void)!::write(failureFd, &failure, sizeof failure);
    ::_exit(127);
}

// Only async-signal-safe calls between fork and exec. A step of the drop that fails ends the
// child before the program runs: a program asked to run as a user never runs as root.
[[noreturn]] void becomeChild(const ChildIdentity* identity, int outputFd, int failureFd,
                              char** argv, char** envp) {
    if (outputFd >= 0) {
        ::dup2(outputFd, STDOUT_FILENO);
    }
    if (identity != nullptr) {
        // Groups first: once the user id is dropped they can no longer be changed.
        if (::setgroups(identity->groups.size(), identity->groups.data()) != 0) {
            failChild(failureFd, kStepGroups);
        }
        if (::setgid(identity->gid) != 0) {
            failChild(failureFd, kStepGroup);
        }
        if (::setuid(identity->uid) != 0) {
            failChild(failureFd, kStepUser);
        }
        // setuid from root changes all three ids or none; the check costs nothing.
        uid_t real = 0;
        uid_t effective = 0;
        uid_t saved = 0;
        if (::getresuid(&real, &effective, &saved) != 0 || real != identity->uid ||
            effective != identity->uid || saved != identity->uid) {
            errno = EPERM;
            failChild(failureFd, kStepUser);
        }
    }
    ::execve(argv[0], argv, envp);
    failChild(failureFd, kStepExec);
}

// The user's primary group and supplementary groups from the account database; a user the
// database does not know keeps no group but one of the same number as the user id.
ChildIdentity identityOf(uid_t uid) {
    ChildIdentity identity;
    identity.uid = uid;
    identity.gid = static_cast<gid_t>(uid);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        identity.groups = {identity.gid};
        return identity;
    }
    identity.gid = entry.pw_gid;
    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt) {
        identity.groups.assign(static_cast<std::size_t>(count), 0);
        int asked = count;
        if (::getgrouplist(entry.pw_name, entry.pw_gid, identity.groups.data(), &count) >= 0) {
            identity.groups.resize(static_cast<std::size_t>(count));
            return identity;
        }
        if (count <= asked) {
            count = asked * 2;
        }
    }
    identity.groups = {identity.gid};
    return identity;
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
        const ChildIdentity identity = identityOf(*request.userId);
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
            becomeChild(&identity, writeEnd.get(), failureWrite.get(), argv.data(), envp);
        }
        failureWrite.reset();
        ChildFailure failure;
        ssize_t got;
        do {
            got = ::read(failureRead.get(), &failure, sizeof failure);
        } while (got < 0 && errno == EINTR);
        if (got != 0) {
            // A failure report, or a child that died before it could execute anything: the
            // program did not run.
            writeEnd.reset();
            waitFor(child, result);
            result.error = got == static_cast<ssize_t>(sizeof failure) && failure.error != 0
                               ? failure.error
                               : EPERM;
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
