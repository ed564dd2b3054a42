#pragma once

#include <optional>

#include "platform/Value.h"

namespace platform {

// Reads the binary property-list format ("bplist00"). Ours rather than libplist's: the
// library's reader aborts the process on some damaged files (a key holding a NUL byte), and
// these files may come from anywhere. Every offset, count and reference is checked against the
// file before use; an object referred to from many places is converted once and shared; a
// container that holds itself, nesting beyond the limit (shared objects included, wherever they
// are referred to from) or a value larger than DecodeBudget allows for the file makes the whole
// file unreadable. The work done is bounded by that budget too.
class BinaryPropertyListReader {
  public:
    BinaryPropertyListReader() = delete;

    static std::optional<Value> parse(const Data& bytes, int maxDepth);
};

}  // namespace platform
