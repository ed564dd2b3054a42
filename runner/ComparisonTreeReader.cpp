/*
 * Rebuilds a comparison tree from helper messages: a begin message with the node count, node
 * batches, then an end message. Received nodes and their depths sit in parallel vectors in arrival
 * order, with index 0 a fresh root. A node names its parent by index and can refer only to one
 * already received. Anything out of order, out of range or beyond the declared count resets the
 * reader through damaged(), and a message of another kind is reported as not belonging to the
 * tree.
 */
#include "runner/ComparisonTreeReader.h"

#include <optional>

namespace runner {

using compare::ZRTreeItemsComparable;

namespace {

// What a folder can hold under that name: the rebuilt relative path must have exactly one
// component more than its parent's.
bool isPlainName(const std::string& name) {
    // NUL is refused along with "/" because a std::string can hold it but a path component cannot.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<std::int64_t> integerAt(const platform::Dictionary& fields, const char* key,
                                      std::int64_t lowest, std::int64_t highest) {
    // A missing key, a non-integer value and one outside [lowest, highest] all give nothing alike.
    const platform::Value* value = fields.find(key);
    const std::int64_t* integer = value != nullptr ? value->asInteger() : nullptr;
    if (integer == nullptr || *integer < lowest || *integer > highest) {
        return std::nullopt;
    }
    return *integer;
}

constexpr std::int64_t kLastItemType = static_cast<std::int64_t>(services::ItemType::Unknown);

}  // namespace

ComparisonTreeReader::Outcome ComparisonTreeReader::damaged() {
    // Every receiving field is reset, so a later begin message can start over; the last finished
    // tree in _tree is left as it was.
    _receiving = false;
    _expected = 0;
    _nodes = {};
    _depths = {};
    return Outcome::Damaged;
}

ComparisonTreeReader::Outcome ComparisonTreeReader::accept(const HelperMessage& message) {
    if (message.kind == HelperProtocol::kTreeBegin) {
        const auto count = integerAt(message.fields, "count", 0, HelperProtocol::kMaxTreeNodes);
        // A begin during another transfer is damage, as is a missing or out-of-range count; a
        // count of 0 means a tree with only its root.
        if (_receiving || !count) {
            return damaged();
        }
        _receiving = true;
        _expected = static_cast<std::size_t>(*count);
        _nodes.clear();
        _depths.clear();
        _nodes.push_back(ZRTreeItemsComparable::init());
        _depths.push_back(0);
        return Outcome::Pending;
    }
    if (message.kind == HelperProtocol::kTreeNodes) {
        const platform::Value* nodes = message.fields.find("nodes");
        if (!_receiving || nodes == nullptr || nodes->asArray() == nullptr) {
            return damaged();
        }
        return addNodes(*nodes->asArray());
    }
    if (message.kind == HelperProtocol::kTreeEnd) {
        // The root plus exactly the declared count must have arrived: with a count of 3, four
        // entries.
        if (!_receiving || _nodes.size() != _expected + 1) {
            return damaged();
        }
        // The root becomes the finished tree, and emptying the vectors drops the reader's own
        // references to the nodes.
        _tree = _nodes.front();
        _receiving = false;
        _nodes = {};
        _depths = {};
        return Outcome::Complete;
    }
    return Outcome::NotTree;
}

ComparisonTreeReader::Outcome ComparisonTreeReader::addNodes(const platform::Array& nodes) {
    // The room left is the declared count plus one minus the entries held; with a count of 3 and
    // root plus one node held, a batch of two fits and one of three is damage.
    if (nodes.size() > _expected + 1 - _nodes.size()) {
        return damaged();
    }
    for (const platform::Value& value : nodes) {
        const platform::Dictionary* fields = value.asDictionary();
        if (fields == nullptr) {
            return damaged();
        }
        // A parent is a node already received.
        const auto parentIndex = integerAt(*fields, "p", 0, std::int64_t(_nodes.size()) - 1);
        const platform::Value* nameValue = fields->find("n");
        const std::string* name = nameValue != nullptr ? nameValue->asString() : nullptr;
        const auto mode = integerAt(*fields, "m", 0, 0xffff);
        const auto differences = integerAt(*fields, "d", 0, 0xffff);
        const auto type = integerAt(*fields, "t", 0, kLastItemType);
        // Checking the parent's depth first keeps every node at kMaxTreeDepth or shallower: a
        // child of a node already at that depth is refused.
        if (!parentIndex || name == nullptr || name->size() > HelperProtocol::kMaxNameLength ||
            !isPlainName(*name) || !mode || !differences || !type ||
            _depths[*parentIndex] >= HelperProtocol::kMaxTreeDepth) {
            return damaged();
        }
        const ZRTreeItemsComparable::Node& parent = _nodes[*parentIndex];
        ZRTreeItemsComparable::Node node =
            ZRTreeItemsComparable::initWithPath(parent->relativePath() + "/" + *name, parent,
                                                static_cast<services::ItemType>(*type), "");
        node->setDisplayMode(static_cast<std::uint16_t>(*mode));
        node->setDifferences(static_cast<std::uint16_t>(*differences));
        parent->addChild(node);
        _depths.push_back(static_cast<std::uint16_t>(_depths[*parentIndex] + 1));
        _nodes.push_back(std::move(node));
    }
    return Outcome::Pending;
}

}  // namespace runner
