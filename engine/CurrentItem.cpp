#include "engine/CurrentItem.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace engine {

void CurrentItem::set(std::string_view folder, std::string_view name) {
    // As platform::OpenFolder::pathIn: the root's items are "/name", all others "folder/name".
    const std::string_view prefix = folder == "/" ? std::string_view() : folder;
    const std::size_t length = prefix.size() + 1 + name.size();
    if (length > kCapacity) {
        {
            std::lock_guard guard(_longLock);
            _longPath.assign(prefix).append("/").append(name);
        }
        _mirrorValid = false;
        publish(kLong, 0);
        return;
    }
    std::size_t from = 0;
    if (_mirrorValid && std::string_view(_mirror.data(), _prefixLength) == prefix) {
        from = prefix.size() + 1;  // same folder: its path and the slash are in place
    } else {
        std::copy(prefix.begin(), prefix.end(), _mirror.begin());
        _mirror[prefix.size()] = '/';
        _prefixLength = prefix.size();
    }
    std::copy(name.begin(), name.end(), _mirror.begin() + prefix.size() + 1);
    _mirrorValid = true;
    publish(length, from);
}

void CurrentItem::clear() {
    _mirrorValid = false;
    publish(kNone, 0);
}

void CurrentItem::publish(std::uint64_t length, std::size_t from) {
    const std::uint64_t sequence = _sequence.load(std::memory_order_relaxed);
    _sequence.store(sequence + 1, std::memory_order_relaxed);
    // No word below may be seen written before the count says a write is in progress.
    std::atomic_thread_fence(std::memory_order_release);
    if (length <= kCapacity) {
        for (std::size_t word = from / kWordSize; word * kWordSize < length; ++word) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, _mirror.data() + word * kWordSize, kWordSize);
            _words[word].store(bytes, std::memory_order_relaxed);
        }
    }
    _length.store(length, std::memory_order_relaxed);
    _sequence.store(sequence + 2, std::memory_order_release);
}

std::optional<std::string> CurrentItem::get() const {
    std::string path;
    for (;;) {
        const std::uint64_t before = _sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            std::this_thread::yield();  // a write of a few words, about to end
            continue;
        }
        const std::uint64_t length = _length.load(std::memory_order_relaxed);
        if (length <= kCapacity) {
            path.resize(length);
            for (std::size_t offset = 0, word = 0; offset < length;
                 offset += kWordSize, ++word) {
                const std::uint64_t bytes = _words[word].load(std::memory_order_relaxed);
                std::memcpy(path.data() + offset, &bytes,
                            std::min(kWordSize, static_cast<std::size_t>(length) - offset));
            }
        }
        // The words must all be read before the count is looked at again.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (_sequence.load(std::memory_order_relaxed) != before) {
            continue;
        }
        if (length == kNone) {
            return std::nullopt;
        }
        if (length == kLong) {
            std::lock_guard guard(_longLock);
            return _longPath;
        }
        return path;
    }
}

}  // namespace engine
