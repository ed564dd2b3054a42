#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/diskimage/DiskImageArguments.h"
#include "tools/diskimage/DiskImageOutcome.h"

namespace diskimage {

// The disk-image tool's commands, one call each, for the program and for tests.
class DiskImageCommand {
  public:
    DiskImageCommand() = delete;

    // Carries out parsed arguments as the current process (attach and detach need root).
    // `invokingUser`: the user for whom pkexec started the tool, if it did.
    static DiskImageOutcome run(const DiskImageArguments& arguments,
                                std::optional<uid_t> invokingUser);

    // The whole program: parses, asks polkit for administrator rights when attach or detach
    // runs without them (starting `self` again through pkexec and answering its status),
    // runs, and writes the failure line and the output.
    static int main(const std::string& self, const std::vector<std::string>& arguments);
};

}  // namespace diskimage
