/*
 * Builds and edits the nodes of a comparison tree: the factories set a node's path, parent and
 * kind, and addChild, removeChildWithRelativePath and the path helpers keep each node's child list
 * in order. A node's relative path strips its disk name, so the same item under two different
 * mount roots gets the same relative path, and the sibling and parent tests compare only those
 * strings. A child list starts absent and is made empty on demand. Once it grows past
 * kIndexedChildCount children, a multiset of their last path components is kept beside it, so that
 * adding a child checks the index before scanning for a same-named one.
 */
#include "compare/ZRTreeItemsComparable.h"

#include <algorithm>
#include <iterator>

#include "services/ZRUtils.h"

namespace compare {

namespace {

// True only for Directory and Fifo; every other kind, and a value outside the enum, gives a node
// that is not expandable.
bool isFolderLike(services::ItemType type) {
    using services::ItemType;
    switch (type) {
        case ItemType::Regular:
        case ItemType::SymbolicLink:
        case ItemType::Socket:
        case ItemType::CharacterSpecial:
        case ItemType::BlockSpecial:
        case ItemType::Unknown:
            return false;
        case ItemType::Directory:
        case ItemType::Fifo:
            return true;
    }
    return false;
}

// Path components the way the platform splits them: a leading "/" is a component of its own,
// empty components are dropped.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> components;
    // Example: "/Volumes/Data//x/" gives "/", "Volumes", "Data", "x". The loop runs until start
    // passes the end, so a last component with no slash after it is still taken.
    if (!path.empty() && path.front() == '/') {
        components.emplace_back("/");
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        if (slash > start) {
            components.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return components;
}

}  // namespace

ZRTreeItemsComparable::Node ZRTreeItemsComparable::init() {
    return Node(new ZRTreeItemsComparable());
}

ZRTreeItemsComparable::Node ZRTreeItemsComparable::initWithPath(const std::string& path,
                                                                const Node& parent) {
    Node node(new ZRTreeItemsComparable());
    node->_parent = parent;
    node->setPath(path);
    // An item whose attributes can't be read keeps type Unknown and stays not expandable, as the
    // root does.
    if (auto attributes = services::ZRUtils::attributesOfItemAtPath(path)) {
        node->_itemType = attributes->type;
        node->_expandable = isFolderLike(attributes->type);
    }
    return node;
}

ZRTreeItemsComparable::Node ZRTreeItemsComparable::initWithPath(const std::string& path,
                                                                const Node& parent,
                                                                services::ItemType type,
                                                                const std::string& diskName) {
    Node node(new ZRTreeItemsComparable());
    node->_parent = parent;
    // The path is stored directly rather than through setPath, so the disk name is exactly the one
    // passed in, not one derived from the path.
    node->_path = path;
    node->_diskName = diskName;
    node->_itemType = type;
    node->_expandable = isFolderLike(type);
    return node;
}

ZRTreeItemsComparable::Node ZRTreeItemsComparable::copyWithZone() const {
    return init();
}

void ZRTreeItemsComparable::setPath(const std::string& path) {
    _path = path;
    _diskName.clear();
    // Example: "/Volumes/Data/x" splits into four components, so the disk name is its first 7 + 4
    // + 2 = 13 characters, "/Volumes/Data"; "/Volumes/Data" itself has only three components and
    // gets no disk name.
    const std::vector<std::string> components = componentsOf(path);
    if (path.size() > 1 && components.size() > 3 && components[0] == "/" &&
        components[1] == "Volumes") {
        _diskName = path.substr(0, std::string("Volumes").size() + components[2].size() + 2);
    }
    // Dropping both the children and their name index keeps the two consistent after a path
    // change.
    _childs.reset();
    _childNames.reset();
}

std::string ZRTreeItemsComparable::relativePath() const {
    if (!_path) {
        return {};
    }
    // The path is stripped only when it begins with the disk name: "/Volumes/Data/x" with disk
    // name "/Volumes/Data" gives "/x".
    if (_diskName.empty() || _path->compare(0, _diskName.size(), _diskName) != 0) {
        return *_path;
    }
    return _path->substr(_diskName.size());
}

std::vector<ZRTreeItemsComparable::Node> ZRTreeItemsComparable::siblings() const {
    Node parent = _parent.lock();
    if (!parent) {
        return {};
    }
    return parent->childList();
}

std::vector<ZRTreeItemsComparable::Node> ZRTreeItemsComparable::childs() {
    loadChilds();
    return *_childs;
}

void ZRTreeItemsComparable::setChilds(const std::vector<Node>& childs) {
    _childs = childs;
    indexChildNames();
}

const std::vector<ZRTreeItemsComparable::Node>& ZRTreeItemsComparable::childList() const {
    static const std::vector<Node> kNone;
    return _childs ? *_childs : kNone;
}

void ZRTreeItemsComparable::loadChilds() {
    if (!_childs) {
        _childs.emplace();
    }
}

void ZRTreeItemsComparable::addChild(const Node& child) {
    loadChilds();
    std::string name = lastPathComponent(child->description());
    // Below the index threshold every add scans the list; with an index, the scan runs only when
    // the name is already counted in it, so a new name costs no scan.
    const bool mayHaveSame = !_childNames || _childNames->count(name) > 0;
    if (mayHaveSame) {
        auto same = std::find_if(_childs->begin(), _childs->end(), [&](const Node& existing) {
            return lastPathComponent(existing->description()) == name;
        });
        if (same != _childs->end()) {
            // The replaced child is erased where it stood and the new one goes to the end, so a
            // replacement moves the name to the last position.
            _childs->erase(same);
            forgetChildName(name);
        }
    }
    child->_parent = weak_from_this();
    _childs->push_back(child);
    if (_childNames) {
        _childNames->insert(std::move(name));
    } else if (_childs->size() > kIndexedChildCount) {
        indexChildNames();
    }
}

void ZRTreeItemsComparable::forgetChildName(const std::string& name) {
    if (_childNames) {
        if (auto at = _childNames->find(name); at != _childNames->end()) {
            _childNames->erase(at);
        }
    }
}

void ZRTreeItemsComparable::indexChildNames() {
    _childNames.reset();
    // Rebuilding from scratch keeps the rule that an index exists exactly when there are more than
    // kIndexedChildCount children.
    if (!_childs || _childs->size() <= kIndexedChildCount) {
        return;
    }
    _childNames = std::make_unique<std::unordered_multiset<std::string>>();
    for (const Node& child : *_childs) {
        _childNames->insert(lastPathComponent(child->description()));
    }
}

bool ZRTreeItemsComparable::removeChildWithRelativePath(const std::string& relativePath) {
    if (!_childs) {
        return false;
    }
    // The child removed is nearly always the last one added: look from the end.
    auto found = std::find_if(_childs->rbegin(), _childs->rend(), [&](const Node& child) {
        return child->relativePath() == relativePath;
    });
    if (found == _childs->rend()) {
        return false;
    }
    // base() of a reverse iterator points one past the element found, hence the prev.
    auto first = std::prev(found.base());
    const std::string name = lastPathComponent((*first)->description());
    // A name counted once in the index means the match found from the end is the only child with
    // that last component, so it is also the first with that relative path. Without an index, or
    // with the name repeated, the list is searched again from the front.
    if (!_childNames || _childNames->count(name) > 1) {
        // The first of equal relative paths is the one removed.
        first = std::find_if(_childs->begin(), _childs->end(), [&](const Node& child) {
            return child->relativePath() == relativePath;
        });
    }
    forgetChildName(name);
    _childs->erase(first);
    return true;
}

bool ZRTreeItemsComparable::isSiblingOfItem(const ZRTreeItemsComparable& other) const {
    return parentOfPath(relativePath()) == parentOfPath(other.relativePath());
}

bool ZRTreeItemsComparable::isParentOfItem(const ZRTreeItemsComparable& other) const {
    const std::string otherParent = parentOfPath(other.relativePath());
    const std::string mine = relativePath();
    // Example: a node at "/a" is the parent of "/a/b"; the root node, whose relative path is
    // empty, is the parent of a bare name such as "b".
    return otherParent.size() >= mine.size() && otherParent == mine;
}

std::string ZRTreeItemsComparable::parentOfPath(const std::string& path) {
    std::string trimmed = path;
    // Trailing slashes are dropped except for a lone "/": "/a/b/" gives "/a", and "/" itself gives
    // "/" because its only slash is at index 0.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    if (slash == 0) {
        return "/";
    }
    return trimmed.substr(0, slash);
}

std::string ZRTreeItemsComparable::lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::size_t slash = trimmed.rfind('/');
    // Examples: "/a/b/" gives "b", "/" gives "/", and a path with no slash, the empty string
    // included, is returned whole.
    if (slash == std::string::npos || trimmed == "/") {
        return trimmed;
    }
    return trimmed.substr(slash + 1);
}

}  // namespace compare
