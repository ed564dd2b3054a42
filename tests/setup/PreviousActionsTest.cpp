/*
 * Tests how PreviousActions::load sorts an ActionStore's action files into a menu. User-saved
 * clones (status 1 here) get tags from 100, at most five, newest first. Temporary clones (status
 * 0) get tags from 1000, newest first, with undated ones last. Load also builds a list of files to
 * remove, which the caller passes to removeFiles. Other tools' files are kept in the saved folder
 * and marked for removal in the temporary one, and unreadable files are skipped and kept;
 * actionForTag maps a tag back to its action.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "setup/core/ActionStore.h"
#include "setup/core/PreviousActions.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using model::OstrelAction;
using setup::ActionStore;
using setup::PreviousActions;

namespace {

class PreviousActionsTest : public ::testing::Test {
  protected:
    // Saves an action of the type with the given last execution in the status's folder.
    std::string save(std::int32_t type, std::int64_t status, double when,
                     const std::string& title) {
        OstrelAction action;
        action.setType(type);
        action.setSourceVolumePath("/");
        action.setDestinationVolumePath("/Volumes/B");
        action.setStatus(status);
        action.setTitle(title);
        action.setLastExecution(platform::Date(when));
        auto result = store.saveAction(action);
        // Every save must succeed; if one fails, the empty name returned makes the later file
        // checks fail too.
        EXPECT_TRUE(result.saved());
        return result.file ? result.file->filename().string() : std::string();
    }

    testsupport::ScratchFolder home;
    // Declared after home, so the folder exists when the store is built from its path.
    ActionStore store{fs::path(home.path())};
};

TEST_F(PreviousActionsTest, NoActionsMakesBothFoldersAndAnEmptyMenu) {
    // Loading creates both folders when they are missing.
    auto previous = PreviousActions::load(store);
    EXPECT_TRUE(previous.isEmpty());
    EXPECT_TRUE(previous.filesToRemove().empty());
    EXPECT_TRUE(fs::is_directory(store.folderPath(ActionStore::Folder::Saved)));
    EXPECT_TRUE(fs::is_directory(store.folderPath(ActionStore::Folder::Temporary)));
    // The heading tag stands for no action.
    EXPECT_FALSE(previous.actionForTag(PreviousActions::kHeadingTag));
}

TEST_F(PreviousActionsTest, SevenSavedClonesListTheFiveNewestAndPruneTheOldest) {
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        // Saved out of order: the listing order must not decide.
        int when = (i * 3) % 7;
        names.push_back(
            save(OstrelAction::kTypeClone, 1, 1000.0 * when, "s" + std::to_string(when)));
    }
    // A saved action of another tool is neither listed nor removed.
    std::string compare = save(OstrelAction::kTypeComparison, 1, 99999, "compare");

    auto previous = PreviousActions::load(store);
    ASSERT_EQ(previous.savedByUser().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const auto& entry = previous.savedByUser()[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.tag, 100 + i);
        // Tags 100 to 104 go to s6 down to s2, newest first.
        EXPECT_EQ(entry.action.title(), "s" + std::to_string(6 - i));
    }
    EXPECT_TRUE(previous.savedByOstrel().empty());
    // The two oldest, s0 and s1, fall beyond the five kept and are marked for removal.
    ASSERT_EQ(previous.filesToRemove().size(), 2u);

    store.removeFiles(previous.filesToRemove());
    auto again = store.list(ActionStore::Folder::Saved);
    EXPECT_EQ(again.size(), 6u);  // five clones and the comparison
    for (const auto& listed : again) {
        EXPECT_NE(listed.action.title(), "s0");
        EXPECT_NE(listed.action.title(), "s1");
    }
    EXPECT_TRUE(fs::exists(store.folderPath(ActionStore::Folder::Saved) / compare));

    auto chosen = previous.actionForTag(102);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->title(), "s4");
    // 105 is past the five listed and 50 is below the first tag, so both give nothing.
    EXPECT_FALSE(previous.actionForTag(105));
    EXPECT_FALSE(previous.actionForTag(50));
}

TEST_F(PreviousActionsTest, TemporaryActionsOfOtherToolsAreRemovedAndClonesTagged) {
    std::string mini = save(OstrelAction::kTypeMiniSystem, 0, 10, "mini");
    std::string compare = save(OstrelAction::kTypeComparison, 0, 20, "compare");
    save(OstrelAction::kTypeClone, 0, 5, "older");
    save(OstrelAction::kTypeClone, 0, 50, "newer");
    // An undated clone sorts last; a damaged file is skipped and kept.
    {
        OstrelAction undated;
        undated.setType(OstrelAction::kTypeClone);
        undated.setTitle("undated");
        // No status or date is set, yet it still lands among the temporary clones.
        ASSERT_TRUE(store.saveAction(undated).saved());
    }
    const fs::path temporary = store.folderPath(ActionStore::Folder::Temporary);
    std::ofstream(temporary / "damaged.osl4actions") << "junk";

    auto previous = PreviousActions::load(store);
    ASSERT_EQ(previous.savedByOstrel().size(), 3u);
    EXPECT_EQ(previous.savedByOstrel()[0].action.title(), "newer");
    EXPECT_EQ(previous.savedByOstrel()[0].tag, 1000);
    EXPECT_EQ(previous.savedByOstrel()[1].action.title(), "older");
    // The undated clone comes after both dated ones.
    EXPECT_EQ(previous.savedByOstrel()[2].action.title(), "undated");
    EXPECT_EQ(previous.actionForTag(1001)->title(), "older");
    EXPECT_FALSE(previous.isEmpty());

    std::vector<ActionStore::StoredFile> expected{{ActionStore::Folder::Temporary, mini},
                                                  {ActionStore::Folder::Temporary, compare}};
    auto remove = previous.filesToRemove();
    // Both sides are sorted by name, so the order load returns does not matter.
    std::sort(remove.begin(), remove.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(remove, expected);
    store.removeFiles(remove);
    EXPECT_FALSE(fs::exists(temporary / mini));
    EXPECT_FALSE(fs::exists(temporary / compare));
    // The damaged file was not in the removal list, so it survives.
    EXPECT_TRUE(fs::exists(temporary / "damaged.osl4actions"));
}

}  // namespace
