#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/NoFollowPath.h"
#include "platform/Value.h"

namespace platform {

// One preferences domain kept in a property-list file: read (binary or XML) when created,
// written as XML by synchronize(). Safe to share between threads.
class UserDefaults {
  public:
    // The domain in `file`, reached through links like any path. A missing or unreadable file
    // gives an empty domain.
    explicit UserDefaults(std::filesystem::path file);

    // The domain in the file `relativePath` below `base`, for a root process reading and
    // writing a user's preferences: `base` (the user's home folder) is taken as given, nothing
    // below it is reached through a link, and only a regular file is read: a link, a FIFO or
    // anything else in the file's place counts as absent and is never waited on. With an
    // owner, the folders and the file that synchronize() makes get it (folders 0700).
    UserDefaults(std::filesystem::path base, std::filesystem::path relativePath,
                 std::optional<NoFollowPath::Owner> owner = std::nullopt);

    std::filesystem::path file() const { return _base / _relative; }

    Value objectForKey(std::string_view key) const;
    // False when absent; numbers count as true when not zero.
    bool boolForKey(std::string_view key) const;
    void setObject(std::string_view key, Value value);
    void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
    void removeObject(std::string_view key);

    // Creates the missing folders (below the base only, for a base and relative path) and
    // replaces the file atomically (mode 0600). A link or
    // anything else in the file's place is replaced, never followed. False on failure.
    bool synchronize() const;

  private:
    std::filesystem::path _base;
    std::filesystem::path _relative;
    std::optional<NoFollowPath::Owner> _owner;
    bool _makeBase = false;  // the file's own folder is made when missing, not a home folder
    mutable std::mutex _lock;
    Dictionary _values;
};

}  // namespace platform
