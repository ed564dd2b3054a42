#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"
#include "tools/diskimage/DiskImageInfo.h"
#include "tools/diskimage/DiskImageOutcome.h"

namespace diskimage {

// An image folder "NAME.sparsebundle": Info.plist (DiskImageInfo) and the image itself, one
// sparse file holding an ext4 file system.
//
// One file rather than fixed-size band files: the kernel attaches a single file to a loop
// device, and no well-kept block layer of Linux joins thousands of band files into one disk
// (device-mapper would need a loop device per band). A sparse file keeps the point of the
// bands that matters here: the image takes only the space its data uses.
class DiskImageBundle {
  public:
    DiskImageBundle() = delete;

    // Smaller images can't hold an ext4 file system with a journal; larger ones are beyond
    // what the tool is meant for (64 TiB).
    static constexpr std::uint64_t kMinimumMegabytes = 8;
    static constexpr std::uint64_t kMaximumMegabytes = 64ull * 1024 * 1024;

    struct CreateRequest {
        std::string path;  // without the extension
        std::uint64_t megabytes = 0;
        std::string volumeName;
        uid_t owner = 0;
        gid_t group = 0;  // already mapped (administratorsGroupFor)
        bool overwrite = false;
    };

    // Makes the image: a new folder under a hidden name, its Info.plist, the sparse file and
    // its file system, then renamed into place, so that a failure leaves no half image and an
    // image replaced with -ov is removed only once its successor exists. Refused before
    // anything is written when the folder lacks the space the file system's own records need
    // (metadataBytesFor).
    static DiskImageOutcome create(const CreateRequest& request, bool quiet);

    // The bytes of real space a new file system of that size needs at once or soon, whatever
    // data it holds: the journal, the allocation bitmaps of every group, and some room for the
    // rest (group descriptors, superblock copies, the root folders).
    static std::uint64_t metadataBytesFor(std::uint64_t sizeBytes);

    // Group 80 means the administrators on the platform the callers come from; Linux has no
    // such number, so it becomes the group of the administrators here: sudo, else wheel, else
    // adm, else 0. Every other group is kept.
    static gid_t administratorsGroupFor(gid_t requested);

    struct Opened {
        DiskImageInfo info;
        platform::UniqueFd image;  // the image file, open read-write
    };
    // Opens the image folder at `path` for attaching: the folder and its files are opened
    // without following a link, only a regular image file is kept, and its description must
    // match it. The outcome says why not.
    static DiskImageOutcome open(const std::string& path, Opened* opened);
};

}  // namespace diskimage
