#pragma once

#include <cstdint>

namespace runner {

// What the copy engine has counted of the source volume: the items its walk has handled so far,
// files (symbolic links among them) apart from folders, and every item it expects, as it
// counted them before the walk (0 while unknown).
struct EngineCounts {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t sourceItems = 0;

    bool operator==(const EngineCounts&) const = default;
};

}  // namespace runner
