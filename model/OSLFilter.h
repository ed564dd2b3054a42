#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace model {

// One path that a job treats specially: left out, or created without its content. The path
// is volume-relative ("/" is the root of whatever volume is copied) and has no trailing "/".
class OSLFilter {
  public:
    static constexpr std::int32_t kSuffixFilter = 10;
    static constexpr std::int32_t kFullNameFilter = 11;
    static constexpr std::int32_t kFullPathFilter = 12;
    static constexpr std::int32_t kNoCreationFolderFilter = 13;
    static constexpr std::int32_t kEmptyFolderFilter = 14;

    static constexpr const char* kClassName = "OSLFilter";

    // Type 11, no path, not visible.
    OSLFilter() = default;
    // A filter that is not user-visible; one trailing "/" is dropped ("/" becomes the empty
    // path, which matches nothing).
    static OSLFilter filterWithType(std::int32_t type, std::string path);
    // The localisation key that names a type ("Suffix", "Full Name", "Full Path",
    // "Folder, No creation", "Folder, empty"); empty for another type.
    static std::string typeLabelKey(std::int32_t type);

    std::int32_t type() const { return _type; }
    void setType(std::int32_t type) { _type = type; }
    const std::optional<std::string>& path() const { return _path; }
    void setPath(std::optional<std::string> path) { _path = std::move(path); }
    bool isUserVisible() const { return _isUserVisible; }
    void setIsUserVisible(bool visible) { _isUserVisible = visible; }

    // The path, or the empty text for a filter without one.
    std::string description() const { return _path.value_or(std::string()); }

    // Same type and the same path, compared literally.
    bool isEqualTo(const OSLFilter& other) const;
    bool operator==(const OSLFilter& other) const { return isEqualTo(other); }

    // Both take the volume-relative path of the item the filter decided for.
    bool canCreateItem(const std::string& itemPath) const;
    bool canCopyContent(const std::string& itemPath) const;

    platform::ArchivedObject encodeWithCoder() const;
    // Nothing unless the value is an archived OSLFilter whose fields have the right kinds.
    static std::optional<OSLFilter> initWithCoder(const platform::Value& archived);

  private:
    std::int32_t _type = kFullNameFilter;
    std::optional<std::string> _path;
    bool _isUserVisible = false;
};

}  // namespace model
