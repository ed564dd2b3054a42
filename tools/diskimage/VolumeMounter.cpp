/*
 * Attaches and mounts disk images in /Volumes and unmounts them again, running as root over names
 * users choose. attach opens the image bundle under the invoking user's rights, then does the
 * root-only steps: it checks /Volumes, settles the mount point, binds a loop device and mounts
 * through the held folder descriptor, undoing the folder and device when a later step fails.
 * detach accepts only a mounted folder directly in /Volumes whose device is a bound loop device.
 * It unmounts that folder, lazily when forced, then releases the device and removes the folder.
 * The extended attribute that attach sets on a folder it made is the only state the two share.
 */
#include "tools/diskimage/VolumeMounter.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/Console.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileOperations.h"
#include "platform/OpenFolder.h"
#include "tools/diskimage/DiskImageBundle.h"
#include "tools/diskimage/InvokingUserRights.h"
#include "tools/diskimage/LoopDevice.h"

namespace diskimage {

namespace {

using Outcome = DiskImageOutcome;

// The volumes folder, made when missing. Only root may change what is in it: a folder others
// can write to could have its mount points swapped under this tool.
std::optional<platform::OpenFolder> openVolumesFolder(Outcome* failure) {
    int error = 0;
    auto folder = platform::OpenFolder::open(VolumeMounter::kVolumesFolder, &error);
    // When mkdir fails, error still holds ENOENT from the first open and the failure below reports
    // it.
    if (!folder && error == ENOENT && ::mkdir(VolumeMounter::kVolumesFolder, 0755) == 0) {
        folder = platform::OpenFolder::open(VolumeMounter::kVolumesFolder, &error);
    }
    if (!folder) {
        *failure =
            Outcome::failure(kFailed, std::string("can't open ") + VolumeMounter::kVolumesFolder +
                                          ": " + platform::Console::errorText(error));
        return std::nullopt;
    }
    auto status = folder->status();
    // A missing status is refused too; mode 0775, for example, carries S_IWGRP and is refused.
    if (!status || status->owner != 0 || (status->mode & (S_IWGRP | S_IWOTH)) != 0) {
        *failure = Outcome::failure(
            kFailed, std::string(VolumeMounter::kVolumesFolder) + " is not root's alone; refused");
        return std::nullopt;
    }
    return folder;
}

bool isEmptyFolder(const platform::OpenFolder& parent, const std::string& name) {
    auto folder = parent.openChild(name);
    auto names = folder ? folder->list() : std::nullopt;
    // A folder that can't be opened or listed counts as not empty, so attach refuses it rather
    // than mounting over it.
    return names && names->empty();
}

// Removes the mount point folder `name` when attach made it and it is empty and unmounted.
void removeMadeMountPoint(const platform::OpenFolder& volumes, const std::string& name) {
    auto status = volumes.statusOf(name);
    // A folder that is still a mount root stays, so a live volume's folder is never unlinked.
    if (!status || status->kind != platform::FileKind::Directory || status->mountRoot) {
        return;
    }
    auto folder = volumes.openChild(name);
    char mark = 0;
    if (folder && platform::ExtendedAttributes::getOpen(
                      folder->fd(), VolumeMounter::kMadeHereAttribute, &mark, sizeof mark) >= 0) {
        platform::FileOperations::unlinkAt(volumes.fd(), name, true);
    }
}

}  // namespace

DiskImageOutcome VolumeMounter::attach(const std::string& imagePath,
                                       std::optional<uid_t> invokingUser) {
    DiskImageBundle::Opened opened;
    {
        // The bundle is opened under the user's rights, and they are given back when this block
        // ends, on early returns too, before the root-only work below.
        InvokingUserRights rights(invokingUser);
        if (!rights.taken()) {
            return Outcome::failure(kNotPermitted, "can't take the invoking user's rights");
        }
        if (auto outcome = DiskImageBundle::open(imagePath, &opened); !outcome.succeeded()) {
            return outcome;
        }
    }
    struct stat imageStatus {};
    if (::fstat(opened.image.get(), &imageStatus) != 0) {
        return Outcome::failure(kFailed, "can't read the image file of " + imagePath);
    }
    // This is the same st_dev/st_ino pair the kernel records on binding, so findBoundTo can find a
    // device already reading this image.
    const LoopDevice::Backing backing{imageStatus.st_dev, imageStatus.st_ino};
    const std::string& name = opened.info.volumeName;
    const std::string mountPath = std::string(kVolumesFolder) + "/" + name;

    Outcome failure;
    auto volumes = openVolumesFolder(&failure);
    if (!volumes) {
        return failure;
    }
    const auto attachedAs = LoopDevice::findBoundTo(backing);
    auto entry = volumes->statusOf(name);
    if (entry && entry->mountRoot) {
        // It succeeds only when the volume at the folder sits on the very loop device bound to
        // this image, and then prints the same line a fresh attach would.
        if (attachedAs && LoopDevice::boundNamed(entry->device) == attachedAs) {
            return {kSuccess, {}, "/dev/" + *attachedAs + "\t" + mountPath + "\n"};
        }
        return Outcome::failure(kInUse,
                                "the mount point " + mountPath + " is taken by another volume");
    }
    // A second loop device on the same file would let two file systems write one image.
    if (attachedAs) {
        return Outcome::failure(kInUse, "the image " + imagePath +
                                            " is attached already, to /dev/" + *attachedAs +
                                            ", but not mounted at " + mountPath);
    }
    // made records whether this call created the folder, so undo removes nothing that was there
    // before.
    bool made = false;
    if (!entry) {
        int error = 0;
        if (!platform::FileOperations::createFolder(volumes->fd(), name, &error)) {
            return Outcome::failure(kFailed, "can't make the mount point " + mountPath + ": " +
                                                 platform::Console::errorText(error));
        }
        made = true;
    } else if (entry->kind != platform::FileKind::Directory || !isEmptyFolder(*volumes, name)) {
        return Outcome::failure(kInUse, "the mount point " + mountPath +
                                            " is taken by an item that is not an empty folder");
    }
    auto mountPoint = volumes->openChild(name);
    if (!mountPoint) {
        return Outcome::failure(kInUse, "the mount point " + mountPath + " can't be opened");
    }
    if (made) {
        // The mark is set before the loop and mount steps can fail, so both undo and a later
        // detach recognize the folder.
        const char mark = 1;
        platform::ExtendedAttributes::setOpen(mountPoint->fd(), kMadeHereAttribute, &mark,
                                              sizeof mark);
    }
    auto undoMountPoint = [&] {
        // Drops the held folder descriptor before the folder is removed.
        mountPoint.reset();
        if (made) {
            removeMadeMountPoint(*volumes, name);
        }
    };

    bool noFreeDevice = false;
    auto loop = LoopDevice::attach(opened.image.get(), imagePath, &noFreeDevice);
    if (!loop) {
        undoMountPoint();
        return noFreeDevice
                   ? Outcome::failure(kNoLoopDevice, "no free loop device for " + imagePath)
                   : Outcome::failure(kFailed, "the kernel refused to attach " + imagePath +
                                                   " to a loop device");
    }
    // Mounted on the folder held open, through its descriptor: the folder checked above is
    // the one mounted on, whatever happens to the name meanwhile.
    const std::string target = "/proc/self/fd/" + std::to_string(mountPoint->fd());
    if (::mount(loop->path().c_str(), target.c_str(), DiskImageInfo::kFileSystem,
                MS_NOSUID | MS_NODEV, nullptr) != 0) {
        // Unbinds the device before the folder goes, so a failed mount leaves no device bound to
        // the image.
        loop->detachNow();
        undoMountPoint();
        return Outcome::failure(kFailed, "the file system of " + imagePath +
                                             " can't be mounted (is the image damaged?)");
    }
    // A line such as "/dev/loop3\t/Volumes/Data\n": the device path, a tab, then the mount path.
    return {kSuccess, {}, loop->path() + "\t" + mountPath + "\n"};
}

DiskImageOutcome VolumeMounter::detach(const std::string& mountPoint, bool force) {
    // For example, "/Volumes/./Data" and "/Volumes/x/../Data" both become "/Volumes/Data".
    // "/Volumes/Data/" keeps an empty file name, which the next step strips.
    std::filesystem::path path = std::filesystem::path(mountPoint).lexically_normal();
    if (!path.has_filename() && path.has_parent_path()) {
        path = path.parent_path();  // a trailing slash
    }
    const std::string name = path.filename().string();
    // The parent must be exactly /Volumes, so "/Volumes" itself (parent "/") and "/Volumes/a/b"
    // are refused before anything is opened.
    if (path.parent_path() != kVolumesFolder || !DiskImageInfo::isUsableVolumeName(name)) {
        return Outcome::failure(kMissing,
                                mountPoint + " is not a volume in " + std::string(kVolumesFolder));
    }
    Outcome failure;
    auto volumes = openVolumesFolder(&failure);
    if (!volumes) {
        return failure;
    }
    auto entry = volumes->statusOf(name);
    if (!entry || entry->kind != platform::FileKind::Directory || !entry->mountRoot) {
        return Outcome::failure(kMissing, "no volume is mounted at " + path.string());
    }
    // Only a volume whose device is a bound loop device counts as a disk image's; any other mount
    // is left untouched.
    auto loopName = LoopDevice::boundNamed(entry->device);
    if (!loopName) {
        return Outcome::failure(kMissing,
                                "the volume at " + path.string() + " is not a disk image's");
    }
    // Read before unmounting, because an autoclear device may be released by the unmount and there
    // would then be nothing left to read.
    const auto backing = LoopDevice::backingOf(*loopName);
    if (::umount2(path.c_str(), UMOUNT_NOFOLLOW) != 0) {
        if (!force) {
            return Outcome::failure(
                kFailed, "can't unmount " + path.string() + " (busy? -force unmounts it lazily)");
        }
        if (::umount2(path.c_str(), UMOUNT_NOFOLLOW | MNT_DETACH) != 0) {
            return Outcome::failure(kFailed, "can't unmount " + path.string());
        }
    }
    // Devices attached here release themselves; one attached by other means is released
    // now, or, still held by a lazily unmounted file system, when that lets go of it.
    if (backing) {
        // release clears the device only if it still reads this backing. This spares a device
        // freed by autoclear and rebound to another image meanwhile. Its answer is not needed
        // here.
        LoopDevice::release(*loopName, *backing);
    }
    removeMadeMountPoint(*volumes, name);
    // Success, with no message and no output.
    return {};
}

}  // namespace diskimage
