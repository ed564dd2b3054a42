/*
 * differences() runs one pass and then one check. compareItem walks the original from its root,
 * looks up the same relative path in the copy, and recurses into folders. Along the way it fills
 * _groupsA and _inodeOfCopy with the regular files that have more than one link. compareLinkGroups
 * then reads those two maps, so it must run after the walk. The public static readers each fetch
 * one property of one path and can also be called on their own.
 */
#pragma once

// Compares two trees item by item, written apart from the code under test: its own walk,
// lstat fields, link targets, contents, extended attributes, ACL text, inode flags and the
// shape of hard-link groups. Each difference is one line of text.

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct TreeComparisonOptions {
    // Names at the top of the copy that only the copy has (volume markers).
    std::set<std::string> ignoredTopLevelNames{".Spotlight-V100",
                                               ".com.apple.timemachine.donotpresent"};
    // Pipes and sockets are never copied: they must be absent from the copy.
    bool expectSpecialFilesAbsent = true;
    // When false, the root folder's modification date is left out; every other item's date is
    // still compared.
    bool compareRootDates = true;
};

class TreeComparison {
  public:
    // The walk must come first: compareLinkGroups only sees what compareItem recorded in _groupsA
    // and _inodeOfCopy.
    static std::vector<std::string> differences(const std::string& original,
                                                const std::string& copy,
                                                const TreeComparisonOptions& options = {}) {
        TreeComparison comparison(original, copy, options);
        comparison.compareItem("");
        comparison.compareLinkGroups();
        return comparison._differences;
    }

    // A folder that can't be opened gives an empty list, not an error, so the caller sees it as
    // having no entries.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr) {
            return names;
        }
        while (dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(listing);
        return names;
    }

    // A file that can't be opened reads as empty.
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // llistxattr fills the buffer with NUL-terminated names back to back, so each step advances by
    // the name's length plus one. A failed list call gives an empty map. POSIX ACL attributes are
    // skipped here because aclText compares them as text.
    static std::map<std::string, std::string> attributes(const std::string& path) {
        std::map<std::string, std::string> values;
        std::vector<char> names(65536);
        ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
        for (ssize_t at = 0; length > 0 && at < length;) {
            std::string name(names.data() + at);
            at += static_cast<ssize_t>(name.size()) + 1;
            if (name.rfind("system.posix_acl", 0) == 0) {
                continue;
            }
            std::vector<char> value(65536);
            ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
            // An unreadable value becomes a marker, so two equally unreadable values still compare
            // equal.
            values[name] = size >= 0 ? std::string(value.data(), static_cast<std::size_t>(size))
                                     : std::string("<unreadable>");
        }
        return values;
    }

    // No ACL, or a failed read, gives an empty string. The text uses ',' between entries, with no
    // prefix and no options.
    static std::string aclText(const std::string& path, acl_type_t type) {
        acl_t acl = ::acl_get_file(path.c_str(), type);
        if (acl == nullptr) {
            return "";
        }
        char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
        std::string result = text != nullptr ? text : "";
        ::acl_free(text);
        ::acl_free(acl);
        return result;
    }

    // O_NOFOLLOW keeps a link from being followed. O_NONBLOCK keeps the open from waiting on a
    // pipe.
    static long inodeFlags(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        long flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            flags = -1;
        }
        ::close(fd);
        // Only the immutable, append-only and no-dump bits count, so other flags a file system
        // sets on its own don't show as differences.
        return flags & (FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL);
    }

  private:
    TreeComparison(std::string original, std::string copy, TreeComparisonOptions options)
        : _original(std::move(original)), _copy(std::move(copy)), _options(std::move(options)) {}

    // The root's relative path is empty, so it is shown as "/".
    void note(const std::string& relative, const std::string& what) {
        _differences.push_back((relative.empty() ? "/" : relative) + ": " + what);
    }

    // The relative path is "" for the root and "/a/b" below it, and is appended to each root to
    // make the two full paths.
    void compareItem(const std::string& relative) {
        const std::string a = _original + relative;
        const std::string b = _copy + relative;
        struct stat sa {};
        struct stat sb {};
        if (::lstat(a.c_str(), &sa) != 0) {
            note(relative, "unreadable in the original");
            return;
        }
        const bool special = S_ISFIFO(sa.st_mode) || S_ISSOCK(sa.st_mode);
        if (::lstat(b.c_str(), &sb) != 0) {
            if (!(special && _options.expectSpecialFilesAbsent)) {
                note(relative, "missing from the copy");
            }
            return;
        }
        // A copied pipe or socket is reported and not examined further.
        if (special && _options.expectSpecialFilesAbsent) {
            note(relative, "a pipe or socket was copied");
            return;
        }
        // Once the kinds differ, no other field is comparable, so the item stops here.
        if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) {
            note(relative, "kind differs");
            return;
        }
        // A link's permission bits are not compared. Modes print in decimal: 0644 shows as 420.
        if (!S_ISLNK(sa.st_mode) && (sa.st_mode & 07777) != (sb.st_mode & 07777)) {
            note(relative, "mode " + std::to_string(sa.st_mode & 07777) + " vs " +
                               std::to_string(sb.st_mode & 07777));
        }
        if (sa.st_uid != sb.st_uid || sa.st_gid != sb.st_gid) {
            note(relative, "owner or group differs");
        }
        const bool datesMatter =
            !S_ISLNK(sa.st_mode) && !(relative.empty() && !_options.compareRootDates);
        if (datesMatter &&
            (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec)) {
            note(relative, "modification date differs");
        }
        if (S_ISLNK(sa.st_mode)) {
            // Zeroed buffers and a length one short of their size keep the readlink results
            // NUL-terminated, since readlink adds no terminator.
            char ta[4096] = {};
            char tb[4096] = {};
            ::readlink(a.c_str(), ta, sizeof ta - 1);
            ::readlink(b.c_str(), tb, sizeof tb - 1);
            if (std::strcmp(ta, tb) != 0) {
                note(relative, "link target differs");
            }
            return;
        }
        // Links have already returned, so extended attributes, ACLs and flags are compared only
        // for other kinds.
        if (attributes(a) != attributes(b)) {
            note(relative, "extended attributes differ");
        }
        if (aclText(a, ACL_TYPE_ACCESS) != aclText(b, ACL_TYPE_ACCESS)) {
            note(relative, "access ACL differs");
        }
        if (inodeFlags(a) != inodeFlags(b)) {
            note(relative, "inode flags differ");
        }
        if (S_ISREG(sa.st_mode)) {
            // Sizes are compared first, so contents are read only when the sizes match.
            if (sa.st_size != sb.st_size || contents(a) != contents(b)) {
                note(relative, "contents differ");
            }
            // Names are grouped by their inode in the original. Each name also records which inode
            // it got in the copy.
            if (sa.st_nlink > 1) {
                _groupsA[sa.st_ino].insert(relative);
                _inodeOfCopy[relative] = sb.st_ino;
            }
            return;
        }
        // Devices stop here.
        if (!S_ISDIR(sa.st_mode)) {
            return;
        }
        if (aclText(a, ACL_TYPE_DEFAULT) != aclText(b, ACL_TYPE_DEFAULT)) {
            note(relative, "default ACL differs");
        }
        // Ignored names are dropped only at the top level. Every name found in the original is
        // erased from this set, so what is left exists only in the copy.
        std::set<std::string> inCopy;
        for (const std::string& name : namesIn(b)) {
            if (!(relative.empty() && _options.ignoredTopLevelNames.count(name) != 0)) {
                inCopy.insert(name);
            }
        }
        for (const std::string& name : namesIn(a)) {
            inCopy.erase(name);
            compareItem(relative + "/" + name);
        }
        for (const std::string& extra : inCopy) {
            note(relative + "/" + extra, "only in the copy");
        }
    }

    // Every name of one original file must be a name of one copied file, and of no other.
    void compareLinkGroups() {
        // Maps each copy inode to the first name of the original group that claimed it.
        std::map<ino_t, std::string> groupOfCopy;
        for (const auto& [inode, names] : _groupsA) {
            std::set<ino_t> copies;
            for (const std::string& name : names) {
                copies.insert(_inodeOfCopy[name]);
            }
            // Example: original names /a and /b share inode 7, but in the copy /a has inode 12 and
            // /b has 13. The set of copy inodes is {12, 13}, so the group was split.
            if (copies.size() != 1) {
                note(*names.begin(), "hard-link group split in the copy");
                continue;
            }
            auto [it, inserted] = groupOfCopy.emplace(*copies.begin(), *names.begin());
            // Example: two original groups both land on copy inode 12, so the second emplace fails
            // and the groups are reported as merged.
            if (!inserted) {
                note(*names.begin(), "hard-link groups merged with " + it->second);
            }
        }
    }

    const std::string _original;
    const std::string _copy;
    const TreeComparisonOptions _options;
    std::vector<std::string> _differences;
    std::map<ino_t, std::set<std::string>> _groupsA;
    std::map<std::string, ino_t> _inodeOfCopy;
};

}  // namespace testsupport
