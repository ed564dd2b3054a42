/*
 * Decides from a path's text which paths are volume paths, and, by opening one, whether it really
 * is a mount point and how two opened volumes relate. The text tests build on strictComponents,
 * isVolumeShape and joined. open combines the plain path with a descriptor whose mount id is
 * looked up in the mount table. overlap compares the two roots first by device and inode, then by
 * each mount's device and bound folder.
 */
#include "services/VolumeIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "services/MountTable.h"
#include "services/VEK_StringUtils.h"

namespace services {

namespace {

// Components of an absolute path with its trailing slashes dropped; nothing when the text is
// not absolute, holds a NUL byte, or has an empty, "." or ".." component.
std::optional<std::vector<std::string>> strictComponents(const std::string& path) {
    // Text with a NUL byte would be cut short at the system call, so it is refused before any
    // splitting.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string text = path;
    // Trailing slashes go but "/" itself stays: "/Volumes/Backup//" becomes "/Volumes/Backup", and
    // "//" becomes "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    std::vector<std::string> components;
    if (text == "/") {
        return components;
    }
    // Starts after the leading slash; unlike nonEmptyComponents, a doubled slash yields an empty
    // component and rejects the whole path.
    std::size_t start = 1;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string component = text.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return std::nullopt;
        }
        components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

bool isPlainComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find('\0') == std::string::npos;
}

// Directly inside "/Volumes", "/media", "/media/<user>" or "/run/media/<user>".
bool isVolumeShape(const std::vector<std::string>& c, std::size_t count) {
    // Only the first count components are judged, so enclosingVolumePaths can test prefixes of a
    // longer path.
    for (std::size_t i = 0; i < count; ++i) {
        if (!isPlainComponent(c[i])) {
            return false;
        }
    }
    // count is the depth of the volume itself: 0 is "/", 2 is /Volumes/x or /media/x, 3 is
    // /media/<user>/x, 4 is /run/media/<user>/x.
    switch (count) {
        case 0:
            return true;
        case 2:
            return c[0] == "Volumes" || c[0] == "media";
        case 3:
            return c[0] == "media";
        case 4:
            return c[0] == "run" && c[1] == "media";
        default:
            return false;
    }
}

std::string joined(const std::vector<std::string>& c, std::size_t count) {
    // Zero components make "/"; otherwise each component gets one leading slash, so the result
    // never ends in a slash.
    if (count == 0) {
        return "/";
    }
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += '/';
        path += c[i];
    }
    return path;
}

// The id of the mount a descriptor lies on, as the mount table numbers mounts.
std::optional<int> mountIdOf(int fd) {
    struct statx info {};
    // The mount id is used only when the kernel sets STATX_MNT_ID in stx_mask.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) == 0 &&
        (info.stx_mask & STATX_MNT_ID) != 0) {
        return static_cast<int>(info.stx_mnt_id);
    }
    // Kernels before 5.8 say it only in the descriptor's information.
    std::ifstream fdinfo("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(fdinfo, line)) {
        // rfind at position 0 tests only the prefix; atoi reads past the 7 characters of
        // "mnt_id:", skipping the whitespace before the number. An unreadable fdinfo file ends the
        // loop with nothing.
        if (line.rfind("mnt_id:", 0) == 0) {
            return std::atoi(line.c_str() + 7);
        }
    }
    return std::nullopt;
}

bool isInside(const std::string& inner, const std::string& outer) {
    // Every path but "/" lies inside "/". Otherwise outer must be followed by a slash in inner, so
    // "/a/bc" is not inside "/a/b".
    if (outer == "/") {
        return inner != "/";
    }
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

}  // namespace

std::optional<std::string> VolumeIdentity::plainVolumePath(const std::string& path) {
    auto components = strictComponents(path);
    // The whole path must have a volume's shape; merely lying inside a volume is not enough.
    if (!components || !isVolumeShape(*components, components->size())) {
        return std::nullopt;
    }
    return joined(*components, components->size());
}

bool VolumeIdentity::hasVolumeShape(const std::string& path) {
    auto plain = plainVolumePath(path);
    // True only when nothing was dropped: "/Volumes/x/" has a volume's shape but is not its plain
    // form.
    return plain && *plain == path;
}

std::vector<std::string> VolumeIdentity::enclosingVolumePaths(const std::string& path) {
    std::vector<std::string> found;
    if (path.empty() || path.front() != '/') {
        return found;
    }
    const std::vector<std::string> components = VEK_StringUtils::nonEmptyComponents(path);
    // Descending depths list the longest first, and "/" is never listed. /media/ann/Backup/x
    // yields /media/ann/Backup, then /media/ann.
    for (std::size_t count : {4, 3, 2}) {
        if (count <= components.size() && isVolumeShape(components, count)) {
            found.push_back(joined(components, count));
        }
    }
    return found;
}

bool VolumeIdentity::isInVolumesFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    const std::vector<std::string> c = VEK_StringUtils::nonEmptyComponents(path);
    // Unlike isVolumeShape, this accepts any depth at least the minimum, so "/media/ann" and
    // deeper paths count; components are not checked for "." or "..".
    return (c.size() >= 2 && (c[0] == "Volumes" || c[0] == "media")) ||
           (c.size() >= 4 && c[0] == "run" && c[1] == "media");
}

std::optional<VolumeIdentity::Root> VolumeIdentity::open(const std::string& path) {
    auto plain = plainVolumePath(path);
    if (!plain) {
        return std::nullopt;
    }
    Root root;
    root.path = *plain;
    // O_NOFOLLOW makes a symbolic link at the volume path itself fail to open. The descriptor
    // stays in the Root, so later checks and callers see the same folder.
    root.fd.reset(::open(plain->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // A failed open leaves fd empty; either failure gives nothing rather than a partial Root.
    if (!root.fd || ::fstat(root.fd.get(), &status) != 0) {
        return std::nullopt;
    }
    root.device = status.st_dev;
    root.inode = status.st_ino;
    auto id = mountIdOf(root.fd.get());
    if (!id) {
        return std::nullopt;
    }
    // Falls back to MountTable::current() when the shared table has no entry with this id.
    auto entry = MountTable::entryWithId(*MountTable::shared(), *id);
    if (!entry) {
        entry = MountTable::entryWithId(MountTable::current(), *id);
    }
    // The opened folder lies on the mount; it is that mount's root only when the mount sits
    // exactly at the path's text (the text has no "..", and a link in an earlier component
    // would have led to another mount point).
    if (!entry || entry->target != *plain) {
        return std::nullopt;
    }
    root.mountDevice = entry->devno;
    // An empty root in the table is read as the whole file system.
    root.mountRoot = entry->root.empty() ? std::string("/") : entry->root;
    return root;
}

VolumeIdentity::Overlap VolumeIdentity::overlapOfMounts(dev_t sourceDevice,
                                                        const std::string& sourceRoot,
                                                        dev_t destinationDevice,
                                                        const std::string& destinationRoot) {
    // Mounts of different devices never overlap, whatever their roots.
    if (sourceDevice != destinationDevice) {
        return Overlap::Disjoint;
    }
    if (sourceRoot == destinationRoot) {
        return Overlap::Same;
    }
    // On one device, roots compare as folders of that file system: a source bound from "/" and a
    // destination bound from "/data" give DestinationInsideSource.
    if (isInside(destinationRoot, sourceRoot)) {
        return Overlap::DestinationInsideSource;
    }
    if (isInside(sourceRoot, destinationRoot)) {
        return Overlap::SourceInsideDestination;
    }
    return Overlap::Disjoint;
}

VolumeIdentity::Overlap VolumeIdentity::overlap(const Root& source, const Root& destination) {
    // The same device and inode for both opened roots settle the question before any mount data is
    // compared.
    if (source.device == destination.device && source.inode == destination.inode) {
        return Overlap::Same;
    }
    return overlapOfMounts(source.mountDevice, source.mountRoot, destination.mountDevice,
                           destination.mountRoot);
}

}  // namespace services
