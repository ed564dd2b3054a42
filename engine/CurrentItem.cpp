#include "engine/CurrentItem.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace engine {

void CurrentItem::set(std::string_view path) {
    if (path.size() > kWords * sizeof(std::uint64_t)) {
        {
            std::lock_guard guard(_longLock);
            _longPath.assign(path);
        }
        publish(kLong, {});
        return;
    }
    publish(path.size(), path);
}

void CurrentItem::clear() {
    publish(kNone, {});
}

void CurrentItem::publish(std::uint64_t length, std::string_view path) {
    const std::uint64_t sequence = _sequence.load(std::memory_order_relaxed);
    _sequence.store(sequence + 1, std::memory_order_relaxed);
    // No word below may be seen written before the count says a write is in progress.
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t offset = 0, word = 0; offset < path.size();
         offset += sizeof(std::uint64_t), ++word) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, path.data() + offset,
                    std::min(sizeof bytes, path.size() - offset));
        _words[word].store(bytes, std::memory_order_relaxed);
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
        if (length != kNone && length != kLong) {
            path.resize(length);
            for (std::size_t offset = 0, word = 0; offset < length;
                 offset += sizeof(std::uint64_t), ++word) {
                const std::uint64_t bytes = _words[word].load(std::memory_order_relaxed);
                std::memcpy(path.data() + offset, &bytes,
                            std::min(sizeof bytes, static_cast<std::size_t>(length) - offset));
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
