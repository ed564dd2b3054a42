/*
 * Builds a test tree under a root that holds one item of each kind a copier must handle: plain,
 * empty, set-id, foreign-owned and sparse files, symbolic and hard links, a FIFO, a left-over Unix
 * socket, extended attributes, access and default ACLs, a sticky folder, non-UTF-8 names, 40
 * nested levels and a package folder. Small helpers write a file with a mode, set both dates of an
 * item without following links, apply an ACL given as text, and leave a socket node. The order
 * matters: all content is written first, then dates, then inode flags, and last the dates of docs
 * and the root.
 */
#include "support/EveryKindOfItem.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/InodeFlags.h"

namespace testsupport {

namespace fs = std::filesystem;
using platform::InodeFlags;

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary stream is closed at the end of this statement, so chmod sees the complete
    // file; the mode is set explicitly because the creation mode is filtered by the umask.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

void setTime(const std::string& path, time_t seconds, long nanoseconds) {
    // Element 0 is the access time and element 1 the modification time; AT_SYMLINK_NOFOLLOW gives
    // a link its own dates.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool setAcl(const std::string& path, const char* text, acl_type_t type) {
    // The ACL is freed whether or not acl_set_file succeeds.
    acl_t acl = ::acl_from_text(text);
    if (acl == nullptr) {
        return false;
    }
    bool set = ::acl_set_file(path.c_str(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}

void makeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed struct and the size minus one keep sun_path terminated; a longer path is
    // truncated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

void makeEveryKindOfItem(const std::string& root) {
    fs::create_directories(root + "/docs/deep");
    writeFile(root + "/docs/letter.txt", "Dear reader,\n");
    writeFile(root + "/docs/empty", "");
    // chown clears the set-user-id and set-group-id bits of a regular file, so the 06755 mode is
    // applied again after it.
    writeFile(root + "/docs/tool", "#!/bin/sh\n", 04755);
    ::chown((root + "/docs/tool").c_str(), 1000, 1000);
    ::chmod((root + "/docs/tool").c_str(), 06755);  // after chown, as a user would set it
    writeFile(root + "/docs/owned", "theirs", 0640);
    ::chown((root + "/docs/owned").c_str(), 1001, 65534);
    {
        // Writing "tail" at 64 << 20 = 67108864 leaves a hole from byte 4 up to it, so the size is
        // 67108868 bytes while little of it is written.
        int fd = ::open((root + "/docs/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
        ::pwrite(fd, "head", 4, 0);
        ::pwrite(fd, "tail", 4, 64 << 20);
        ::close(fd);
    }
    ::symlink("letter.txt", (root + "/docs/relative-link").c_str());
    ::symlink("/etc/hostname", (root + "/docs/absolute-link").c_str());
    ::symlink("nowhere", (root + "/docs/dangling-link").c_str());
    ::symlink("deep", (root + "/docs/folder-link").c_str());
    // linked-1, linked-2 in the root and deep/linked-3 share one inode with a link count of 3,
    // spread over three folders.
    writeFile(root + "/docs/linked-1", "shared data");
    ::link((root + "/docs/linked-1").c_str(), (root + "/linked-2").c_str());
    ::link((root + "/docs/linked-1").c_str(), (root + "/docs/deep/linked-3").c_str());
    ::mkfifo((root + "/docs/pipe").c_str(), 0644);
    makeSocket(root + "/docs/socket");
    // The second value starts with a zero byte, so values must be handled as counted bytes.
    writeFile(root + "/docs/tagged", "with attributes");
    ::lsetxattr((root + "/docs/tagged").c_str(), "user.colour", "blue", 4, 0);
    ::lsetxattr((root + "/docs/tagged").c_str(), "user.binary", "\0\1\2", 3, 0);
    writeFile(root + "/docs/shared-with-ann", "acl");
    setAcl(root + "/docs/shared-with-ann", "u::rw-,u:1000:r--,g::r--,m::r--,o::---");
    fs::create_directories(root + "/team");
    setAcl(root + "/team", "u::rwx,g::r-x,g:1000:rwx,m::rwx,o::r-x");
    // The default ACL is what items created later in team inherit.
    setAcl(root + "/team", "u::rwx,g::r-x,g:1000:rwx,m::rwx,o::---", ACL_TYPE_DEFAULT);
    fs::create_directories(root + "/shared");
    ::chmod((root + "/shared").c_str(), 01777);
    writeFile(root + "/docs/locked", "do not touch");
    writeFile(root + "/docs/journal", "append only");
    writeFile(root + "/docs/scratch", "no dump");
    writeFile(root + std::string("/docs/caf\xe9-latin1"), "not UTF-8");
    writeFile(root + std::string("/docs/\xff\xfe"), "invalid UTF-8");
    std::string deep = root + "/docs/deep";
    for (int level = 0; level < 40; ++level) {
        deep += "/level" + std::to_string(level);
    }
    fs::create_directories(deep);
    writeFile(deep + "/bottom", "deepest");
    fs::create_directories(root + "/Applications/Tool.app/Contents");
    writeFile(root + "/Applications/Tool.app/Contents/Info", "x");
    // Dates last, innermost first, so that nothing written afterwards moves them.
    std::vector<fs::path> all;
    // The root itself is not listed, and folder-link is listed without being entered, because the
    // iterator does not follow directory links by default.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        all.push_back(it->path());
    }
    // A child's path is strictly longer than its parent's, so longest-first puts every item before
    // its folder.
    std::sort(all.begin(), all.end(), [](const fs::path& a, const fs::path& b) {
        return a.string().size() > b.string().size();
    });
    // Each item gets a distinct nanosecond value: 123456789, then 123457900 and so on, kept below
    // 1000000000 by the modulo.
    long nanoseconds = 123456789;
    for (const fs::path& item : all) {
        setTime(item.string(), 1700000000, nanoseconds);
        nanoseconds = (nanoseconds + 1111) % 1000000000;
    }
    // Flags come after the dates because Linux refuses to set explicit times on append-only or
    // immutable files.
    InodeFlags::write(root + "/docs/journal", InodeFlags::kAppendOnly);
    InodeFlags::write(root + "/docs/scratch", InodeFlags::kNoDump);
    InodeFlags::write(root + "/docs/locked", InodeFlags::kImmutable);
    // docs and the root get their own seconds values and nanoseconds 5 and 7, distinct from every
    // value the loop gave.
    setTime(root + "/docs", 1700000001, 5);
    setTime(root, 1700000002, 7);
}

}  // namespace testsupport
