// `ostrel`: Ostrel's command-line tool.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CompareCommand.h"
#include "cli/ShowCommand.h"

namespace {

constexpr const char* kUsage =
    "Usage: ostrel show [--json] FILE\n"
    "       ostrel compare [--json] SOURCE DESTINATION\n"
    "       ostrel --help | --version\n"
    "\n"
    "Commands:\n"
    "  show FILE    print an action file (.osl4actions), an error report (.osl4errors)\n"
    "               or a default filters file (.osl4filters) in readable form\n"
    "  compare SOURCE DESTINATION\n"
    "               compare two folders or volumes item by item; one line per item that\n"
    "               is only in SOURCE (<), only in DESTINATION (>) or differs (~), with the\n"
    "               names of its differences; exit status 0 when nothing differs, 1 when\n"
    "               something does, 2 on trouble\n"
    "\n"
    "Options:\n"
    "  --json       show: print the file's content as JSON instead (objects carry their\n"
    "               class name under \"$class\", dates are ISO 8601 UTC, byte data is\n"
    "               base64); compare: print one JSON document\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";

int usageError(const std::string& why) {
    std::cerr << "ostrel: " << why << "\nTry 'ostrel --help' for more information.\n";
    return 2;
}

std::atomic<int> interruption{0};

void noteInterruption(int signal) {
    interruption = signal;
}

// SIGINT and SIGTERM end the walk cleanly: what was found is still printed.
int runCompare(const std::vector<std::string_view>& operands, bool json) {
    if (operands.size() != 2) {
        return usageError("compare takes a source and a destination");
    }
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    cli::CompareCommand::Options options;
    options.source = std::string(operands[0]);
    options.destination = std::string(operands[1]);
    options.json = json;
    options.progress = ::isatty(STDERR_FILENO) == 1;
    return cli::CompareCommand::run(options, std::cout, std::cerr, interruption);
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
    if (args[0] != "show" && args[0] != "compare") {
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
    if (args[0] == "compare") {
        return runCompare(files, json);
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
