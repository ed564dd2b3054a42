#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/Value.h"

namespace platform {

// One preferences domain kept in a property-list file: read (binary or XML) when created,
// written as XML by synchronize(). Safe to share between threads.
class UserDefaults {
  public:
    // A missing or unreadable file gives an empty domain.
    explicit UserDefaults(std::filesystem::path file);

    const std::filesystem::path& file() const { return _file; }

    Value objectForKey(std::string_view key) const;
    // False when absent; numbers count as true when not zero.
    bool boolForKey(std::string_view key) const;
    void setObject(std::string_view key, Value value);
    void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
    void removeObject(std::string_view key);

    // Creates the folder when missing and replaces the file atomically. False on failure.
    bool synchronize() const;

  private:
    std::filesystem::path _file;
    mutable std::mutex _lock;
    Dictionary _values;
};

}  // namespace platform
