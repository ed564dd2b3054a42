#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// How a program started in the sandbox ended, with what it wrote.
struct SandboxOutcome {
    bool exited = false;    // ended by _exit, with `status`
    int status = -1;        // exit status, or the signal that ended it
    bool timedOut = false;  // still running when its time ran out, then killed
    std::string output;     // its standard output
    std::string errors;     // its standard error
    double seconds = 0;     // from its start to its end
    std::string describe() const;
};

// A program the sandbox started, leading a process group of its own; its standard output and
// error go to files (a program never blocks on a full pipe) read back on demand. When it goes,
// the whole group is ended (SIGTERM, then SIGKILL) and the leader reaped.
class SandboxProcess {
  public:
    struct Identity {
        uid_t uid = 0;
        gid_t gid = 0;
    };
    // Starts `args` (args[0] an absolute path) with exactly `environment` ("NAME=value"), in
    // `folder`, as `identity` (groups reduced to its group). `withInput`: its standard input
    // is a pipe the caller writes with writeInput(), else /dev/null. `outputBase`: the path
    // its ".out" and ".err" files are made from. Null when the fork or the files failed.
    static std::unique_ptr<SandboxProcess> start(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& environment,
                                                 const Identity& identity,
                                                 const std::string& folder,
                                                 const std::string& outputBase,
                                                 bool withInput = false);
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;
    ~SandboxProcess();

    pid_t pid() const { return _pid; }
    // True until the leader has ended. Its zombie is kept (its id, and so its group's id, can't
    // be given to another process) until stop() reaps it.
    bool running();
    bool reaped() const { return _reaped; }
    // What it wrote so far.
    std::string output() const;
    std::string errors() const;
    // Waits until `text` shows in its standard output or error; false when the leader ended
    // without writing it or the time ran out.
    bool waitForText(const std::string& text, std::chrono::milliseconds limit);
    // Writes to its standard input pipe (started `withInput`); false when it can't.
    bool writeInput(const std::string& bytes);
    void closeInput();
    // Sends a signal to the leader alone.
    void signal(int number);
    // Waits for the leader to end; when the time runs out the group is killed.
    SandboxOutcome wait(std::chrono::milliseconds limit);
    // Ends the group: SIGTERM, SIGKILL after `grace`; answers how the leader ended.
    SandboxOutcome stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  private:
    SandboxProcess() = default;
    SandboxOutcome finish(int waitStatus, bool timedOut);

    pid_t _pid = -1;
    int _input = -1;
    std::string _outputPath;
    std::string _errorsPath;
    std::chrono::steady_clock::time_point _started;
    bool _ended = false;
    bool _reaped = false;
    SandboxOutcome _outcome;
};

// Polls every 10 ms until `ready` holds; false when the time runs out or `alive` stops holding
// first (`ready` is asked once more then).
template <typename Ready, typename Alive>
bool waitUntil(Ready ready, Alive alive, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (!alive() || std::chrono::steady_clock::now() >= deadline) {
            return ready();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
