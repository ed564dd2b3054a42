#include <cerrno>

#include "platform/AccessControlList.h"
#include "platform/Console.h"
#include "platform/FileStatus.h"
#include "platform/InodeFlags.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

using platform::AccessControlList;
using platform::Console;
using platform::FileKind;
using platform::FileStat;
using platform::InodeFlags;

// Lists are changed through the path, but never through a final link: on Linux a link
// carries no list, and following it would let an item of the cloned volume redirect a root
// process onto any file of the machine.
bool isLinkOrAbsent(const std::string& path) {
    auto status = FileStat::ofItem(path);
    return !status || status->kind == FileKind::SymbolicLink;
}

// Resets the access list to the mode and removes the default list; false (said on the console)
// when that fails.
bool clearAccessLists(const std::string& path) {
    int error = 0;
    if (AccessControlList::clear(path, &error) != 0) {
        Console::logSystemError("clearACL: Can't remove acl on directory", error);
        return false;
    }
    return true;
}

}  // namespace

int ZRUtils::copyBSDFlags(const std::string& source, const std::string& destination) {
    auto destinationStatus = FileStat::ofItem(destination);
    if (!destinationStatus || destinationStatus->kind == FileKind::SymbolicLink) {
        return 0;
    }
    auto sourceStatus = FileStat::ofItem(source);
    if (!sourceStatus) {
        return 0;
    }
    // The lock is the engine's to set, after everything else has been written.
    int error = 0;
    int result =
        InodeFlags::write(destination, sourceStatus->bsdFlags & ~InodeFlags::kImmutable, &error);
    if (result != 0) {
        errno = error;  // the engine reports the current error number with the failure
    }
    return result;
}

void ZRUtils::clearBSDFlags(const std::string& path) {
    auto status = FileStat::ofItem(path);
    // A link has no flags of its own; clearing through it would unlock whatever it names.
    if (!status || status->kind == FileKind::SymbolicLink) {
        return;
    }
    int error = 0;
    if (InodeFlags::write(path, 0, &error) != 0) {
        Console::log("+[ZRUtils clearBSDFlags:] error errChflags " + std::to_string(error));
    }
}

bool ZRUtils::fileHasACL(const std::string& path) {
    return AccessControlList::hasExtended(path);
}

void ZRUtils::clearACL(const std::string& path) {
    if (!isLinkOrAbsent(path)) {
        clearAccessLists(path);
    }
}

bool ZRUtils::copyACLFromItem(const std::string& source, const std::string& destination) {
    if (fileHasACL(source)) {
        if (isLinkOrAbsent(destination)) {
            return false;
        }
        return AccessControlList::copy(source, destination) == 0;
    }
    if (!fileHasACL(destination)) {
        return false;
    }
    if (isLinkOrAbsent(destination)) {
        return false;
    }
    int error = 0;
    if (AccessControlList::clear(destination, &error) != 0) {
        Console::logSystemError("copyACLFromItem: Can't remove acl on directory", error);
        return false;
    }
    return true;
}

}  // namespace services
