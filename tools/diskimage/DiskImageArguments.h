#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace diskimage {

// One command line of the disk-image tool, in the three forms its callers use:
//   create -quiet -ov -uid U -gid G -type SPARSEBUNDLE -megabytes S -volname V -fs HFS+ P
//   attach -quiet -noverify -owners on IMAGE
//   detach -quiet PATH -force
// Options may come in any order after the verb; -quiet, -ov, -noverify and -force may be left
// out. Anything else (an unknown option, a missing value, a second path, another image type or
// file system) is refused with the reason, so that a caller's typo never acts.
struct DiskImageArguments {
    enum class Verb { Create, Attach, Detach };

    Verb verb = Verb::Create;
    bool quiet = false;
    bool overwrite = false;  // -ov
    bool force = false;      // -force
    uid_t owner = 0;         // -uid
    gid_t group = 0;         // -gid, as given (80 is mapped later)
    std::uint64_t megabytes = 0;
    std::string volumeName;
    std::string path;  // create: the image path without its extension; attach: the image;
                       // detach: the mount point

    // Nothing, with *why set, for an argument list the tool does not accept.
    static std::optional<DiskImageArguments> parse(const std::vector<std::string>& arguments,
                                                   std::string* why);

    // The text shown for a refused argument list: the three forms and the exit statuses.
    static const char* usage();
};

}  // namespace diskimage
