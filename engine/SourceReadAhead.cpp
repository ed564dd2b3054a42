#include "engine/SourceReadAhead.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "services/ZRUtils.h"

namespace engine {

namespace {

// Items read per turn before the thread looks again for a folder the walk entered meanwhile.
constexpr std::size_t kTurn = 8;

// Looks at the walk this many times before sleeping when there is nothing to read.
constexpr int kIdleTurns = 2000;

// A fraction of a millisecond of waiting on the processor before sleeping.
constexpr int kSpins = 4000;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

std::uint64_t wordOf(std::size_t index, std::uint64_t state) {
    return (static_cast<std::uint64_t>(index) << 2) | state;
}

}  // namespace

SourceReadAhead::SourceReadAhead(bool threaded, std::uint64_t device)
    : _threaded(threaded), _device(device) {
    if (!_threaded) {
        return;
    }
    try {
        _thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process or memory limit): the walk reads every item itself.
        _threaded = false;
    }
}

SourceReadAhead::~SourceReadAhead() {
    if (!_threaded) {
        return;
    }
    {
        std::lock_guard guard(_lock);
        _stopping = true;
    }
    _workChanged.notify_one();
    _thread.join();
}

bool SourceReadAhead::worthThreading() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set) > 1;
    }
    return std::thread::hardware_concurrency() > 1;
}

void SourceReadAhead::run() {
    std::unique_lock lock(_lock);
    while (!_stopping) {
        Folder* job = nullptr;
        for (auto folder = _folders.rbegin(); folder != _folders.rend(); ++folder) {
            if ((*folder)->hasWork()) {
                job = *folder;
                break;
            }
        }
        if (job == nullptr) {
            // Idle until the walk enters or leaves a folder, or has taken half a window more of
            // the one it is in. The mark is set before the last look, so that a walk that
            // passes it meanwhile is seen here, or else finds the mark and nudges the thread.
            // The thread watches the nudges and folder changes, which the walk seldom writes,
            // not the walk's place, which it writes at every item.
            const std::uint64_t nudges = _nudges.load();
            const std::uint64_t generation = _generation.load();
            if (!_folders.empty()) {
                Folder* innermost = _folders.back();
                innermost->_wakeAt.store(innermost->_walkNext.load() + innermost->_window / 2);
                if (innermost->hasWork()) {
                    continue;
                }
            }
            if (awaitWork(lock, nudges, generation)) {
                continue;
            }
            _workChanged.wait(lock, [&] {
                return _stopping || _nudges.load() != nudges || _generation.load() != generation;
            });
            continue;
        }
        job->_busy = true;
        lock.unlock();
        job->fillSome();
        lock.lock();
        job->_busy = false;
        _folderIdle.notify_all();
    }
}

// The walk usually enters its next folder, or takes more of its current one, within a fraction
// of a millisecond: waiting for it on the processor, giving the processor up to anyone else who
// wants it, costs the walk nothing, where a sleep would cost it a wake-up at every folder.
bool SourceReadAhead::awaitWork(std::unique_lock<std::mutex>& lock, std::uint64_t nudges,
                                std::uint64_t generation) {
    lock.unlock();
    bool changed = false;
    for (int turn = 0; turn < kIdleTurns && !changed; ++turn) {
        ::sched_yield();
        changed = _generation.load() != generation || _nudges.load() != nudges;
    }
    lock.lock();
    // A stop asked for meanwhile found no one asleep to wake.
    return changed || _stopping;
}

SourceReadAhead::Folder::Folder(SourceReadAhead& owner, const platform::OpenFolder& folder,
                                const std::vector<std::string>& names,
                                const platform::OpenFolder* destination,
                                std::vector<services::ItemInfos> firstItems)
    : _owner(owner), _folder(folder), _names(names), _destination(destination) {
    if (!_owner._threaded || _names.empty()) {
        return;
    }
    _window = std::min(kWindow, _names.size());
    if (_owner._spareSlots.empty()) {
        _slots = std::make_unique<Slot[]>(kWindow);
    } else {
        _slots = std::move(_owner._spareSlots.back());
        _owner._spareSlots.pop_back();
    }
    const std::size_t ready = std::min(firstItems.size(), _window);
    for (std::size_t index = 0; index < _window; ++index) {
        if (index < ready) {
            _slots[index].item.infos = std::move(firstItems[index]);
        }
        _slots[index].word.store(wordOf(index, index < ready ? kReady : kOpen),
                                 std::memory_order_relaxed);
    }
    _threadNext = ready;
    {
        std::lock_guard guard(_owner._lock);
        _owner._folders.push_back(this);
        ++_owner._generation;
    }
    _owner._workChanged.notify_one();
}

SourceReadAhead::Folder::~Folder() {
    if (_slots == nullptr) {
        return;
    }
    {
        std::unique_lock lock(_owner._lock);
        _owner._folders.erase(std::find(_owner._folders.begin(), _owner._folders.end(), this));
        ++_owner._generation;
        _owner._folderIdle.wait(lock, [this] { return !_busy; });
    }
    // Items read ahead and never taken (the walk stopped) give their share back, and their
    // folders opened ahead are closed.
    for (std::size_t index = 0; index < _window; ++index) {
        if ((_slots[index].word.load(std::memory_order_acquire) & 3) == kReady) {
            release(_slots[index].item);
            _slots[index].item = Item{};
        }
    }
    _owner._spareSlots.push_back(std::move(_slots));
    // The folder the walk is back in may have room to read ahead again.
    _owner._workChanged.notify_one();
}

services::ItemInfos SourceReadAhead::Folder::read(std::size_t index) const {
    return services::ZRUtils::itemInfosInFolder(_folder.fd(), _folder.path(), _names[index]);
}

services::ItemInfos SourceReadAhead::Folder::readAhead(std::size_t index) const {
    return services::ZRUtils::itemInfosOfEntry(_folder.fd(), _names[index]);
}

void SourceReadAhead::Folder::readFolderAhead(Item& item) const {
    const auto& attributes = item.infos.attributes;
    if (!attributes || attributes->type != services::ItemType::Directory ||
        attributes->systemNumber != _owner._device ||
        _owner._foldersAhead.load() >= kMostFoldersAhead) {
        return;
    }
    std::optional<platform::OpenFolder> folder = _folder.openChild(item.infos.name);
    if (!folder) {
        return;
    }
    std::optional<std::vector<std::string>> names = folder->list();
    if (!names || !_owner.takeShare(names->size())) {
        return;
    }
    const std::size_t first = std::min(kFirstItems, names->size());
    std::vector<services::ItemInfos> firstItems;
    firstItems.reserve(first);
    for (std::size_t index = 0; index < first; ++index) {
        firstItems.push_back(services::ZRUtils::itemInfosOfEntry(folder->fd(), (*names)[index]));
    }
    item.folder = std::make_unique<FolderAhead>(FolderAhead{std::move(*folder), std::move(*names),
                                                            std::move(firstItems),
                                                            listDestinationAhead(item.infos.name)});
}

std::optional<SourceReadAhead::ListedFolder> SourceReadAhead::Folder::listDestinationAhead(
    const std::string& name) const {
    if (_destination == nullptr || _owner._foldersAhead.load() >= kMostFoldersAhead) {
        return std::nullopt;
    }
    // Refuses a link, another file system and anything but a folder, as the walk's opening does.
    std::optional<platform::OpenFolder> folder = _destination->openChild(name);
    if (!folder) {
        return std::nullopt;
    }
    std::optional<platform::FileStatus> status = folder->status();
    if (!status) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> names = folder->list();
    if (!names || !_owner.takeShare(names->size())) {
        return std::nullopt;
    }
    return ListedFolder{std::move(*folder), *status, std::move(*names)};
}

bool SourceReadAhead::ListedFolder::isItem(const services::ItemAttributes& attributes) const {
    return attributes.type == services::ItemType::Directory &&
           attributes.systemNumber == status.device && attributes.systemFileNumber == status.inode;
}

bool SourceReadAhead::ListedFolder::unchangedSinceListing() const {
    std::optional<platform::FileStatus> now = folder.status();
    return now && now->change == status.change;
}

// Only the thread takes shares, so a check and its addition can't be overtaken by another.
bool SourceReadAhead::takeShare(std::size_t names) {
    if (_namesAhead.load() + names > kMostNamesAhead) {
        return false;
    }
    _foldersAhead.fetch_add(1);
    _namesAhead.fetch_add(names);
    return true;
}

void SourceReadAhead::giveShareBack(std::size_t names) {
    _foldersAhead.fetch_sub(1);
    _namesAhead.fetch_sub(names);
}

void SourceReadAhead::Folder::release(const Item& item) const {
    if (!item.folder) {
        return;
    }
    _owner.giveShareBack(item.folder->names.size());
    if (item.folder->destination) {
        _owner.giveShareBack(item.folder->destination->names.size());
    }
}

SourceReadAhead::Item SourceReadAhead::Folder::take(std::size_t index) {
    if (_slots == nullptr) {
        return Item{read(index), nullptr};
    }
    Slot& slot = _slots[index % _window];
    Item item;
    std::uint64_t word = wordOf(index, kOpen);
    if (slot.word.compare_exchange_strong(word, wordOf(index, kTaken))) {
        item.infos = read(index);
    } else {
        // The thread is reading this very item, which takes a few microseconds: a sleep and
        // a wake-up would cost more than waiting on the processor.
        for (int spin = 0; (word & 3) == kFilling; ++spin) {
            if (spin < kSpins) {
                pause();
            } else {
                slot.word.wait(word, std::memory_order_acquire);
            }
            word = slot.word.load(std::memory_order_acquire);
        }
        // What the move leaves in the slot is overwritten when the slot is filled again.
        item = std::move(slot.item);
        release(item);
        item.infos.path = platform::OpenFolder::pathIn(_folder.path(), _names[index]);
    }
    // The slot now awaits the item one window further on.
    slot.word.store(wordOf(index + _window, kOpen), std::memory_order_release);
    _walkNext.store(index + 1);
    if (index + 1 >= _wakeAt.load()) {
        {
            std::lock_guard guard(_owner._lock);
            _wakeAt.store(std::numeric_limits<std::size_t>::max());
            ++_owner._nudges;
        }
        _owner._workChanged.notify_one();
    }
    return item;
}

bool SourceReadAhead::Folder::hasWork() {
    if (_threadNext >= _walkSeen + _window) {
        _walkSeen = _walkNext.load();
    }
    _threadNext = std::max(_threadNext, _walkSeen);
    return _threadNext < _names.size() && _threadNext < _walkSeen + _window;
}

// A turn ends early when the walk enters or leaves a folder: the folder it just entered is
// where it would otherwise read its items itself.
void SourceReadAhead::Folder::fillSome() {
    const std::uint64_t generation = _owner._generation.load();
    for (std::size_t done = 0;
         done < kTurn && hasWork() && _owner._generation.load() == generation; ++done) {
        const std::size_t index = _threadNext++;
        Slot& slot = _slots[index % _window];
        std::uint64_t word = wordOf(index, kOpen);
        // The walk may have claimed it first: it reads it itself, and is further on than seen.
        if (!slot.word.compare_exchange_strong(word, wordOf(index, kFilling))) {
            _walkSeen = std::max(_walkSeen, _walkNext.load());
            continue;
        }
        slot.item.infos = readAhead(index);
        readFolderAhead(slot.item);
        slot.word.store(wordOf(index, kReady), std::memory_order_release);
        slot.word.notify_one();
    }
}

}  // namespace engine
