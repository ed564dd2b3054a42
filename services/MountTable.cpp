/*
 * Reads this process's mount table through libmount, tells network volumes apart, and answers
 * lookups over any list of entries. current parses /proc/self/mountinfo on each call. shared keeps
 * one parsed copy for the whole process and parses again only when a poll on an open mountinfo
 * descriptor reports a change, or when the root's mount id differs. The lookups let the latest
 * entry win where one point is mounted over. The declared server points live behind their own
 * mutex and are checked before the file-system type.
 */
#include "services/MountTable.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/UniqueFd.h"

namespace services {

namespace {

// Deleters let unique_ptr release libmount objects on every early return of current.
struct TableDeleter {
    void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
struct IterDeleter {
    void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
};

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// Compares whole path components only: "/mnt" holds "/mnt" and "/mnt/a" but not "/mnt2", while "/"
// holds every path.
bool isAncestorOrSame(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") {
        return true;
    }
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) {
        return false;
    }
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// Expects s to start with "[" and gives the text up to the first "]": "[::1]:/x" gives "::1". With
// no "]" the result is empty.
std::string bracketed(const std::string& s) {
    auto close = s.find(']');
    return close == std::string::npos ? std::string() : s.substr(1, close - 1);
}

}  // namespace

std::string MountTable::hostOfSource(const std::string& source) {
    if (source.empty()) {
        return std::string();
    }
    std::string rest;
    if (auto scheme = source.find("://"); scheme != std::string::npos) {
        rest = source.substr(scheme + 3);
        rest = rest.substr(0, rest.find('/'));
    } else if (source.rfind("//", 0) == 0) {
        rest = source.substr(2);
        rest = rest.substr(0, rest.find('/'));
    } else if (source.front() == '[') {
        return bracketed(source);
    } else if (auto colon = source.find(':'); colon != std::string::npos) {
        rest = source.substr(0, colon);
    } else {
        return std::string();
    }
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        rest = rest.substr(at + 1);
    }
    if (!rest.empty() && rest.front() == '[') {
        return bracketed(rest);
    }
    return rest.substr(0, rest.find(':'));
}

namespace {

// declareServerMountPoints replaces the whole list, and the mutex lets other threads read it
// meanwhile.
std::mutex declaredServersLock;
std::vector<std::string> declaredServers;

bool isDeclaredServer(const std::string& target) {
    std::lock_guard guard(declaredServersLock);
    return std::find(declaredServers.begin(), declaredServers.end(), target) !=
           declaredServers.end();
}

}  // namespace

void MountTable::declareServerMountPoints(std::vector<std::string> targets) {
    std::lock_guard guard(declaredServersLock);
    declaredServers = std::move(targets);
}

// A declared mount point counts whatever its type. Otherwise the type must be listed and the host
// nonempty and not "localhost" in any letter case.
bool MountTable::isServerVolume(const MountEntry& entry) {
    if (isDeclaredServer(entry.target)) {
        return true;
    }
    static constexpr std::array<std::string_view, 7> kNetworkTypes = {
        "nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "davfs"};
    if (std::find(kNetworkTypes.begin(), kNetworkTypes.end(), entry.fsType) ==
        kNetworkTypes.end()) {
        return false;
    }
    std::string host = hostOfSource(entry.source);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return !host.empty() && host != "localhost";
}

// Returns an empty list when the table cannot be created or parsed, which shared then treats as
// stale. root keeps its default "/" when libmount gives none.
std::vector<MountEntry> MountTable::current() {
    std::vector<MountEntry> entries;
    std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
    if (!table || mnt_table_parse_file(table.get(), "/proc/self/mountinfo") != 0) {
        return entries;
    }
    std::unique_ptr<libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!iter) {
        return entries;
    }
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
        MountEntry e;
        e.id = mnt_fs_get_id(fs);
        e.devno = mnt_fs_get_devno(fs);
        e.source = text(mnt_fs_get_source(fs));
        e.target = text(mnt_fs_get_target(fs));
        e.fsType = text(mnt_fs_get_fstype(fs));
        if (const char* root = mnt_fs_get_root(fs)) {
            e.root = root;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<MountEntry> MountTable::entryHoldingPath(const std::vector<MountEntry>& table,
                                                       const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/') {
        return std::nullopt;
    }
    std::string path = absolutePath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const MountEntry* best = nullptr;
    for (const MountEntry& e : table) {
        // Example: for "/home/ann/x" both "/" and "/home" hold the path, and the longer "/home"
        // wins.
        if (!isAncestorOrSame(e.target, path)) {
            continue;
        }
        // Later entries are mounted over earlier ones at the same point.
        if (!best || e.target.size() >= best->target.size()) {
            best = &e;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return *best;
}

// The loop keeps scanning so that the last match, the latest mount at that point, wins.
std::optional<MountEntry> MountTable::entryAtTarget(const std::vector<MountEntry>& table,
                                                    const std::string& target) {
    const MountEntry* found = nullptr;
    for (const MountEntry& e : table) {
        if (e.target == target) {
            found = &e;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return *found;
}

// Mount ids are unique while mounted, so the first match is the only one.
std::optional<MountEntry> MountTable::entryWithId(const std::vector<MountEntry>& table, int id) {
    for (const MountEntry& e : table) {
        if (e.id == id) {
            return e;
        }
    }
    return std::nullopt;
}

namespace {

struct SharedTable {
    std::mutex lock;
    // Open on the mount table of the namespace the table was read in: the kernel marks it
    // (POLLPRI) at every mount or unmount there.
    platform::UniqueFd watch;
    // Mount id of "/" when the table was read: a process that moves to another mount
    // namespace sees every mount under a new id, "/" included.
    std::uint64_t rootMountId = 0;
    std::shared_ptr<const std::vector<MountEntry>> table;
};

// Gives 0 when statx fails or the kernel does not report a mount id; shared then treats the cached
// table as stale on every call.
std::uint64_t rootMountId() {
    struct statx root {};
    if (::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &root) != 0 || !(root.stx_mask & STATX_MNT_ID)) {
        return 0;
    }
    return root.stx_mnt_id;
}

SharedTable& sharedTable() {
    // The object is never deleted, so calls made while static objects are being destroyed at exit
    // still find it.
    static SharedTable* shared = new SharedTable;  // never destroyed: used until exit
    return *shared;
}

}  // namespace

std::shared_ptr<const std::vector<MountEntry>> MountTable::shared() {
    SharedTable& cache = sharedTable();
    std::lock_guard guard(cache.lock);
    const std::uint64_t root = rootMountId();
    // The table is read again when there is none, when it is empty, when there is no watch, or
    // when the root's mount id is unknown or has changed.
    bool stale = !cache.table || cache.table->empty() || !cache.watch || root == 0 ||
                 root != cache.rootMountId;
    if (!stale) {
        pollfd changed{cache.watch.get(), POLLPRI, 0};
        int ready = ::poll(&changed, 1, 0);
        // poll gives 1 when POLLPRI or an error is pending and -1 on failure; both lead to a new
        // read. A pending change is not drained: the watch is replaced by a fresh descriptor
        // instead.
        stale = ready != 0;  // a change, or a poll that can't tell
    }
    if (!stale) {
        return cache.table;
    }
    // The watch is opened before the table is read, so that a change made while reading
    // shows at the next call.
    cache.watch.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    cache.rootMountId = root;
    cache.table = std::make_shared<const std::vector<MountEntry>>(current());
    return cache.table;
}

}  // namespace services
