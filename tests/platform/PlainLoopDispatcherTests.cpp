/*
 * Tests PlainLoopDispatcher, a loop that the test's own thread drives by calling runUntil while
 * worker threads hand it work. postAndWait blocks a worker until the loop thread has run its task,
 * runs the task at once when called on the loop thread, and returns false once shutdown has been
 * called, even for a worker that arrives later. post queues a task without waiting. Repeating
 * timers fire on the loop thread, and either thread may schedule or invalidate them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/PlainLoopDispatcher.h"

using namespace std::chrono_literals;
using platform::PlainLoopDispatcher;

TEST(PlainLoopDispatcher, PostAndWaitFromWorkerRunsOnMainThreadBeforeReturning) {
    PlainLoopDispatcher loop;
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    int value = 0;
    std::atomic<bool> workerDone = false;
    bool ran = false;
    bool sawValue = false;

    // The posted task runs only while the main thread is inside runUntil below; its predicate ends
    // the loop once the worker has checked the result.
    std::thread worker([&] {
        ran = loop.postAndWait([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        sawValue = value == 42;  // the task's writes are visible once postAndWait returns
        workerDone = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return workerDone.load(); }, 5s));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sawValue);
    EXPECT_EQ(ranOn, mainId);
}

TEST(PlainLoopDispatcher, PostAndWaitOnMainThreadRunsAtOnce) {
    PlainLoopDispatcher loop;
    bool ran = false;
    EXPECT_TRUE(loop.postAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(PlainLoopDispatcher, ShutdownReleasesAWaitingWorker) {
    PlainLoopDispatcher loop;
    std::atomic<int> result = -1;
    std::atomic<bool> taskRan = false;
    // result starts at -1, so a final value of 0 shows that postAndWait returned false rather than
    // never returning.
    std::thread worker([&] { result = loop.postAndWait([&] { taskRan = true; }) ? 1 : 0; });
    // The worker's task is queued but the loop never runs it.
    std::this_thread::sleep_for(50ms);
    loop.shutdown();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(taskRan.load());
    // A worker arriving after the shutdown does not wait either.
    bool late = true;
    std::thread([&] { late = loop.postAndWait([] {}); }).join();
    EXPECT_FALSE(late);
}

TEST(PlainLoopDispatcher, PostedTasksRunInOrder) {
    PlainLoopDispatcher loop;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            // i is captured by value so each task pushes its own index; order is written only by
            // tasks the loop runs on the main thread.
            loop.post([&order, i] { order.push_back(i); });
        }
    });
    worker.join();
    // The worker was joined after queuing all five tasks, so this single runUntil drains them in
    // the order they were posted.
    loop.runUntil([&] { return order.size() == 5; }, 5s);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PlainLoopDispatcher, TimerRepeatsUntilItInvalidatesItself) {
    PlainLoopDispatcher loop;
    int ticks = 0;
    platform::MainThreadDispatcher::TimerId id = 0;
    const auto mainId = std::this_thread::get_id();
    bool allOnMain = true;
    // id is captured by reference, so the callback reads the value assigned here; ticks run only
    // inside runUntil, which starts after the assignment.
    id = loop.scheduleRepeatingTimer(10ms, [&] {
        allOnMain = allOnMain && std::this_thread::get_id() == mainId;
        if (++ticks == 3) {
            loop.invalidateTimer(id);
        }
    });
    EXPECT_TRUE(loop.runUntil([&] { return ticks >= 3; }, 5s));
    // Once invalidated, no further tick comes.
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(allOnMain);
}

TEST(PlainLoopDispatcher, TimerScheduledFromWorkerAndInvalidatedFromWorker) {
    PlainLoopDispatcher loop;
    std::atomic<int> ticks = 0;
    platform::MainThreadDispatcher::TimerId id = 0;
    // The id is written on the worker and read only after join, which orders the two accesses.
    std::thread([&] { id = loop.scheduleRepeatingTimer(5ms, [&] { ++ticks; }); }).join();
    EXPECT_TRUE(loop.runUntil([&] { return ticks >= 2; }, 5s));
    std::thread([&] { loop.invalidateTimer(id); }).join();
    // Snapshot taken after invalidation; another 50 ms of looping must not add any tick.
    int seen = ticks;
    loop.runUntil([] { return false; }, 50ms);
    EXPECT_EQ(ticks.load(), seen);
}
