#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace setup {

// Runs work on the thread pool and hands its result to done on the owner's thread. When the
// owner is gone first, done is never called (the work still runs to its end).
class BackgroundTask {
  public:
    BackgroundTask() = delete;

    template <typename Work, typename Done>
    static void run(QObject* owner, Work work, Done done) {
        using Result = decltype(work());
        auto* watcher = new QFutureWatcher<Result>(owner);
        QObject::connect(watcher, &QFutureWatcher<Result>::finished, owner,
                         [watcher, done = std::move(done)]() mutable {
                             done(watcher->result());
                             watcher->deleteLater();
                         });
        watcher->setFuture(QtConcurrent::run(std::move(work)));
    }
};

}  // namespace setup
