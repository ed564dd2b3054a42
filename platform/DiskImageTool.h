#pragma once

namespace platform {

// The disk-image tool. Linux has none, so the project installs its own (tools/diskimage),
// which takes the argument lists of the platform's: create, attach and detach of sparse
// images holding an ext4 volume, mounted under /Volumes. Callers start it by this path, as a
// fixed program, never through PATH.
class DiskImageTool {
  public:
    DiskImageTool() = delete;

    // Where `cmake --install` puts the tool.
    static const char* path();
};

}  // namespace platform
