/*
 * Flattens a comparison tree into a list of nodes, each tied to its parent by index, and sends it
 * as helper-protocol tree messages: one begin with the count, then batches of nodes, then one end.
 * flatten walks the tree depth-first with an explicit stack and drops any subtree whose node
 * breaks a protocol bound, setting the truncated flag. write then packs the entries into batches
 * bounded by a node count and a byte budget, and passes each batch to the caller's send in order,
 * stopping at the first send that fails.
 */
#include "runner/ComparisonTreeWriter.h"

#include <utility>
#include <vector>

#include "platform/Console.h"

namespace runner {

using compare::ZRTreeItemsComparable;

namespace {

// One node to send. parent is the wire index of its parent: 0 stands for the root, which is itself
// never sent.
struct Entry {
    const ZRTreeItemsComparable* node;
    std::int64_t parent;
};

// The nodes to send in order, their parents' indexes resolved; without recursion, since a
// tree may be as deep as the volume's folders.
std::vector<Entry> flatten(const ZRTreeItemsComparable& root, bool* truncated) {
    std::vector<Entry> entries;
    struct Pending {
        const ZRTreeItemsComparable* node;
        std::int64_t parent;
        std::size_t depth;
    };
    std::vector<Pending> stack;
    auto pushChildren = [&stack](const ZRTreeItemsComparable& node, std::int64_t index,
                                 std::size_t depth) {
        const auto& children = node.childList();
        // Pushed in reverse so they pop in list order, which keeps siblings in their order and
        // every parent before its children.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back({it->get(), index, depth});
        }
    };
    pushChildren(root, 0, 1);
    while (!stack.empty()) {
        Pending next = stack.back();
        stack.pop_back();
        const std::string name =
            ZRTreeItemsComparable::lastPathComponent(next.node->relativePath());
        if (next.depth > HelperProtocol::kMaxTreeDepth || name.empty() ||
            name.size() > HelperProtocol::kMaxNameLength ||
            static_cast<std::int64_t>(entries.size()) >= HelperProtocol::kMaxTreeNodes) {
            *truncated = true;
            // A node that breaks a bound is skipped without pushing its children, so its whole
            // subtree is dropped. Once kMaxTreeNodes entries are taken, every remaining node is
            // skipped and the stack drains.
            continue;
        }
        entries.push_back({next.node, next.parent});
        // The new entry's wire index is its position plus one, because 0 is the root: the third
        // entry sent has index 3, and its children carry parent 3.
        pushChildren(*next.node, static_cast<std::int64_t>(entries.size()), next.depth + 1);
    }
    return entries;
}

}  // namespace

bool ComparisonTreeWriter::write(const ZRTreeItemsComparable::Node& root,
                                 const std::function<bool(const HelperMessage&)>& send) {
    bool truncated = false;
    // A null root still sends a begin with count 0, then an end.
    const std::vector<Entry> entries = root ? flatten(*root, &truncated) : std::vector<Entry>{};
    if (truncated) {
        platform::Console::log(
            "Ostrel Action: the comparison tree is larger than the window takes; only a part of "
            "it is shown");
    }
    if (!send(HelperMessage{HelperProtocol::kTreeBegin,
                            {{"count", static_cast<std::int64_t>(entries.size())}}})) {
        return false;
    }
    platform::Array nodes;
    std::size_t budget = 0;
    auto flush = [&]() {
        if (nodes.empty()) {
            return true;
        }
        HelperMessage message{HelperProtocol::kTreeNodes, {{"nodes", std::move(nodes)}}};
        // Reassigned after the move so the next batch starts from a known empty array.
        nodes = platform::Array();
        budget = 0;
        return send(message);
    };
    for (const Entry& entry : entries) {
        std::string name = ZRTreeItemsComparable::lastPathComponent(entry.node->relativePath());
        const std::size_t cost = name.size() + kNodeAllowance;
        // With 10-byte names each node costs 106, so 4096 nodes take 434176 bytes and the count
        // limit flushes first. With 200-byte names each costs 296: after 1771 nodes the budget
        // holds 524216, and one more would pass 524288, so the batch is flushed.
        if (nodes.size() >= kMaxNodesPerMessage || budget + cost > kMessageBudget) {
            if (!flush()) {
                return false;
            }
        }
        budget += cost;
        nodes.emplace_back(
            platform::Dictionary{{"p", entry.parent},
                                 {"n", std::move(name)},
                                 {"m", std::int64_t{entry.node->displayMode()}},
                                 {"d", std::int64_t{entry.node->differences()}},
                                 {"t", static_cast<std::int64_t>(entry.node->itemType())}});
    }
    // The end message goes out only after the last batch was sent.
    return flush() && send(HelperMessage{HelperProtocol::kTreeEnd, {}});
}

}  // namespace runner
