#pragma once

#include <string>

namespace cli {

// What a command produced, for main() to print: the commands build their output whole, so
// that a failure half-way prints nothing misleading on standard output.
struct CommandOutcome {
    // 0 on success, 2 on a usage error or input that can't be read.
    int status = 0;
    std::string output;  // for standard output
    std::string error;   // for standard error (without a final newline), empty on success
};

}  // namespace cli
