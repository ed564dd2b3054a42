#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "services/ItemInfos.h"

namespace compare {

// One node of a comparison tree: an item that exists on one side only, differs between the
// sides, or is a folder on the way to such an item. Nodes are shared (`Node`); a node holds
// its children and knows its parent without keeping it alive.
//
// Not thread-safe: a tree that one thread builds is read by others only under the builder's
// lock or as a copy it hands out (see OSLCompareTool).
class ZRTreeItemsComparable : public std::enable_shared_from_this<ZRTreeItemsComparable> {
  public:
    using Node = std::shared_ptr<ZRTreeItemsComparable>;

    // Where the item is (display modes).
    static constexpr std::uint16_t kSourceOnly = 1;
    static constexpr std::uint16_t kDestinationOnly = 2;
    static constexpr std::uint16_t kBoth = 4;
    // Added to a folder's mode while its content is being examined.
    static constexpr std::uint16_t kExamining = 8;

    // The root node: no path, no parent, no children, not expandable.
    static Node init();
    // A node for the item at `path`, its kind read from the item itself (a final link not
    // followed; an unreadable item is not expandable).
    static Node initWithPath(const std::string& path, const Node& parent);
    // The same for an item whose kind is known, with the disk name given: the comparison
    // engine names the root of each compared side, so that relative paths agree between the
    // sides wherever the two roots are mounted. An empty disk name leaves paths as they are.
    static Node initWithPath(const std::string& path, const Node& parent, services::ItemType type,
                             const std::string& diskName);
    // A new empty node (no field copied).
    Node copyWithZone() const;

    // Stores the path and derives the disk name from it ("/Volumes/<name>" for items below a
    // volume of the volumes folder, else empty); drops the children.
    void setPath(const std::string& path);
    const std::optional<std::string>& path() const { return _path; }
    // The path without the disk name; the path itself when the disk name is empty; empty for
    // the root node.
    std::string relativePath() const;
    const std::string& diskName() const { return _diskName; }
    std::string description() const { return _path.value_or(std::string()); }
    Node parent() const { return _parent.lock(); }
    // The parent's children; nothing without a parent.
    std::vector<Node> siblings() const;
    bool isExpandable() const { return _expandable; }
    // The kind of the item the node was made for (Unknown for the root).
    services::ItemType itemType() const { return _itemType; }

    // A copy of the children list (made empty first when there is none).
    std::vector<Node> childs();
    void setChilds(const std::vector<Node>& childs);
    std::size_t numberOfChilds() const { return _childs ? _childs->size() : 0; }
    // The children themselves, for readers that must not copy; empty when there are none.
    const std::vector<Node>& childList() const;
    // Creates the empty child list when there is none; never reads the disk.
    void loadChilds();

    // Appends the child after removing the first existing child of exactly the same last
    // path component: on a case-sensitive file system "Readme" and "README" are two items.
    // The child's parent becomes this node. Constant time on average, however many children.
    void addChild(const Node& child);
    // Removes the first child whose relative path is `relativePath`; false when none is.
    bool removeChildWithRelativePath(const std::string& relativePath);

    // The parents of both relative paths are the same string.
    bool isSiblingOfItem(const ZRTreeItemsComparable& other) const;
    // This node's relative path is the parent of the other's.
    bool isParentOfItem(const ZRTreeItemsComparable& other) const;

    void setDifferences(std::uint16_t differences) { _differences = differences; }
    std::uint16_t differences() const { return _differences; }
    void setDisplayMode(std::uint16_t mode) { _display = mode; }
    std::uint16_t displayMode() const { return _display; }

    // The parent folder part of a path ("/a" for "/a/b", "/" for "/a", "" for "a").
    static std::string parentOfPath(const std::string& path);
    // The last component of a path.
    static std::string lastPathComponent(const std::string& path);

  private:
    static constexpr std::size_t kIndexedChildCount = 16;

    ZRTreeItemsComparable() = default;
    void indexChildNames();
    void forgetChildName(const std::string& name);

    std::optional<std::string> _path;
    std::string _diskName;
    std::optional<std::vector<Node>> _childs;
    // Last components of the children, made once a node has many (a folder only on one side
    // can hold millions of items), so that adding one never scans the others.
    std::unique_ptr<std::unordered_multiset<std::string>> _childNames;
    std::weak_ptr<ZRTreeItemsComparable> _parent;
    bool _expandable = false;
    std::uint16_t _display = 0;
    std::uint16_t _differences = 0;
    services::ItemType _itemType = services::ItemType::Unknown;
};

}  // namespace compare
