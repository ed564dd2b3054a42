/*
 * Turns absolute paths into the component lists shown to a person. componentsToDisplayForPath does
 * the work: it splits the path with nonEmptyComponents, then either trims the leading folders down
 * to a present volume's own name or puts the start-up volume's name in front. localizedPath joins
 * that list with slashes, and localizedNameAtPath takes its last entry. The start-up name is the
 * label of the block device mounted at "/", else the computer name, else "localhost".
 */
#include "services/VEK_StringUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "services/BlockDevice.h"
#include "services/MountTable.h"
#include "services/VolumeIdentity.h"
#include "services/ZRUtils.h"

namespace services {

namespace fs = std::filesystem;

namespace {}  // namespace

std::string VEK_StringUtils::startupVolumeDisplayName() {
    // Any missing step falls through to the computer name: no "/" entry, no device name for its
    // devno, no description, or no label.
    auto root = MountTable::entryAtTarget(MountTable::current(), "/");
    if (root) {
        if (auto device = BlockDevice::nameForDevno(root->devno)) {
            if (auto d = BlockDevice::describe(*device); d && d->volumeName) {
                return *d->volumeName;
            }
        }
    }
    return ZRUtils::computerName().value_or("localhost");
}

std::vector<std::string> VEK_StringUtils::componentsToDisplayForPath(const std::string& path) {
    struct stat st {};
    // A relative path, or one lstat cannot reach, gives an empty list, which callers take as
    // having no display form; lstat does not follow a final symbolic link.
    if (path.empty() || path.front() != '/' || ::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    std::vector<std::string> parts = nonEmptyComponents(path);
    // A volume in a volumes folder is shown by its mount point's name; a folder left there by
    // a volume that went away is a folder of the start-up volume like any other.
    for (const std::string& volume : VolumeIdentity::enclosingVolumePaths(path)) {
        if (ZRUtils::testPresenceOfVolume(volume)) {
            const std::size_t depth = nonEmptyComponents(volume).size();
            // Keeps the mount point's last component and what follows it. For
            // /Volumes/Data/Users/ann the volume has depth 2, so one leading entry goes and Data,
            // Users, ann remain. Volumes come longest first, so the innermost present one wins.
            parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(depth - 1));
            return parts;
        }
    }
    // No present volume encloses the path: /usr/bin gives the start-up name, usr, bin, and "/"
    // alone gives just the start-up name.
    parts.insert(parts.begin(), startupVolumeDisplayName());
    return parts;
}

std::string VEK_StringUtils::lowercaseString(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // Only the bytes A–Z change, so bytes of UTF-8 multibyte sequences pass through as they
        // are.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

std::optional<std::string> VEK_StringUtils::localizedPath(const std::optional<std::string>& path) {
    if (!path || path->empty()) {
        return path;
    }
    std::vector<std::string> parts = componentsToDisplayForPath(*path);
    if (parts.empty()) {
        return path;
    }
    std::string joined;
    for (const std::string& p : parts) {
        if (!joined.empty()) {
            joined += '/';
        }
        joined += p;
    }
    return joined;
}

std::string VEK_StringUtils::localizedNameAtPath(const std::string& path) {
    std::vector<std::string> parts = componentsToDisplayForPath(path);
    if (!parts.empty()) {
        return parts.back();
    }
    std::vector<std::string> raw = nonEmptyComponents(path);
    if (raw.empty()) {
        // Reached for a relative or missing path; a path made only of slashes, such as "//", gives
        // "/".
        return path.empty() ? std::string() : std::string("/");
    }
    return raw.back();
}

std::vector<std::string> VEK_StringUtils::nonEmptyComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Running to size() inclusive takes the text after the last slash; empty spans are skipped, so
    // "/a//b/" gives a and b.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

}  // namespace services
