/*
 * Answers item-level questions: whether an item exists, whether it is a folder or an application
 * bundle, its device-and-inode reference, and its Finder visibility. Visibility lives in the
 * 32-byte Finder information extended attribute, whose flags word sits big-endian at byte 8. A
 * missing or short attribute is read as all-zero information, and a write replaces all 32 bytes
 * and turns the errno of a failed write into a platform result code.
 */
#include "services/VEK_FilesUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "platform/ExtendedAttributes.h"
#include "platform/FileStatus.h"
#include "platform/PropertyList.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

using platform::FileKind;
using platform::FileStat;

constexpr std::size_t kFinderInfoLength = 32;
constexpr std::size_t kFinderFlagsOffset = 8;
constexpr std::uint16_t kInvisible = 0x4000;
constexpr std::uint16_t kHasBeenInited = 0x0100;

std::string extensionOf(const std::string& path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension; the result is
    // lowercased, so "Safari.APP" gives "app".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The Finder information of the item itself; nothing when it has none or it is unreadable.
std::optional<std::array<std::uint8_t, kFinderInfoLength>> readFinderInfo(const std::string& path,
                                                                          int* error) {
    std::array<std::uint8_t, kFinderInfoLength> info{};
    ssize_t length = platform::ExtendedAttributes::get(path, ZRUtils::kFinderInfoName, info.data(),
                                                       info.size(), error);
    // At least ten bytes are needed to reach the flags word; a shorter or failed read counts as no
    // information.
    if (length < static_cast<ssize_t>(kFinderFlagsOffset + 2)) {
        return std::nullopt;
    }
    return info;
}

std::uint16_t finderFlags(const std::array<std::uint8_t, kFinderInfoLength>& info) {
    // Big-endian: the bytes 0x40 and 0x00 give 0x4000, the invisible bit.
    return static_cast<std::uint16_t>(info[kFinderFlagsOffset] << 8 | info[kFinderFlagsOffset + 1]);
}

std::int16_t codeFor(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return VEK_FilesUtils::kFileNotFound;
        case EPERM:
        case EACCES:
        case EROFS:
            return VEK_FilesUtils::kPermissionError;
        default:
            return VEK_FilesUtils::kIOError;
    }
}

}  // namespace

bool VEK_FilesUtils::fileExistsAtPath(const std::string& path) {
    // The second test looks at the item itself, so a broken link exists even though access through
    // it fails.
    return FileStat::accessible(path) || FileStat::ofItem(path).has_value();
}

bool VEK_FilesUtils::fileExistsAtPathIsDirectory(const std::string& path, bool* isDirectory) {
    if (auto status = FileStat::following(path)) {
        if (isDirectory != nullptr) {
            *isDirectory = status->kind == FileKind::Directory;
        }
        return true;
    }
    if (isDirectory != nullptr) {
        *isDirectory = false;
    }
    // Reached for a broken link: it still exists, but it is reported as not a folder.
    return fileExistsAtPath(path);
}

bool VEK_FilesUtils::isApplication(const std::string& path) {
    // The extension alone decides, so a path ending in ".app" is an application even when nothing
    // is there.
    if (extensionOf(path) == "app") {
        return true;
    }
    auto status = FileStat::following(path);
    if (!status || status->kind != FileKind::Directory) {
        return false;
    }
    auto info = platform::PropertyList::readFile(path + "/Contents/Info.plist");
    if (!info || info->asDictionary() == nullptr) {
        return false;
    }
    const platform::Value* type = info->asDictionary()->find("CFBundlePackageType");
    return type != nullptr && type->asString() != nullptr && *type->asString() == "APPL";
}

bool VEK_FilesUtils::getFSRef(FSRef* ref, const std::string& path) {
    if (ref == nullptr || path.empty()) {
        return false;
    }
    // The item itself is described, so a final link yields the link's own device and inode, not
    // those of its target.
    auto status = FileStat::ofItem(path);
    if (!status) {
        return false;
    }
    *ref = FSRef{status->device, status->inode, path};
    return true;
}

bool VEK_FilesUtils::isVisible(const std::string& path) {
    auto info = readFinderInfo(path, nullptr);
    return !info || (finderFlags(*info) & kInvisible) == 0;
}

std::int16_t VEK_FilesUtils::setVisible(const std::string& path, bool visible) {
    FSRef ref;
    if (!getFSRef(&ref, path)) {
        return kFileNotFound;
    }
    // An item without Finder information has all-zero information: visible.
    std::array<std::uint8_t, kFinderInfoLength> info{};
    if (auto existing = readFinderInfo(path, nullptr)) {
        info = *existing;
    }
    std::uint16_t flags = finderFlags(info);
    // Already in the wanted state: nothing is written, even when the item has no Finder
    // information.
    if (((flags & kInvisible) == 0) == visible) {
        return kNoErr;
    }
    // Every change also clears kHasBeenInited; starting from 0x0100, hiding gives 0x4000 and
    // showing gives 0.
    flags &= static_cast<std::uint16_t>(~(kInvisible | kHasBeenInited));
    if (!visible) {
        flags |= kInvisible;
    }
    info[kFinderFlagsOffset] = static_cast<std::uint8_t>(flags >> 8);
    info[kFinderFlagsOffset + 1] = static_cast<std::uint8_t>(flags & 0xff);
    int error = 0;
    if (platform::ExtendedAttributes::set(path, ZRUtils::kFinderInfoName, info.data(), info.size(),
                                          &error) != 0) {
        return codeFor(error);
    }
    return kNoErr;
}

}  // namespace services
