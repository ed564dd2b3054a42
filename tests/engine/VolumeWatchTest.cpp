#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <thread>

#include "engine/VolumeWatch.h"
#include "support/ScratchVolume.h"

using engine::VolumeWatch;

TEST(VolumeWatch, AnUnheldVolumeLeavesTheQuestionToTheCaller) {
    VolumeWatch watch;
    watch.hold("/nonexistent/volume");
    EXPECT_FALSE(watch.isHeld());
    EXPECT_FALSE(watch.isPresent().has_value());
}

TEST(VolumeWatch, SeesAVolumeGoAndFreeSpaceShrinkAfterAWrite) {
    std::string why;
    auto volume = testsupport::ScratchVolume::make(testsupport::VolumeKind::Tmpfs, &why);
    if (!volume) {
        GTEST_SKIP() << why;
    }
    VolumeWatch watch;
    watch.hold(volume->path());
    ASSERT_TRUE(watch.isHeld());
    EXPECT_EQ(watch.isPresent(), true);

    auto before = watch.freeBytes();
    ASSERT_TRUE(before);
    {
        std::ofstream big(volume->path() + "/big");
        big << std::string(4 << 20, 'x');
    }
    // Nothing written through the run yet: the reading is kept.
    EXPECT_EQ(watch.freeBytes(), before);
    // The run's own write is taken off the kept reading at once, so that the answer never
    // says more is free than really is.
    watch.noteWrite(4 << 20);
    auto after = watch.freeBytes();
    ASSERT_TRUE(after);
    EXPECT_LE(*after, *before - (4 << 20));
    // Close to the limit that matters the file system is asked again.
    auto exact = watch.freeBytes(*before);
    ASSERT_TRUE(exact);
    EXPECT_GE(*exact, *after);
    EXPECT_LE(*exact, *before - (4 << 20));

    // Gone while held: the path now leads elsewhere, which is seen once the memo has passed.
    ASSERT_EQ(::umount2(volume->path().c_str(), MNT_DETACH), 0);
    // The memo runs on the coarse clock, whose ticks are 1 to 10 ms apart.
    std::this_thread::sleep_for(VolumeWatch::kPresenceMemo + std::chrono::milliseconds(20));
    EXPECT_EQ(watch.isPresent(), false);
    EXPECT_EQ(watch.isPresent(), false);
    watch.release();
    EXPECT_FALSE(watch.isPresent().has_value());
}
