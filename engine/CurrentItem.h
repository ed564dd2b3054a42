#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The path of the item a walk is at, written by the walk at every item and read by the
// progress timer on another thread twice a second. A lock per item would cost the walk more
// than anything else it does for an unchanged item, so the path is published under a sequence
// count instead: the writer never waits, a reader that met a write in progress reads again.
// The path is given as its folder's path and its name, which the walk has at hand (the item's
// own path string was made on the read-ahead's processor, and reading it would cost a cache
// miss per item); only the words that changed since the last item are written. Paths longer
// than the buffer (rare) go under a lock.
class CurrentItem {
  public:
    CurrentItem() = default;
    CurrentItem(const CurrentItem&) = delete;
    CurrentItem& operator=(const CurrentItem&) = delete;

    // From one thread only (the walk's). The path is made as platform::OpenFolder::pathIn
    // makes it.
    void set(std::string_view folder, std::string_view name);
    void clear();
    // From any thread: the last path set, nothing after a clear or before any set.
    std::optional<std::string> get() const;

  private:
    static constexpr std::size_t kWordSize = sizeof(std::uint64_t);
    static constexpr std::size_t kWords = 512;  // 4 KiB of path
    static constexpr std::size_t kCapacity = kWords * kWordSize;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    static constexpr std::uint64_t kLong = kNone - 1;

    // Publishes the mirror's first `length` bytes (or a marker), of which those from `from` on
    // may differ from what was published last.
    void publish(std::uint64_t length, std::size_t from);

    // Odd while a write is in progress.
    std::atomic<std::uint64_t> _sequence{0};
    std::atomic<std::uint64_t> _length{kNone};
    std::array<std::atomic<std::uint64_t>, kWords> _words{};
    mutable std::mutex _longLock;
    std::string _longPath;

    // The writer's own: what the words hold, and how much of it is the folder's path.
    std::array<char, kCapacity> _mirror{};
    std::size_t _prefixLength = 0;
    bool _mirrorValid = false;
};

}  // namespace engine
