#pragma once

#include <cstdint>
#include <string>

namespace runner {

// A byte count in decimal units as the statistics panel shows it.
struct ByteCount {
    float number = 0;  // shown with two decimals
    std::string
        unitKey;  // "Bytes Unit", "Kilo Bytes Units", "Mega Bytes Units", "Giga Bytes Units"

    // Up to 1000 stays in bytes; each unit holds up to 1000 of itself, gigabytes take the rest.
    static ByteCount fromBytes(std::uint64_t bytes);
};

}  // namespace runner
