#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace diskimage {

// The description an image folder carries in its Info.plist: what attach needs to know before
// it lets the kernel near the image. The folder and the file are the user's, so every field
// is checked on reading; a name that could lead out of /Volumes never comes back.
struct DiskImageInfo {
    // Written into every new image; a later format gets a higher number, and this tool refuses
    // numbers it does not know rather than guess.
    static constexpr std::int64_t kFormatVersion = 1;
    static constexpr const char* kFileSystem = "ext4";
    // The names inside an image folder.
    static constexpr const char* kInfoFileName = "Info.plist";
    static constexpr const char* kImageFileName = "image";
    static constexpr const char* kBundleExtension = ".sparsebundle";
    // Larger Info.plist files are refused unread.
    static constexpr std::uintmax_t kMaxInfoBytes = 64 * 1024;

    std::uint64_t sizeBytes = 0;
    std::string volumeName;

    // The property list written into a new image.
    platform::Value toPropertyList() const;
    // Nothing, with *why set, when the bytes are not a property list of a version this tool
    // knows, or a field is missing, of the wrong kind or out of range.
    static std::optional<DiskImageInfo> fromBytes(const platform::Data& bytes, std::string* why);

    // A name that can be one folder directly inside /Volumes and an ext4 label source: not
    // empty, not "." or "..", no "/" and no NUL, at most 255 bytes.
    static bool isUsableVolumeName(const std::string& name);
    // The file-system label for a volume name: ext4 keeps 16 bytes, so longer names are cut
    // at a character boundary (the full name lives in Info.plist and names the mount point).
    static std::string labelFor(const std::string& volumeName);
};

}  // namespace diskimage
