/*
 * Checks VolumeLock::lockExclusive on a folder. A second taker, whether another process or another
 * lock object in the same process, gets Busy until the first holder ends or releases. A path
 * through a symbolic link or to a missing folder fails with the errno shown. LockingChild forks a
 * process that takes the lock, reports through one pipe and then blocks on a second; closing the
 * parent's end of that pipe lets the child read end-of-file and exit, which frees the lock.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "services/VolumeLock.h"
#include "support/ScratchFolder.h"

using services::VolumeLock;

namespace {

// A child process that takes the lock, says so through a pipe, and holds it until told to go.
class LockingChild {
  public:
    explicit LockingChild(const std::string& root) {
        // ready carries the child's result to the parent; go is never written, only closed to let
        // the child go.
        int ready[2];
        int go[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(go), 0);
        _pid = ::fork();
        if (_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            // Only the child runs this branch; it reports 'y' or 'n' to the parent instead of
            // checking the result itself.
            VolumeLock lock = VolumeLock::lockExclusive(root);
            char held = lock.isHeld() ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            char any = 0;
            (void)!::read(go[0], &any, 1);
            ::_exit(0);  // the lock goes with the process, never released by hand
        }
        ::close(ready[1]);
        ::close(go[0]);
        _go = go[1];
        char held = 0;
        // Blocks until the child has tried the lock, so the parent's own attempts come only after
        // the child holds it.
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        _held = held == 'y';
    }

    bool held() const { return _held; }

    // Closing go gives the child end-of-file; waitpid then waits until the process and its lock
    // are gone.
    void exit() {
        ::close(_go);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }

  private:
    pid_t _pid = -1;
    int _go = -1;
    bool _held = false;
};

TEST(VolumeLock, ASecondHolderIsRefusedUntilTheFirstProcessEnds) {
    testsupport::ScratchFolder root;
    LockingChild child(root.path());
    ASSERT_TRUE(child.held());

    VolumeLock second = VolumeLock::lockExclusive(root.path());
    EXPECT_EQ(second.state(), VolumeLock::State::Busy);
    EXPECT_FALSE(second.isHeld());

    child.exit();
    VolumeLock third = VolumeLock::lockExclusive(root.path());
    EXPECT_TRUE(third.isHeld());
}

TEST(VolumeLock, TwoOpeningsInOneProcessExcludeEachOtherUntilReleased) {
    testsupport::ScratchFolder root;
    VolumeLock first = VolumeLock::lockExclusive(root.path());
    ASSERT_TRUE(first.isHeld());
    // A second opening in the same process is Busy too, not granted again to that process.
    EXPECT_EQ(VolumeLock::lockExclusive(root.path()).state(), VolumeLock::State::Busy);

    // The move hands the held lock to moved, and the lock stays taken throughout.
    VolumeLock moved = std::move(first);
    EXPECT_EQ(VolumeLock::lockExclusive(root.path()).state(), VolumeLock::State::Busy);
    moved.release();
    EXPECT_FALSE(moved.isHeld());
    EXPECT_TRUE(VolumeLock::lockExclusive(root.path()).isHeld());
}

TEST(VolumeLock, OnlyARealFolderIsLocked) {
    testsupport::ScratchFolder folder;
    std::string link = folder.path() + "/link";
    ASSERT_EQ(::symlink(folder.path().c_str(), link.c_str()), 0);
    VolumeLock throughLink = VolumeLock::lockExclusive(link);
    EXPECT_EQ(throughLink.state(), VolumeLock::State::Failed);
    // Either errno is accepted for a path that is a symbolic link.
    EXPECT_TRUE(throughLink.error() == ELOOP || throughLink.error() == ENOTDIR)
        << throughLink.error();
    EXPECT_EQ(VolumeLock::lockExclusive(folder.path() + "/absent").error(), ENOENT);
}

}  // namespace
