#pragma once

#include <cstdint>
#include <vector>

#include "compare/ZRTreeItemsComparable.h"
#include "runner/HelperProtocol.h"

namespace runner {

// The window's side of ComparisonTreeWriter: takes the tree messages one by one and rebuilds
// the tree, each node made for its relative path with an empty disk name so that the rebuilt
// nodes give the relative paths the helper's nodes gave.
//
// It trusts the messages no more than their decoder's checks: a node whose parent was not
// sent before it, a name that is no plain file name, a tree deeper or larger than the
// protocol's bounds or than its begin message said, a message out of turn, all make the tree
// damaged. Memory stays within what the begin message announced, itself bounded.
class ComparisonTreeReader {
  public:
    enum class Outcome {
        // Not a tree message, nothing done.
        NotTree,
        // Taken; more is to come.
        Pending,
        // The end message: the tree is whole (take it with tree()).
        Complete,
        // Out of turn or damaged: the tree so far is dropped.
        Damaged
    };

    Outcome accept(const HelperMessage& message);
    // The last whole tree's root (no path); null before one was complete.
    const compare::ZRTreeItemsComparable::Node& tree() const { return _tree; }
    bool receiving() const { return _receiving; }

  private:
    Outcome addNodes(const platform::Array& nodes);
    Outcome damaged();

    bool _receiving = false;
    std::size_t _expected = 0;
    // Every node received so far by index (0 is the root), with its depth.
    std::vector<compare::ZRTreeItemsComparable::Node> _nodes;
    std::vector<std::uint16_t> _depths;
    compare::ZRTreeItemsComparable::Node _tree;
};

}  // namespace runner
