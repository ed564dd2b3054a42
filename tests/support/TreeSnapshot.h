#pragma once

// A record of a whole tree, taken through folder descriptors (openat, fstatat, never a full
// path), so that it reaches trees deeper than PATH_MAX and never follows a symbolic link.
// Two records are compared field by field: a clone against its source, or one tree before
// and after something that should not have touched it. Written apart from the code under test.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct SnapshotItem {
    mode_t mode = 0;  // kind and permission bits
    uid_t owner = 0;
    gid_t group = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    struct timespec modified {};
    struct timespec changed {};
    // A file's data, a link's target text.
    std::string content;
    // Extended attributes, the ACLs ("system.posix_acl_*", raw) included. Links have none.
    std::map<std::string, std::string> attributes;
    long flags = 0;  // immutable, append-only and no-dump only
};

class TreeSnapshot {
  public:
    enum Field : unsigned {
        Kind = 1 << 0,
        Mode = 1 << 1,
        Owner = 1 << 2,
        Content = 1 << 3,
        ModificationDate = 1 << 4,
        Attributes = 1 << 5,  // extended attributes and ACLs
        Flags = 1 << 6,
        LinkShape = 1 << 7,  // which names are one file
        Inode = 1 << 8,
        ChangeTime = 1 << 9,
    };
    // What a clone must carry over from its source.
    static constexpr unsigned kClone =
        Kind | Mode | Owner | Content | ModificationDate | Attributes | Flags | LinkShape;
    // Everything: for a tree nothing may have touched.
    static constexpr unsigned kUntouched = kClone | Inode | ChangeTime;

    // Items by path relative to the root ("" the root itself, "/a/b" below it).
    std::map<std::string, SnapshotItem> items;
    // What could not be read; a snapshot with problems is no proof of anything.
    std::vector<std::string> problems;

    static TreeSnapshot take(const std::string& root) {
        TreeSnapshot snapshot;
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            snapshot.problems.push_back(root + ": can't be opened");
            return snapshot;
        }
        struct stat status {};
        ::fstat(fd, &status);
        snapshot.record(fd, "", status);
        ::close(fd);
        return snapshot;
    }

    // One line per difference, in path order. `ignoredTopLevelNames` are names at the top of
    // either tree that take no part (volume markers, lost+found); the root itself is compared
    // on `rootFields` only (its kind always).
    static constexpr unsigned kSameAsItems = ~0u;
    static std::vector<std::string> differences(
        const TreeSnapshot& a, const TreeSnapshot& b, unsigned fields,
        const std::set<std::string>& ignoredTopLevelNames = {".Spotlight-V100",
                                                             ".com.apple.timemachine.donotpresent"},
        unsigned rootFields = kSameAsItems) {
        std::vector<std::string> found;
        for (const std::string& problem : a.problems) {
            found.push_back("first tree: " + problem);
        }
        for (const std::string& problem : b.problems) {
            found.push_back("second tree: " + problem);
        }
        auto ignored = [&](const std::string& path) {
            if (path.empty()) {
                return false;
            }
            return ignoredTopLevelNames.count(path.substr(1, path.find('/', 1) - 1)) != 0;
        };
        for (const auto& [path, item] : a.items) {
            if (ignored(path)) {
                continue;
            }
            auto other = b.items.find(path);
            if (other == b.items.end()) {
                found.push_back(shown(path) + ": only in the first tree");
                continue;
            }
            compare(shown(path), item, other->second,
                    path.empty() && rootFields != kSameAsItems ? rootFields : fields, found);
        }
        for (const auto& [path, item] : b.items) {
            if (!ignored(path) && a.items.count(path) == 0) {
                found.push_back(shown(path) + ": only in the second tree");
            }
        }
        if ((fields & LinkShape) != 0 && a.linkGroups(ignored) != b.linkGroups(ignored)) {
            found.push_back("hard-link groups differ: " + describe(a.linkGroups(ignored)) + " vs " +
                            describe(b.linkGroups(ignored)));
        }
        return found;
    }

    // The names of files that share their inode with another name of the tree, by group.
    template <typename Ignored>
    std::set<std::set<std::string>> linkGroups(Ignored ignored) const {
        std::map<ino_t, std::set<std::string>> byInode;
        for (const auto& [path, item] : items) {
            if (S_ISREG(item.mode) && !ignored(path)) {
                byInode[item.inode].insert(path);
            }
        }
        std::set<std::set<std::string>> groups;
        for (const auto& [inode, names] : byInode) {
            if (names.size() > 1) {
                groups.insert(names);
            }
        }
        return groups;
    }

  private:
    static constexpr int kDepthLimit = 5000;

    static std::string shown(const std::string& path) { return path.empty() ? "/" : path; }

    static std::string describe(const std::set<std::set<std::string>>& groups) {
        std::string text = "{";
        for (const auto& group : groups) {
            text += " (";
            for (const auto& name : group) {
                text += " " + name;
            }
            text += " )";
        }
        return text + " }";
    }

    static void compare(const std::string& path, const SnapshotItem& a, const SnapshotItem& b,
                        unsigned fields, std::vector<std::string>& found) {
        auto note = [&](const std::string& what) { found.push_back(path + ": " + what); };
        if ((a.mode & S_IFMT) != (b.mode & S_IFMT)) {
            note("kind differs");
            return;
        }
        const bool link = S_ISLNK(a.mode);
        if ((fields & Mode) && !link && (a.mode & 07777) != (b.mode & 07777)) {
            note("mode " + octal(a.mode & 07777) + " vs " + octal(b.mode & 07777));
        }
        if ((fields & Owner) && (a.owner != b.owner || a.group != b.group)) {
            note("owner " + std::to_string(a.owner) + ":" + std::to_string(a.group) + " vs " +
                 std::to_string(b.owner) + ":" + std::to_string(b.group));
        }
        if ((fields & Content) && a.content != b.content) {
            note(link ? "link target differs" : "contents differ");
        }
        if ((fields & ModificationDate) && !link && !sameTime(a.modified, b.modified)) {
            note("modification date differs");
        }
        if ((fields & Attributes) && a.attributes != b.attributes) {
            note("extended attributes or ACLs differ");
        }
        if ((fields & Flags) && a.flags != b.flags) {
            note("inode flags " + std::to_string(a.flags) + " vs " + std::to_string(b.flags));
        }
        if ((fields & Inode) && a.inode != b.inode) {
            note("inode number changed");
        }
        if ((fields & ChangeTime) && !sameTime(a.changed, b.changed)) {
            note("status change time changed");
        }
    }

    static bool sameTime(const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

    static std::string octal(unsigned mode) {
        char text[16];
        std::snprintf(text, sizeof text, "%04o", mode);
        return text;
    }

    // `fd` is the item opened (a folder) or its folder (anything else, with `name`).
    void record(int fd, const std::string& path, const struct stat& status, int depth = 0) {
        SnapshotItem& item = items[path];
        item.mode = status.st_mode;
        item.owner = status.st_uid;
        item.group = status.st_gid;
        item.inode = status.st_ino;
        item.links = status.st_nlink;
        item.modified = status.st_mtim;
        item.changed = status.st_ctim;
        if (!S_ISDIR(status.st_mode)) {
            return;
        }
        readMetadata(fd, item);
        if (depth > kDepthLimit) {
            problems.push_back(shown(path) + ": deeper than the walk goes");
            return;
        }
        int listingFd = ::dup(fd);
        DIR* listing = listingFd < 0 ? nullptr : ::fdopendir(listingFd);
        if (listing == nullptr) {
            problems.push_back(shown(path) + ": can't be listed");
            return;
        }
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(listing);
        for (const std::string& name : names) {
            const std::string childPath = path + "/" + name;
            struct stat child {};
            if (::fstatat(fd, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
                problems.push_back(childPath + ": no status");
                continue;
            }
            if (S_ISDIR(child.st_mode)) {
                int childFd =
                    ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFd < 0) {
                    items[childPath].mode = child.st_mode;
                    problems.push_back(childPath + ": can't be opened");
                    continue;
                }
                record(childFd, childPath, child, depth + 1);
                ::close(childFd);
                continue;
            }
            record(fd, childPath, child, depth + 1);
            SnapshotItem& item = items[childPath];
            if (S_ISLNK(child.st_mode)) {
                std::vector<char> target(static_cast<std::size_t>(child.st_size) + 1);
                ssize_t length = ::readlinkat(fd, name.c_str(), target.data(), target.size());
                item.content.assign(target.data(),
                                    length > 0 ? static_cast<std::size_t>(length) : 0);
            } else if (S_ISREG(child.st_mode)) {
                int fileFd = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fileFd < 0) {
                    problems.push_back(childPath + ": can't be read");
                    continue;
                }
                // On the heap: the walk recurses once per level, thousands deep.
                std::vector<char> buffer(65536);
                for (ssize_t n = 0; (n = ::read(fileFd, buffer.data(), buffer.size())) > 0;) {
                    item.content.append(buffer.data(), static_cast<std::size_t>(n));
                }
                readMetadata(fileFd, item);
                ::close(fileFd);
            }
        }
    }

    static void readMetadata(int fd, SnapshotItem& item) {
        std::vector<char> names(65536);
        ssize_t length = ::flistxattr(fd, names.data(), names.size());
        for (ssize_t at = 0; length > 0 && at < length;) {
            std::string name(names.data() + at);
            at += static_cast<ssize_t>(name.size()) + 1;
            std::vector<char> value(65536);
            ssize_t size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            item.attributes[name] =
                size >= 0 ? std::string(value.data(), static_cast<std::size_t>(size)) : "?";
        }
        long flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            item.flags = flags & (FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL);
        }
    }
};

}  // namespace testsupport
