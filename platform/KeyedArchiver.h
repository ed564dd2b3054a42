#pragma once

#include <filesystem>
#include <optional>

#include "platform/PropertyList.h"
#include "platform/Value.h"

namespace platform {

// Writes an object graph in the platform's keyed-archive format, the one its unarchiver reads:
// a property list {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID},
// "$objects": ["$null", ...]}.
//
// How each value is archived: strings, numbers and data as plain entries of "$objects";
// dates as NSDate ("NS.time"); arrays as NSArray and dictionaries as NSDictionary
// ("NS.objects", "NS.keys"); archived objects with their class chain and fields, where
// booleans, integers and reals are stored inline (the way encodeBool/encodeInt64 store them),
// null as a reference to "$null", and everything else by reference.
class KeyedArchiver {
  public:
    // Nothing when the graph holds a raw archive reference (Uid) or cannot be written.
    static std::optional<Data> archivedData(
        const Value& root, PropertyList::Format format = PropertyList::Format::Binary);
    static bool archiveRootObject(const Value& root, const std::filesystem::path& file);
};

}  // namespace platform
