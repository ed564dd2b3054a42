/*
 * Walks two folder trees side by side on a background thread and builds a tree of nodes for the
 * items found on only one side or differing between the two. compareItem resets the shared state
 * and starts the thread. threadCore opens both roots, sizes the progress from the volumes' used
 * inodes and calls compareAtPath, which lists both folders, pairs the names through a hash map,
 * and hands pairs to compareMatched and lone items to addOneSided. Both of these recurse through
 * enter into subfolders on the same device. Tree changes are made under _treeLock and progress
 * under _progressLock, the walk checks _mustStopThread between entries, and delegate calls happen
 * on the walking thread.
 */
#include "compare/OSLCompareTool.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_map>

#include "compare/ItemDifferences.h"
#include "platform/Console.h"
#include "platform/FileOperations.h"
#include "services/ZRUtils.h"

namespace compare {

using services::ItemAttributes;
using services::ItemInfos;
using services::ItemType;
using services::ZRUtils;

namespace {

// Progress is sent at most this often: the walk visits millions of entries.
constexpr std::int64_t kProgressInterval = 50'000'000;  // ns

// A steady clock, so the progress throttle is not thrown off by changes to the wall clock.
std::int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Files plus folders the file system holds (used inodes).
std::uint64_t itemCountOfVolume(int folder) {
    // Returns 0, meaning no known maximum, when fstatvfs fails or the counts are inconsistent.
    // f_files 1,000,000 with f_ffree 600,000 gives 400,000.
    struct statvfs volume {};
    if (::fstatvfs(folder, &volume) != 0 || volume.f_files < volume.f_ffree) {
        return 0;
    }
    return volume.f_files - volume.f_ffree;
}

bool isFileOrLink(ItemType type) {
    return type == ItemType::Regular || type == ItemType::SymbolicLink;
}

// A root path as the nodes' paths start: without trailing slashes, "/" kept.
std::string normalisedRoot(std::string path) {
    // "/Volumes/Data//" becomes "/Volumes/Data"; "/" and "" come back unchanged.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The disk name of the nodes of one side: the side's root, so that relative paths agree
// wherever the roots are; none for "/".
std::string diskNameOfRoot(const std::string& root) {
    return root == "/" ? std::string() : root;
}

// Every clone writes this marker at its destination's root for the user, whatever the source
// holds there: it is the clone's own, so reporting it would make every fresh clone differ.
bool isCloneMarker(bool topLevel, const std::string& name, const ItemAttributes& destination) {
    // Skipped only at the root and only when the destination's item is a regular file; a folder
    // with that name is still compared.
    return topLevel && destination.type == ItemType::Regular &&
           name == services::ZRUtils::kTimeMachineMarkerName;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A deep copy: each child is copied with the new copy as its parent, and a node without a path
// becomes a fresh init() root. snapshot calls it under _treeLock, so the copy is consistent while
// the walk goes on.
ZRTreeItemsComparable::Node copyOf(const ZRTreeItemsComparable::Node& node,
                                   const ZRTreeItemsComparable::Node& parent) {
    ZRTreeItemsComparable::Node copy =
        node->path() ? ZRTreeItemsComparable::initWithPath(*node->path(), parent, node->itemType(),
                                                           node->diskName())
                     : ZRTreeItemsComparable::init();
    copy->setDifferences(node->differences());
    copy->setDisplayMode(node->displayMode());
    if (node->numberOfChilds() > 0) {
        std::vector<ZRTreeItemsComparable::Node> children;
        children.reserve(node->numberOfChilds());
        for (const auto& child : node->childList()) {
            children.push_back(copyOf(child, copy));
        }
        copy->setChilds(children);
    }
    return copy;
}

}  // namespace

const std::vector<std::string>& OSLCompareTool::topLevelFoldersNotEntered() {
    // A one-sided top-level folder with one of these names is listed, but its contents are not.
    static const std::vector<std::string> kNames{"Volumes", "Network", "dev"};
    return kNames;
}

const std::vector<std::string>& OSLCompareTool::topLevelFoldersNotEnteredWhenOnBothSides() {
    // A top-level folder with one of these names found on both sides is compared by its own
    // attributes only.
    static const std::vector<std::string> kNames{
        "Volumes", "Network", "dev", ".fseventsd", ".DocumentRevisions-V100", ".Spotlight-V100"};
    return kNames;
}

// endPause is in seconds: threadCore sleeps that long before clearing _running.
OSLCompareTool::OSLCompareTool(double endPause)
    : _endPause(endPause), _finalTree(ZRTreeItemsComparable::init()) {}

// The thread captures `this`, so it is cancelled and joined before the members go away.
OSLCompareTool::~OSLCompareTool() {
    cancelAction();
    waitUntilFinished();
}

OSLCompareTool& OSLCompareTool::defaultCompareTool() {
    // Allocated once and never deleted, so its destructor does not run at exit.
    static OSLCompareTool* shared = new OSLCompareTool();
    return *shared;
}

bool OSLCompareTool::compareItem(const std::string& source, const std::string& destination,
                                 OSLCompareToolDelegate* delegate) {
    // Refused while a walk runs or during its end pause, since _running is cleared only after that
    // pause.
    if (_running) {
        return false;
    }
    // Joins a finished previous thread; assigning a new thread to a joinable std::thread would
    // call std::terminate.
    waitUntilFinished();
    _mustStopThread = false;
    _stopped = false;
    _delegate = delegate;
    _srcPath = normalisedRoot(source);
    _dstPath = normalisedRoot(destination);
    {
        // Reset under the lock, because snapshot and findItemAtPath may read the tree from other
        // threads.
        std::lock_guard guard(_treeLock);
        _finalTree = ZRTreeItemsComparable::init();
        _previousItemAdded.reset();
        _previousItemFound.reset();
        _alreadyAdded = 0;
    }
    _srcProgress = 0;
    _dstProgress = 0;
    _srcProgressMax = 0;
    _dstProgressMax = 0;
    _lastProgressTime = 0;
    // Set before the thread starts, so a second call is refused at once.
    _running = true;
    _thread = std::thread([this] { threadCore(); });
    return true;
}

void OSLCompareTool::waitUntilFinished() {
    if (_thread.joinable()) {
        _thread.join();
    }
}

OSLCompareTool::Node OSLCompareTool::rootNode() const {
    // Replaced only by compareItem, on the controlling thread, before the walk starts.
    return _finalTree;
}

OSLCompareTool::Node OSLCompareTool::snapshot() const {
    std::lock_guard guard(_treeLock);
    return copyOf(_finalTree, nullptr);
}

platform::Dictionary OSLCompareTool::progressInfos() const {
    std::lock_guard guard(_progressLock);
    return _progressInfos;
}

// The order is: start notice, open the roots, walk, final progress, record whether the walk was
// stopped, end notice, pause, clear _running.
void OSLCompareTool::threadCore() {
    if (_delegate != nullptr) {
        _delegate->compareToolStarts(*this);
    }
    int error = 0;
    // Both roots are opened even when the first fails, so every failure is reported; the walk runs
    // only if both open.
    std::optional<platform::OpenFolder> source = platform::OpenFolder::open(_srcPath, &error);
    if (!source) {
        reportUnreadable(_srcPath, error);
    }
    std::optional<platform::OpenFolder> destination = platform::OpenFolder::open(_dstPath, &error);
    if (!destination) {
        reportUnreadable(_dstPath, error);
    }
    if (source && destination) {
        _srcProgressMax = itemCountOfVolume(source->fd());
        _dstProgressMax = itemCountOfVolume(destination->fd());
        auto sourceStatus = source->status(&error);
        auto destinationStatus = destination->status(&error);
        // A device of 0 when the status can't be read; enter then refuses each folder whose
        // systemNumber is not 0.
        _srcDevice = sourceStatus ? sourceStatus->device : 0;
        _dstDevice = destinationStatus ? destinationStatus->device : 0;
        // As the copy engine compares dates, so that a clone compares as identical.
        _dateGranularity = std::max(platform::FileOperations::dateGranularity(source->fd()),
                                    platform::FileOperations::dateGranularity(destination->fd()));
        // The root pair is marked top level, which enables the marker skip and the folder name
        // lists.
        compareAtPath(WorkItem{&*source, &*destination, rootNode(), true});
    }
    // Forced, so the final counts reach the delegate even when the last update went out less than
    // 50 ms earlier.
    sendProgress(true);
    _stopped = _mustStopThread.load();
    if (_delegate != nullptr) {
        _delegate->compareToolDidEnd(*this);
    }
    if (_endPause > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(_endPause));
    }
    _running = false;
}

// Either side may be null inside a one-sided folder. With no source, the first loop has no names
// and every destination name is left over; with no destination, every source name misses the map.
void OSLCompareTool::compareAtPath(const WorkItem& item) {
    if (_mustStopThread) {
        return;
    }
    int error = 0;
    std::optional<std::vector<std::string>> sourceNames;
    std::optional<std::vector<std::string>> destinationNames;
    if (item.source != nullptr) {
        sourceNames = item.source->list(&error);
        if (!sourceNames) {
            reportUnreadable(item.source->path(), error);
        }
    }
    if (item.destination != nullptr) {
        destinationNames = item.destination->list(&error);
        if (!destinationNames) {
            reportUnreadable(item.destination->path(), error);
        }
    }
    // Half a pair is no answer: its other side would all look one-sided.
    if ((item.source != nullptr && !sourceNames) ||
        (item.destination != nullptr && !destinationNames)) {
        return;
    }
    static const std::vector<std::string> kNone;
    // A missing side is treated as an empty listing.
    const std::vector<std::string>& a = sourceNames ? *sourceNames : kNone;
    const std::vector<std::string>& b = destinationNames ? *destinationNames : kNone;

    // Names are unique in a folder, so a name's only possible match is found by hashing:
    // the same pairs as comparing it with every remaining destination name.
    std::unordered_map<std::string_view, std::size_t> destinationIndex;
    destinationIndex.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        destinationIndex.emplace(b[i], i);
    }
    // Marks the destination names that were paired, so the second loop reports only what is left.
    std::vector<bool> taken(b.size(), false);

    for (const std::string& name : a) {
        if (_mustStopThread) {
            break;
        }
        sendProgress(false);
        // Both counters advance once for each source name, matched or not; _dstProgress advances
        // again in the second loop for each name left over.
        ++_srcProgress;
        ItemInfos source = ZRUtils::itemInfosInFolder(item.source->fd(), item.source->path(), name);
        auto match = destinationIndex.find(name);
        ++_dstProgress;
        if (match != destinationIndex.end()) {
            // The name is marked as taken before the source is read; if the source has vanished,
            // the mark is undone below so the destination's item is reported as extra.
            taken[match->second] = true;
        }
        if (!source.attributes) {
            // Gone meanwhile: what the destination holds under the name is one-sided.
            if (source.statusError == ENOENT) {
                if (match != destinationIndex.end()) {
                    taken[match->second] = false;
                }
            } else {
                reportUnreadable(source.path, source.statusError);
            }
            continue;
        }
        if (match == destinationIndex.end()) {
            addOneSided(item, name, source, true);
            continue;
        }
        ItemInfos destination =
            ZRUtils::itemInfosInFolder(item.destination->fd(), item.destination->path(), name);
        if (!destination.attributes) {
            if (destination.statusError == ENOENT) {
                // The destination's item vanished between listing and reading, so the pair counts
                // as source-only.
                addOneSided(item, name, source, true);
            } else {
                reportUnreadable(destination.path, destination.statusError);
            }
            continue;
        }
        if (isCloneMarker(item.topLevel, name, *destination.attributes)) {
            continue;
        }
        compareMatched(item, name, source, destination);
    }

    // Leftover destination names whose items vanished meanwhile (ENOENT) are dropped without a
    // report.
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (_mustStopThread) {
            break;
        }
        if (taken[i]) {
            continue;
        }
        ++_dstProgress;
        ItemInfos destination =
            ZRUtils::itemInfosInFolder(item.destination->fd(), item.destination->path(), b[i]);
        if (!destination.attributes) {
            if (destination.statusError != ENOENT) {
                reportUnreadable(destination.path, destination.statusError);
            }
            continue;
        }
        if (isCloneMarker(item.topLevel, b[i], *destination.attributes)) {
            continue;
        }
        addOneSided(item, b[i], destination, false);
    }
}

void OSLCompareTool::compareMatched(const WorkItem& item, const std::string& name,
                                    const ItemInfos& source, const ItemInfos& destination) {
    const ItemAttributes& src = *source.attributes;
    const ItemAttributes& dst = *destination.attributes;
    // Attribute names that could not be listed are unknown, not absent: no difference is
    // claimed from them.
    std::uint16_t unknown = 0;
    // When both sides fail, only the source's error is reported.
    if (src.attributeListError != 0 || dst.attributeListError != 0) {
        reportUnreadable(
            src.attributeListError != 0 ? source.path : destination.path,
            src.attributeListError != 0 ? src.attributeListError : dst.attributeListError);
        // Masks off the unknown bits: a result of 0x184 becomes 0x184 & ~0x180 = 0x004.
        unknown = ItemDifferences::kAcl | ItemDifferences::kExtendedAttributes;
    }
    // Matched nodes carry the destination's root as their disk name.
    const std::string diskName = diskNameOfRoot(_dstPath);

    // A folder is added at once, marked as being examined so the tree shows it during the descent.
    // It is kept afterwards only if it differs or gained children.
    if (dst.type == ItemType::Directory) {
        const std::uint16_t differences =
            ItemDifferences::ofFolders(src, dst, _dateGranularity) & ~unknown;
        Node node =
            ZRTreeItemsComparable::initWithPath(destination.path, item.node, dst.type, diskName);
        node->setDifferences(differences);
        node->setDisplayMode(ZRTreeItemsComparable::kBoth | ZRTreeItemsComparable::kExamining);
        addItem(node);

        const bool notEntered =
            item.topLevel && contains(topLevelFoldersNotEnteredWhenOnBothSides(), name);
        if (!notEntered && !_mustStopThread) {
            // The destination's folder is opened first; when the source holds a non-folder there,
            // every item under the destination counts as extra.
            std::optional<platform::OpenFolder> destinationFolder =
                enter(*item.destination, name, dst, _dstDevice);
            if (src.type == ItemType::Directory) {
                std::optional<platform::OpenFolder> sourceFolder =
                    enter(*item.source, name, src, _srcDevice);
                // A mount point on either side is compared by its own attributes only.
                if (sourceFolder && destinationFolder) {
                    compareAtPath(WorkItem{&*sourceFolder, &*destinationFolder, node, false});
                }
            } else if (destinationFolder) {
                // The source holds another kind of item there: the whole folder is extra.
                compareAtPath(WorkItem{nullptr, &*destinationFolder, node, false});
            }
        }
        // Its contents are done, so the examining mark is cleared, under the lock because readers
        // may be looking at the tree.
        setDisplayMode(node, ZRTreeItemsComparable::kBoth);
        bool empty = false;
        {
            std::lock_guard guard(_treeLock);
            // An identical folder with identical contents leaves no node behind.
            empty = differences == 0 && node->numberOfChilds() == 0;
        }
        if (empty) {
            deleteItem(node);
        }
        return;
    }
    // Pipes, sockets and devices are not cloned, so a pair of them is not compared; but one
    // facing an item that a clone keeps is a change of kind worth reporting.
    if (!isFileOrLink(dst.type) && !isFileOrLink(src.type) && src.type != ItemType::Directory) {
        return;
    }
    const std::uint16_t differences =
        ItemDifferences::ofItems(src, dst, _dateGranularity) & ~unknown;
    // A node other than a folder is added only when something differs.
    if (differences != 0) {
        Node node =
            ZRTreeItemsComparable::initWithPath(destination.path, item.node, dst.type, diskName);
        node->setDifferences(differences);
        node->setDisplayMode(ZRTreeItemsComparable::kBoth);
        addItem(node);
    }
}

void OSLCompareTool::addOneSided(const WorkItem& item, const std::string& name,
                                 const ItemInfos& infos, bool onSource) {
    const ItemAttributes& attributes = *infos.attributes;
    const std::uint16_t mode =
        onSource ? ZRTreeItemsComparable::kSourceOnly : ZRTreeItemsComparable::kDestinationOnly;
    const std::string diskName = diskNameOfRoot(onSource ? _srcPath : _dstPath);
    // Files and links become leaves. Other kinds that are not folders, such as pipes and devices,
    // are dropped below without a node.
    if (isFileOrLink(attributes.type)) {
        Node node =
            ZRTreeItemsComparable::initWithPath(infos.path, item.node, attributes.type, diskName);
        node->setDisplayMode(mode);
        addItem(node);
        return;
    }
    if (attributes.type != ItemType::Directory) {
        return;
    }
    Node node =
        ZRTreeItemsComparable::initWithPath(infos.path, item.node, attributes.type, diskName);
    // A listed top-level folder is shown without examining its contents.
    if (item.topLevel && contains(topLevelFoldersNotEntered(), name)) {
        node->setDisplayMode(mode);
        addItem(node);
        return;
    }
    // Marked as being examined during the descent; the mark is cleared below once it is done.
    node->setDisplayMode(mode | ZRTreeItemsComparable::kExamining);
    addItem(node);
    const platform::OpenFolder& parent = onSource ? *item.source : *item.destination;
    if (!_mustStopThread) {
        std::optional<platform::OpenFolder> folder =
            enter(parent, name, attributes, onSource ? _srcDevice : _dstDevice);
        if (folder) {
            // The other side is null, so everything beneath is reported as one-sided.
            compareAtPath(onSource ? WorkItem{&*folder, nullptr, node, false}
                                   : WorkItem{nullptr, &*folder, node, false});
        }
    }
    setDisplayMode(node, mode);
}

std::optional<platform::OpenFolder> OSLCompareTool::enter(const platform::OpenFolder& parent,
                                                          const std::string& name,
                                                          const ItemAttributes& attributes,
                                                          std::uint64_t rootDevice) {
    // A different device means another file system is mounted there, so it is not entered and no
    // error is reported.
    if (attributes.systemNumber != rootDevice) {
        return std::nullopt;  // another file system mounted there
    }
    int error = 0;
    std::optional<platform::OpenFolder> folder = parent.openChild(name, &error);
    // EXDEV is not reported, as with the device check above.
    if (!folder && error != EXDEV) {
        reportUnreadable(parent.pathOf(name), error);
    }
    return folder;
}

void OSLCompareTool::setDisplayMode(const Node& node, std::uint16_t mode) {
    std::lock_guard guard(_treeLock);
    node->setDisplayMode(mode);
}

void OSLCompareTool::addItem(const Node& node) {
    std::lock_guard guard(_treeLock);
    addLocked(node);
}

// Picks the parent in order: the node's own parent, then the previously added item (its parent
// when the node is a sibling, itself when it is the parent), then a path lookup. _alreadyAdded
// also counts nodes that could not be placed.
void OSLCompareTool::addLocked(const Node& node) {
    Node parent = node->parent();
    if (!parent && _previousItemAdded) {
        if (_previousItemAdded->isSiblingOfItem(*node)) {
            parent = _previousItemAdded->parent();
        } else if (_previousItemAdded->isParentOfItem(*node)) {
            parent = _previousItemAdded;
        }
    }
    if (!parent) {
        parent = findLocked(ZRTreeItemsComparable::parentOfPath(node->relativePath()));
    }
    ++_alreadyAdded;
    if (!parent) {
        platform::Console::log("addItem:inNewItem: can't add item!");
        return;
    }
    parent->addChild(node);
    _previousItemAdded = node;
}

// Removes the child from its parent by relative path; a node without a parent is left as is.
void OSLCompareTool::deleteItem(const Node& node) {
    std::lock_guard guard(_treeLock);
    if (Node parent = node->parent()) {
        parent->removeChildWithRelativePath(node->relativePath());
    }
}

OSLCompareTool::Node OSLCompareTool::findItemAtPath(const std::string& path) {
    std::lock_guard guard(_treeLock);
    return findLocked(path);
}

// Maps a path to a node. With the source at "/Volumes/A", "/Volumes/A/x/y" gives "/x/y". A path
// under neither root, such as "/Volumes/C/x", loses its first two components and gives "/x".
OSLCompareTool::Node OSLCompareTool::findLocked(const std::string& path) {
    const std::string trimmed = normalisedRoot(path);
    // An empty path, "/", or either root gives the root of the tree.
    if (trimmed.empty() || trimmed == "/" || trimmed == _srcPath || trimmed == _dstPath) {
        return _finalTree;
    }
    // The volume-relative components of the path.
    std::string relative = trimmed;
    // Only the first matching root is removed, and never "/". The slash that must follow keeps
    // root "/Volumes/A" from matching "/Volumes/AB".
    for (const std::string& root : {_srcPath, _dstPath}) {
        if (root != "/" && relative.size() > root.size() &&
            relative.compare(0, root.size(), root) == 0 && relative[root.size()] == '/') {
            relative = relative.substr(root.size());
            break;
        }
    }
    std::vector<std::string> components;
    // Empty components are dropped, so "//x///y" gives x and y.
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos) {
            slash = relative.size();
        }
        if (slash > start) {
            components.push_back(relative.substr(start, slash - start));
        }
        start = slash + 1;
    }
    if (components.size() > 1 && components[0] == "Volumes" && relative == trimmed) {
        components.erase(components.begin(), components.begin() + 2);
    }
    if (components.empty()) {
        return _finalTree;
    }
    std::string wanted;
    for (const std::string& component : components) {
        wanted += "/" + component;
    }
    const std::string& last = components.back();
    const std::string wantedParent = ZRTreeItemsComparable::parentOfPath(wanted);

    // Searches the parent of `near` when `near` is a sibling of the wanted path, or `near` itself
    // when it is the wanted path's parent, and matches the last component.
    auto searchAround = [&](const Node& near) -> Node {
        if (!near) {
            return nullptr;
        }
        Node within;
        if (ZRTreeItemsComparable::parentOfPath(near->relativePath()) == wantedParent) {
            within = near->parent();
        } else if (near->relativePath() == wantedParent) {
            within = near;
        }
        if (!within) {
            return nullptr;
        }
        for (const Node& child : within->childList()) {
            if (ZRTreeItemsComparable::lastPathComponent(child->relativePath()) == last) {
                return child;
            }
        }
        return nullptr;
    };
    // The neighbourhoods are searched only when the path lies in one; a miss there is final.
    for (const Node& near : {_previousItemAdded, _previousItemFound}) {
        if (!near) {
            continue;
        }
        const bool sibling =
            ZRTreeItemsComparable::parentOfPath(near->relativePath()) == wantedParent;
        if (sibling || near->relativePath() == wantedParent) {
            Node found = searchAround(near);
            if (found) {
                _previousItemFound = found;
            }
            return found;
        }
    }
    // Otherwise walks down from the root, scanning each level's children for the next component.
    Node node = _finalTree;
    for (const std::string& component : components) {
        Node next;
        for (const Node& child : node->childList()) {
            if (ZRTreeItemsComparable::lastPathComponent(child->relativePath()) == component) {
                next = child;
                break;
            }
        }
        if (!next) {
            return nullptr;
        }
        node = next;
    }
    _previousItemFound = node;
    return node;
}

// At most one update per 50 ms unless forced: after an update at t, a call at t + 30 ms is dropped
// and one at t + 60 ms is sent.
void OSLCompareTool::sendProgress(bool force) {
    const std::int64_t now = monotonicNanoseconds();
    if (!force && now - _lastProgressTime < kProgressInterval) {
        return;
    }
    _lastProgressTime = now;
    platform::Dictionary infos;
    infos.set(kSrcProgressMaxKey, static_cast<std::int64_t>(_srcProgressMax.load()));
    infos.set(kSrcCurProgressKey, static_cast<std::int64_t>(_srcProgress.load()));
    infos.set(kDstProgressMaxKey, static_cast<std::int64_t>(_dstProgressMax.load()));
    infos.set(kDstCurProgressKey, static_cast<std::int64_t>(_dstProgress.load()));
    setProgressInfos(infos);
}

// The lock is released before the delegate is called, so the delegate can call progressInfos
// without waiting on it.
void OSLCompareTool::setProgressInfos(const platform::Dictionary& infos) {
    {
        std::lock_guard guard(_progressLock);
        _progressInfos = infos;
    }
    if (_delegate != nullptr) {
        _delegate->compareToolProgressUpdate(*this, infos);
    }
}

// Failures reach only the delegate; without one they pass silently, and the walk goes on in each
// case.
void OSLCompareTool::reportUnreadable(const std::string& path, int error) {
    if (_delegate != nullptr) {
        _delegate->compareToolCannotRead(*this, path, error);
    }
}

}  // namespace compare
