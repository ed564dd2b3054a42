#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

// The only way core code reaches the main thread. The programs implement it on their event
// loop; tests and command-line use have PlainLoopDispatcher.
class MainThreadDispatcher {
  public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~MainThreadDispatcher() = default;

    virtual bool isMainThread() const = 0;

    // Queues the task for the main thread and returns at once. Tasks run in the order they
    // were posted. A task posted after the loop was shut down is dropped.
    virtual void post(Task task) = 0;

    // Runs the task on the main thread and returns once it has run; on the main thread itself
    // the task runs at once. False when the loop was shut down before the task could run (the
    // task then never runs), so that a worker never waits for a loop that is gone.
    virtual bool postAndWait(Task task) = 0;

    // Calls tick on the main thread every interval until the timer is invalidated; the first
    // call comes one interval from now. Callable from any thread; a tick may invalidate its
    // own timer. Ids are never 0 and never reused.
    virtual TimerId scheduleRepeatingTimer(std::chrono::milliseconds interval, Task tick) = 0;
    // Unknown or already invalidated ids are ignored.
    virtual void invalidateTimer(TimerId id) = 0;
};

}  // namespace platform
