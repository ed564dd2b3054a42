/*
 * Tests PermissionRepair in three ways: how one chunk of tool output becomes a progress update,
 * how a repair run launches the tool and reports its output, and how encrypted home folders are
 * found on a volume. The launcher and sleep function are passed in, so the run starts no real
 * process and never waits. ScriptedTool stands in for the launched tool and replays canned output
 * chunks in order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/PropertyList.h"
#include "runner/PermissionRepair.h"

using runner::PermissionRepair;
namespace fs = std::filesystem;

namespace {

// Copies the characters of the string into Data, one byte per character.
platform::Data bytes(const std::string& s) {
    return platform::Data(s.begin(), s.end());
}

// Builds an XML property list holding only PercentComplete; the 42 → 0.42 check below shows the
// parser divides this percentage by 100.
platform::Data percentPlist(double percent) {
    platform::Dictionary d;
    d.set("PercentComplete", percent);
    return *platform::PropertyList::serialize(platform::Value(d),
                                              platform::PropertyList::Format::Xml);
}

class ScriptedTool : public runner::ToolProcess {
  public:
    explicit ScriptedTool(std::vector<platform::Data> chunks) : _chunks(std::move(chunks)) {}
    // Hands out one queued chunk per call, oldest first, and returns an empty vector once the
    // queue is exhausted.
    std::vector<std::uint8_t> readAvailableData() override {
        if (_chunks.empty()) {
            return {};
        }
        auto c = _chunks.front();
        _chunks.erase(_chunks.begin());
        return c;
    }

  private:
    std::vector<platform::Data> _chunks;
};

}  // namespace

TEST(PermissionRepair, OnlyACompletePropertyListMovesTheBar) {
    auto whole = PermissionRepair::processDiskUtilOutput(percentPlist(42));
    EXPECT_EQ(whole.label, "Repairing Permissions");
    ASSERT_TRUE(whole.value);
    EXPECT_DOUBLE_EQ(*whole.value, 0.42);

    platform::Data half = percentPlist(50);
    // Cutting the list in half leaves an unfinished document, which must give no value.
    half.resize(half.size() / 2);
    EXPECT_FALSE(PermissionRepair::processDiskUtilOutput(half).value);
    platform::Data two = percentPlist(10);
    platform::Data second = percentPlist(20);
    // Two whole lists placed back to back are not one document either, so again no value.
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_FALSE(PermissionRepair::processDiskUtilOutput(two).value);
    // A list that lacks PercentComplete still carries the label but no value.
    auto noPercent = PermissionRepair::processDiskUtilOutput(bytes("<plist><dict/></plist>"));
    EXPECT_EQ(noPercent.label, "Repairing Permissions");
    EXPECT_FALSE(noPercent.value);
}

TEST(PermissionRepair, RunsTheToolWithItsFixedArgumentsOnlyWhenPresent) {
    std::vector<std::string> seen;
    // Records the path followed by the arguments, so the exact command line can be compared in one
    // check.
    auto launcher = [&](const std::string& path, const std::vector<std::string>& args) {
        seen.push_back(path);
        seen.insert(seen.end(), args.begin(), args.end());
        return std::make_unique<ScriptedTool>(
            std::vector<platform::Data>{percentPlist(30), bytes("garbage"), percentPlist(90)});
    };
    std::vector<double> sleeps;
    std::vector<runner::ProgressUpdate> progress;
    PermissionRepair present(
        launcher, [&](double s) { sleeps.push_back(s); }, "/bin/true");
    present.repairPermissions("/Volumes/Src", [&](const auto& p) { progress.push_back(p); });
    EXPECT_EQ(seen, (std::vector<std::string>{"/bin/true", "repairPermissions", "-plist",
                                              "/Volumes/Src"}));
    EXPECT_EQ(sleeps, std::vector<double>{0.2});
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_DOUBLE_EQ(*progress[0].value, 0.3);
    // The "garbage" chunk still produces an update, only one without a value, so the three chunks
    // give three updates.
    EXPECT_FALSE(progress[1].value);
    EXPECT_DOUBLE_EQ(*progress[2].value, 0.9);

    seen.clear();
    // When no file exists at the tool path, the launcher is never called.
    PermissionRepair missing(
        launcher, [](double) {}, "/nonexistent/diskutil");
    missing.repairPermissions("/", [](const auto&) {});
    EXPECT_TRUE(seen.empty());
}

TEST(PermissionRepair, EncryptedHomesAreFoundByTheirHiddenImageFolder) {
    // Putting the process id in the folder name keeps concurrent runs from sharing a folder.
    fs::path volume = fs::temp_directory_path() / ("ostrel-fv-" + std::to_string(::getpid()));
    fs::create_directories(volume / "Users" / ".ann");
    std::ofstream(volume / "Users" / ".ann" / "ann.sparsebundle") << "";
    fs::create_directories(volume / "Users" / ".bob" / "bob.sparseimage");
    fs::create_directories(volume / "Users" / ".eve");  // no image
    std::ofstream(volume / "Users" / ".joe") << "";     // a file, not a folder
    auto found = PermissionRepair::checkFileVaultPresenceOnDisk(volume.string());
    ASSERT_TRUE(found);
    // Sorted because directory iteration order is unspecified.
    std::sort(found->begin(), found->end());
    // Each expected path drops the dot, so Users/.ann is reported as Users/ann.
    EXPECT_EQ(*found, (std::vector<std::string>{(volume / "Users/ann").string(),
                                                (volume / "Users/bob").string()}));
    // Given the Users folder itself as the volume, the check finds nothing, since that folder has
    // no Users folder inside it.
    EXPECT_FALSE(PermissionRepair::checkFileVaultPresenceOnDisk((volume / "Users").string()));
    fs::remove_all(volume);
}
