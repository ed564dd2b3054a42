/*
 * Turns a byte count into a decimal number and unit key; exactly 1000 stays "1000 Bytes", 1500
 * becomes 1.5 kilobytes.
 */
#include "runner/ByteCount.h"

namespace runner {

ByteCount ByteCount::fromBytes(std::uint64_t n) {
    if (n <= 1000ULL) {
        return {static_cast<float>(n), "Bytes Unit"};
    }
    if (n <= 1000000ULL) {
        return {static_cast<float>(static_cast<double>(n) / 1e3), "Kilo Bytes Units"};
    }
    if (n <= 1000000000ULL) {
        return {static_cast<float>(static_cast<double>(n) / 1e6), "Mega Bytes Units"};
    }
    return {static_cast<float>(static_cast<double>(n) / 1e9), "Giga Bytes Units"};
}

}  // namespace runner
