#pragma once

// A forked child process for tests that need another identity or fewer privileges than the
// test program: an attacker running as "nobody", or a copy run without some capabilities.
// Every wait is bounded; a child that outlives its time is killed.

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <thread>

namespace testsupport {

class ForkedChild {
  public:
    // How a child ended.
    struct Outcome {
        bool exited = false;    // by _exit, with `status`
        int status = -1;        // exit status, or the signal that ended it
        bool timedOut = false;  // killed because it outlived its time
        std::string describe() const {
            if (timedOut) {
                return "killed after its time ran out";
            }
            return exited ? "exit status " + std::to_string(status)
                          : "ended by signal " + std::to_string(status);
        }
    };

    ForkedChild() = default;
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    // A child still running when the test ends (a failed assertion) is killed.
    ~ForkedChild() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }

    // Forks; the child runs `body` and leaves with its result, never returning into the test
    // program. The caller must have no other thread running. The child is killed when it is
    // still alive after `lifetime` (an alarm in the child itself), whatever the parent does.
    bool start(const std::function<int()>& body, std::chrono::seconds lifetime) {
        _pid = ::fork();
        if (_pid == 0) {
            ::alarm(static_cast<unsigned>(lifetime.count()));
            int result = body();
            ::_exit(result);
        }
        return _pid > 0;
    }

    // Waits until the child ends or `limit` passes; then kills it.
    Outcome wait(std::chrono::milliseconds limit) {
        Outcome outcome;
        if (_pid <= 0) {
            return outcome;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (ended == 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, &status, 0);
            outcome.timedOut = true;
        }
        _pid = 0;
        outcome.exited = WIFEXITED(status);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
        return outcome;
    }

    // Runs `body` in a child and waits for it: the usual case of a child doing one job.
    static Outcome run(const std::function<int()>& body, std::chrono::seconds limit) {
        ForkedChild child;
        if (!child.start(body, limit + std::chrono::seconds(5))) {
            return Outcome{};
        }
        return child.wait(limit);
    }

  private:
    pid_t _pid = 0;
};

// A value shared between the test program and its forked children (anonymous shared
// memory), for flags and counters that both sides read and write.
template <typename T>
class SharedWithChildren {
  public:
    SharedWithChildren() {
        void* memory =
            ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        _value = memory == MAP_FAILED ? nullptr : new (memory) T();
    }
    ~SharedWithChildren() {
        if (_value != nullptr) {
            _value->~T();
            ::munmap(_value, sizeof(T));
        }
    }
    SharedWithChildren(const SharedWithChildren&) = delete;
    SharedWithChildren& operator=(const SharedWithChildren&) = delete;

    bool valid() const { return _value != nullptr; }
    T* operator->() { return _value; }
    T& operator*() { return *_value; }

  private:
    T* _value = nullptr;
};

}  // namespace testsupport
