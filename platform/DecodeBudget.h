#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform {

// How large the value decoded from one file may be, in proportion to the file. The size is
// counted as if every shared value were copied out at each place that refers to it: sharing
// keeps the memory small, but the programs that print, convert or write the value again walk
// it as a tree, so a small file whose references fan out to gigabytes is refused whole.
//
// Units: one per byte of string or data (dictionary keys included) and kValueCost per value,
// about what a value costs in memory. A well-formed file never comes near the limit: every
// value needs at least one byte of reference in the file, and strings are stored in full.
class DecodeBudget {
  public:
    static constexpr std::uint64_t kValueCost = 16;
    static constexpr std::uint64_t kPerInputByte = 64;
    // Lets small files share freely.
    static constexpr std::uint64_t kAllowance = 16u * 1024 * 1024;

    // How large a decoded value is, counted as above, and how deeply it nests (0 for a value
    // that holds no other).
    struct Extent {
        std::uint64_t size = leaf(0);
        int height = 0;
    };

    explicit DecodeBudget(std::size_t inputSize)
        : _limit(kPerInputByte * static_cast<std::uint64_t>(inputSize) + kAllowance) {}

    std::uint64_t limit() const { return _limit; }

    // The size of a value holding this many bytes of string or data (none for the others).
    static std::uint64_t leaf(std::uint64_t bytes) { return kValueCost + bytes; }

    // Adds `more` to `total` without overflow; false once the total is past the limit, and it
    // then stays past it.
    bool add(std::uint64_t& total, std::uint64_t more) const {
        total = (more > _limit || total > _limit - more) ? _limit + 1 : total + more;
        return total <= _limit;
    }

    // Counts a value into the container that holds it; false once the container is past the
    // limit.
    bool contain(Extent& container, const Extent& item) const {
        container.height = std::max(container.height, item.height + 1);
        return add(container.size, item.size);
    }

  private:
    std::uint64_t _limit;
};

}  // namespace platform
