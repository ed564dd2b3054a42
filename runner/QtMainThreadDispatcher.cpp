/*
 * Runs tasks and repeating timers on the thread that created the dispatcher by queuing calls on
 * its Qt event loop. A waiting call shares its completion flag with the queued call. Timers are
 * created and stopped only on that thread, through an id-to-timer map guarded by one mutex. The
 * map also remembers ids that were cancelled before their timer existed.
 */
#include "runner/QtMainThreadDispatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>

namespace runner {

QtMainThreadDispatcher::QtMainThreadDispatcher() = default;

QtMainThreadDispatcher::~QtMainThreadDispatcher() {
    std::lock_guard guard(_lock);
    _closing = true;
}

bool QtMainThreadDispatcher::isMainThread() const {
    return QThread::currentThread() == thread();
}

void QtMainThreadDispatcher::post(Task task) {
    QMetaObject::invokeMethod(
        this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool QtMainThreadDispatcher::postAndWait(Task task) {
    // The task must run inline here: blocking the main thread would keep the queued call from ever
    // running.
    if (isMainThread()) {
        task();
        return true;
    }
    // Shared with the queued call, so that a loop that never runs it leaves nothing dangling;
    // the waiter gives up once the application is quitting.
    struct Wait {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    QMetaObject::invokeMethod(
        this,
        [wait, task = std::move(task)] {
            task();
            std::lock_guard guard(wait->lock);
            wait->finished = true;
            wait->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(wait->lock);
    while (!wait->finished) {
        // The wait is checked every 100 ms. Once the application is closing down it returns false,
        // and the task may still run later, or never, touching only the shared Wait.
        if (wait->done.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
            QCoreApplication::closingDown()) {
            return false;
        }
    }
    return true;
}

platform::MainThreadDispatcher::TimerId QtMainThreadDispatcher::scheduleRepeatingTimer(
    std::chrono::milliseconds interval, Task tick) {
    TimerId id;
    {
        std::lock_guard guard(_lock);
        // Pre-increment makes the first id 1, so 0 is never issued and is rejected below.
        id = ++_lastTimerId;
    }
    QMetaObject::invokeMethod(
        this,
        [this, id, interval, tick = std::move(tick)] {
            std::lock_guard guard(_lock);
            // An id already in the map means invalidateTimer ran first and left a null marker, so
            // no timer starts.
            if (_closing || _timers.count(id) != 0 || id == 0) {
                return;
            }
            // The timer is parented to the dispatcher, so a timer that was never invalidated is
            // deleted along with it.
            auto* timer = new QTimer(this);
            timer->setInterval(static_cast<int>(interval.count()));
            connect(timer, &QTimer::timeout, this, [tick] { tick(); });
            timer->start();
            _timers[id] = timer;
        },
        Qt::QueuedConnection);
    return id;
}

void QtMainThreadDispatcher::invalidateTimer(TimerId id) {
    auto invalidate = [this, id] {
        std::lock_guard guard(_lock);
        auto it = _timers.find(id);
        if (it != _timers.end()) {
            // The QPointer is null once the timer has been deleted, so a second invalidation does
            // nothing.
            if (it->second) {
                it->second->stop();
                it->second->deleteLater();
            }
        } else {
            // Whichever order this call and the queued creation take, the id ends up with no
            // running timer.
            _timers[id] = nullptr;  // invalidated before it started: never start it
        }
    };
    // On the main thread at once, so that no tick reaches an owner that is going away.
    if (isMainThread()) {
        invalidate();
    } else {
        QMetaObject::invokeMethod(this, invalidate, Qt::QueuedConnection);
    }
}

}  // namespace runner
