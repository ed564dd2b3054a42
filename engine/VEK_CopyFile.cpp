/*
 * Reads an item's lock as its immutable inode flag and sets or clears it, and tells whether a
 * regular file or folder carries an extended access list.
 */
#include "engine/VEK_CopyFile.h"

#include "platform/AccessControlList.h"
#include "platform/FileStatus.h"
#include "platform/InodeFlags.h"
#include "services/VEK_FilesUtils.h"

namespace engine {

using platform::InodeFlags;

bool VEK_CopyFile::isObjectLocked(const std::string& path) {
    auto flags = InodeFlags::read(path);
    return flags && (*flags & InodeFlags::kImmutable) != 0;
}

int VEK_CopyFile::modifyObjectLocked(const std::string& path, bool locked) {
    services::FSRef ref;
    // An item whose reference cannot be made gives kNotFound before its flags are read.
    if (!services::VEK_FilesUtils::getFSRef(&ref, path)) {
        return kNotFound;
    }
    auto flags = InodeFlags::read(path);
    if (!flags) {
        return kCannotRead;
    }
    // Already in the requested state, nothing is written: a set flag with `locked` true returns
    // kDone.
    if (((*flags & InodeFlags::kImmutable) != 0) == locked) {
        return kDone;
    }
    // Only the immutable bit changes; every other flag bit is written back as read.
    std::uint32_t wanted =
        locked ? (*flags | InodeFlags::kImmutable) : (*flags & ~InodeFlags::kImmutable);
    return InodeFlags::write(path, wanted) == 0 ? kDone : kCannotWrite;
}

bool VEK_CopyFile::fileHasACL(const std::string& path) {
    auto status = platform::FileStat::ofItem(path);
    // A missing item, or any kind but regular file or folder, answers false without asking for the
    // list.
    if (!status || (status->kind != platform::FileKind::Regular &&
                    status->kind != platform::FileKind::Directory)) {
        return false;
    }
    return platform::AccessControlList::hasExtended(path, false);
}

}  // namespace engine
