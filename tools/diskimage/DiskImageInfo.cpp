/*
 * Converts an image's description to and from the Info.plist property list and holds the name
 * rules shared by create and attach. toPropertyList writes four keys. fromBytes reads them back
 * and refuses, with a reason, a list missing a key, one with an unknown format version or file
 * system, a non-positive size, or a volume name isUsableVolumeName rejects. labelFor cuts a volume
 * name to the file system label length.
 */
#include "tools/diskimage/DiskImageInfo.h"

#include "platform/PropertyList.h"

namespace diskimage {

namespace {

constexpr const char* kVersionKey = "format-version";
constexpr const char* kSizeKey = "size";
constexpr const char* kFileSystemKey = "file-system";
constexpr const char* kVolumeNameKey = "volume-name";

constexpr std::size_t kLabelBytes = 16;

}  // namespace

platform::Value DiskImageInfo::toPropertyList() const {
    // The size is stored as a signed integer; the 64 TiB maximum fits easily.
    return platform::Dictionary{{kVersionKey, kFormatVersion},
                                {kSizeKey, static_cast<std::int64_t>(sizeBytes)},
                                {kFileSystemKey, kFileSystem},
                                {kVolumeNameKey, volumeName}};
}

std::optional<DiskImageInfo> DiskImageInfo::fromBytes(const platform::Data& bytes,
                                                      std::string* why) {
    auto refuse = [why](const char* reason) -> std::optional<DiskImageInfo> {
        *why = reason;
        return std::nullopt;
    };
    auto root = platform::PropertyList::parse(bytes);
    const platform::Dictionary* fields = root ? root->asDictionary() : nullptr;
    if (!fields) {
        return refuse("Info.plist is not a readable property list");
    }
    // A missing key yields this static empty value, so the reference stays valid and the type
    // checks below treat absence like a wrong type.
    static const platform::Value kAbsent;
    auto field = [fields](const char* key) -> const platform::Value& {
        const platform::Value* value = fields->find(key);
        return value ? *value : kAbsent;
    };
    const std::int64_t* version = field(kVersionKey).asInteger();
    if (!version) {
        return refuse("Info.plist has no format version");
    }
    if (*version != kFormatVersion) {
        return refuse("Info.plist has a format version this tool does not know");
    }
    const std::string* fileSystem = field(kFileSystemKey).asString();
    if (!fileSystem || *fileSystem != kFileSystem) {
        return refuse("Info.plist names no file system this tool mounts");
    }
    const std::int64_t* size = field(kSizeKey).asInteger();
    // Zero and negative sizes are refused, so the unsigned cast below can't wrap.
    if (!size || *size <= 0) {
        return refuse("Info.plist has no valid size");
    }
    const std::string* name = field(kVolumeNameKey).asString();
    if (!name || !isUsableVolumeName(*name)) {
        return refuse("Info.plist has no usable volume name");
    }
    DiskImageInfo info;
    info.sizeBytes = static_cast<std::uint64_t>(*size);
    info.volumeName = *name;
    return info;
}

bool DiskImageInfo::isUsableVolumeName(const std::string& name) {
    // A usable name is a folder name under /Volumes: 1 to 255 bytes, not "." or "..", with no
    // slash. NUL is searched for because std::string can hold it.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string DiskImageInfo::labelFor(const std::string& volumeName) {
    // With a 3-byte character at zero-based bytes 14 to 16, byte 16 and then byte 15 are
    // continuation bytes, so end falls to 14 and the whole character is dropped.
    if (volumeName.size() <= kLabelBytes) {
        return volumeName;
    }
    std::size_t end = kLabelBytes;
    // Back off continuation bytes so that a character is never split.
    while (end > 0 && (static_cast<unsigned char>(volumeName[end]) & 0xC0) == 0x80) {
        --end;
    }
    return volumeName.substr(0, end);
}

}  // namespace diskimage
