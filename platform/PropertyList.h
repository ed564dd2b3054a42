#pragma once

#include <filesystem>
#include <optional>

#include "platform/Value.h"

namespace platform {

// Property lists in the platform's two formats, binary ("bplist00") and XML. libplist reads
// and writes XML; the binary format has a reader and writer of our own (see their headers for
// why).
// Values map one to one: booleans, integers, reals, strings, data, dates, arrays, dictionaries
// and archive references (Uid). Null and archived objects have no property-list form.
class PropertyList {
  public:
    enum class Format { Binary, Xml };

    // Nesting deeper than this is refused on reading and writing, so that hostile input
    // cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;
    // Larger files are refused before they are parsed.
    static constexpr std::uintmax_t kMaxFileSize = 256u * 1024 * 1024;

    // Either format, told apart by the first bytes. Nothing for anything that is not a
    // well-formed property list, nor for one whose value is larger than DecodeBudget allows
    // for the input (objects shared in a binary file count at each place that refers to them).
    static std::optional<Value> parse(const Data& bytes);
    // Nothing when the value holds a null or an archived object.
    static std::optional<Data> serialize(const Value& root, Format format);

    // Follows links. Nothing when the file is absent, unreadable, too large or malformed.
    static std::optional<Value> readFile(const std::filesystem::path& path);
    // Writes through a temporary file in the same folder and renames it into place.
    static bool writeFile(const std::filesystem::path& path, const Value& root, Format format);
};

}  // namespace platform
