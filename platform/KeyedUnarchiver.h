#pragma once

#include <filesystem>
#include <optional>

#include "platform/Value.h"

namespace platform {

// Reads keyed archives as the platform's archiver writes them, binary or XML: plain and
// mutable Foundation classes (NSString and NSMutableString, NSArray, NSSet, NSDictionary,
// NSDate, NSData and their mutable forms) become plain values; objects of any other class
// become archived objects with their class chain, for their own class to decode; references
// to "$null" become null; an object referred to from several places is decoded once.
//
// Damaged or hostile input yields nothing: not a keyed archive, a reference out of range, a
// cycle, nesting deeper than the property-list limit (shared objects included, wherever they
// are referred to from), a container of the wrong shape, a value larger than DecodeBudget
// allows for the input (shared objects counted at each place that refers to them). Decoding
// never crashes, and its memory and work are bounded in proportion to the size of the input.
class KeyedUnarchiver {
  public:
    // Nothing also when the root itself is null.
    static std::optional<Value> unarchive(const Data& bytes);
    static std::optional<Value> unarchiveFile(const std::filesystem::path& file);
};

}  // namespace platform
