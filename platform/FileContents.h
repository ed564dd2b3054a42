#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/Value.h"

namespace platform {

// Whole-file reads and writes for the small files the system keeps (action files, reports,
// preferences).
class FileContents {
  public:
    // Follows links. Nothing when the path is absent, not a regular file, unreadable, or
    // larger than maxBytes.
    static std::optional<Data> read(const std::filesystem::path& path, std::uintmax_t maxBytes);
    // Writes a temporary file beside the target, flushes it and renames it over the target,
    // so that readers see the old or the new contents, never a part. The file gets mode 0644.
    // False (and no temporary left behind) on any failure.
    static bool writeAtomically(const std::filesystem::path& path, const Data& bytes);
    // Writes every byte to an open descriptor, retrying short writes and interruptions.
    static bool writeAll(int fd, const Data& bytes);
};

}  // namespace platform
