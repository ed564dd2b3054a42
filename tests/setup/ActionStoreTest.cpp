/*
 * Tests ActionStore, which writes OstrelAction objects as .osl4actions files under a home's
 * Library/Application Support/Ostrel 4, choosing the folder by the action's status. Each fixture
 * gets a fresh scratch home, so nothing touches the user's own folders. Saves are checked for a
 * fresh UUID as the file name, owner-only regular files and no leftover temporaries. They must
 * also be refused when a folder on the way is a symbolic link, and report CannotWrite when the
 * write itself fails. Listing and removal must stay inside their folder and not follow links.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "model/ActionFile.h"
#include "setup/core/ActionStore.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using model::OstrelAction;
using setup::ActionStore;

namespace {

// A small clone action from "/" to one backup volume, the common input of these tests.
OstrelAction cloneAction() {
    OstrelAction action;
    action.setType(OstrelAction::kTypeClone);
    action.setSourceVolumePath("/");
    action.setDestinationVolumePath("/Volumes/Backup");
    action.setCopyUsers(false);
    return action;
}

// Counts every entry, links and leftover temporary files included.
std::size_t entriesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

class ActionStoreTest : public ::testing::Test {
  protected:
    testsupport::ScratchFolder home;
    // Declared after home, so the scratch folder exists before the store is built from its path.
    ActionStore store{fs::path(home.path())};
};

TEST_F(ActionStoreTest, EachStatusSavesIntoItsFolderAndReadsBack) {
    struct Case {
        std::int64_t status;
        fs::path folder;
    } cases[] = {
        {0, store.applicationFolder() / "Temporary Actions"},
        {1, store.applicationFolder() / "Saved Actions"},
        {7, store.applicationFolder()},
    };
    EXPECT_EQ(store.applicationFolder(),
              fs::path(home.path()) / "Library/Application Support/Ostrel 4");
    for (const Case& c : cases) {
        OstrelAction action = cloneAction();
        action.setStatus(c.status);
        // A UUID set beforehand shows that each save replaces it with a fresh one.
        action.setUUID("OLD");
        auto result = store.saveAction(action);
        ASSERT_TRUE(result.saved()) << c.status;
        ASSERT_TRUE(action.UUID());
        EXPECT_NE(*action.UUID(), "OLD");
        // 36 characters is the length of a UUID in its usual hyphenated text form.
        EXPECT_EQ(action.UUID()->size(), 36u);
        // The file name is the new UUID plus the .osl4actions extension.
        EXPECT_EQ(*result.file, c.folder / (*action.UUID() + ".osl4actions"));

        auto read = model::ActionFile::read(*result.file);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->isEqualTo(action));
        EXPECT_EQ(read->UUID(), action.UUID());

        struct stat info {};
        ASSERT_EQ(::lstat(result.file->c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Masking with 07777 includes the setuid, setgid and sticky bits, so the mode must be
        // exactly owner read and write.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // Only the action files: no temporary name left behind.
    EXPECT_EQ(entriesIn(store.applicationFolder() / "Temporary Actions"), 1u);
    // One entry each, since the status 7 file went to the application folder instead.
    EXPECT_EQ(entriesIn(store.applicationFolder() / "Saved Actions"), 1u);
}

TEST_F(ActionStoreTest, RunAndUserSavesSetTitleDateAndStatus) {
    OstrelAction run = cloneAction();
    // saveForRun stores status 0, the given title and the current time as last execution; the
    // check allows 60 seconds of drift.
    auto ran = store.saveForRun(run, "Macintosh HD - Backup");
    ASSERT_TRUE(ran.saved());
    EXPECT_EQ(ran.file->parent_path().filename(), "Temporary Actions");
    auto readRun = model::ActionFile::read(*ran.file);
    ASSERT_TRUE(readRun);
    EXPECT_EQ(readRun->status(), 0);
    EXPECT_EQ(readRun->title(), "Macintosh HD - Backup");
    ASSERT_TRUE(readRun->lastExecution());
    EXPECT_NEAR(readRun->lastExecution()->timeIntervalSinceReferenceDate(),
                platform::Date::now().timeIntervalSinceReferenceDate(), 60);

    OstrelAction saved = cloneAction();
    auto byUser = store.saveByUser(saved, "Weekly");
    ASSERT_TRUE(byUser.saved());
    EXPECT_EQ(byUser.file->parent_path().filename(), "Saved Actions");
    auto readSaved = model::ActionFile::read(*byUser.file);
    ASSERT_TRUE(readSaved);
    EXPECT_EQ(readSaved->status(), 1);
    EXPECT_EQ(readSaved->title(), "Weekly");

    // Saving the same action again makes a new file beside the first.
    std::string first = *saved.UUID();
    ASSERT_TRUE(store.saveByUser(saved, "Weekly").saved());
    EXPECT_NE(*saved.UUID(), first);
    // Each save with a new UUID is a new file, so the user folder now holds two.
    EXPECT_EQ(entriesIn(store.folderPath(ActionStore::Folder::Saved)), 2u);
}

TEST_F(ActionStoreTest, APlantedLinkOnTheWayIsRefusedNotFollowed) {
    testsupport::ScratchFolder elsewhere;
    fs::create_directories(store.applicationFolder());
    // The Temporary Actions folder is replaced by a link to another scratch folder before anything
    // is saved.
    fs::create_directory_symlink(elsewhere.path(),
                                 store.folderPath(ActionStore::Folder::Temporary));

    OstrelAction action = cloneAction();
    auto result = store.saveForRun(action, "t");
    EXPECT_FALSE(result.saved());
    EXPECT_EQ(result.error, ActionStore::SaveError::FolderUnusable);
    EXPECT_STREQ(ActionStore::reasonKey(result.error), ActionStore::kFolderUnusableKey);
    // Nothing was written through the link into the other folder.
    EXPECT_EQ(entriesIn(elsewhere.path()), 0u);
    // Listing likewise does not read through the linked folder.
    EXPECT_TRUE(store.list(ActionStore::Folder::Temporary).empty());

    // The same higher up: "Ostrel 4" itself a link.
    testsupport::ScratchFolder home2;
    ActionStore other{fs::path(home2.path())};
    // Only the parents are real folders here, so the link is exactly "Ostrel 4".
    fs::create_directories(other.applicationFolder().parent_path());
    fs::create_directory_symlink(elsewhere.path(), other.applicationFolder());
    OstrelAction saved = cloneAction();
    EXPECT_EQ(other.saveByUser(saved, "x").error, ActionStore::SaveError::FolderUnusable);
    EXPECT_EQ(entriesIn(elsewhere.path()), 0u);
}

TEST_F(ActionStoreTest, AFileThatCannotBeWrittenIsNotReportedAsSaved) {
    ASSERT_TRUE(store.makeActionFolders());
    // A file-size limit makes the write fail for root too; the signal it raises is ignored so
    // that the write reports the failure instead.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    // The folders are already made, so with a 64-byte cap the failure comes from writing the file
    // itself.
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);

    OstrelAction action = cloneAction();
    auto result = store.saveForRun(action, "too big");

    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(result.saved());
    EXPECT_EQ(result.error, ActionStore::SaveError::CannotWrite);
    EXPECT_STREQ(ActionStore::reasonKey(result.error), ActionStore::kCannotWriteKey);
    // No partial or temporary file remains after the failed write.
    EXPECT_EQ(entriesIn(store.folderPath(ActionStore::Folder::Temporary)), 0u);
}

TEST_F(ActionStoreTest, ListingReadsOnlyRegularActionFiles) {
    OstrelAction good = cloneAction();
    ASSERT_TRUE(store.saveByUser(good, "good").saved());
    const fs::path folder = store.folderPath(ActionStore::Folder::Saved);
    // A damaged file with the right extension, a good file with another extension and a link to a
    // good file elsewhere are all skipped, leaving only the saved action.
    std::ofstream(folder / "damaged.osl4actions") << "not an archive";
    fs::copy_file(folder / (*good.UUID() + ".osl4actions"), folder / "other.extension");
    // A link to a real action file elsewhere is not read through.
    testsupport::ScratchFolder elsewhere;
    OstrelAction outside = cloneAction();
    outside.setTitle("outside");
    ASSERT_TRUE(model::ActionFile::write(outside, fs::path(elsewhere.path()) / "a.osl4actions"));
    fs::create_symlink(fs::path(elsewhere.path()) / "a.osl4actions", folder / "link.osl4actions");

    auto listed = store.list(ActionStore::Folder::Saved);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].action.title(), "good");
    // The listed entry names its file by bare name and folder, the form remove takes.
    EXPECT_EQ(listed[0].file.name, *good.UUID() + ".osl4actions");
    EXPECT_EQ(listed[0].file.folder, ActionStore::Folder::Saved);
}

TEST_F(ActionStoreTest, RemovingTakesTheNamedEntryAndStaysInItsFolder) {
    ASSERT_TRUE(store.makeActionFolders());
    const fs::path folder = store.folderPath(ActionStore::Folder::Temporary);
    testsupport::ScratchFolder elsewhere;
    const fs::path target = fs::path(elsewhere.path()) / "precious";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, folder / "link.osl4actions");

    // Removing a link removes the link itself, and its target outside the folder stays.
    EXPECT_TRUE(store.remove({ActionStore::Folder::Temporary, "link.osl4actions"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link.osl4actions")));
    EXPECT_TRUE(fs::exists(target));
    // Absent counts as removed; names that leave the folder are refused.
    EXPECT_TRUE(store.remove({ActionStore::Folder::Temporary, "gone.osl4actions"}));
    std::ofstream(store.applicationFolder() / "keep.osl4actions") << "x";
    EXPECT_FALSE(store.remove({ActionStore::Folder::Temporary, "../keep.osl4actions"}));
    EXPECT_TRUE(fs::exists(store.applicationFolder() / "keep.osl4actions"));
}

TEST(ActionStoreTitle, RunTitleNamesBothVolumesByTheirLastDisplayComponent) {
    OstrelAction action;
    action.setSourceVolumePath("/no/such/Source");
    action.setDestinationVolumePath("/no/such/Dest");
    // The last component is taken even for paths that do not exist.
    auto [source, destination] = ActionStore::runTitleArguments(action);
    EXPECT_EQ(source, "Source");
    EXPECT_EQ(destination, "Dest");
    OstrelAction empty;
    empty.setSourceVolumePath(std::nullopt);
    // A missing source path gives an empty name rather than a failure.
    EXPECT_EQ(ActionStore::runTitleArguments(empty).first, "");
}

}  // namespace
