#pragma once

#include <cstddef>
#include <functional>

#include "compare/ZRTreeItemsComparable.h"
#include "runner/HelperProtocol.h"

namespace runner {

// Turns a comparison tree into the tree messages of the helper protocol: a begin message with
// the node count, node messages each well under the message size limit, an end message. The
// nodes go in depth-first order, parents before their children, each named by its last path
// component and the index of its parent, so that the window rebuilds the same relative paths.
//
// A tree beyond the window's bounds (HelperProtocol::kMaxTreeNodes nodes, kMaxTreeDepth levels
// or names longer than kMaxNameLength) loses what lies beyond them, and says so on the console:
// the rest still reaches the window whole.
class ComparisonTreeWriter {
  public:
    ComparisonTreeWriter() = delete;

    // Nodes put in one message at most, whatever their names.
    static constexpr std::size_t kMaxNodesPerMessage = 4096;
    // Name bytes plus a generous allowance per node that one message may carry: the encoded
    // message stays far below the limit.
    static constexpr std::size_t kMessageBudget = 512 * 1024;
    static constexpr std::size_t kNodeAllowance = 96;

    // Sends the messages of the tree below `root` in order; false as soon as a send fails.
    // The tree must not change meanwhile (a snapshot).
    static bool write(const compare::ZRTreeItemsComparable::Node& root,
                      const std::function<bool(const HelperMessage&)>& send);
};

}  // namespace runner
