/*
 * Tests VolumeItemCounter, which walks a folder tree on one volume in the background and reports
 * folder and file counts once done. Each test builds a scratch tree, constructs a counter and
 * polls it until counts appear. The first test checks what the walk skips. The second checks how a
 * later item total is split in the walked proportion. The third checks a missing root and
 * destruction during a walk.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "runner/VolumeItemCounter.h"
#include "runner/VolumeStatistics.h"
#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"

using runner::VolumeItemCounter;

namespace {

// Polls up to 500 times at 10 ms, about five seconds, and returns the counts or nothing if the
// walk never finished.
std::optional<VolumeItemCounter::Counts> waitForCounts(const VolumeItemCounter& counter) {
    for (int i = 0; i < 500 && !counter.counts(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return counter.counts();
}

}  // namespace

TEST(VolumeItemCounter, CountsFilesAndFoldersWithoutFollowingLinksOrLeavingTheVolume) {
    testsupport::ScratchFolder root;
    std::filesystem::create_directories(root / "a/b/c");
    std::filesystem::create_directories(root / "d");
    for (const char* name : {"f1", "a/f2", "a/b/f3", "a/b/c/f4"}) {
        std::ofstream(root / name) << "x";
    }
    std::filesystem::create_directory_symlink(root / "a", root / "link-to-a");
    std::string why;
    bool mounted = false;
    // Only inside a private mount namespace can a tmpfs be mounted without touching the host;
    // otherwise the test runs without it and expects one folder fewer.
    if (testsupport::enterPrivateMountNamespace(&why)) {
        std::filesystem::create_directory(root / "other-volume");
        mounted = ::mount("ostrel-test", (root / "other-volume").c_str(), "tmpfs", 0, nullptr) == 0;
        // Written after the mount, so the file lands on the tmpfs, which the walk must not enter.
        std::ofstream(root / "other-volume/hidden") << "not counted";
    }

    VolumeItemCounter counter(root.path());
    auto counts = waitForCounts(counter);
    ASSERT_TRUE(counts);
    // Root, a, a/b, a/b/c, d (and the mount point itself, counted but not entered).
    EXPECT_EQ(counts->folders, mounted ? 6u : 5u);
    // The link to "a" counts as one file, and "a" is not walked a second time through it.
    EXPECT_EQ(counts->files, 5u);  // four files and the link
    if (mounted) {
        ::umount2((root / "other-volume").c_str(), MNT_DETACH);
    }
}

TEST(VolumeItemCounter, SplitsLiveCountsInTheWalkedProportion) {
    testsupport::ScratchFolder root;
    std::filesystem::create_directory(root / "a");
    for (const char* name : {"f1", "f2", "a/f3", "a/f4", "a/f5", "a/f6"}) {
        std::ofstream(root / name) << "x";
    }
    VolumeItemCounter counter(root.path());
    ASSERT_TRUE(waitForCounts(counter));  // 2 folders, 6 files
    // With 2 folders and 6 files walked, 80 items split as 80×2/8 = 20 folders and 80×6/8 = 60
    // files.
    auto split = counter.splitOf(80);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->folders, 20u);
    EXPECT_EQ(split->files, 60u);
    // A file system that reports no inodes: the walk's own counts.
    auto walked = counter.splitOf(0);
    EXPECT_EQ(walked->files, 6u);
    EXPECT_EQ(walked->folders, 2u);

    runner::VolumeStatistics stats;
    stats.fileCount = 80;
    // splitItems takes the item total from fileCount (80) and replaces it with the file share,
    // putting the folder share in folderCount.
    stats.splitItems(counter);
    EXPECT_EQ(stats.fileCount, 60u);
    EXPECT_EQ(stats.folderCount, 20u);
}

TEST(VolumeItemCounter, AMissingVolumeGivesNothingAndStopsAtOnce) {
    VolumeItemCounter missing("/nonexistent/volume");
    auto counts = waitForCounts(missing);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->files + counts->folders, 0u);
    // The root volume would take long to walk, so the destructor returning promptly shows the walk
    // was stopped.
    VolumeItemCounter stopped("/");  // destroyed at once: the walk must stop, not finish
}
