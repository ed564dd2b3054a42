#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "FakeRunnerDisplay.h"
#include "platform/Value.h"
#include "runner/HelperClient.h"
#include "runner/HelperProtocol.h"
#include "runner/VolumeStatistics.h"
#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"

using runner::EngineCounts;
using runner::VolumeStatistics;
using Items = runner::VolumeStatistics::Items;

namespace {

VolumeStatistics withItems(std::optional<std::uint64_t> count) {
    VolumeStatistics stats;
    stats.itemCount = count;
    return stats;
}

}  // namespace

TEST(VolumeStatistics, SourceIsSplitInTheProportionTheEngineMet) {
    // 3 files to 1 folder met so far; the file system counts 1,000 items.
    const EngineCounts engine{300, 100, 1000};
    EXPECT_EQ(withItems(1000).itemsShown(true, engine), (Items{1000, 750, 250}));
    // The split always adds up to the file system's count, whatever the rounding.
    auto odd = withItems(7).itemsShown(true, EngineCounts{2, 1, 0});
    ASSERT_TRUE(odd && odd->files && odd->folders);
    EXPECT_EQ(*odd->files + *odd->folders, 7u);
    // A volume of folders only: no files, and never more folders than items.
    EXPECT_EQ(withItems(5).itemsShown(true, EngineCounts{0, 9, 0}), (Items{5, 0, 5}));
}

TEST(VolumeStatistics, NoSplitWithoutTheEngineOrForTheDestination) {
    // Before the engine met anything, or without an engine: files and folders together.
    EXPECT_EQ(withItems(42).itemsShown(true, std::nullopt), (Items{42, {}, {}}));
    EXPECT_EQ(withItems(42).itemsShown(true, EngineCounts{0, 0, 42}), (Items{42, {}, {}}));
    // The engine counts the source only: the destination keeps its own count, unsplit.
    EXPECT_EQ(withItems(42).itemsShown(false, EngineCounts{30, 10, 99}), (Items{42, {}, {}}));
}

TEST(VolumeStatistics, AFileSystemWithoutInodeCountsTakesTheEnginesCountOfTheSource) {
    // The engine counted the source itself before its walk (by a walk, on such a system).
    EXPECT_EQ(withItems(std::nullopt).itemsShown(true, EngineCounts{3, 1, 80}),
              (Items{80, 60, 20}));
    EXPECT_EQ(withItems(std::nullopt).itemsShown(true, EngineCounts{0, 0, 80}),
              (Items{80, {}, {}}));
    // Nothing counts the destination there, nor a source before the engine did.
    EXPECT_FALSE(withItems(std::nullopt).itemsShown(false, EngineCounts{3, 1, 80}));
    EXPECT_FALSE(withItems(std::nullopt).itemsShown(true, std::nullopt));
}

TEST(VolumeStatistics, ReadsSizesAndUsedInodesOfTheVolume) {
    EXPECT_FALSE(VolumeStatistics::ofVolume(""));
    EXPECT_FALSE(VolumeStatistics::ofVolume("/nonexistent/volume"));
    std::string why;
    if (!testsupport::enterPrivateMountNamespace(&why)) {
        GTEST_SKIP() << why;
    }
    testsupport::ScratchFolder root;
    const std::string volume = (root / "volume").string();
    std::filesystem::create_directory(volume);
    ASSERT_EQ(::mount("ostrel-test", volume.c_str(), "tmpfs", 0, "size=4m"), 0);
    auto before = VolumeStatistics::ofVolume(volume);
    std::filesystem::create_directory(volume + "/folder");
    std::ofstream(volume + "/folder/file") << std::string(100000, 'x');
    std::filesystem::create_symlink("folder/file", volume + "/link");
    auto after = VolumeStatistics::ofVolume(volume);
    ::umount2(volume.c_str(), MNT_DETACH);

    ASSERT_TRUE(before && after);
    ASSERT_TRUE(before->itemCount && after->itemCount);
    EXPECT_EQ(*after->itemCount - *before->itemCount, 3u);
    EXPECT_EQ(after->totalBytes, 4u << 20);
    EXPECT_EQ(after->usedBytes + after->freeBytes, after->totalBytes);
    EXPECT_GE(after->usedBytes, 100000u);
    EXPECT_NEAR(after->occupiedPercent, 100.0 * after->usedBytes / after->totalBytes, 1e-9);
}

// The window running as the user learns the engine's counts from the helper's state events.
TEST(HelperClientState, CarriesTheEnginesCountsToTheWindow) {
    testsupport::ScratchFolder folder;
    const std::string events = (folder / "events").string();
    {
        std::ofstream out(events, std::ios::binary);
        auto write = [&out](const runner::HelperMessage& message) {
            const platform::Data bytes = runner::HelperProtocol::encode(message);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        };
        write({runner::HelperProtocol::kWelcome, {{"version", runner::HelperProtocol::kVersion}}});
        // A state as the helper sends it, with counts or without.
        auto state = [](double progress, std::optional<EngineCounts> counts,
                        std::int64_t files = 0) {
            platform::Dictionary fields{{"step", std::int64_t{3}},
                                        {"progress", progress},
                                        {"userCancels", false},
                                        {"stopTimer", false},
                                        {"exitStatus", std::int64_t{0}}};
            if (counts) {
                fields.set("files", platform::Value(files));
                fields.set("folders", platform::Value(std::int64_t(counts->folders)));
                fields.set("sourceItems", platform::Value(std::int64_t(counts->sourceItems)));
            }
            return runner::HelperMessage{runner::HelperProtocol::kState, fields};
        };
        write(state(0.5, EngineCounts{1200, 300, 3000}, 1200));
        // A later state without counts, or with a damaged one, leaves them standing.
        write(state(0.6, std::nullopt));
        write(state(0.7, EngineCounts{0, 1, 1}, -1));
        write(state(0.8, std::nullopt));
        write({runner::HelperProtocol::kFinished, {{"exitStatus", std::int64_t{0}}}});
    }
    FakeRunnerDisplay display;
    runner::HelperClient client(display, {"/bin/sh", "-c", "cat \"$0\"", events}, {});
    EXPECT_FALSE(client.engineCounts());
    client.launchActionFromFile((folder / "none.osl4actions").string());
    for (int i = 0; i < 500 && client.curProgress() < 0.8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(client.engineCounts(), (EngineCounts{1200, 300, 3000}));
}
