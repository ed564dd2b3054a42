// What a clone run must never do, whatever the two volumes hold and whoever else writes to
// them: reach outside the destination, delete a backup it can't compare, or write where
// nothing changed. Each case sets up one attack or one hostile state between real volumes.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "CloneVolumes.h"
#include "engine/ErrorList.h"
#include "model/OSLFilter.h"
#include "support/Capabilities.h"
#include "support/EveryKindOfItem.h"
#include "support/ForkedChild.h"
#include "support/TreeComparison.h"
#include "support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using engine::ErrorList;
using enginetest::changeLines;
using enginetest::CloneVolumes;
using enginetest::describeReport;
using enginetest::none;
using enginetest::readReport;
using enginetest::readText;
using enginetest::reportHas;
using enginetest::reportMentions;
using testsupport::ForkedChild;
using testsupport::TreeSnapshot;
using testsupport::writeFile;

constexpr uid_t kNobody = 65534;

const std::set<std::string> kMarkers{".Spotlight-V100", ".com.apple.timemachine.donotpresent"};

void chownTree(const std::string& root, uid_t owner) {
    ::lchown(root.c_str(), owner, owner);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ::lchown(entry.path().c_str(), owner, owner);
    }
}

std::vector<std::string> sortedNamesIn(const std::string& folder) {
    std::vector<std::string> names = testsupport::TreeComparison::namesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// A tmpfs mounted for one test, unmounted however the test ends.
class TmpfsMount {
  public:
    explicit TmpfsMount(std::string at) : _at(std::move(at)) {
        ::mkdir(_at.c_str(), 0755);
        _mounted = ::mount("inner", _at.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }
    ~TmpfsMount() {
        if (_mounted) {
            ::umount2(_at.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return _mounted; }

  private:
    std::string _at;
    bool _mounted = false;
};

class EngineSafety : public ::testing::Test {
  protected:
    void SetUp() override { mountOrSkip("mode=0755"); }
    void mountOrSkip(const std::string& destinationOptions) {
        if (auto why = volumes.mount(destinationOptions); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    // Runs the clone in a child that has lost the named capabilities; the outcome is left in
    // the destination and the report. `check` runs in the child first and answers why the
    // setting is not what the case needs (empty when it is).
    void runWithout(std::initializer_list<int> capabilities,
                    const std::function<std::string()>& check) {
        struct Message {
            char text[512] = {};
        };
        testsupport::SharedWithChildren<Message> why;
        ASSERT_TRUE(why.valid());
        auto outcome = ForkedChild::run(
            [&] {
                std::string problem = testsupport::dropCapabilities(capabilities);
                if (problem.empty()) {
                    problem = check();
                }
                if (!problem.empty()) {
                    std::snprintf(why->text, sizeof why->text, "%s", problem.c_str());
                    return 2;
                }
                return volumes.runInChild(volumes.action());
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(outcome.exited && outcome.status == 0)
            << "the run without privileges failed: " << outcome.describe() << " " << why->text;
    }

    CloneVolumes volumes;
    const std::string src = CloneVolumes::kSource;
    const std::string dst = CloneVolumes::kDestination;
};

// --- Outside the destination ---

// Shared between the test and the attacker.
struct Attack {
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::atomic<long> worldWritable{0};
    char firstWorldWritable[512] = {};
};

// Notes any destination folder that anyone may write to.
void sampleModes(const std::vector<std::string>& folders, Attack& attack) {
    for (const std::string& folder : folders) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            (status.st_mode & S_IWOTH) != 0 && attack.worldWritable++ == 0) {
            std::snprintf(attack.firstWorldWritable, sizeof attack.firstWorldWritable, "%s %o",
                          folder.c_str(), status.st_mode & 07777);
        }
    }
}

// As the owner of the folders `parent`/f<n>, swaps each in turn for a link to the victim,
// by exchange (renameat2) and by rename-then-link, and puts it back, until told to stop.
int swapFoldersForLinks(const std::string& parent, int folders, const std::string& victim,
                        const std::vector<std::string>& watched, Attack& attack) {
    const std::string aside = parent + "/.aside";
    for (long round = 0; !attack.stop; ++round) {
        const std::string folder = parent + "/f" + std::to_string(round % folders);
        if (round % 2 == 0) {
            ::unlink(aside.c_str());
            if (::symlink(victim.c_str(), aside.c_str()) == 0 &&
                ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) ==
                    0) {
                ++attack.swaps;
                ::usleep(100);
                ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE);
            }
        } else if (::rename(folder.c_str(), aside.c_str()) == 0) {
            if (::symlink(victim.c_str(), folder.c_str()) == 0) {
                ++attack.swaps;
                ::usleep(100);
                ::unlink(folder.c_str());
            }
            ::rename(aside.c_str(), folder.c_str());
        }
        sampleModes(watched, attack);
    }
    return 0;
}

// Folders owned by "nobody" on the source become folders "nobody" owns in the clone; while a
// second run writes into them, "nobody" swaps them for links to a folder outside both volumes.
TEST_F(EngineSafety, FoldersSwappedForLinksDuringARunLeaveTheVictimUntouched) {
    constexpr int kFolders = 8;
    constexpr int kFiles = 400;
    const std::string tree = src + "/nobody";
    fs::create_directories(tree);
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = tree + "/f" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < kFiles; ++i) {
            writeFile(folder + "/file" + std::to_string(i), "first " + std::to_string(i));
        }
    }
    chownTree(tree, kNobody);
    volumes.run(volumes.action());
    struct stat cloned {};
    ASSERT_EQ(::stat((dst + "/nobody/f0").c_str(), &cloned), 0);
    ASSERT_EQ(cloned.st_uid, kNobody) << "the clone's folders must belong to the attacker";

    // The victim: a folder only root may change, with names the run writes and deletes.
    testsupport::ScratchFolder outside;
    const std::string victim = outside.path() + "/victim";
    fs::create_directories(victim + "/inner");
    for (int i = 0; i < kFiles; i += 3) {
        writeFile(victim + "/file" + std::to_string(i), "victim's own", 0600);
    }
    writeFile(victim + "/inner/deep", "victim's own", 0600);
    ::chmod(outside.path().c_str(), 0755);
    ASSERT_TRUE(testsupport::setAcl(victim, "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::r-x"));
    const TreeSnapshot before = TreeSnapshot::take(victim);

    // Every folder of the source changes: files rewritten, removed and added.
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = tree + "/f" + std::to_string(f);
        for (int i = 0; i < kFiles; ++i) {
            const std::string file = folder + "/file" + std::to_string(i);
            if (i % 10 == 0) {
                fs::remove(file);
            } else {
                writeFile(file, "second, longer " + std::to_string(i));
            }
        }
        for (int i = kFiles; i < kFiles + 50; ++i) {
            writeFile(folder + "/file" + std::to_string(i), "new");
        }
    }
    chownTree(tree, kNobody);

    std::vector<std::string> watched{dst, dst + "/nobody"};
    for (int f = 0; f < kFolders; ++f) {
        watched.push_back(dst + "/nobody/f" + std::to_string(f));
    }
    testsupport::SharedWithChildren<Attack> attack;
    ASSERT_TRUE(attack.valid());
    ForkedChild attacker;
    ASSERT_TRUE(attacker.start(
        [&] {
            if (!testsupport::becomeUser(kNobody, kNobody)) {
                return 2;
            }
            return swapFoldersForLinks(dst + "/nobody", kFolders, victim, watched, *attack);
        },
        std::chrono::seconds(120)));
    volumes.run(volumes.action());
    attack->stop = true;
    auto outcome = attacker.wait(std::chrono::seconds(5));

    EXPECT_TRUE(outcome.exited && outcome.status == 0) << "attacker: " << outcome.describe();
    EXPECT_GT(attack->swaps.load(), 0) << "no folder was ever swapped: the case proves nothing";
    EXPECT_TRUE(none(TreeSnapshot::differences(before, TreeSnapshot::take(victim),
                                               TreeSnapshot::kUntouched, {})))
        << "the run wrote outside the destination through a swapped-in link ("
        << attack->swaps.load() << " swaps)";
    EXPECT_EQ(attack->worldWritable.load(), 0)
        << "a destination folder was world-writable during the run, first seen: "
        << attack->firstWorldWritable;
}

// Another disk mounted inside the destination belongs to someone else: a name the source
// lacks there is no reason to empty it.
TEST_F(EngineSafety, DiskMountedInsideTheDestinationIsNeitherEnteredNorEmptied) {
    writeFile(src + "/kept", "k");
    TmpfsMount data(dst + "/data");
    ASSERT_TRUE(data.mounted());
    fs::create_directories(dst + "/data/folder");
    writeFile(dst + "/data/precious", "theirs");
    writeFile(dst + "/data/folder/inner", "theirs too");

    volumes.run(volumes.action());

    EXPECT_EQ(readText(dst + "/data/precious"), "theirs");
    EXPECT_EQ(readText(dst + "/data/folder/inner"), "theirs too");
    auto records = readReport(volumes.reportPath());
    EXPECT_TRUE(reportMentions(records, dst + "/data"))
        << "the mounted disk was not reported: " << describeReport(records);
}

// --- A failure is never an empty answer ---

// The owner "nobody" and no bits for others: root without its override can't list it.
TEST_F(EngineSafety, SourceFolderThatCantBeListedKeepsItsBackup) {
    fs::create_directories(src + "/secret/inner");
    writeFile(src + "/secret/letter", "backed up");
    writeFile(src + "/secret/inner/note", "backed up too");
    writeFile(src + "/plain", "p");
    chownTree(src + "/secret", kNobody);
    ::chmod((src + "/secret").c_str(), 0000);
    volumes.run(volumes.action());
    ASSERT_EQ(readText(dst + "/secret/letter"), "backed up");

    ASSERT_NO_FATAL_FAILURE(
        runWithout({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}, [&]() -> std::string {
            DIR* listing = ::opendir((src + "/secret").c_str());
            if (listing != nullptr) {
                ::closedir(listing);
                return "the folder can still be listed";
            }
            return {};
        }));

    EXPECT_EQ(readText(dst + "/secret/letter"), "backed up");
    EXPECT_EQ(readText(dst + "/secret/inner/note"), "backed up too");
    auto records = readReport(volumes.reportPath());
    EXPECT_TRUE(reportHas(records, ErrorList::kPOSIXErrorDomain, EACCES))
        << "no EACCES error in the report: " << describeReport(records);
}

// Readable but not searchable: the names list, their status can't be read.
TEST_F(EngineSafety, SourceItemsWhoseStatusCantBeReadKeepTheirBackup) {
    fs::create_directories(src + "/listable/folder");
    writeFile(src + "/listable/file", "backed up");
    writeFile(src + "/listable/folder/inner", "backed up too");
    chownTree(src + "/listable", kNobody);
    ::chmod((src + "/listable").c_str(), 0444);
    volumes.run(volumes.action());
    ASSERT_EQ(readText(dst + "/listable/file"), "backed up");

    ASSERT_NO_FATAL_FAILURE(
        runWithout({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}, [&]() -> std::string {
            struct stat status {};
            if (::lstat((src + "/listable/file").c_str(), &status) == 0) {
                return "the item's status can still be read";
            }
            return {};
        }));

    EXPECT_EQ(readText(dst + "/listable/file"), "backed up");
    EXPECT_EQ(readText(dst + "/listable/folder/inner"), "backed up too");
    auto records = readReport(volumes.reportPath());
    EXPECT_TRUE(reportHas(records, ErrorList::kPOSIXErrorDomain, EACCES))
        << "no EACCES error in the report: " << describeReport(records);
}

// Unmounted before the run: what is left at the volume's path is an empty folder of another
// file system, not an empty source.
TEST_F(EngineSafety, SourceVolumeGoneBeforeTheRunLeavesTheBackupWhole) {
    fs::create_directories(src + "/docs/deep");
    writeFile(src + "/docs/letter", "l");
    writeFile(src + "/docs/deep/note", "n");
    writeFile(src + "/top", "t");
    volumes.run(volumes.action());
    const TreeSnapshot backup = TreeSnapshot::take(dst);
    ASSERT_TRUE(fs::exists(dst + "/docs/deep/note"));

    ASSERT_EQ(::umount2(src.c_str(), MNT_DETACH), 0);
    volumes.run(volumes.action());

    EXPECT_TRUE(none(
        TreeSnapshot::differences(backup, TreeSnapshot::take(dst), TreeSnapshot::kClone, kMarkers,
                                  TreeSnapshot::kClone & ~TreeSnapshot::ModificationDate)))
        << "the backup changed although the source was gone";
    EXPECT_FALSE(readReport(volumes.reportPath()).empty()) << "the missing source went unreported";
}

// --- Files are replaced atomically ---

class TightDestination : public EngineSafety {
  protected:
    void SetUp() override { mountOrSkip("mode=0755,size=24m"); }
};

// More than 10 MB free when the item is reached, less than the new version needs.
TEST_F(TightDestination, FileWhoseNewVersionDoesntFitKeepsItsOldCopy) {
    fs::create_directories(src + "/files");
    const std::string old(100'000, 'o');
    writeFile(src + "/files/big", old);
    writeFile(src + "/files/other", "other");
    volumes.run(volumes.action());
    ASSERT_EQ(readText(dst + "/files/big"), old);

    writeFile(src + "/files/big", std::string(26 << 20, 'n'));
    volumes.run(volumes.action());

    EXPECT_TRUE(readText(dst + "/files/big") == old) << "the old copy was lost or damaged";
    EXPECT_EQ(sortedNamesIn(dst + "/files"), (std::vector<std::string>{"big", "other"}))
        << "a temporary file was left behind";
}

// Root without CAP_CHOWN can't give the new version the source's owner: the file can't be
// made whole, so the old copy stays.
TEST_F(EngineSafety, FileWhoseOwnerCantBeSetKeepsItsOldCopy) {
    fs::create_directories(src + "/files");
    writeFile(src + "/files/theirs", "old version");
    ::chown((src + "/files/theirs").c_str(), kNobody, kNobody);
    volumes.run(volumes.action());
    ASSERT_EQ(readText(dst + "/files/theirs"), "old version");

    writeFile(src + "/files/theirs", "new version, longer");
    testsupport::setTime(src + "/files/theirs", 1900000000, 0);
    ASSERT_NO_FATAL_FAILURE(runWithout({CAP_CHOWN}, [&]() -> std::string {
        const std::string probe = "/Volumes/probe";
        writeFile(probe, "");
        const bool refused = ::chown(probe.c_str(), kNobody, kNobody) != 0;
        ::unlink(probe.c_str());
        return refused ? std::string() : "owners can still be changed";
    }));

    EXPECT_EQ(readText(dst + "/files/theirs"), "old version");
    struct stat status {};
    ::lstat((dst + "/files/theirs").c_str(), &status);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(sortedNamesIn(dst + "/files"), std::vector<std::string>{"theirs"})
        << "a temporary file was left behind";
    auto records = readReport(volumes.reportPath());
    EXPECT_TRUE(reportMentions(records, "/files/theirs"))
        << "the refused owner went unreported: " << describeReport(records);
}

// --- Nothing to do, nothing written ---

TEST_F(EngineSafety, RunWithNothingToDoWritesNothing) {
    testsupport::makeEveryKindOfItem(src);
    volumes.run(volumes.action());
    const TreeSnapshot before = TreeSnapshot::take(dst);

    volumes.run(volumes.action());

    // The root's change time is left out: the volume markers in it are made again at every run.
    EXPECT_TRUE(none(TreeSnapshot::differences(before, TreeSnapshot::take(dst),
                                               TreeSnapshot::Inode | TreeSnapshot::ChangeTime,
                                               kMarkers, TreeSnapshot::Inode)));
}

class CoarseExt4Destination : public EngineSafety {
  protected:
    void SetUp() override {
        if (auto why = volumes.mountWithExt4Destination({.inodeSize = 128}); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

// 128-byte inodes keep whole seconds only: nanoseconds the source has are not a change.
TEST_F(CoarseExt4Destination, SecondRunOntoOneSecondTimestampsCopiesNothing) {
    fs::create_directories(src + "/folder/inner");
    writeFile(src + "/folder/file", "f");
    writeFile(src + "/folder/inner/deeper", "d");
    writeFile(src + "/top", "t");
    ::symlink("top", (src + "/link").c_str());
    for (const char* item :
         {"/folder/file", "/folder/inner/deeper", "/top", "/link", "/folder/inner", "/folder"}) {
        testsupport::setTime(src + item, 1700000000, 987654321);
    }
    volumes.run(volumes.action());
    struct stat copied {};
    ASSERT_EQ(::lstat((dst + "/top").c_str(), &copied), 0);
    ASSERT_EQ(copied.st_mtim.tv_nsec, 0) << "the destination keeps nanoseconds: no case here";
    const TreeSnapshot before = TreeSnapshot::take(dst);

    volumes.run(volumes.action());

    auto lines = volumes.logLines();
    ASSERT_FALSE(enginetest::logsFoldersOnly(lines)) << "the second run must log every item";
    EXPECT_TRUE(none(changeLines(lines)));
    std::set<std::string> ignored = kMarkers;
    ignored.insert("lost+found");
    EXPECT_TRUE(none(
        TreeSnapshot::differences(before, TreeSnapshot::take(dst), TreeSnapshot::Inode, ignored)));
}

// The file system's own folder is no item of the clone.
TEST_F(CoarseExt4Destination, LostAndFoundAtTheRootIsKept) {
    writeFile(src + "/file", "f");
    ASSERT_TRUE(fs::is_directory(dst + "/lost+found"));
    volumes.run(volumes.action());
    EXPECT_TRUE(fs::is_directory(dst + "/lost+found"));
    EXPECT_EQ(readText(dst + "/file"), "f");
}

// --- Names, links and filters ---

TEST_F(EngineSafety, NameWithANewlineLogsOneEscapedLine) {
    writeFile(src + "/a\nb", "a file");
    for (int i = 0; i < 4; ++i) {  // a destination as full as the source: every file is logged
        writeFile(dst + "/pad" + std::to_string(i), "p");
    }
    volumes.run(volumes.action());

    ASSERT_EQ(readText(dst + "/a\nb"), "a file");
    const std::string log = readText(volumes.logPath());
    EXPECT_NE(log.find("a\\nb"), std::string::npos) << "no escaped name in the log:\n" << log;
    for (const std::string& line : volumes.logLines()) {
        EXPECT_NE(line.rfind("b", 0), 0u) << "a name broke a log line:\n" << log;
    }
}

// Both orders of the walk: the first name met of each group is p in one folder, q in the other.
TEST_F(EngineSafety, HardLinkGroupOverAFolderOfTheSameNameStaysWhole) {
    for (const std::string folder : {"/p-first", "/q-first"}) {
        fs::create_directories(src + folder);
        const bool pFirst = folder == "/p-first";
        const std::string first = src + folder + (pFirst ? "/p" : "/q");
        const std::string second = src + folder + (pFirst ? "/q" : "/p");
        writeFile(first, "one file, two names");
        ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
        fs::create_directories(dst + folder + "/q/inside");
        writeFile(dst + folder + "/q/inside/file", "in the way");
    }

    volumes.run(volumes.action());

    for (const std::string folder : {"/p-first", "/q-first"}) {
        struct stat p {};
        struct stat q {};
        ASSERT_EQ(::lstat((dst + folder + "/p").c_str(), &p), 0) << folder;
        ASSERT_EQ(::lstat((dst + folder + "/q").c_str(), &q), 0) << folder;
        EXPECT_TRUE(S_ISREG(q.st_mode)) << folder << ": the folder q is still there";
        EXPECT_EQ(p.st_ino, q.st_ino) << folder << ": the group fell apart";
    }
}

// Left out by a filter: nothing below the folder is looked at, created or logged.
TEST_F(EngineSafety, FilteredFoldersAreNotWalked) {
    using model::OSLFilter;
    const std::vector<std::pair<std::string, std::int32_t>> excluded{
        {"/no-creation", OSLFilter::kNoCreationFolderFilter},
        {"/full-path", OSLFilter::kFullPathFilter},
        {"/full-name", OSLFilter::kFullNameFilter}};
    std::vector<OSLFilter> filters;
    for (const auto& [path, type] : excluded) {
        fs::create_directories(src + path + "/sub/deeper");
        writeFile(src + path + "/child", "c");
        writeFile(src + path + "/sub/deeper/grandchild", "g");
        filters.push_back(OSLFilter::filterWithType(type, path));
    }
    for (int i = 0; i < 10; ++i) {  // enough on both sides for the full log
        writeFile(src + "/pad" + std::to_string(i), "p");
        writeFile(dst + "/pad" + std::to_string(i), "p");
    }
    auto action = volumes.action();
    action.setFilters(filters);

    volumes.run(action);

    for (const auto& [path, type] : excluded) {
        EXPECT_FALSE(fs::exists(dst + path)) << path;
    }
    auto records = readReport(volumes.reportPath());
    EXPECT_FALSE(reportHas(records, ErrorList::kPOSIXErrorDomain, ENOENT))
        << "children of an excluded folder were walked: " << describeReport(records);
    for (const std::string& line : changeLines(volumes.logLines())) {
        EXPECT_EQ(line.find("/sub"), std::string::npos) << line;
        EXPECT_EQ(line.find("/child"), std::string::npos) << line;
    }
}

}  // namespace

// ext4 keeps no attribute value larger than a block: the refusal names the attribute and is
// reported, and the run goes on (its ENOSPC is no full destination).
TEST_F(CoarseExt4Destination, AttributeTooLargeForTheDestinationIsReportedByName) {
    writeFile(src + "/a-big", "big");
    const std::string value(9 * 1024, 'v');
    ASSERT_EQ(::lsetxattr((src + "/a-big").c_str(), "user.large", value.data(), value.size(), 0),
              0);
    writeFile(src + "/z-after", "after");

    volumes.run(volumes.action());

    EXPECT_EQ(readText(dst + "/a-big"), "big");
    EXPECT_EQ(readText(dst + "/z-after"), "after") << "the refusal stopped the run";
    auto records = readReport(volumes.reportPath());
    EXPECT_TRUE(reportHas(records, engine::CloneCopyUtil::kErrorDomain,
                          engine::CloneCopyUtil::kCodeMetadataRefused))
        << describeReport(records);
    EXPECT_TRUE(reportMentions(records, "user.large")) << describeReport(records);
}
