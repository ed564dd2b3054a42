#pragma once

#include <filesystem>
#include <string>

namespace cli {

// `ostrel show [--json] FILE`: prints an action file, an error report or a default filters
// file, chosen by the file's extension, after checking that it holds what that kind holds.
class ShowCommand {
  public:
    struct Outcome {
        int status = 0;
        std::string output;  // for standard output
        std::string error;   // one line for standard error, empty on success
    };

    static Outcome run(const std::filesystem::path& file, bool json);
};

}  // namespace cli
