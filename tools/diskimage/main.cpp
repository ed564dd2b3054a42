#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "tools/diskimage/DiskImageCommand.h"

// The disk-image tool that the programs reach through platform::DiskImageTool::path().
int main(int argc, char** argv) {
    // pkexec starts a program by its full path only: this program's own, from the kernel.
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string selfPath =
        length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(argv[0]);
    return diskimage::DiskImageCommand::main(selfPath,
                                             std::vector<std::string>(argv + 1, argv + argc));
}
