#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/Console.h"
#include "platform/FileContents.h"
#include "platform/FileStatus.h"
#include "platform/NoFollowPath.h"
#include "platform/PropertyList.h"
#include "platform/Task.h"
#include "platform/UniqueFd.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

using platform::Console;
using platform::UniqueFd;

constexpr std::string_view kSpotlightOperation = "+[ZRUtils excludeFromSpotlightVolumeAtPath:]";
constexpr const char* kMdutil = "/usr/bin/mdutil";

// The marker files live on a volume that came from a clone, so none of the names below the
// volume may be a link: a root process writing, chmod-ing or chown-ing through one would
// change a file anywhere on the machine.
UniqueFd openFolderNoFollow(int at, const char* name) {
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

UniqueFd openFolder(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

// Reads a small file below `at` without following a link. Nothing when it cannot be read;
// *absent tells an absent file from an unreadable one.
std::optional<platform::Data> readNoFollow(int at, const char* name, bool* absent) {
    int error = 0;
    *absent = !platform::FileStat::ofItemIn(at, name, &error) && error == ENOENT;
    if (*absent) {
        return std::nullopt;
    }
    return platform::NoFollowPath::readRegularFile(at, name, platform::PropertyList::kMaxFileSize);
}

// Creates or truncates a file below `at` with the given mode, never through a link.
UniqueFd createNoFollow(int at, const char* name, mode_t mode, bool replace) {
    if (replace) {
        ::unlinkat(at, name, 0);
    }
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_EXCL : O_TRUNC);
    int fd;
    do {
        fd = ::openat(at, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

gid_t unknownGroup() {
    // The platform's group for items that belong to nobody in particular.
    for (const char* name : {"_unknown", "nogroup"}) {
        std::vector<char> buffer(4096);
        group entry{};
        group* found = nullptr;
        if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
            return entry.gr_gid;
        }
    }
    return static_cast<gid_t>(-1);  // keep the group
}

platform::Value exclusionsDictionary(platform::Dictionary dictionary) {
    dictionary.set("Exclusions", platform::Value(platform::Array{platform::Value("")}));
    return platform::Value(std::move(dictionary));
}

void writeVolumeConfiguration(const std::string& volumePath) {
    const std::string filePath = volumePath + "/.Spotlight-V100/VolumeConfiguration.plist";
    const std::string op(kSpotlightOperation);
    UniqueFd volume = openFolder(volumePath);
    UniqueFd folder = volume ? openFolderNoFollow(volume.get(), ".Spotlight-V100") : UniqueFd();
    if (!folder) {
        Console::log(op + " impossible to write " + filePath);
        return;
    }
    const char* name = "VolumeConfiguration.plist";
    bool absent = false;
    auto existing = readNoFollow(folder.get(), name, &absent);
    platform::Dictionary dictionary;
    auto format = platform::PropertyList::Format::Xml;
    if (existing && !existing->empty()) {
        auto parsed = platform::PropertyList::parse(*existing);
        if (!parsed || parsed->asDictionary() == nullptr) {
            return;  // a file we cannot understand is left as it is
        }
        dictionary = *parsed->asDictionary();
        static constexpr std::string_view kBinary = "bplist";
        if (existing->size() >= kBinary.size() &&
            std::equal(kBinary.begin(), kBinary.end(), existing->begin())) {
            format = platform::PropertyList::Format::Binary;
        }
    } else if (!existing && !absent) {
        Console::log(op + " impossible to write " + filePath);
        return;
    }
    platform::Value wanted = exclusionsDictionary(dictionary);
    if (existing && !existing->empty() && wanted.asDictionary() != nullptr &&
        *wanted.asDictionary() == dictionary) {
        return;  // already excluded: nothing to write
    }
    auto bytes = platform::PropertyList::serialize(wanted, format);
    if (!bytes || bytes->empty()) {
        return;
    }
    UniqueFd file = createNoFollow(folder.get(), name, 0600, false);
    if (!file || ::ftruncate(file.get(), 0) != 0 ||
        !platform::FileContents::writeAll(file.get(), *bytes)) {
        Console::log(op + " impossible to write " + filePath);
        if (!file) {
            return;
        }
    }
    if (::fchmod(file.get(), 0600) != 0 || ::fchown(file.get(), 0, unknownGroup()) != 0) {
        Console::log(op + ": Error for set Plist attribute: " + filePath);
    }
}

void writeLegacyExclusions(const std::string& volumePath) {
    const std::string filePath = volumePath + "/.Spotlight-V100/Store-V1/Exclusions.plist";
    const std::string op(kSpotlightOperation);
    UniqueFd current = openFolder(volumePath);
    for (const char* part : {".Spotlight-V100", "Store-V1"}) {
        if (!current) {
            break;
        }
        ::mkdirat(current.get(), part, 0700);
        current = openFolderNoFollow(current.get(), part);
    }
    auto bytes = platform::PropertyList::serialize(exclusionsDictionary({}),
                                                   platform::PropertyList::Format::Xml);
    UniqueFd file = current && bytes ? createNoFollow(current.get(), "Exclusions.plist", 0600, true)
                                     : UniqueFd();
    if (!file || !platform::FileContents::writeAll(file.get(), *bytes)) {
        Console::log(op + " impossible to write " + filePath);
        return;
    }
    ::fchmod(file.get(), 0600);
}

}  // namespace

void ZRUtils::excludeFromSpotlightVolumeAtPath(const std::string& volumePath) {
    if (volumePath.size() <= 1 || !platform::FileStat::following(volumePath)) {
        return;
    }
    if (platform::Task::isExecutable(kMdutil)) {
        platform::Task::run({kMdutil, {"-E", "-i", "off", volumePath}});
    } else {
        Console::log(std::string(kSpotlightOperation) + " " + kMdutil +
                     " is not present; indexing left as it is");
    }
    if (OSXVersion() >= 100700) {
        writeVolumeConfiguration(volumePath);
    } else {
        writeLegacyExclusions(volumePath);
    }
}

void ZRUtils::doNotPresentForTimeMachineFlag(const std::string& folder) {
    // The largest ids mean "leave as it is" to fchown.
    doNotPresentForTimeMachineFlag(folder, static_cast<uid_t>(-1), static_cast<gid_t>(-1));
}

void ZRUtils::doNotPresentForTimeMachineFlag(const std::string& folder, uid_t uid, gid_t gid) {
    if (OSXVersion() < 100700) {
        return;
    }
    UniqueFd at = openFolder(folder);
    if (!at) {
        return;
    }
    // A marker already as wanted is left alone: a run with nothing to do writes nothing.
    constexpr const char* kMarker = kTimeMachineMarkerName;
    if (auto held = platform::FileStat::ofItemIn(at.get(), kMarker);
        held && held->kind == platform::FileKind::Regular && held->size == 0 &&
        (held->mode & 07777) == 0644 && held->linkCount == 1 &&
        (uid == static_cast<uid_t>(-1) || held->owner == uid) &&
        (gid == static_cast<gid_t>(-1) || held->group == gid)) {
        return;
    }
    // Whatever holds the name (a planted link or FIFO included) is removed, and the new file is
    // made exclusively: nothing is followed or opened but the marker itself.
    UniqueFd flag = createNoFollow(at.get(), kMarker, 0644, true);
    if (!flag) {
        return;
    }
    ::fchmod(flag.get(), 0644);  // whatever the umask
    // The user gets the marker, never the folder: the folder is the destination volume's root,
    // whose owner is the source root's.
    if (uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) {
        ::fchown(flag.get(), uid, gid);
    }
}

}  // namespace services
