// Whole clone runs between two real tmpfs volumes.

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "CloneVolumes.h"
#include "engine/CloneCopyUtil.h"
#include "platform/InodeFlags.h"
#include "platform/PlainLoopDispatcher.h"
#include "support/EveryKindOfItem.h"
#include "support/TreeComparison.h"

namespace {

namespace fs = std::filesystem;
using engine::CloneCopyUtil;
using engine::ErrorList;
using enginetest::CloneVolumes;
using enginetest::messageOf;
using enginetest::RecordingDelegate;
using platform::InodeFlags;
using testsupport::makeEveryKindOfItem;
using testsupport::setAcl;
using testsupport::setTime;
using testsupport::TreeComparison;
using testsupport::writeFile;

// The mount points of the source and destination volumes that every test works on.
const std::string kSrc = CloneVolumes::kSource;
const std::string kDst = CloneVolumes::kDestination;

// Keeps only log lines about single items: Copy, Update and Delete, but not the closing "Copy
// terminated". Sorting makes the result independent of the order of the walk.
std::vector<std::string> itemLines(const std::vector<std::string>& lines) {
    std::vector<std::string> items;
    for (const std::string& line : lines) {
        std::string message = messageOf(line);
        if ((message.rfind("Copy ", 0) == 0 && message != "Copy terminated") ||
            message.rfind("Update ", 0) == 0 || message.rfind("Delete ", 0) == 0) {
            // The volume markers are deleted and made again at every run.
            if (message.find(".Spotlight-V100") == std::string::npos &&
                message.find(".com.apple.timemachine") == std::string::npos) {
                items.push_back(message);
            }
        }
    }
    std::sort(items.begin(), items.end());
    return items;
}

// Lists each folder below root whose permission bits are exactly 0777. The tests expect none,
// because each folder opened up during the copy must get its own mode back.
std::vector<std::string> foldersOpenedUp(const std::string& root) {
    std::vector<std::string> open;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            (status.st_mode & 07777) == 0777) {
            open.push_back(it->path().string());
        }
    }
    return open;
}

// Each test gets both volumes mounted with the given options, or is skipped with the reason the
// mount gives.
class CloneRun : public ::testing::Test {
  protected:
    void SetUp() override { mountOrSkip("mode=0755"); }
    void mountOrSkip(const std::string& options) {
        if (auto why = volumes.mount(options); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    CloneVolumes volumes;
};

TEST_F(CloneRun, FirstCloneEqualsItsSourceInContentsAndMetadata) {
    // makeEveryKindOfItem fills the source; after the first run there must be no difference at all
    // between the two trees.
    makeEveryKindOfItem(kSrc);
    RecordingDelegate delegate;
    volumes.run(volumes.action(), &delegate);

    EXPECT_EQ(TreeComparison::differences(kSrc, kDst), std::vector<std::string>{});
    struct stat sparse {};
    ASSERT_EQ(::stat((kDst + "/docs/sparse").c_str(), &sparse), 0);
    // The hole in docs/sparse must stay a hole, with less than 1 MiB allocated.
    EXPECT_LT(sparse.st_blocks * 512, 1 << 20) << "the hole was filled";
    EXPECT_EQ(delegate.ends, 1);
    // Sockets and pipes are not copied, and the report says so: nothing else goes wrong.
    auto records = enginetest::readReport(volumes.reportPath());
    auto text = [](const platform::ErrorRecord& record, const char* key) {
        const platform::Value* value = record.userInfo.find(key);
        return value != nullptr && value->asString() != nullptr ? *value->asString()
                                                                : std::string();
    };
    std::vector<std::string> reported;
    // Record 0 is the report's header. Each later record becomes its path plus its extra
    // information, sorted so their order does not matter.
    for (std::size_t i = 1; i < records.size(); ++i) {
        reported.push_back(text(records[i], "NSFilePathErrorKey") + " " +
                           text(records[i], ErrorList::kMoreInfosKey));
    }
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{kSrc + "/docs/pipe Other kind 597",
                                                  kSrc + "/docs/socket Other kind 597"}))
        << enginetest::describeReport(records);
    auto lines = volumes.logLines();
    ASSERT_GE(lines.size(), 2u);
    // The log is framed by "Start copy" and "Copy terminated".
    EXPECT_EQ(messageOf(lines.front()), "Start copy");
    EXPECT_EQ(messageOf(lines.back()), "Copy terminated");

    // A second run finds nothing to do and changes nothing.
    struct stat before {};
    ::lstat((kDst + "/docs/letter.txt").c_str(), &before);
    // A run with no delegate. Unchanged items keep their inode and change time, and no item line
    // is logged.
    volumes.run(volumes.action());
    struct stat after {};
    ::lstat((kDst + "/docs/letter.txt").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec) << "an unchanged file was touched";
    EXPECT_EQ(TreeComparison::differences(kSrc, kDst), std::vector<std::string>{});
    EXPECT_EQ(itemLines(volumes.logLines()), std::vector<std::string>{});
}

TEST_F(CloneRun, IncrementalRunLogsExactlyWhatChanged) {
    makeEveryKindOfItem(kSrc);
    volumes.run(volumes.action());
    // Each change below maps to one expected line: new contents, a lock change and a new file make
    // copies; mode and attribute changes make updates; removals make deletes.
    InodeFlags::write(kSrc + "/docs/locked", 0);
    writeFile(kSrc + "/docs/letter.txt", "Dear reader, again\n");
    ::chmod((kSrc + "/docs/owned").c_str(), 0600);
    ::lsetxattr((kSrc + "/docs/empty").c_str(), "user.new", "1", 1, 0);
    fs::remove(kSrc + "/docs/tagged");
    fs::remove_all(kSrc + "/shared");
    writeFile(kSrc + "/docs/new file", "fresh");
    // The first name of a three-name file gets new contents: the group must stay one file.
    writeFile(kSrc + "/docs/linked-1", "shared data, edited");

    volumes.run(volumes.action());

    EXPECT_EQ(TreeComparison::differences(kSrc, kDst), std::vector<std::string>{});
    // Whichever name of the three-name file the walk meets first is copied; the other two
    // are links to it again.
    std::vector<std::string> lines = itemLines(volumes.logLines());
    // stable_partition moves the single line about the linked names to the end and keeps the rest
    // in sorted order. That line must be a Copy, whichever name it names, and it is dropped before
    // the exact comparison.
    auto linked = std::stable_partition(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("/linked-") == std::string::npos;
    });
    ASSERT_EQ(lines.end() - linked, 1);
    EXPECT_EQ(linked->rfind("Copy ", 0), 0u);
    lines.erase(linked, lines.end());
    // Unlocking changes the lock state, which makes a copy rather than an update.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Copy " + kDst + "/docs/letter.txt",
                         "Copy " + kDst + "/docs/locked",
                         "Copy " + kDst + "/docs/new file",
                         "Delete " + kDst + "/docs/tagged",
                         "Delete " + kDst + "/shared",
                         "Update " + kDst + "/docs/empty",
                         "Update " + kDst + "/docs/owned",
                     }));
}

// Finder information whose flags carry the invisible bit.
void hide(const std::string& path) {
    unsigned char info[32] = {};
    info[8] = 0x40;
    // lsetxattr acts on a link itself, not on its target. A failure ends only this helper, since
    // ASSERT returns from the function it is in.
    ASSERT_EQ(::lsetxattr(path.c_str(), "user.com.apple.FinderInfo", info, sizeof info, 0), 0);
}

// Everything a destination item can carry beyond data, owner, mode and dates.
void burden(const std::string& path) {
    ASSERT_EQ(::lsetxattr(path.c_str(), "user.stale", "old", 3, 0), 0);
    hide(path);
    // The list grants user 1000 access: rwx entries for a folder, rw- for a file.
    EXPECT_TRUE(setAcl(path, fs::is_directory(path) ? "u::rwx,u:1000:rwx,g::r-x,m::rwx,o::r-x"
                                                    : "u::rw-,u:1000:rw-,g::r--,m::rw-,o::r--"));
    InodeFlags::write(path, InodeFlags::kNoDump);
}

// The copy skips the steps it knows to change nothing; what a destination item carried
// before must still go when the source has none of it, and what the source gained must come.
TEST_F(CloneRun, DestinationMetadataTheSourceLacksIsGoneAfterACopyOrAnUpdate) {
    // replaced differs in contents, so it must be a Copy. updated, gained and only-acl have the
    // same contents and, from the loop below, the same dates, so each must be an Update.
    writeFile(kSrc + "/replaced", "new contents");
    writeFile(kDst + "/replaced", "old");
    burden(kDst + "/replaced");
    writeFile(kSrc + "/updated", "same");
    writeFile(kDst + "/updated", "same");
    burden(kDst + "/updated");
    writeFile(kSrc + "/gained", "same");
    writeFile(kDst + "/gained", "same");
    EXPECT_TRUE(setAcl(kSrc + "/gained", "u::rw-,u:1000:r--,g::r--,m::r--,o::r--"));
    ::lsetxattr((kSrc + "/gained").c_str(), "user.new", "1", 1, 0);
    writeFile(kSrc + "/only-acl", "same");
    writeFile(kDst + "/only-acl", "same");
    // For only-acl, the destination carries an extended list that the source lacks.
    EXPECT_TRUE(setAcl(kDst + "/only-acl", "u::rw-,u:1000:r--,g::r--,m::r--,o::r--"));
    writeFile(kSrc + "/hidden", "hidden");
    // hidden exists only in the source and carries Finder information.
    hide(kSrc + "/hidden");
    fs::create_directories(kSrc + "/folder/inner");
    writeFile(kSrc + "/folder/child", "made in a folder that had a default list");
    writeFile(kSrc + "/folder/inner/grandchild", "deeper");
    fs::create_directories(kDst + "/folder");
    burden(kDst + "/folder");
    // A default list on the destination folder would pass on to children made inside it; those
    // children must still come out matching the source.
    EXPECT_TRUE(
        setAcl(kDst + "/folder", "u::rwx,u:1000:rwx,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT));
    for (const char* name : {"/updated", "/gained", "/only-acl"}) {
        // The same seconds and nanoseconds on both sides, so only metadata can make these items
        // differ.
        setTime(kSrc + name, 1700000000, 42);
        setTime(kDst + name, 1700000000, 42);
    }

    volumes.run(volumes.action());

    EXPECT_EQ(TreeComparison::differences(kSrc, kDst), std::vector<std::string>{});
    // The absence of a report file means that no item failed.
    EXPECT_FALSE(fs::exists(volumes.reportPath()));
    std::vector<std::string> lines = itemLines(volumes.logLines());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Copy " + kDst + "/folder/child",
                         "Copy " + kDst + "/folder/inner/grandchild",
                         "Copy " + kDst + "/hidden",
                         "Copy " + kDst + "/replaced",
                         "Update " + kDst + "/gained",
                         "Update " + kDst + "/only-acl",
                         "Update " + kDst + "/updated",
                     }));
}

TEST_F(CloneRun, FirstCloneOfALargeTreeLogsFoldersOnlyAndSkipsPackages) {
    for (int i = 0; i < 40; ++i) {
        writeFile(kSrc + "/file" + std::to_string(i), "x");
    }
    fs::create_directories(kSrc + "/Plain/Inner");
    fs::create_directories(kSrc + "/Bundle.app/Contents");
    volumes.run(volumes.action());
    auto lines = volumes.logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[1]), "Only folders are logged.");
    EXPECT_EQ(itemLines(lines), (std::vector<std::string>{"Copy " + kDst + "/Bundle.app/Contents",
                                                          "Copy " + kDst + "/Plain",
                                                          "Copy " + kDst + "/Plain/Inner"}));
}

TEST_F(CloneRun, PruningDeletesInDestinationListingOrderAndKeepsLinkTargets) {
    fs::create_directories(kSrc + "/f");
    writeFile(kSrc + "/f/second", "2");
    fs::create_directories(kDst + "/f");
    writeFile(kDst + "/f/first", "1");
    writeFile(kDst + "/f/second", "2");
    fs::create_directories(kDst + "/f/third/inner");
    writeFile(kDst + "/f/third/inner/locked", "l");
    // An immutable file deep inside a folder that must go must not stop the pruning.
    InodeFlags::write(kDst + "/f/third/inner/locked", InodeFlags::kImmutable);
    // This name differs from "second" only in case, so it is a separate name and is deleted.
    writeFile(kDst + "/f/Second", "case differs");
    writeFile(kDst + "/keep-target", "t");
    ::symlink(kDst.c_str(), (kDst + "/f/link-to-root").c_str());
    for (int i = 0; i < 3; ++i) {  // enough items for the full log
        writeFile(kSrc + "/pad" + std::to_string(i), "p");
        writeFile(kDst + "/pad" + std::to_string(i), "p");
    }
    std::vector<std::string> expected;
    // The expected deletions follow the order in which namesIn lists the destination folder,
    // skipping the one name the source also has.
    for (const std::string& name : TreeComparison::namesIn(kDst + "/f")) {
        if (name != "second") {
            expected.push_back("Delete " + kDst + "/f/" + name);
        }
    }
    volumes.run(volumes.action());

    std::vector<std::string> deletions;
    for (const std::string& line : volumes.logLines()) {
        if (messageOf(line).rfind("Delete " + kDst + "/f/", 0) == 0) {
            deletions.push_back(messageOf(line));
        }
    }
    EXPECT_EQ(deletions, expected);
    EXPECT_EQ(TreeComparison::namesIn(kDst + "/f"), std::vector<std::string>{"second"});
    EXPECT_FALSE(fs::exists(kDst + "/keep-target")) << "pruned at the root";
    EXPECT_TRUE(fs::exists(kDst)) << "the link's target was left alone";
}

// Below the root the walk gets its destination listings read ahead on a second processor: what
// the source lacks must go in every folder all the same, also where the destination's folder
// was emptied, replaced or changed before the walk came to it.
TEST_F(CloneRun, PruningBelowTheRootMissesNothingWhereverTheListingWasRead) {
    // 40 folders, each with 30 files shared by both sides, 30 extras and a nested folder that only
    // the destination has.
    for (int folder = 0; folder < 40; ++folder) {
        const std::string inner = "/top/f" + std::to_string(folder);
        fs::create_directories(kSrc + inner + "/kept");
        fs::create_directories(kDst + inner + "/gone/deeper");
        for (int file = 0; file < 30; ++file) {
            writeFile(kSrc + inner + "/file" + std::to_string(file), "s");
            writeFile(kDst + inner + "/file" + std::to_string(file), "s");
            writeFile(kDst + inner + "/extra" + std::to_string(file), "d");
        }
        writeFile(kDst + inner + "/gone/deeper/old", "d");
    }
    // At the destination, f7 becomes a file where the source has a folder, and f8 goes missing.
    fs::remove_all(kDst + "/top/f7");
    writeFile(kDst + "/top/f7", "a file where the source has a folder");
    fs::remove_all(kDst + "/top/f8");
    volumes.run(volumes.action());
    EXPECT_EQ(TreeComparison::differences(kSrc, kDst), std::vector<std::string>{});

    // A run with nothing but new extras in the destination's folders removes exactly those.
    for (int folder = 0; folder < 40; ++folder) {
        // The second run: one new extra in each folder, and every one of them must be removed.
        writeFile(kDst + "/top/f" + std::to_string(folder) + "/extra", "d");
    }
    volumes.run(volumes.action());
    EXPECT_EQ(TreeComparison::differences(kSrc, kDst), std::vector<std::string>{});
}

TEST_F(CloneRun, FiltersLanguagesAndForeignMountsShapeTheCopy) {
    fs::create_directories(kSrc + "/skip/inside");
    fs::create_directories(kSrc + "/hollow/inside");
    fs::create_directories(kSrc + "/Users/ann");
    fs::create_directories(kSrc + "/Res/fr.lproj");
    fs::create_directories(kSrc + "/Res/de.lproj");
    fs::create_directories(kSrc + "/Library/Mobile Documents.x");
    fs::create_directories(kSrc + "/mnt");
    // Filtered files and links below the root; the same names elsewhere are copied.
    fs::create_directories(kSrc + "/deep/er");
    fs::create_directories(kSrc + "/other");
    // The two names under /deep/er are filtered by full path; the same names under /other are not.
    for (const std::string folder : {"/deep/er", "/other"}) {
        writeFile(kSrc + folder + "/skipped.txt", "s");
        ::symlink("skipped.txt", (kSrc + folder + "/skipped-link").c_str());
    }
    fs::create_directories(kDst + "/deep/er");
    // An older copy of a filtered file already sits at the destination.
    writeFile(kDst + "/deep/er/skipped.txt", "an older copy");
    // /skip/old exists only at the destination, and de.lproj is a language that is not chosen.
    fs::create_directories(kDst + "/skip/old");
    fs::create_directories(kDst + "/Res/de.lproj");
    ::chmod((kSrc + "/hollow").c_str(), 0700);
    // A foreign tmpfs is mounted inside the source and holds a file of its own.
    ASSERT_EQ(::mount("other", (kSrc + "/mnt").c_str(), "tmpfs", 0, "mode=0750"), 0);
    writeFile(kSrc + "/mnt/elsewhere", "another volume");

    auto action = volumes.action();
    // With users not copied, /Users itself is made but none of its contents are.
    action.setCopyUsers(false);
    action.setFilters(std::vector<model::OSLFilter>{
        model::OSLFilter::filterWithType(model::OSLFilter::kFullPathFilter, "/skip"),
        model::OSLFilter::filterWithType(model::OSLFilter::kEmptyFolderFilter, "/hollow"),
        model::OSLFilter::filterWithType(model::OSLFilter::kFullPathFilter,
                                         "/deep/er/skipped.txt"),
        model::OSLFilter::filterWithType(model::OSLFilter::kFullPathFilter,
                                         "/deep/er/skipped-link")});
    // Among the language folders, only fr.lproj is kept.
    action.setCopyAllLanguages(false);
    action.setLanguages(std::vector<model::LanguageChoice>{{"fr.lproj", true}});
    volumes.run(action);
    ::umount2((kSrc + "/mnt").c_str(), MNT_DETACH);

    EXPECT_FALSE(fs::exists(kDst + "/skip"));
    // The empty-folder filter keeps /hollow as a folder with its 0700 mode but none of its
    // contents.
    EXPECT_TRUE(fs::is_directory(kDst + "/hollow"));
    EXPECT_FALSE(fs::exists(kDst + "/hollow/inside"));
    struct stat hollow {};
    ::stat((kDst + "/hollow").c_str(), &hollow);
    EXPECT_EQ(hollow.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_directory(kDst + "/Users"));
    EXPECT_FALSE(fs::exists(kDst + "/Users/ann"));
    EXPECT_TRUE(fs::is_directory(kDst + "/Res/fr.lproj"));
    EXPECT_FALSE(fs::exists(kDst + "/Res/de.lproj"));
    // No filter names this folder, yet it is not copied.
    EXPECT_FALSE(fs::exists(kDst + "/Library/Mobile Documents.x"));
    EXPECT_FALSE(fs::exists(kDst + "/deep/er/skipped.txt")) << "its old copy is removed";
    EXPECT_FALSE(fs::is_symlink(kDst + "/deep/er/skipped-link"));
    EXPECT_TRUE(fs::is_regular_file(kDst + "/other/skipped.txt"));
    EXPECT_TRUE(fs::is_symlink(kDst + "/other/skipped-link"));
    EXPECT_TRUE(fs::is_directory(kDst + "/mnt")) << "a mount point is created";
    EXPECT_FALSE(fs::exists(kDst + "/mnt/elsewhere")) << "but never entered";
}

TEST_F(CloneRun, ProgressTicksOnTheMainThreadAndEndsWithAnEmptyLabel) {
    for (int i = 0; i < 200; ++i) {
        writeFile(kSrc + "/f" + std::to_string(i), std::string(1000, 'x'));
    }
    // The session is given this loop as its dispatcher, so the delegate's progress arrives while
    // runUntil turns the loop.
    platform::PlainLoopDispatcher loop;
    RecordingDelegate delegate;
    auto environment = volumes.environment();
    environment.dispatcher = &loop;
    CloneCopyUtil session(volumes.action(), &delegate, environment);
    session.startCopy();
    session.startCopy();  // ignored while running
    // Turns the loop until the last progress is 1.0 with an empty label, for at most 20 seconds;
    // the delegate's records are read under its lock.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            std::lock_guard guard(delegate._lock);
            return !delegate.progresses.empty() && delegate.progresses.back().value == 1.0 &&
                   delegate.progresses.back().label.empty();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(delegate.ends, 1);
    // Each of the 200 files counts exactly once.
    EXPECT_EQ(session.filesCopied(), 200);
    EXPECT_FALSE(session.isRunning());
}

// A session that is only constructed. Its action has users not copied and no filters, and it gains
// exactly one filter, for /Users.
TEST(CloneSession, CancelOfASessionThatNeverRanQuitsTheProgram) {
    enginetest::TemporaryHome home;
    model::OstrelAction action;
    action.setCopyUsers(false);
    action.setFilters(std::vector<model::OSLFilter>{});
    action.setUserHomePath(home.path().string());
    RecordingDelegate delegate;
    CloneCopyUtil::Environment environment;
    environment.notificationFolder = home.path() / "notifications";
    CloneCopyUtil session(action, &delegate, environment);
    ASSERT_EQ(session.action().filters()->size(), 1u);
    EXPECT_EQ(*session.action().filters()->front().path(), "/Users");
    // A cancel before any start reports a termination, not a cancel.
    session.cancelAction();
    EXPECT_EQ(delegate.terminations, 1);
    EXPECT_EQ(delegate.cancels, 0);
}

// Runs a clone and does `interfere` from another thread once some files were copied.
template <typename Interfere>
void runAndInterfere(const CloneVolumes& volumes, RecordingDelegate& delegate,
                     Interfere interfere) {
    CloneCopyUtil session(volumes.action(), &delegate, volumes.environment());
    session.startCopy();
    // Polls every 200 microseconds until 50 files are copied or the run has stopped, then
    // interferes in either case.
    std::thread other([&] {
        while (session.isRunning() && session.filesCopied() < 50) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        interfere(session);
    });
    // The main thread waits for the run to end, then joins the helper, which finishes once
    // `interfere` returns.
    session.waitUntilFinished();
    other.join();
}

// Each folder's mode is set after its files are written, so a restrictive mode cannot block
// writing them; the root gets 0751.
void makeManyFolders(const std::string& root, int folders, int filesEach, mode_t mode) {
    for (int f = 0; f < folders; ++f) {
        std::string folder = root + "/folder" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < filesEach; ++i) {
            writeFile(folder + "/file" + std::to_string(i), std::string(2000, 'y'));
        }
        ::chmod(folder.c_str(), mode);
    }
    ::chmod(root.c_str(), 0751);
}

TEST_F(CloneRun, CancelStopsTheRunAndGivesOpenedFoldersTheirModesBack) {
    makeManyFolders(kSrc, 20, 200, 0750);
    RecordingDelegate delegate;
    // The cancel comes from the helper thread once 50 files have been copied.
    runAndInterfere(volumes, delegate, [](CloneCopyUtil& session) { session.cancelAction(); });

    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_EQ(delegate.ends, 1);
    auto lines = volumes.logLines();
    EXPECT_NE(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& l) { return messageOf(l) == "User canceled the copy"; }),
        lines.end());
    // Because the walk stopped early, the destination root must list fewer than 21 names.
    EXPECT_LT(TreeComparison::namesIn(kDst).size(), 21u) << "the walk went on after the cancel";
    EXPECT_EQ(foldersOpenedUp(kDst), std::vector<std::string>{});
    struct stat root {};
    ::stat(kDst.c_str(), &root);
    // The destination root ends with the source root's 0751 mode.
    EXPECT_EQ(root.st_mode & 07777, 0751u);
    auto records = enginetest::readReport(volumes.reportPath());
    // The report holds just its header and one cancel record.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].domain, ErrorList::kActionInfosDomain);
    EXPECT_EQ(records[1].code, ErrorList::kCodeCancelled);
}

TEST_F(CloneRun, DestinationUnmountedDuringTheRunEndsTheRunAndRemovesTheGhost) {
    makeManyFolders(kSrc, 20, 200, 0755);
    RecordingDelegate delegate;
    runAndInterfere(volumes, delegate, [](CloneCopyUtil&) {
        // The destination is unmounted lazily while the copy is running.
        ASSERT_EQ(::umount2(CloneVolumes::kDestination, MNT_DETACH), 0);
    });

    EXPECT_EQ(delegate.ends, 1);
    auto lines = volumes.logLines();
    ASSERT_GE(lines.size(), 2u);
    // The reason for the abort is the line just before the closing "Copy terminated".
    EXPECT_EQ(messageOf(lines[lines.size() - 2]),
              "Destination disk is not mounted anymore, aborting.");
    EXPECT_EQ(messageOf(lines.back()), "Copy terminated");
    // The header and the loss: an item that fails because the volume went is reported as the
    // loss, not as an error of its own.
    auto records = enginetest::readReport(volumes.reportPath());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.front().domain, ErrorList::kActionInfosDomain);
    EXPECT_EQ(records.back().domain, ErrorList::kErrorDomain);
    EXPECT_EQ(records.back().code, ErrorList::kCodeDestinationLost);
    EXPECT_FALSE(fs::exists(kDst)) << "the ghost folder was left in /Volumes";
}

class SmallDestination : public CloneRun {
  protected:
    // A 16 MiB destination, used for the full-disk test.
    void SetUp() override { mountOrSkip("mode=0755,size=16m"); }
};

TEST_F(SmallDestination, FullDestinationStopsTheRunWithTheFoldersRestored) {
    // Four folders of five 1 MiB files make 20 MiB, which cannot fit in 16 MiB; the folders' 0700
    // modes must be back after the abort.
    for (int f = 0; f < 4; ++f) {
        std::string folder = kSrc + "/big" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < 5; ++i) {
            writeFile(folder + "/part" + std::to_string(i), std::string(1 << 20, 'z'));
        }
        ::chmod(folder.c_str(), 0700);
    }
    RecordingDelegate delegate;
    volumes.run(volumes.action(), &delegate);

    EXPECT_EQ(delegate.ends, 1);
    auto lines = volumes.logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[lines.size() - 2]), "Destination disk is full, aborting.");
    EXPECT_EQ(messageOf(lines.back()), "Copy terminated");
    auto records = enginetest::readReport(volumes.reportPath());
    ASSERT_GE(records.size(), 2u);
    // The last report record names the full destination.
    EXPECT_EQ(records.back().code, ErrorList::kCodeDestinationFull);
    EXPECT_EQ(foldersOpenedUp(kDst), std::vector<std::string>{});
}

}  // namespace
