/*
 * Runs a single-thread event loop on the constructing thread: other threads queue tasks or timers
 * under one mutex and wake the loop through a condition variable. The loop takes queued tasks
 * first, then one due timer, and sleeps until the next due time, the deadline or a poll interval.
 * postAndWait pairs each queued task with a shared waiter that the loop, or shutdown, marks
 * finished and signals through a second condition variable. Tasks and ticks always run with the
 * mutex released, so they may post, schedule or invalidate without deadlocking.
 */
#include "platform/PlainLoopDispatcher.h"

#include <algorithm>

namespace platform {

PlainLoopDispatcher::PlainLoopDispatcher() : _mainThread(std::this_thread::get_id()) {}

PlainLoopDispatcher::~PlainLoopDispatcher() {
    shutdown();
}

bool PlainLoopDispatcher::isMainThread() const {
    return std::this_thread::get_id() == _mainThread;
}

void PlainLoopDispatcher::post(Task task) {
    {
        std::lock_guard lock(_mutex);
        if (_shutDown) {
            return;
        }
        _queue.push_back({std::move(task), nullptr});
    }
    // Notified after the lock is released, so the woken loop never blocks straight away on the
    // mutex.
    _wake.notify_all();
}

bool PlainLoopDispatcher::postAndWait(Task task) {
    if (isMainThread()) {
        // Queuing and waiting here would wait for ourselves.
        task();
        return true;
    }
    auto waiter = std::make_shared<Waiter>();
    std::unique_lock lock(_mutex);
    if (_shutDown) {
        return false;
    }
    _queue.push_back({std::move(task), waiter});
    _wake.notify_all();
    // The waiter is shared with the queued item, so it stays alive whether the loop finishes it or
    // shutdown drops the item.
    _finished.wait(lock, [&] { return waiter->finished; });
    return waiter->ran;
}

MainThreadDispatcher::TimerId PlainLoopDispatcher::scheduleRepeatingTimer(
    std::chrono::milliseconds interval, Task tick) {
    TimerId id;
    {
        std::lock_guard lock(_mutex);
        id = ++_lastTimerId;
        // An interval below 1 ms is raised to 1 ms, so a zero interval can't keep the loop ticking
        // without ever sleeping.
        interval = std::max(interval, std::chrono::milliseconds(1));
        _timers.emplace(
            id, Timer{interval, Clock::now() + interval, std::make_shared<Task>(std::move(tick))});
    }
    _wake.notify_all();
    return id;
}

void PlainLoopDispatcher::invalidateTimer(TimerId id) {
    std::lock_guard lock(_mutex);
    _timers.erase(id);
}

void PlainLoopDispatcher::run() {
    loop(nullptr, std::nullopt);
}

bool PlainLoopDispatcher::runUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
    loop(&done, Clock::now() + timeout);
    return done();
}

void PlainLoopDispatcher::quit() {
    {
        std::lock_guard lock(_mutex);
        _quit = true;
    }
    _wake.notify_all();
}

void PlainLoopDispatcher::shutdown() {
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(_mutex);
        _shutDown = true;
        _timers.clear();
        // The queue is moved into a local deque so that its tasks are destroyed after the lock is
        // released.
        dropped.swap(_queue);
        for (auto& item : dropped) {
            if (item.waiter) {
                // Finished is set without ran, so a released poster's postAndWait returns false.
                item.waiter->finished = true;
            }
        }
    }
    _wake.notify_all();
    _finished.notify_all();
    // The dropped tasks are destroyed here, outside the lock: their captures may post again.
}

// Nothing to signal for a task queued with post(), which has no waiter.
void PlainLoopDispatcher::finish(const std::shared_ptr<Waiter>& waiter, bool ran) {
    if (!waiter) {
        return;
    }
    {
        std::lock_guard lock(_mutex);
        waiter->finished = true;
        waiter->ran = ran;
    }
    _finished.notify_all();
}

void PlainLoopDispatcher::loop(const std::function<bool()>* done,
                               std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(_mutex);
    // Each call to loop clears _quit, so only a quit() made while this loop runs ends it.
    _quit = false;
    while (!_quit && !_shutDown) {
        if (done != nullptr) {
            lock.unlock();
            // The condition is evaluated without the lock, so it may itself post or read state
            // guarded by _mutex.
            bool finished = (*done)();
            lock.lock();
            if (finished) {
                return;
            }
        }
        if (!_queue.empty()) {
            // One task per pass, after which the loop re-checks quit, shutdown and done before
            // taking the next.
            Queued item = std::move(_queue.front());
            _queue.pop_front();
            lock.unlock();
            {
                // The poster is released even when the task throws, so that it never waits
                // forever.
                struct Release {
                    PlainLoopDispatcher* self;
                    std::shared_ptr<Waiter> waiter;
                    ~Release() { self->finish(waiter, true); }
                } release{this, item.waiter};
                item.task();
                item.task = nullptr;  // its captures go before the lock is taken again
            }
            lock.lock();
            continue;
        }
        auto now = Clock::now();
        // A linear search over all timers on every idle pass picks the one due soonest.
        auto earliest = std::min_element(_timers.begin(), _timers.end(), [](auto& a, auto& b) {
            return a.second.due < b.second.due;
        });
        if (earliest != _timers.end() && earliest->second.due <= now) {
            Timer& timer = earliest->second;
            // Due times advance on the schedule rather than from now; with interval 100 ms, due
            // 1000 and now 1350, due becomes 1100, still past, so it is reset to 1450.
            timer.due += timer.interval;
            if (timer.due <= now) {
                timer.due = now + timer.interval;  // fell behind: skip the missed ticks
            }
            auto tick = timer.tick;  // stays alive if the tick invalidates its own timer
            lock.unlock();
            (*tick)();
            lock.lock();
            continue;
        }
        if (deadline && now >= *deadline) {
            return;
        }
        std::optional<Clock::time_point> wakeAt = deadline;
        // Sleeps until the earlier of the deadline and the next timer; with neither, it waits
        // without a time limit until notified.
        if (earliest != _timers.end() && (!wakeAt || earliest->second.due < *wakeAt)) {
            wakeAt = earliest->second.due;
        }
        if (done != nullptr) {
            // The condition may be made true by another thread without telling the loop.
            auto poll = now + std::chrono::milliseconds(10);
            if (!wakeAt || poll < *wakeAt) {
                wakeAt = poll;
            }
        }
        if (wakeAt) {
            _wake.wait_until(lock, *wakeAt);
        } else {
            _wake.wait(lock);
        }
    }
}

}  // namespace platform
