/*
 * Makes and opens image folders. create checks the request and the free space a fresh ext4 needs
 * at once. It then builds the folder under a hidden per-process name, writes Info.plist, sizes a
 * sparse image file and formats it by running mkfs.ext4 on the open descriptor. Only after syncing
 * does it rename the folder into place, swapping out an old image when overwriting. Any failure
 * after the hidden folder exists removes it with removeTree. open serves attach: it reads the
 * folder's two files without following links, parses Info.plist through DiskImageInfo and checks
 * the image's size against it.
 */
#include "tools/diskimage/DiskImageBundle.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Console.h"
#include "platform/FileOperations.h"
#include "platform/NoFollowPath.h"
#include "platform/OpenFolder.h"
#include "platform/PropertyList.h"

namespace diskimage {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kBlockSize = 4096;
// Block groups of ext4 with 4 KiB blocks hold 128 MiB each.
constexpr std::uint64_t kGroupBytes = 128 * kMiB;
// Flat allowance added by metadataBytesFor for group descriptors, superblock copies and root
// folders, which it does not count one by one.
constexpr std::uint64_t kSlackBytes = 16 * kMiB;
// The administrators' group number in requests; administratorsGroupFor maps it to a local group.
constexpr gid_t kAdministratorsGroup = 80;
// Tried in this order; the first executable one is run by absolute path, with no PATH search.
constexpr const char* kMkfsPaths[] = {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"};

// The journal mke2fs gives a file system of that many blocks.
std::uint64_t journalBytesFor(std::uint64_t blocks) {
    // Thresholds are in 4 KiB blocks. A 1 GiB image is 262144 blocks: that is not below 256*1024
    // but is below 512*1024, so it gets 8192 journal blocks, 32 MiB. From 32768*1024 blocks (128
    // GiB) up, the journal stays at 262144 blocks, 1 GiB.
    std::uint64_t journalBlocks = 262144;
    if (blocks < 32768) {
        journalBlocks = 1024;
    } else if (blocks < 256 * 1024) {
        journalBlocks = 4096;
    } else if (blocks < 512 * 1024) {
        journalBlocks = 8192;
    } else if (blocks < 4096 * 1024) {
        journalBlocks = 16384;
    } else if (blocks < 8192 * 1024) {
        journalBlocks = 32768;
    } else if (blocks < 16384 * 1024) {
        journalBlocks = 65536;
    } else if (blocks < 32768 * 1024) {
        journalBlocks = 131072;
    }
    return journalBlocks * kBlockSize;
}

// Removes an item of an image folder, a folder with what it holds, never following a link.
void removeTree(const platform::OpenFolder& parent, const std::string& name, int depth = 4) {
    // A missing name returns quietly, so callers can clear leftovers from an earlier run without
    // checking first.
    auto status = parent.statusOf(name);
    if (!status) {
        return;
    }
    const bool isFolder = status->kind == platform::FileKind::Directory;
    // Descends at most depth levels (4 from the top). A folder below that is not emptied before
    // its own unlinkAt.
    if (isFolder && depth > 0) {
        if (auto folder = parent.openChild(name)) {
            // A folder that can't be listed is treated as empty, and its removal is still
            // attempted.
            for (const std::string& entry : folder->list().value_or(std::vector<std::string>{})) {
                removeTree(*folder, entry, depth - 1);
            }
        }
    }
    platform::FileOperations::unlinkAt(parent.fd(), name, isFolder);
}

// Counts bytes the existing image file really occupies: st_blocks is in 512-byte units, so a
// sparse 1 GiB file with 40 MiB written reports about 40 MiB. Returns 0 when the file is missing
// or not a regular file.
std::uint64_t allocatedBytesOfImageIn(const platform::OpenFolder& parent,
                                      const std::string& bundleName) {
    struct stat status {};
    std::string image = bundleName + "/" + DiskImageInfo::kImageFileName;
    if (::fstatat(parent.fd(), image.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

// Runs mkfs.ext4 on the open image file, handed to it as its standard input: no path is
// resolved again, so nothing swapped into the folder meanwhile can be formatted instead.
// The options keep what a clone needs: 256-byte inodes (nanosecond dates, room for inline
// attributes), attributes and access lists (ext4's defaults). The image file is new and
// reads as zeroes, so nothing needs zeroing: the inode tables and the journal stay holes.
bool makeFileSystem(int image, const DiskImageBundle::CreateRequest& request, bool quiet) {
    // Returns false without spawning when neither path is executable, and create then reports the
    // step as failed.
    const char* program = nullptr;
    for (const char* candidate : kMkfsPaths) {
        if (::access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (!program) {
        return false;
    }
    // /dev/stdin names the image descriptor duplicated onto standard input below, so mkfs writes
    // into the file already open. -F lets it format a regular file, and root_owner gives the new
    // root folder the request's uid and gid.
    std::vector<std::string> arguments{
        program,
        "-q",
        "-F",
        "-t",
        "ext4",
        "-b",
        std::to_string(kBlockSize),
        "-I",
        "256",
        "-L",
        DiskImageInfo::labelFor(request.volumeName),
        "-E",
        "root_owner=" + std::to_string(request.owner) + ":" + std::to_string(request.group) +
            ",nodiscard,lazy_itable_init=1,assume_storage_prezeroed=1",
        "/dev/stdin"};
    // argv points into the strings of arguments, which stay alive and unchanged until posix_spawn
    // has copied them.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The child gets only this fixed PATH and the C locale, none of the caller's environment.
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::string locale = "LC_ALL=C";
    char* environment[] = {path.data(), locale.data(), nullptr};

    // The image descriptor is O_CLOEXEC, but dup2 clears that flag on the copy, so the child keeps
    // it as standard input. Standard output is always discarded; standard error only when quiet,
    // so mkfs's own errors show otherwise.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, image, STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    int spawned = ::posix_spawn(&child, program, &actions, nullptr, argv.data(), environment);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    // Retries waitpid after EINTR until the child's status is collected.
    while (::waitpid(child, &status, 0) < 0) {
        // Only an interruption can fail here: the child is ours.
    }
    // Only a normal exit with status 0 counts; death by a signal is a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// For 1024 MB: 8 groups, a 32 MiB journal, 8*2*4096 = 64 KiB of bitmaps and 16 MiB of slack,
// 50397184 bytes in all, shown as 49 MB. Any partial group counts as a whole one, so an 8 MB image
// has 1 group.
std::uint64_t DiskImageBundle::metadataBytesFor(std::uint64_t sizeBytes) {
    const std::uint64_t groups = (sizeBytes + kGroupBytes - 1) / kGroupBytes;
    return journalBytesFor(sizeBytes / kBlockSize) + groups * 2 * kBlockSize + kSlackBytes;
}

gid_t DiskImageBundle::administratorsGroupFor(gid_t requested) {
    if (requested != kAdministratorsGroup) {
        return requested;
    }
    // The first of these names found in the group database wins; the result is 0 when none exists.
    for (const char* name : {"sudo", "wheel", "adm"}) {
        if (const group* entry = ::getgrnam(name)) {
            return entry->gr_gid;
        }
    }
    return 0;
}

DiskImageOutcome DiskImageBundle::create(const CreateRequest& request, bool quiet) {
    using Outcome = DiskImageOutcome;
    // Name and size checks come before any file system access, so a refused request touches
    // nothing.
    if (!DiskImageInfo::isUsableVolumeName(request.volumeName)) {
        return Outcome::failure(kUsage, "the volume name \"" + request.volumeName +
                                            "\" can't name a folder in /Volumes");
    }
    if (request.megabytes < kMinimumMegabytes || request.megabytes > kMaximumMegabytes) {
        return Outcome::failure(kUsage, "an image holds " + std::to_string(kMinimumMegabytes) +
                                            " to " + std::to_string(kMaximumMegabytes) +
                                            " megabytes");
    }
    // The extension is appended as text, so "/tmp/Disk" gives bundleName "Disk.sparsebundle" and
    // parent "/tmp". A bare "Disk" has an empty parent, hence ".".
    const std::filesystem::path target(request.path + DiskImageInfo::kBundleExtension);
    const std::string bundleName = target.filename().string();
    std::string parentPath = target.parent_path().string();
    if (parentPath.empty()) {
        parentPath = ".";
    }
    // A path ending in '/' would make the extension a hidden ".sparsebundle" inside that folder,
    // so it is refused.
    if (request.path.empty() || request.path.back() == '/') {
        return Outcome::failure(kUsage, "the image path \"" + request.path + "\" names no file");
    }
    int error = 0;
    // Every later step works relative to this open descriptor, so renaming parentPath meanwhile
    // does not move the image elsewhere.
    auto parent = platform::OpenFolder::open(parentPath, &error);
    if (!parent) {
        return Outcome::failure(kMissing, "no folder for the image at " + parentPath + ": " +
                                              platform::Console::errorText(error));
    }

    const bool exists = parent->statusOf(bundleName).has_value();
    if (exists && !request.overwrite) {
        return Outcome::failure(kExists, "an image already exists at " + target.string());
    }
    // At most 2^26 MB times 2^20 gives 2^46 bytes, well inside uint64_t.
    const std::uint64_t sizeBytes = request.megabytes * kMiB;
    struct statvfs space {};
    if (::fstatvfs(parent->fd(), &space) != 0) {
        return Outcome::failure(kFailed, "can't read the free space of " + parentPath);
    }
    // When overwriting, the old image's occupied bytes count as available, since that image is
    // removed once the new one is in place.
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize +
                                    (exists ? allocatedBytesOfImageIn(*parent, bundleName) : 0);
    const std::uint64_t needed = metadataBytesFor(sizeBytes);
    if (available < needed) {
        return Outcome::failure(
            kNoSpace, "not enough space in " + parentPath + " for a " +
                          std::to_string(request.megabytes) + " MB image: its file system needs " +
                          std::to_string((needed + kMiB - 1) / kMiB) + " MB at once, " +
                          std::to_string(available / kMiB) + " MB are free");
    }

    // The pid in the hidden names keeps two concurrent creates of one image apart; removeTree
    // first clears a folder left by an earlier run with the same pid.
    const std::string pid = std::to_string(::getpid());
    const std::string partialName = "." + bundleName + ".partial-" + pid;
    removeTree(*parent, partialName);
    if (!platform::FileOperations::createFolder(parent->fd(), partialName, &error)) {
        return Outcome::failure(kFailed, "can't make the image folder in " + parentPath + ": " +
                                             platform::Console::errorText(error));
    }
    // Everything below undoes itself on failure: no half image stays behind.
    auto failed = [&](int status, std::string message) {
        removeTree(*parent, partialName);
        return Outcome::failure(status, std::move(message));
    };
    auto bundle = parent->openChild(partialName, &error);
    if (!bundle) {
        return failed(kFailed, "can't open the new image folder in " + parentPath);
    }

    DiskImageInfo info{sizeBytes, request.volumeName};
    auto description = platform::PropertyList::serialize(info.toPropertyList(),
                                                         platform::PropertyList::Format::Xml);
    if (!description || !platform::NoFollowPath::replaceFile(
                            bundle->fd(), DiskImageInfo::kInfoFileName, *description, 0600)) {
        return failed(kFailed, "can't write the image's Info.plist in " + parentPath);
    }
    // The image holds a whole volume's files whatever their own permissions say: its owner
    // alone may read it.
    platform::UniqueFd image(::openat(bundle->fd(), DiskImageInfo::kImageFileName,
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // O_EXCL refuses an existing file, and ftruncate gives the file its full length without
    // allocating blocks, which is why it stays sparse.
    if (!image.valid() || ::ftruncate(image.get(), static_cast<off_t>(sizeBytes)) != 0) {
        return failed(kFailed, "can't make the image file in " + parentPath);
    }
    if (!makeFileSystem(image.get(), request, quiet)) {
        return failed(kFailed, "mkfs.ext4 could not make the image's file system in " + parentPath +
                                   " (is the space there short?)");
    }
    // Both the data and the folder entry are synced before the rename, so a published image is
    // never one whose contents were still unwritten.
    if (::fsync(image.get()) != 0 || ::fsync(bundle->fd()) != 0) {
        return failed(kFailed, "can't write the image out in " + parentPath);
    }
    // Closed before the rename, so no descriptor into the image stays open once it is in place.
    image.reset();

    // The old image is moved aside and the new folder renamed into its name. If that second rename
    // fails, the old one is renamed back, so the target still holds an image. The old one is
    // deleted only after the new one is in place.
    if (exists) {
        const std::string replacedName = "." + bundleName + ".replaced-" + pid;
        removeTree(*parent, replacedName);
        if (!platform::FileOperations::renameAt(parent->fd(), bundleName, replacedName)) {
            return failed(kFailed, "can't replace the image at " + target.string());
        }
        if (!platform::FileOperations::renameAt(parent->fd(), partialName, bundleName)) {
            platform::FileOperations::renameAt(parent->fd(), replacedName, bundleName);
            return failed(kFailed, "can't replace the image at " + target.string());
        }
        removeTree(*parent, replacedName);
    } else if (int error = 0; !platform::FileOperations::renameNoReplace(parent->fd(), partialName,
                                                                         bundleName, &error)) {
        // The earlier exists check can be outdated by the time of the rename; a name taken
        // meanwhile makes the no-replace rename fail, and this reports it as kExists.
        if (error == EEXIST || error == ENOTEMPTY) {
            return failed(kExists, "an image appeared at " + target.string() + " meanwhile");
        }
        return failed(kFailed, "can't put the image in place at " + target.string() + ": " +
                                   platform::Console::errorText(error));
    }
    ::fsync(parent->fd());
    // A default-constructed outcome is the success result. The parent folder was synced just
    // before so the rename itself reaches the disk.
    return {};
}

DiskImageOutcome DiskImageBundle::open(const std::string& path, Opened* opened) {
    using Outcome = DiskImageOutcome;
    int error = 0;
    auto folder = platform::OpenFolder::open(path, &error);
    if (!folder) {
        if (error == ENOENT) {
            return Outcome::failure(kMissing, "no disk image at " + path);
        }
        // These errors are taken to mean that path is a link or not a folder at all, not a missing
        // image.
        if (error == ELOOP || error == ENOTDIR) {
            return Outcome::failure(kMissing, path + " is not a disk image folder");
        }
        return Outcome::failure(kMissing, "can't open the disk image " + path + ": " +
                                              platform::Console::errorText(error));
    }
    // The read is capped at kMaxInfoBytes, so an oversized Info.plist is refused instead of read
    // whole.
    auto description = platform::NoFollowPath::readRegularFile(
        folder->fd(), DiskImageInfo::kInfoFileName, DiskImageInfo::kMaxInfoBytes);
    if (!description) {
        return Outcome::failure(
            kDamaged, "the disk image " + path + " has no readable Info.plist (a regular file)");
    }
    std::string why;
    auto info = DiskImageInfo::fromBytes(*description, &why);
    if (!info) {
        return Outcome::failure(kDamaged, "the disk image " + path + " is damaged: " + why);
    }
    platform::UniqueFd image = platform::NoFollowPath::openRegularFile(
        folder->fd(), DiskImageInfo::kImageFileName, O_RDWR);
    struct stat status {};
    if (!image.valid() || ::fstat(image.get(), &status) != 0) {
        // When the image can't be opened, its folder entry decides the status: a non-regular entry
        // or no entry is kDamaged, and a regular file that still won't open read-write is
        // kNotPermitted.
        auto entry = folder->statusOf(DiskImageInfo::kImageFileName);
        if (entry && entry->kind != platform::FileKind::Regular) {
            return Outcome::failure(kDamaged,
                                    "the image in " + path + " is not a regular file, refused");
        }
        return Outcome::failure(entry ? kNotPermitted : kDamaged,
                                entry ? "the image in " + path + " can't be opened for writing"
                                      : "the disk image " + path + " holds no image file");
    }
    // A file grown or truncated since creation no longer matches Info.plist and is refused as
    // damaged.
    if (static_cast<std::uint64_t>(status.st_size) != info->sizeBytes) {
        return Outcome::failure(
            kDamaged, "the disk image " + path + " is damaged: its size does not match Info.plist");
    }
    // Opened without blocking so that nothing in its place could stall the open; the loop
    // device wants ordinary reads and writes.
    ::fcntl(image.get(), F_SETFL, ::fcntl(image.get(), F_GETFL) & ~O_NONBLOCK);
    // opened is written only on success; on every failure it is left untouched.
    opened->info = std::move(*info);
    opened->image = std::move(image);
    return {};
}

}  // namespace diskimage
