#pragma once

#include <optional>

#include "platform/Value.h"

namespace platform {

// Writes the binary property-list format ("bplist00"). Ours rather than libplist's: the
// library's writer cuts a string short at its first byte that is not UTF-8, and file names on
// Linux need not be UTF-8. ASCII text is written as an ASCII string, other valid UTF-8 as
// UTF-16, and any other bytes unchanged as a byte string, so that every name reads back as it was.
class BinaryPropertyListWriter {
  public:
    BinaryPropertyListWriter() = delete;

    // Nothing when the value holds a null or an archived object, or nests deeper than maxDepth.
    static std::optional<Data> write(const Value& root, int maxDepth);
};

}  // namespace platform
