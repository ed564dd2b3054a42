#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <mutex>

#include "platform/MainThreadDispatcher.h"

namespace runner {

// The main-thread dispatcher of the runner, on the Qt event loop of the thread that creates
// it (the GUI thread).
class QtMainThreadDispatcher final : public QObject, public platform::MainThreadDispatcher {
  public:
    QtMainThreadDispatcher();
    ~QtMainThreadDispatcher() override;

    bool isMainThread() const override;
    void post(Task task) override;
    bool postAndWait(Task task) override;
    TimerId scheduleRepeatingTimer(std::chrono::milliseconds interval, Task tick) override;
    void invalidateTimer(TimerId id) override;

  private:
    std::mutex _lock;
    std::map<TimerId, QPointer<QTimer>> _timers;
    TimerId _lastTimerId = 0;
    bool _closing = false;
};

}  // namespace runner
