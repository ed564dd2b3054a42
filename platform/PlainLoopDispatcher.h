#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/MainThreadDispatcher.h"

namespace platform {

// A main-thread dispatcher without a GUI: the thread that creates it is the main thread and
// runs posted tasks and timers inside run() or runUntil().
class PlainLoopDispatcher final : public MainThreadDispatcher {
  public:
    PlainLoopDispatcher();
    // Shuts the loop down, releasing any worker still waiting in postAndWait().
    ~PlainLoopDispatcher() override;
    PlainLoopDispatcher(const PlainLoopDispatcher&) = delete;
    PlainLoopDispatcher& operator=(const PlainLoopDispatcher&) = delete;

    bool isMainThread() const override;
    void post(Task task) override;
    bool postAndWait(Task task) override;
    TimerId scheduleRepeatingTimer(std::chrono::milliseconds interval, Task tick) override;
    void invalidateTimer(TimerId id) override;

    // Main thread only: runs tasks and timers until quit() or shutdown().
    void run();
    // Main thread only: runs tasks and timers until done() holds (asked after every task or
    // tick and at least every 10 ms), the timeout passes, or the loop is quit. Returns done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Any thread: makes the running loop return after the task in progress.
    void quit();
    // Any thread: from now on nothing runs; queued tasks are dropped and their waiting
    // posters released with false.
    void shutdown();

  private:
    using Clock = std::chrono::steady_clock;
    struct Waiter {
        bool finished = false;
        bool ran = false;
    };
    struct Queued {
        Task task;
        std::shared_ptr<Waiter> waiter;  // set for postAndWait()
    };
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::shared_ptr<Task> tick;
    };

    void loop(const std::function<bool()>* done, std::optional<Clock::time_point> deadline);
    void finish(const std::shared_ptr<Waiter>& waiter, bool ran);

    const std::thread::id _mainThread;
    mutable std::mutex _mutex;
    std::condition_variable _wake;      // the loop: new work, quit or shutdown
    std::condition_variable _finished;  // posters waiting for their task
    std::deque<Queued> _queue;
    std::map<TimerId, Timer> _timers;
    TimerId _lastTimerId = 0;
    bool _quit = false;
    bool _shutDown = false;
};

}  // namespace platform
