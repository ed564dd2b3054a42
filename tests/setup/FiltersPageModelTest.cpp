/*
 * Checks FiltersPageModel and DefaultFiltersFile against a scratch home folder and a made-up
 * source volume. On entry the page adds a type-13 filter once for each unusual item at the volume
 * root and saves the list to the user's Filters folder, tied to that volume; entering with another
 * volume discards the saved list. Table edits, row removal and the Apple-applications button save
 * at once, and the next button merges the page's list into the action. The file reads an older
 * plain-array form and never writes through symlinks planted in its path.
 */
#include "setup/core/FiltersPageModel.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/FileContents.h"
#include "platform/KeyedArchiver.h"
#include "setup/core/DefaultFiltersFile.h"
#include "support/ScratchFolder.h"

namespace {

using model::OSLFilter;
using setup::DefaultFiltersFile;
using setup::FiltersPageModel;
using setup::SetupUserFolder;
namespace fs = std::filesystem;

// Renders each filter as "type description" so whole lists compare as strings.
std::vector<std::string> paths(const std::vector<OSLFilter>& filters) {
    std::vector<std::string> result;
    for (const auto& filter : filters) {
        result.push_back(std::to_string(filter.type()) + " " + filter.description());
    }
    return result;
}

class FiltersPageModelTest : public testing::Test {
  protected:
    // Of the root items made here, only /Projects gets a filter in the tests; Applications, System
    // and .DS_Store get none.
    void SetUp() override {
        home = scratch.path() + "/home";
        fs::create_directories(home);
        volume = scratch.path() + "/Volume";
        fs::create_directories(volume + "/Projects");
        fs::create_directories(volume + "/Applications");
        fs::create_directories(volume + "/System");
        std::ofstream(volume + "/.DS_Store") << "x";
    }
    // Each call builds a new file object over the same home, so tests read back what is on disk
    // rather than what a page holds in memory.
    DefaultFiltersFile file() const { return DefaultFiltersFile(SetupUserFolder(home)); }
    std::string filtersFolder() const {
        return home + "/Library/Application Support/Ostrel 4/Filters";
    }
    model::OstrelAction miniAction(const std::string& source) const {
        model::OstrelAction action;
        action.setType(model::OstrelAction::kTypeMiniSystem);
        action.setSourceVolumePath(source);
        return action;
    }

    testsupport::ScratchFolder scratch;
    std::string home;
    std::string volume;
};

TEST_F(FiltersPageModelTest, UnusualRootItemsGetAFilterOnceAndTheListIsTiedToItsVolume) {
    FiltersPageModel page(file());
    auto action = miniAction(volume);
    auto entry = page.willBeDisplayed(action);
    // why holds the reason for a failed save and is printed if the check fails.
    EXPECT_TRUE(entry.saved) << entry.saved.why;
    EXPECT_EQ(entry.newRootFilters, 1u);
    EXPECT_EQ(paths(page.filters()), (std::vector<std::string>{"13 /Projects"}));
    EXPECT_TRUE(fs::is_regular_file(filtersFolder() + "/DefaultFilters.osl4filters"));

    // A second entry, from a new page, reads the saved list and adds nothing.
    FiltersPageModel again(file());
    auto second = again.willBeDisplayed(action);
    EXPECT_EQ(second.newRootFilters, 0u);
    EXPECT_EQ(paths(again.filters()), (std::vector<std::string>{"13 /Projects"}));
    // std::nullopt as the row appends a new filter, and the save succeeds; this list is still tied
    // to the first volume.
    ASSERT_TRUE(again.saveEditedFilter(std::nullopt, 10, "/x.tmp", volume));

    // Another source volume: the saved list is discarded and the file rewritten for it.
    const std::string other = scratch.path() + "/Other";
    fs::create_directories(other + "/Music");
    auto otherAction = miniAction(other);
    FiltersPageModel third(file());
    // Entering with a different source volume replaces the list: /Music is its one unusual root
    // item.
    EXPECT_EQ(third.willBeDisplayed(otherAction).newRootFilters, 1u);
    EXPECT_EQ(paths(third.filters()), (std::vector<std::string>{"13 /Music"}));
    // The file now belongs to the other volume, so loading for the first one gives nothing.
    EXPECT_EQ(paths(file().load(volume)), std::vector<std::string>{});
    EXPECT_EQ(paths(file().load(other)), (std::vector<std::string>{"13 /Music"}));
}

// On entry the action keeps only filters that are not user-visible, so "mine" is gone while 14
// /dev stays.
TEST_F(FiltersPageModelTest, EntryKeepsTheSystemsFiltersAndForwardAppendsDefaultsThenTheUsers) {
    auto action = miniAction(volume);
    OSLFilter mine = OSLFilter::filterWithType(12, "/old");
    mine.setIsUserVisible(true);
    action.setFilters(std::vector<OSLFilter>{OSLFilter::filterWithType(14, "/dev"), mine});

    FiltersPageModel page(file());
    page.willBeDisplayed(action);
    EXPECT_EQ(paths(*action.filters()), (std::vector<std::string>{"14 /dev"}));

    page.nextButtonAction(action, {OSLFilter::filterWithType(14, "/Users")});
    // Next keeps the action's own filters first, then the given mini-system defaults, then the
    // page's list.
    EXPECT_EQ(paths(*action.filters()),
              (std::vector<std::string>{"14 /dev", "14 /Users", "13 /Projects"}));

    // A clone action gets no mini-system defaults.
    model::OstrelAction clone;
    clone.setType(model::OstrelAction::kTypeClone);
    clone.setFilters(std::vector<OSLFilter>{});
    // For a clone action the defaults argument is ignored and only the page's list is added.
    page.nextButtonAction(clone, {OSLFilter::filterWithType(14, "/Users")});
    EXPECT_EQ(paths(*clone.filters()), (std::vector<std::string>{"13 /Projects"}));
}

TEST_F(FiltersPageModelTest, TableEditsAreSavedAtOnce) {
    FiltersPageModel page(file());
    auto action = miniAction(volume);
    page.willBeDisplayed(action);
    ASSERT_TRUE(page.saveEditedFilter(std::nullopt, 11, "/a", volume));
    ASSERT_TRUE(page.saveEditedFilter(std::nullopt, 12, "/b", volume));
    EXPECT_TRUE(page.filters().back().isUserVisible());
    // Row 0 (13 /Projects) is replaced, leaving [14 /Projects2, 11 /a, 12 /b]; row 9 does not
    // exist and an empty path is refused, so neither changes anything.
    ASSERT_TRUE(page.saveEditedFilter(0, 14, "/Projects2", volume));
    EXPECT_FALSE(page.saveEditedFilter(9, 14, "/nowhere", volume));
    EXPECT_FALSE(page.saveEditedFilter(std::nullopt, 14, "", volume));
    // Duplicate and out-of-range rows are ignored: removing rows 0 and 2 of the three leaves [11
    // /a], and the file matches at once.
    ASSERT_TRUE(page.removeRows({2, 0, 2, 40}, volume));
    EXPECT_EQ(paths(page.filters()), (std::vector<std::string>{"11 /a"}));
    EXPECT_EQ(paths(file().load(volume)), (std::vector<std::string>{"11 /a"}));

    // Edit needs exactly one selected row; remove needs at least one.
    EXPECT_FALSE(FiltersPageModel::buttonsForSelection(0).edit);
    EXPECT_FALSE(FiltersPageModel::buttonsForSelection(0).remove);
    EXPECT_TRUE(FiltersPageModel::buttonsForSelection(1).edit);
    EXPECT_FALSE(FiltersPageModel::buttonsForSelection(2).edit);
    EXPECT_TRUE(FiltersPageModel::buttonsForSelection(2).remove);
    // Choosing a filter's own type again leaves save disabled.
    auto edited = OSLFilter::filterWithType(12, "/x");
    // Save stays off for an existing filter given its own type and path, turns on when the type
    // changes, and stays off for a new filter with no path.
    EXPECT_FALSE(FiltersPageModel::saveEnabledForType(edited, 12, "/x"));
    EXPECT_TRUE(FiltersPageModel::saveEnabledForType(edited, 13, "/x"));
    EXPECT_FALSE(FiltersPageModel::saveEnabledForType(std::nullopt, 13, ""));
    // The "/Volumes/<name>" prefix is cut off, so the template path is relative to the volume.
    EXPECT_EQ(FiltersPageModel::templatePathForChosenItem("/Volumes/Data/Work/a.txt"),
              "/Work/a.txt");
    EXPECT_EQ(model::OSLFilter::typeLabelKey(13), "Folder, No creation");
    // A type with no label gives an empty key.
    EXPECT_EQ(model::OSLFilter::typeLabelKey(7), "");
}

// The third argument is the system root searched for applications. Each of the five applications
// placed there gets a type-12 filter, and a second press adds none because they are already
// listed.
TEST_F(FiltersPageModelTest, SpecialButtonAddsThePresentApplicationsOnce) {
    const std::string system = scratch.path() + "/system";
    for (const char* name : {"GarageBand", "iMovie", "Keynote", "Pages", "Numbers"}) {
        fs::create_directories(system + "/Applications/" + name + ".app");
    }
    FiltersPageModel page(file());
    setup::SaveOutcome saved;
    EXPECT_EQ(page.addAppleAppsFilters(volume, &saved, system), 5u);
    EXPECT_TRUE(saved);
    EXPECT_EQ(page.filters().front().type(), 12);
    EXPECT_EQ(page.addAppleAppsFilters(volume, &saved, system), 0u);
    EXPECT_EQ(file().load(volume).size(), 5u);
}

TEST_F(FiltersPageModelTest, OlderArrayFormIsReadAndForeignFilesGiveNothing) {
    fs::create_directories(filtersFolder());
    const std::string path = filtersFolder() + "/DefaultFilters.osl4filters";
    // An older file form: a bare archived array. Entries that are not filters are skipped, and the
    // list is returned for any volume.
    platform::Array list{OSLFilter::filterWithType(12, "/a").encodeWithCoder(),
                         platform::Value("not a filter")};
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(platform::Value(list), path));
    EXPECT_EQ(paths(file().load(std::string("/anything"))), (std::vector<std::string>{"12 /a"}));
    std::ofstream(path) << "garbage";
    // Bytes that are no archive give an empty list rather than an error.
    EXPECT_TRUE(file().load(volume).empty());
}

// The wizard's folders are the user's; whatever is planted in them is never written through.
TEST_F(FiltersPageModelTest, PlantedLinksAreNeverFollowed) {
    const std::string elsewhere = scratch.path() + "/elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(fs::path(filtersFolder()).parent_path());

    // A link in the place of the "Filters" folder: the save fails and says where.
    fs::create_directory_symlink(elsewhere, filtersFolder());
    // With the Filters folder replaced by a link the save fails, says "Filters" in its reason,
    // writes nothing into the link's target, and page entry reports the failed save.
    auto failed = file().save({OSLFilter::filterWithType(12, "/a")}, volume);
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.why.find("Filters"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(file().load(volume).empty());
    FiltersPageModel page(file());
    auto action = miniAction(volume);
    EXPECT_FALSE(page.willBeDisplayed(action).saved);

    // A link in the place of the file: replaced, its target untouched, and not read.
    fs::remove(filtersFolder());
    fs::create_directories(filtersFolder());
    const std::string target = elsewhere + "/target";
    std::ofstream(target) << "keep";
    const std::string file = filtersFolder() + "/DefaultFilters.osl4filters";
    fs::create_symlink(target, file);
    // A link in the file's place is not read, and saving replaces the link itself with a regular
    // file while its target keeps "keep".
    EXPECT_TRUE(this->file().load(volume).empty());
    ASSERT_TRUE(this->file().save({OSLFilter::filterWithType(12, "/a")}, volume));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(*platform::FileContents::read(target, 100), (platform::Data{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(this->file().load(volume).size(), 1u);
}

// A directory in the file's place makes the save fail with the file's name in the reason, and the
// directory and its contents are left as they were.
TEST_F(FiltersPageModelTest, AFileThatCantBeWrittenIsReportedNotSaved) {
    // A folder in the file's place can't be replaced by a file, even by root.
    fs::create_directories(filtersFolder() + "/DefaultFilters.osl4filters/inside");
    auto outcome = file().save({OSLFilter::filterWithType(12, "/a")}, volume);
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.why.find("DefaultFilters.osl4filters"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(filtersFolder() + "/DefaultFilters.osl4filters/inside"));
}

}  // namespace
