/*
 * Checks, inside a private mount namespace, that a MountWatch's descriptor becomes readable after
 * a mount and again after an unmount. Each time, changed() reports the event once, then clears it
 * and leaves the descriptor quiet. The test is skipped where real mounts cannot be made.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>

#include <filesystem>

#include "setup/core/MountWatch.h"
#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"

namespace {

// A zero timeout makes poll return at once, so readableWithin(fd, 0) tests only for an event that
// is already pending.
bool readableWithin(int fd, int milliseconds) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, milliseconds) > 0;
}

TEST(MountWatch, SeesAMountAndAnUnmountOnce) {
    std::string why;
    if (!testsupport::enterPrivateMountNamespace(&why)) {
        GTEST_SKIP() << "real mounts unavailable: " << why;
    }
    setup::MountWatch watch;
    ASSERT_TRUE(watch.isValid());
    ASSERT_GE(watch.fd(), 0);
    // Nothing pending at the start (the namespace was entered before the watch began).
    watch.changed();
    EXPECT_FALSE(readableWithin(watch.fd(), 0));
    EXPECT_FALSE(watch.changed());

    testsupport::ScratchFolder folder;
    const std::string point = folder.path() + "/mnt";
    std::filesystem::create_directory(point);
    ASSERT_EQ(::mount("ostrel-watch", point.c_str(), "tmpfs", 0, "size=1m"), 0);
    // Up to five seconds are allowed for the mount to show on the descriptor.
    EXPECT_TRUE(readableWithin(watch.fd(), 5000));
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
    EXPECT_FALSE(readableWithin(watch.fd(), 0));

    ASSERT_EQ(::umount2(point.c_str(), 0), 0);
    EXPECT_TRUE(readableWithin(watch.fd(), 5000));
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
}

}  // namespace
