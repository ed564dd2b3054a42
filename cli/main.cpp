// `ostrel`: Ostrel's command-line tool.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ShowCommand.h"

namespace {

constexpr const char* kUsage =
    "Usage: ostrel show [--json] FILE\n"
    "       ostrel --help | --version\n"
    "\n"
    "Commands:\n"
    "  show FILE    print an action file (.osl4actions), an error report (.osl4errors)\n"
    "               or a default filters file (.osl4filters) in readable form\n"
    "\n"
    "Options:\n"
    "  --json       print the file's content as JSON instead (objects carry their class\n"
    "               name under \"$class\", dates are ISO 8601 UTC, byte data is base64)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";

int usageError(const std::string& why) {
    std::cerr << "ostrel: " << why << "\nTry 'ostrel --help' for more information.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usageError("missing command");
    }
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "ostrel " OSTREL_VERSION "\n";
        return 0;
    }
    if (args[0] != "show") {
        return usageError("unknown command '" + std::string(args[0]) + "'");
    }
    bool json = false;
    std::vector<std::string_view> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
            return usageError("unknown option '" + std::string(args[i]) + "'");
        } else if (args[i] != "--") {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 1) {
        return usageError("show takes exactly one file");
    }
    auto outcome = cli::ShowCommand::run(std::string(files[0]), json);
    std::cout << outcome.output;
    if (!outcome.error.empty()) {
        std::cerr << outcome.error << "\n";
    }
    return outcome.status;
}
