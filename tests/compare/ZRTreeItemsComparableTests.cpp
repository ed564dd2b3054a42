/*
 * Tests for the comparison tree's node type and for difference masks, run without any volume. The
 * node tests cover how a full path splits into a disk name and a relative path, how adding a child
 * of the same exact name replaces it and moves it to the end, and how sibling and parent relations
 * follow relative paths across volumes. The mask tests cover the fixed order of difference names
 * and how modification dates compare at a given granularity, including dates before 1970, with
 * folders ignoring size and link count.
 */
#include <gtest/gtest.h>

#include "compare/ItemDifferences.h"
#include "compare/ZRTreeItemsComparable.h"

using compare::ItemDifferences;
using compare::ZRTreeItemsComparable;
using Node = ZRTreeItemsComparable::Node;
using services::ItemType;

namespace {

// Regular-file node with an empty disk-name argument and an optional parent.
Node fileNode(const std::string& path, const Node& parent = nullptr) {
    return ZRTreeItemsComparable::initWithPath(path, parent, ItemType::Regular, "");
}

// Last components of each node's description, in list order.
std::vector<std::string> namesOf(const std::vector<Node>& nodes) {
    std::vector<std::string> names;
    for (const Node& node : nodes) {
        names.push_back(ZRTreeItemsComparable::lastPathComponent(node->description()));
    }
    return names;
}

}  // namespace

TEST(ZRTreeItemsComparable, RelativePathsDropTheVolumePrefix) {
    // A root made by init has no path, an empty relative path, and cannot be expanded.
    Node root = ZRTreeItemsComparable::init();
    EXPECT_FALSE(root->path());
    EXPECT_EQ(root->relativePath(), "");
    EXPECT_FALSE(root->isExpandable());

    // Under "/Volumes" the first component after it joins the disk name, and the rest is the
    // relative path.
    Node onVolume = ZRTreeItemsComparable::initWithPath("/Volumes/Data/a/b", root);
    EXPECT_EQ(onVolume->diskName(), "/Volumes/Data");
    EXPECT_EQ(onVolume->relativePath(), "/a/b");
    // The volume's own path is not cut down: its relative path is the full path.
    Node volumeItself = ZRTreeItemsComparable::initWithPath("/Volumes/Data", root);
    EXPECT_EQ(volumeItself->relativePath(), "/Volumes/Data");
    // Outside "/Volumes" the disk name is empty and the relative path is the whole path.
    Node onStartup = ZRTreeItemsComparable::initWithPath("/a/b", root);
    EXPECT_EQ(onStartup->diskName(), "");
    EXPECT_EQ(onStartup->relativePath(), "/a/b");

    // The engine names each side's root as the disk name, wherever it is mounted.
    Node desktop = ZRTreeItemsComparable::initWithPath("/media/ann/Disk/x", root,
                                                       ItemType::Directory, "/media/ann/Disk");
    // An explicit disk-name argument is stripped as the prefix instead, and a Directory type makes
    // the node expandable.
    EXPECT_EQ(desktop->relativePath(), "/x");
    EXPECT_TRUE(desktop->isExpandable());
    EXPECT_FALSE(fileNode("/f")->isExpandable());
    // Read from the item itself: /tmp is a folder.
    EXPECT_TRUE(ZRTreeItemsComparable::initWithPath("/tmp", root)->isExpandable());
}

TEST(ZRTreeItemsComparable, ChildrenOfTheSameExactNameAreReplacedOthersKept) {
    Node parent = ZRTreeItemsComparable::init();
    Node readme = fileNode("/Readme");
    // Names differing only in case are two distinct children.
    parent->addChild(readme);
    parent->addChild(fileNode("/README"));
    EXPECT_EQ(namesOf(parent->childs()), (std::vector<std::string>{"Readme", "README"}));
    EXPECT_EQ(readme->parent(), parent);

    // A child of the same exact name replaces the earlier one and goes to the end, so the order
    // becomes "README", "Readme", with the new node's size difference kept.
    Node again = fileNode("/Readme");
    again->setDifferences(ItemDifferences::kSize);
    parent->addChild(again);
    EXPECT_EQ(namesOf(parent->childs()), (std::vector<std::string>{"README", "Readme"}));
    EXPECT_EQ(parent->childs().back()->differences(), ItemDifferences::kSize);

    // A copy of the list: changing it leaves the node as it was.
    std::vector<Node> copy = parent->childs();
    copy.clear();
    EXPECT_EQ(parent->numberOfChilds(), 2u);
    // The sibling list includes the node itself, giving 2.
    EXPECT_EQ(readme->siblings().size(), 2u);
}

TEST(ZRTreeItemsComparable, ManyChildrenStayUniqueThroughAddsAndRemovals) {
    Node parent = ZRTreeItemsComparable::init();
    for (int i = 0; i < 200; ++i) {
        // 200 distinct children; re-adding "n7" keeps the count at 200 and moves it to the end.
        parent->addChild(fileNode("/d/n" + std::to_string(i)));
    }
    parent->addChild(fileNode("/d/n7"));  // replaces the earlier n7, now last
    ASSERT_EQ(parent->numberOfChilds(), 200u);
    EXPECT_EQ(namesOf(parent->childs()).back(), "n7");
    // Removal returns true only when a child with that relative path was present, so the second
    // removal of "n7" returns false; re-adding it gives 200 − 2 + 1 = 199.
    EXPECT_TRUE(parent->removeChildWithRelativePath("/d/n199"));
    EXPECT_TRUE(parent->removeChildWithRelativePath("/d/n7"));
    EXPECT_FALSE(parent->removeChildWithRelativePath("/d/n7"));
    parent->addChild(fileNode("/d/n7"));
    EXPECT_EQ(parent->numberOfChilds(), 199u);

    // setChilds replaces the whole list, and re-adding "x" moves it after "y".
    parent->setChilds({fileNode("/d/x"), fileNode("/d/y")});
    parent->addChild(fileNode("/d/x"));
    EXPECT_EQ(namesOf(parent->childs()), (std::vector<std::string>{"y", "x"}));
}

TEST(ZRTreeItemsComparable, SiblingAndParentRelations) {
    // Disk names from the paths: two volumes, the same relative folder.
    Node a = ZRTreeItemsComparable::initWithPath("/Volumes/V/a", nullptr);
    Node ab = ZRTreeItemsComparable::initWithPath("/Volumes/V/a/b", nullptr);
    Node ac = ZRTreeItemsComparable::initWithPath("/Volumes/W/a/c", nullptr);
    EXPECT_TRUE(ab->isSiblingOfItem(*ac));
    EXPECT_FALSE(a->isSiblingOfItem(*ab));
    EXPECT_TRUE(a->isParentOfItem(*ab));
    EXPECT_FALSE(ab->isParentOfItem(*a));
    // The parent of a top-level path is "/", and a trailing slash is ignored when taking the last
    // component.
    EXPECT_EQ(ZRTreeItemsComparable::parentOfPath("/a"), "/");
    EXPECT_EQ(ZRTreeItemsComparable::lastPathComponent("/a/b/"), "b");
}

TEST(ItemDifferences, NamesComeInTheFixedOrder) {
    // The low ten bits give all ten names, in this fixed order.
    EXPECT_EQ(ItemDifferences::names(0x3FF),
              (std::vector<std::string>{"owner", "group", "dates", "permissions", "size", "type",
                                        "links", "acl", "xattrs", "flags"}));
    // The order of the names stays fixed regardless of the order of the flags in the mask.
    EXPECT_EQ(ItemDifferences::names(ItemDifferences::kFlags | ItemDifferences::kOwner),
              (std::vector<std::string>{"owner", "flags"}));
    EXPECT_TRUE(ItemDifferences::names(0).empty());
}

TEST(ItemDifferences, OnlyTheModificationDateCounts) {
    // The third argument to ofItems is the date granularity; 1 makes every nanosecond count.
    services::ItemAttributes a;
    a.type = ItemType::Regular;
    a.modificationDate = {100, 5};
    services::ItemAttributes b = a;
    // Creation date and system file number differ, yet no difference is reported.
    b.creationDate = platform::FileTimestamp{50, 0};  // can't be set by a clone
    b.systemFileNumber = 99;
    EXPECT_EQ(ItemDifferences::ofItems(a, b, 1), 0);
    b.modificationDate.nanoseconds = 6;
    EXPECT_EQ(ItemDifferences::ofItems(a, b, 1), ItemDifferences::kDates);
    // At a whole-second granularity only the seconds count, dates before 1970 included.
    EXPECT_EQ(ItemDifferences::ofItems(a, b, 1'000'000'000), 0);
    b.modificationDate = {101, 0};
    EXPECT_EQ(ItemDifferences::ofItems(a, b, 1'000'000'000), ItemDifferences::kDates);
    // -2 s + 999,999,999 ns and -2 s + 0 share second -2, so they match; -1.0 lies in the next
    // second and differs.
    a.modificationDate = {-2, 999'999'999};
    b.modificationDate = {-2, 0};
    EXPECT_EQ(ItemDifferences::ofItems(a, b, 1'000'000'000), 0);
    b.modificationDate = {-1, 0};
    EXPECT_EQ(ItemDifferences::ofItems(a, b, 1'000'000'000), ItemDifferences::kDates);

    // Folders leave out size and link count.
    a.type = b.type = ItemType::Directory;
    // Equal dates leave only size and link count different, which ofFolders ignores.
    b.modificationDate = a.modificationDate;
    b.size = 4096;
    b.referenceCount = 7;
    EXPECT_EQ(ItemDifferences::ofFolders(a, b, 1), 0);
    // Only the kept inode flags count.
    b.fileFlags = 0x10;
    EXPECT_EQ(ItemDifferences::ofFolders(a, b, 1), 0);
    b.fileFlags = 0x4;
    EXPECT_EQ(ItemDifferences::ofFolders(a, b, 1), ItemDifferences::kFlags);
}
