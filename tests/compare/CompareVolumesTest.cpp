// The comparison over real volumes, checked through the tree and through `ostrel compare`.

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "CompareVolumes.h"
#include "compare/ItemDifferences.h"
#include "platform/InodeFlags.h"
#include "platform/OpenFolder.h"
#include "support/EveryKindOfItem.h"
#include "support/ScratchVolume.h"

using compare::ItemDifferences;
using compare::OSLCompareTool;
using compare::ZRTreeItemsComparable;
using comparetest::CompareVolumes;
using comparetest::jsonItem;
using comparetest::jsonItems;
using comparetest::RecordingDelegate;
using comparetest::runOstrel;
using Node = ZRTreeItemsComparable::Node;
using testsupport::setTime;
using testsupport::writeFile;

namespace {

// One seconds value shared by every setTime call, so both sides can be given identical
// modification times after writing has changed them.
constexpr time_t kTime = 1700000000;

// Linear scan of the direct children, matching the last component of each relative path exactly;
// returns nullptr when no child has that name, which tests use to assert that an item was not
// reported.
Node childNamed(const Node& parent, const std::string& name) {
    for (const Node& child : parent->childList()) {
        if (ZRTreeItemsComparable::lastPathComponent(child->relativePath()) == name) {
            return child;
        }
    }
    return nullptr;
}

// Counts the node itself plus every descendant recursively, so a lone root gives 1; with 40
// source-only folders of 100 files each the full tree gives 1 + 40 × 101 = 4041.
std::size_t countNodes(const Node& node) {
    std::size_t count = 1;
    for (const Node& child : node->childList()) {
        count += countNodes(child);
    }
    return count;
}

// Compares JSON item lines without regard to order; duplicate lines collapse into one.
std::set<std::string> asSet(const std::vector<std::string>& lines) {
    return {lines.begin(), lines.end()};
}

// Matches the path followed by its closing quote, so "/same" does not match the line of
// "/same/extra". Returns lines.size() when absent, which tests compare against to assert absence
// and which sorts after every real index.
std::size_t indexOf(const std::vector<std::string>& lines, const std::string& path) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("\"path\": \"" + path + "\"") != std::string::npos) {
            return i;
        }
    }
    return lines.size();
}

}  // namespace

using CompareTest = CompareVolumes;

// Every difference flag, each on a pair of items that differ by it alone.
TEST_F(CompareTest, EachDifferenceIsFoundAlone) {
    // name is both the file name on each side and the expected relative path; flag is the exact
    // difference mask expected; json is the list of names expected in the item's JSON line.
    struct Case {
        std::string name;
        std::uint16_t flag;
        std::vector<std::string> json;
    };
    std::vector<Case> cases{
        {"owner", ItemDifferences::kOwner, {"owner"}},
        {"group", ItemDifferences::kGroup, {"group"}},
        {"dates", ItemDifferences::kDates, {"dates"}},
        {"permissions", ItemDifferences::kPermissions, {"permissions"}},
        {"size", ItemDifferences::kSize, {"size"}},
        {"links", ItemDifferences::kLinks, {"links"}},
        {"acl", ItemDifferences::kAcl, {"acl"}},
        {"xattrs", ItemDifferences::kExtendedAttributes, {"xattrs"}},
        {"flags", ItemDifferences::kFlags, {"flags"}},
    };
    // Every case gets the same content on both sides, except "size", whose destination copy is one
    // byte longer.
    for (const Case& c : cases) {
        writeFile(src("/" + c.name), "hello");
        writeFile(dst("/" + c.name), c.name == "size" ? "hello!" : "hello");
    }
    // A group of -1 leaves the group unchanged, so only the owner differs.
    ASSERT_EQ(::chown(dst("/owner").c_str(), 1234, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(dst("/group").c_str(), static_cast<uid_t>(-1), 1234), 0);
    ASSERT_EQ(::chmod(dst("/permissions").c_str(), 0600), 0);
    // Two names of one file on the source, two files on the destination.
    writeFile(dst("/links-twin"), "hello");
    // The source's "/links" and "/links-twin" become one inode with a link count of 2, while the
    // destination keeps two files with a count of 1 each. Both names therefore differ by links
    // only, which is why "links-twin" is added as a case below.
    ASSERT_EQ(::link(src("/links").c_str(), src("/links-twin").c_str()), 0);
    // The mask keeps the mode's group bits, so only the list differs.
    ASSERT_TRUE(testsupport::setAcl(src("/acl"), "u::rw-,u:1234:r--,g::r--,m::r--,o::r--"));
    // The attribute exists only on the destination copy.
    ASSERT_EQ(::setxattr(dst("/xattrs").c_str(), "user.note", "x", 1, 0), 0);
    // When the volume refuses the flag, the flags case is dropped and its files are removed, so
    // they are neither expected nor found.
    const bool flagsKept =
        platform::InodeFlags::write(dst("/flags"), platform::InodeFlags::kNoDump) == 0;
    if (!flagsKept) {
        std::erase_if(cases, [](const Case& c) { return c.name == "flags"; });
        ::unlink(src("/flags").c_str());
        ::unlink(dst("/flags").c_str());
    }
    // A link on the source, a file of the same length and mode on the destination.
    ASSERT_EQ(::symlink("hello", src("/type").c_str()), 0);
    // A symlink to "hello" is 5 bytes long and has mode 0777, so giving the regular file the same
    // length and mode leaves the kind as the only difference.
    writeFile(dst("/type"), "hello", 0777);
    // Times are set after all writes, links, chmods and xattrs, because creating and changing the
    // files moves their modification times.
    for (const char* name :
         {"owner", "group", "permissions", "size", "links", "acl", "xattrs", "type"}) {
        setTime(src("/" + std::string(name)), kTime, 5);
        setTime(dst("/" + std::string(name)), kTime, 5);
    }
    setTime(dst("/links-twin"), kTime, 5);
    if (flagsKept) {
        setTime(src("/flags"), kTime, 5);
        setTime(dst("/flags"), kTime, 5);
    }
    // The two dates differ by one nanosecond (5 against 6), which tmpfs keeps, so this pair
    // differs by dates alone.
    setTime(src("/dates"), kTime, 5);
    setTime(dst("/dates"), kTime, 6);
    // Both extra cases are appended after the flags case may have been erased; their times were
    // set explicitly above.
    cases.push_back({"links-twin", ItemDifferences::kLinks, {"links"}});
    cases.push_back({"type", ItemDifferences::kType, {"type"}});

    RecordingDelegate delegate;
    Node root = compareVolumes(&delegate);
    EXPECT_TRUE(delegate.unreadable.empty());
    // Equal to the case count, so no item other than those planned is reported.
    ASSERT_EQ(root->numberOfChilds(), cases.size());
    std::set<std::string> expected;
    for (const Case& c : cases) {
        Node node = childNamed(root, c.name);
        ASSERT_TRUE(node) << c.name;
        EXPECT_EQ(node->differences(), c.flag) << c.name;
        // Each pair exists on both sides, and its description is the destination's full path.
        EXPECT_EQ(node->displayMode(), ZRTreeItemsComparable::kBoth) << c.name;
        EXPECT_EQ(node->relativePath(), "/" + c.name);
        EXPECT_EQ(node->description(), dst("/" + c.name));
        // The kind is always "file", even for "type", because the destination's item decides the
        // kind and it is a regular file there.
        expected.insert(jsonItem("/" + c.name, "both", "file", c.json));
    }

    // The command line exits 1 when differences were found (0 when none, 2 on errors, as the other
    // tests expect).
    auto run = compareJson();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\"complete\": true"), std::string::npos);
    EXPECT_NE(run.out.find("\"source\": \"/Volumes/Src\""), std::string::npos);
    EXPECT_EQ(asSet(jsonItems(run.out)), expected) << run.out;

    // Text mode prints changed items as "~ path" followed by two spaces and the difference names
    // in parentheses.
    auto text = runOstrel({"compare", kSource, kDestination});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("~ /permissions  (permissions)\n"), std::string::npos) << text.out;
}

// A destination keeping whole seconds holds a clone's dates cut to the second: that is the same
// date, as the copy engine decides, while a second apart still differs.
TEST_F(CompareTest, DatesCompareAtTheCoarserVolumeGranularity) {
    // Replaces the destination with an ext4 image using 128-byte inodes, which have no room for
    // nanosecond timestamps. The helper returns an empty string on success or a reason, and the
    // test is skipped when the image cannot be mounted.
    std::string why =
        testsupport::mountExt4Image(std::string(kDestination) + "-image", kDestination,
                                    testsupport::Ext4Options{.inodeSize = 128});
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const char* name : {"/same", "/later"}) {
        writeFile(src(name), "x");
        writeFile(dst(name), "x");
        // Source times carry 750,000,000 ns, which the whole-second destination cannot hold.
        setTime(src(name), kTime, 750'000'000);
    }
    // "/same" is stored as kTime.0 on the destination; "/later" is a full second later and must
    // still count as a date difference.
    setTime(dst("/same"), kTime, 750'000'000);
    setTime(dst("/later"), kTime + 1, 0);
    struct stat kept {};
    ASSERT_EQ(::stat(dst("/same").c_str(), &kept), 0);
    ASSERT_EQ(kept.st_mtim.tv_nsec, 0) << "the destination should keep whole seconds";
    // The two top folders are given equal times as well.
    setTime(src(""), kTime, 0);
    setTime(dst(""), kTime, 0);

    Node root = compareVolumes();
    EXPECT_EQ(childNamed(root, "same"), nullptr);
    ASSERT_NE(childNamed(root, "later"), nullptr);
    EXPECT_EQ(childNamed(root, "later")->differences(), ItemDifferences::kDates);
    ::umount2(kDestination, MNT_DETACH);
}

TEST_F(CompareTest, FolderPairsCompareTheirOwnAttributesButNotSizeOrLinks) {
    // Both sides get the same folders. The times of "/same" and "/dated/inner" are set after their
    // contents are made, because making a child moves the parent's modification time.
    for (const std::string& side : {std::string(kSource), std::string(kDestination)}) {
        ::mkdir((side + "/same").c_str(), 0755);
        ::mkdir((side + "/dated").c_str(), 0755);
        ::mkdir((side + "/dated/inner").c_str(), 0755);  // changes the link count
        setTime(side + "/same", kTime, 0);
        setTime(side + "/dated/inner", kTime, 0);
    }
    ::mkdir(dst("/same/extra").c_str(), 0755);  // grows the destination folder
    setTime(dst("/same/extra"), kTime, 0);
    // Reset after mkdir of "extra" changed it, so "/same" matches in dates.
    setTime(dst("/same"), kTime, 0);
    ::rmdir(dst("/dated/inner").c_str());
    ::mkdir(dst("/dated/inner").c_str(), 0755);
    // Removing and recreating "inner" changed "/dated", whose times are then set one nanosecond
    // apart so it differs by dates alone.
    setTime(dst("/dated/inner"), kTime, 0);
    setTime(src("/dated"), kTime, 1);
    setTime(dst("/dated"), kTime, 2);

    Node root = compareVolumes();
    Node same = childNamed(root, "same");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->differences(), 0);  // kept for its child only
    ASSERT_EQ(same->numberOfChilds(), 1u);
    EXPECT_EQ(same->childList()[0]->displayMode(), ZRTreeItemsComparable::kDestinationOnly);
    Node dated = childNamed(root, "dated");
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->differences(), ItemDifferences::kDates);
    EXPECT_EQ(dated->numberOfChilds(), 0u);  // the identical inner folder was removed again

    auto run = compareJson();
    const auto items = jsonItems(run.out);
    // Folders carry an empty differences list when only their children differ.
    EXPECT_EQ(asSet(items), asSet({jsonItem("/same", "both", "folder", {}),
                                   jsonItem("/same/extra", "destination", "folder", {}),
                                   jsonItem("/dated", "both", "folder", {"dates"})}))
        << run.out;
    // The child's line comes immediately after its parent's line.
    EXPECT_EQ(indexOf(items, "/same") + 1, indexOf(items, "/same/extra"));
}

// Covers items on one side only, whole one-sided subtrees, and pairs whose kinds differ (file
// against folder, and file against pipe).
TEST_F(CompareTest, OneSidedItemsAndChangesOfKind) {
    ::mkdir(src("/only-src").c_str(), 0755);
    writeFile(src("/only-src/a"), "a");
    ::mkdir(src("/only-src/sub").c_str(), 0755);
    writeFile(src("/only-src/sub/b"), "b");
    ::mkdir(dst("/only-dst").c_str(), 0755);
    ASSERT_EQ(::symlink("nowhere", dst("/only-dst/l").c_str()), 0);
    writeFile(src("/file-to-folder"), "f");
    ::mkdir(dst("/file-to-folder").c_str(), 0755);
    writeFile(dst("/file-to-folder/y"), "y");
    ::mkdir(src("/folder-to-file").c_str(), 0755);
    writeFile(src("/folder-to-file/x"), "x");
    writeFile(dst("/folder-to-file"), "x");
    // A pipe on the destination where the source has a file: a change of kind too.
    writeFile(src("/pipe"), "");
    ASSERT_EQ(::mkfifo(dst("/pipe").c_str(), 0644), 0);
    // Pipes on both sides are not compared (a clone doesn't make them).
    ASSERT_EQ(::mkfifo(src("/pipes").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dst("/pipes").c_str(), 0644), 0);

    Node root = compareVolumes();
    Node onlySrc = childNamed(root, "only-src");
    ASSERT_TRUE(onlySrc);
    EXPECT_EQ(onlySrc->displayMode(), ZRTreeItemsComparable::kSourceOnly);
    EXPECT_EQ(onlySrc->description(), src("/only-src"));
    Node sub = childNamed(onlySrc, "sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->displayMode(), ZRTreeItemsComparable::kSourceOnly);
    EXPECT_EQ(childNamed(sub, "b")->relativePath(), "/only-src/sub/b");
    Node onlyDst = childNamed(root, "only-dst");
    ASSERT_TRUE(onlyDst);
    EXPECT_EQ(onlyDst->displayMode(), ZRTreeItemsComparable::kDestinationOnly);
    EXPECT_EQ(childNamed(onlyDst, "l")->displayMode(), ZRTreeItemsComparable::kDestinationOnly);
    // The pipe pair is not in the tree even though its modes differ.
    EXPECT_FALSE(childNamed(root, "pipes"));

    auto run = compareJson();
    EXPECT_EQ(run.status, 1);
    const auto items = jsonItems(run.out);
    // Each expected line must appear somewhere; their relative order is checked separately below.
    for (const std::string& expected : {
             jsonItem("/only-src", "source", "folder", {}),
             jsonItem("/only-src/a", "source", "file", {}),
             jsonItem("/only-src/sub", "source", "folder", {}),
             jsonItem("/only-src/sub/b", "source", "file", {}),
             jsonItem("/only-dst", "destination", "folder", {}),
             jsonItem("/only-dst/l", "destination", "link", {}),
             jsonItem("/file-to-folder/y", "destination", "file", {}),
         }) {
        EXPECT_NE(std::find(items.begin(), items.end(), expected), items.end()) << expected;
    }
    // A parent before its children.
    EXPECT_LT(indexOf(items, "/only-src"), indexOf(items, "/only-src/sub"));
    EXPECT_LT(indexOf(items, "/only-src/sub"), indexOf(items, "/only-src/sub/b"));
    EXPECT_LT(indexOf(items, "/file-to-folder"), indexOf(items, "/file-to-folder/y"));
    // The destination's kind decides; the source folder's content is not listed.
    const auto toFolder = items[indexOf(items, "/file-to-folder")];
    EXPECT_NE(toFolder.find("\"on\": \"both\", \"kind\": \"folder\""), std::string::npos);
    EXPECT_NE(toFolder.find("\"type\""), std::string::npos);
    const auto toFile = items[indexOf(items, "/folder-to-file")];
    EXPECT_NE(toFile.find("\"kind\": \"file\""), std::string::npos);
    EXPECT_NE(toFile.find("\"type\""), std::string::npos);
    // The source side was a folder but the destination's file decides, so the source's
    // "/folder-to-file/x" is not listed.
    EXPECT_EQ(indexOf(items, "/folder-to-file/x"), items.size());
    const auto pipe = items[indexOf(items, "/pipe")];
    // A pipe paired with a file is reported with kind "other" and a type difference.
    EXPECT_NE(pipe.find("\"kind\": \"other\""), std::string::npos);
    EXPECT_NE(pipe.find("\"type\""), std::string::npos);
    EXPECT_EQ(indexOf(items, "/pipes"), items.size());

    auto text = runOstrel({"compare", kSource, kDestination});
    // Text mode prefixes source-only items with "<" and destination-only items with ">".
    EXPECT_NE(text.out.find("< /only-src/sub/b\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("> /only-dst/l\n"), std::string::npos);
}

// tmpfs names are case-sensitive and matching uses exact names, so the two names become two
// one-sided items rather than one pair.
TEST_F(CompareTest, NamesDifferingInCaseAreTwoItems) {
    writeFile(src("/Readme"), "a");
    writeFile(dst("/README"), "a");
    Node root = compareVolumes();
    ASSERT_EQ(root->numberOfChilds(), 2u);
    EXPECT_EQ(childNamed(root, "Readme")->displayMode(), ZRTreeItemsComparable::kSourceOnly);
    EXPECT_EQ(childNamed(root, "README")->displayMode(), ZRTreeItemsComparable::kDestinationOnly);
}

// At the top of a volume "/dev" and "/Volumes" are listed but not entered, while a "dev" deeper
// down is entered. ".Spotlight-V100" exists on both sides with different contents ("a" against
// "b"), and none of it may be reported.
TEST_F(CompareTest, TopLevelSystemFoldersAreNotEntered) {
    for (const char* name : {"/dev", "/Volumes", "/deep"}) {
        ::mkdir(src(name).c_str(), 0755);
        writeFile(src(std::string(name) + "/inner"), "x");
    }
    ::mkdir(src("/deep/dev").c_str(), 0755);  // entered: not at the top
    writeFile(src("/deep/dev/inner"), "x");
    for (const std::string& side : {std::string(kSource), std::string(kDestination)}) {
        ::mkdir((side + "/.Spotlight-V100").c_str(), 0755);
        writeFile(side + "/.Spotlight-V100/" + (side == kSource ? "a" : "b"), "x");
        setTime(side + "/.Spotlight-V100", kTime, 0);
    }
    auto run = compareJson();
    EXPECT_EQ(asSet(jsonItems(run.out)), asSet({jsonItem("/dev", "source", "folder", {}),
                                                jsonItem("/Volumes", "source", "folder", {}),
                                                jsonItem("/deep", "source", "folder", {}),
                                                jsonItem("/deep/inner", "source", "file", {}),
                                                jsonItem("/deep/dev", "source", "folder", {}),
                                                jsonItem("/deep/dev/inner", "source", "file", {})}))
        << run.out;
}

TEST_F(CompareTest, AnotherFileSystemMountedInsideIsNotEntered) {
    ::mkdir(src("/mnt").c_str(), 0755);
    ::mkdir(dst("/mnt").c_str(), 0755);
    // A separate tmpfs with mode 0755, matching the destination's plain folder, is mounted over
    // the source's "/mnt". Its contents must not be compared, and crossing the mount must not be
    // reported as unreadable.
    ASSERT_EQ(::mount("inner", src("/mnt").c_str(), "tmpfs", 0, "mode=0755"), 0);
    writeFile(src("/mnt/inside"), "x");
    RecordingDelegate delegate;
    Node root = compareVolumes(&delegate);
    EXPECT_TRUE(delegate.unreadable.empty());
    // The mount point may differ in its own attributes from the destination folder, so it may be
    // listed, but never with children.
    if (Node mnt = childNamed(root, "mnt")) {
        EXPECT_EQ(mnt->numberOfChilds(), 0u);  // listed for its own attributes at most
    }
    auto run = compareJson();
    EXPECT_EQ(run.out.find("/mnt/inside"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

// Names are matched by hashing; the nodes and their order are those of matching each source
// name against the destination names in listing order.
TEST_F(CompareTest, MatchingKeepsTheListingOrders) {
    // Source holds names with i % 3 != 0; destination holds names with j % 3 != 1, written in
    // descending order. Matched odd numbers differ in size ("x" against "xx"). Example: n1 is
    // source-only, n3 destination-only, n5 on both sides with a size difference, n2 identical and
    // unlisted.
    for (int i = 0; i < 60; ++i) {
        const std::string name = "/n" + std::to_string(i);
        if (i % 3 != 0) {
            writeFile(src(name), "x");
        }
        const int j = 59 - i;  // the destination made in the other order
        if (j % 3 != 1) {
            writeFile(dst("/n" + std::to_string(j)), j % 2 == 0 ? "x" : "xx");
        }
    }
    // Times are equalized on both sides after all writes.
    for (int i = 0; i < 60; ++i) {
        setTime(src("/n" + std::to_string(i)), kTime, 0);
        setTime(dst("/n" + std::to_string(i)), kTime, 0);
    }
    // The volumes' own listing orders, not sorted ones, drive the expected order.
    auto sourceNames = platform::OpenFolder::open(kSource)->list();
    auto destinationNames = platform::OpenFolder::open(kDestination)->list();
    ASSERT_TRUE(sourceNames && destinationNames);
    std::vector<std::string> expected;
    // Walks source names in listing order: an unmatched name is source-only, and a matched odd
    // name differs by size. The destination names left unmatched are appended last, still in
    // destination listing order.
    std::vector<std::string> remaining = *destinationNames;
    for (const std::string& name : *sourceNames) {
        auto match = std::find(remaining.begin(), remaining.end(), name);
        if (match == remaining.end()) {
            expected.push_back(name);
            continue;
        }
        remaining.erase(match);
        const int number = std::stoi(name.substr(1));
        if (number % 2 != 0) {
            expected.push_back(name);  // sizes differ
        }
    }
    expected.insert(expected.end(), remaining.begin(), remaining.end());

    Node root = compareVolumes();
    std::vector<std::string> found;
    for (const Node& child : root->childList()) {
        found.push_back(ZRTreeItemsComparable::lastPathComponent(child->relativePath()));
    }
    EXPECT_EQ(found, expected);
}

TEST_F(CompareTest, IdenticalTreesGiveNothing) {
    // The same set of items is built on both sides, so nothing should differ.
    testsupport::makeEveryKindOfItem(kSource);
    testsupport::makeEveryKindOfItem(kDestination);
    RecordingDelegate delegate;
    Node root = compareVolumes(&delegate);
    EXPECT_EQ(root->numberOfChilds(), 0u);
    // Runs only if the count check above failed, printing each unexpected item with its difference
    // names.
    for (const Node& child : root->childList()) {
        ADD_FAILURE() << child->relativePath() << " "
                      << ::testing::PrintToString(ItemDifferences::names(child->differences()));
    }
    // Start and end notifications each arrive exactly once per run.
    EXPECT_EQ(delegate.starts, 1);
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_TRUE(delegate.unreadable.empty());
    {
        // The lock is held while reading because the delegate's vectors are filled from the
        // comparison's thread.
        std::lock_guard guard(delegate.lock);
        ASSERT_FALSE(delegate.progress.empty());
        const platform::Dictionary& last = delegate.progress.back();
        const platform::Value* examined = last.find(OSLCompareTool::kSrcCurProgressKey);
        ASSERT_TRUE(examined);
        // The last progress report has counted more than 10 source items.
        EXPECT_GT(*examined->asInteger(), 10);
        EXPECT_TRUE(last.find(OSLCompareTool::kSrcProgressMaxKey));
        EXPECT_TRUE(last.find(OSLCompareTool::kDstProgressMaxKey));
        EXPECT_TRUE(last.find(OSLCompareTool::kDstCurProgressKey));
    }

    // With nothing different, text mode prints nothing and exits 0, and JSON prints an empty items
    // array.
    auto text = runOstrel({"compare", kSource, kDestination});
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_EQ(text.out, "");
    auto json = compareJson();
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"items\": []"), std::string::npos) << json.out;
}

TEST_F(CompareTest, TreeOperationsFindAddAndDelete) {
    ::mkdir(src("/a").c_str(), 0755);
    ::mkdir(src("/a/b").c_str(), 0755);
    writeFile(src("/a/b/c"), "c");
    ::mkdir(dst("/d").c_str(), 0755);
    writeFile(dst("/d/e"), "e");
    Node root = compareVolumes();

    // Both "/" and the destination volume's path resolve to the root node.
    EXPECT_EQ(tool.findItemAtPath("/"), root);
    EXPECT_EQ(tool.findItemAtPath(kDestination), root);
    // A source path resolves to the node of its relative path "/a/b/c", through intermediate
    // folder nodes that exist in the tree.
    Node c = tool.findItemAtPath(src("/a/b/c"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->relativePath(), "/a/b/c");
    Node e = tool.findItemAtPath(dst("/d/e"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description(), dst("/d/e"));
    EXPECT_EQ(tool.findItemAtPath(src("/a/b")), c->parent());
    // A missing leaf under an existing folder and a missing folder chain both give no node.
    EXPECT_FALSE(tool.findItemAtPath(src("/a/zz")));
    EXPECT_FALSE(tool.findItemAtPath(src("/q/r")));

    // A node made without a parent finds its place by its path.
    Node added = ZRTreeItemsComparable::initWithPath(src("/a/b/new"), nullptr,
                                                     services::ItemType::Regular, kSource);
    // addItem finds the node's place from its path, so it lands beside "c" under "/a/b", raising
    // that folder's child count from 1 to 2; deleteItem takes it back out.
    tool.addItem(added);
    EXPECT_EQ(added->parent(), c->parent());
    EXPECT_EQ(c->parent()->numberOfChilds(), 2u);
    EXPECT_EQ(tool.findItemAtPath(src("/a/b/new")), added);
    tool.deleteItem(added);
    EXPECT_EQ(c->parent()->numberOfChilds(), 1u);
}

TEST_F(CompareTest, TheTreeCanBeReadWhileItGrows) {
    // Everything exists only on the source, so every item is listed, ending at 1 root + 40 folders
    // + 4000 files = 1 + 40 × 101.
    for (int folder = 0; folder < 40; ++folder) {
        const std::string path = src("/f" + std::to_string(folder));
        ::mkdir(path.c_str(), 0755);
        for (int file = 0; file < 100; ++file) {
            writeFile(path + "/" + std::to_string(file), "x");
        }
    }
    // Started without waiting, so the loop below reads the tree while the comparison is still
    // adding to it.
    ASSERT_TRUE(tool.compareItem(kSource, kDestination, nullptr));
    std::size_t largest = 0;
    while (tool.isRunning()) {
        // The snapshot is a separate tree that can be walked without the lock; the live root is
        // walked only while the guard returned by lockTree is held, which lasts to the end of the
        // loop body.
        Node copy = tool.snapshot();
        largest = std::max(largest, countNodes(copy));
        auto lock = tool.lockTree();
        countNodes(tool.rootNode());
    }
    tool.waitUntilFinished();
    EXPECT_EQ(countNodes(tool.snapshot()), 1u + 40u * 101u);
    // No intermediate snapshot may be larger than the finished tree.
    EXPECT_LE(largest, 1u + 40u * 101u);
}

// Both "/closed" folders are mode 0700 and owned by root, so a run as uid 65534 can open neither
// of them, while "/extra" (0644) stays readable.
TEST_F(CompareTest, UnreadableFoldersAreReportedAndTheRunGoesOn) {
    ::mkdir(src("/closed").c_str(), 0700);
    writeFile(src("/closed/inside"), "x");
    ::mkdir(dst("/closed").c_str(), 0700);
    writeFile(src("/extra"), "x", 0644);
    // Run as "nobody": root reads every folder.
    auto run = runOstrel({"compare", "--json", kSource, kDestination}, 65534);
    // Exit status 2 reports read errors; each unreadable folder is named on standard error.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("/Volumes/Src/closed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/Volumes/Dst/closed"), std::string::npos) << run.err;
    // The run continues past the unreadable folders and still reports "/extra".
    EXPECT_NE(run.out.find(jsonItem("/extra", "source", "file", {})), std::string::npos) << run.out;
    // Never taken as empty: its content is not reported missing.
    EXPECT_EQ(run.out.find("/closed/inside"), std::string::npos);

    // A destination that does not exist gives status 2 with nothing on standard output, and so
    // does a destination that is a plain file.
    auto missing = runOstrel({"compare", kSource, dst("/not-there")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("/Volumes/Dst/not-there"), std::string::npos);
    writeFile(dst("/plain"), "x");
    EXPECT_EQ(runOstrel({"compare", kSource, dst("/plain")}).status, 2);
}

TEST_F(CompareTest, AStoppedRunStillPrintsWhatItFound) {
    // 100 folders of 1000 empty files make a run long enough to still be going when the signal
    // arrives.
    constexpr int kFolders = 100;
    constexpr int kFiles = 1000;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string path = src("/f" + std::to_string(folder));
        ::mkdir(path.c_str(), 0755);
        for (int file = 0; file < kFiles; ++file) {
            ::close(::open((path + "/" + std::to_string(file)).c_str(), O_CREAT | O_WRONLY, 0644));
        }
    }
    // Exec resets caught signals to their defaults, so a set SIGTERM bit (bit SIGTERM - 1) in the
    // child's SigCgt mask means the program installed its own handler. The lambda polls for that
    // bit for up to 10 seconds and then sends SIGTERM either way.
    auto run = runOstrel({"compare", "--json", kSource, kDestination}, 0, [](pid_t pid) {
        // Once the program catches the signal (its handler is in place), it is sent.
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream lines(status);
            std::string line;
            unsigned long long caught = 0;
            while (std::getline(lines, line)) {
                if (line.rfind("SigCgt:", 0) == 0) {
                    // Skips the 7 characters of "SigCgt:" and parses the rest as hexadecimal; the
                    // leading whitespace is skipped by stoull.
                    caught = std::stoull(line.substr(7), nullptr, 16);
                }
            }
            if ((caught & (1ULL << (SIGTERM - 1))) != 0) {
                break;
            }
        }
        ::kill(pid, SIGTERM);
    });
    // 143 is 128 + SIGTERM (15), whether the program exited with that code or was ended by the
    // signal, as runOstrel encodes it.
    EXPECT_EQ(run.status, 143) << run.err;
    ASSERT_GE(run.out.size(), 3u);
    // Even when interrupted, the output is a closed JSON document ending in "}\n", marked
    // incomplete.
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
    EXPECT_NE(run.out.find("\"complete\": false"), std::string::npos);
    EXPECT_NE(run.err.find("interrupted"), std::string::npos);
    // Fewer items than a full run would list, 100 × 1001 = 100,100 folders and files, so the run
    // really stopped early.
    EXPECT_LT(jsonItems(run.out).size(), std::size_t{kFolders} * (kFiles + 1));
}
