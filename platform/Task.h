#pragma once

#include <sys/types.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One child process to start: a program path and a fixed argument vector. No shell ever sees
// these texts, so a file or volume name passed as an argument stays one argument.
struct TaskRequest {
    TaskRequest() = default;
    TaskRequest(std::string program, std::vector<std::string> arguments = {})
        : program(std::move(program)), arguments(std::move(arguments)) {}

    std::string program;                 // full path, executed as is (no PATH search)
    std::vector<std::string> arguments;  // after the program path
    // The child's whole environment; nothing keeps the parent's.
    std::optional<std::vector<std::string>> environment;
    // The child drops to this user id, with that user's primary and supplementary groups from
    // the account database (a user it does not know gets the group of the same number and no
    // other), before it executes. When any step of the drop fails the program is not run: the
    // result says not started, with the errno of the failed step.
    std::optional<uid_t> userId;
    bool captureOutput = false;  // collect standard output into TaskResult::output

    bool operator==(const TaskRequest&) const = default;
};

struct TaskResult {
    bool started = false;         // the child was created and executed the program
    bool exitedNormally = false;  // ended by exit, not by a signal
    int exitStatus = 0;
    int signal = 0;
    int error = 0;       // errno of a failed start (creation, user switch or execution)
    std::string output;  // standard output when captured
};

// Starts programs. The process has one current runner, the real one by default; tests put a
// recording runner in its place to see the exact argument vectors without running anything.
class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    // Starts the program and waits for it to end.
    virtual TaskResult run(const TaskRequest& request) = 0;
    // Whether a program is present and executable at its path.
    virtual bool isExecutable(const std::string& program) = 0;
};

// Runs real child processes with posix_spawn (fork and exec when a user switch is asked).
class SpawnTaskRunner final : public TaskRunner {
  public:
    TaskResult run(const TaskRequest& request) override;
    bool isExecutable(const std::string& program) override;
};

// Records every request and answers a fixed result; claims the programs it was told about
// are present. Safe to use from several threads.
class RecordingTaskRunner final : public TaskRunner {
  public:
    explicit RecordingTaskRunner(std::vector<std::string> presentPrograms = {},
                                 TaskResult answer = {true, true, 0, 0, 0, {}});
    TaskResult run(const TaskRequest& request) override;
    bool isExecutable(const std::string& program) override;
    std::vector<TaskRequest> requests() const;

  private:
    mutable std::mutex _lock;
    std::vector<std::string> _present;
    TaskResult _answer;
    std::vector<TaskRequest> _requests;
};

class Task {
  public:
    Task() = delete;

    static TaskResult run(const TaskRequest& request);
    static bool isExecutable(const std::string& program);

    // The runner in use; replacing it answers the previous one.
    static std::shared_ptr<TaskRunner> runner();
    static std::shared_ptr<TaskRunner> setRunner(std::shared_ptr<TaskRunner> runner);
};

// Puts a runner in place for the length of a scope (a test), then restores the previous one.
class ScopedTaskRunner {
  public:
    explicit ScopedTaskRunner(std::shared_ptr<TaskRunner> runner)
        : _previous(Task::setRunner(std::move(runner))) {}
    ~ScopedTaskRunner() { Task::setRunner(std::move(_previous)); }
    ScopedTaskRunner(const ScopedTaskRunner&) = delete;
    ScopedTaskRunner& operator=(const ScopedTaskRunner&) = delete;

  private:
    std::shared_ptr<TaskRunner> _previous;
};

}  // namespace platform
