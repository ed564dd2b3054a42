/*
 * Tests FileOperations::renameNoReplace, which renames an entry inside a directory given by an
 * open descriptor but fails if the new name already exists, and reports errno through its
 * out-parameter.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/FileOperations.h"
#include "platform/UniqueFd.h"
#include "support/ScratchFolder.h"

namespace {

// Putting a finished item in place must never replace one that appeared under its name.
TEST(FileOperations, RenameNoReplaceRefusesATakenNameAndMovesOtherwise) {
    testsupport::ScratchFolder folder;
    std::ofstream(folder.path() + "/made") << "new";
    std::ofstream(folder.path() + "/taken") << "old";
    std::filesystem::create_directory(folder.path() + "/empty folder");
    // With O_DIRECTORY the open fails unless the path is a directory, and the descriptor then
    // serves as the base for the relative names below.
    platform::UniqueFd fd(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    int error = 0;
    EXPECT_FALSE(platform::FileOperations::renameNoReplace(fd.get(), "made", "taken", &error));
    EXPECT_EQ(error, EEXIST);
    // An empty folder also counts as a taken name and gives the same EEXIST.
    EXPECT_FALSE(
        platform::FileOperations::renameNoReplace(fd.get(), "made", "empty folder", &error));
    EXPECT_EQ(error, EEXIST);
    // The refused renames left "taken" holding its original text.
    std::ifstream old(folder.path() + "/taken");
    std::string text;
    old >> text;
    EXPECT_EQ(text, "old");

    EXPECT_TRUE(platform::FileOperations::renameNoReplace(fd.get(), "made", "placed", &error));
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/placed"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/made"));
}

}  // namespace
