// `ostrel`: Ostrel's command-line tool.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ActionsCommand.h"
#include "cli/CloneCommand.h"
#include "cli/CompareCommand.h"
#include "cli/ErrorsCommand.h"
#include "cli/HeadlessRun.h"
#include "cli/ShowCommand.h"
#include "cli/VolumesCommand.h"

namespace {

// Printed to standard output only when --help is the sole argument; a usage error only points to
// it.
constexpr const char* kUsage =
    "Usage: ostrel show [--json] FILE\n"
    "       ostrel clone [OPTIONS] SOURCE DESTINATION\n"
    "       ostrel run [--quiet] ACTION.osl4actions\n"
    "       ostrel compare [--json] SOURCE DESTINATION\n"
    "       ostrel volumes [--json]\n"
    "       ostrel errors [--json] [FILE]\n"
    "       ostrel actions [--json]\n"
    "       ostrel --help | --version\n"
    "\n"
    "Commands:\n"
    "  clone SOURCE DESTINATION\n"
    "               clone the volume SOURCE onto the volume DESTINATION (mount points such\n"
    "               as /Volumes/Data, or / as the source) without a window, with the same\n"
    "               checks, run log and error report as Ostrel Action; needs root. A\n"
    "               second clone onto the same destination copies only what changed\n"
    "  run ACTION.osl4actions\n"
    "               carry out a saved action of any kind without a window; a comparison\n"
    "               prints what 'ostrel compare' prints and exits as it does\n"
    "  show FILE    print an action file (.osl4actions), an error report (.osl4errors)\n"
    "               or a default filters file (.osl4filters) in readable form\n"
    "  compare SOURCE DESTINATION\n"
    "               compare two folders or volumes item by item; one line per item that\n"
    "               is only in SOURCE (<), only in DESTINATION (>) or differs (~), with the\n"
    "               names of its differences; exit status 0 when nothing differs, 1 when\n"
    "               something does, 2 on trouble\n"
    "  volumes      list the volumes the wizard offers, with what it knows of each (file\n"
    "               system, full metadata, network, Time Machine, bootable, system found,\n"
    "               free and total bytes, source or destination), and the ghost folders\n"
    "               left in /Volumes by volumes that went away\n"
    "  errors [FILE]\n"
    "               print the latest error report (or FILE) as the wizard's viewer shows\n"
    "               it; exit status 2 when there is none or it can't be read\n"
    "  actions      list the saved and temporary actions, newest first, with their files\n"
    "\n"
    "Clone options:\n"
    "  --mini-system          a reduced system copy (the mini-system filter list, no\n"
    "                         users' folders)\n"
    "  --title TEXT           the action's title, which names its run log\n"
    "  --no-users             keep the users' folders empty at the destination\n"
    "  --languages en,fr,...  copy only these localisations (lproj folders)\n"
    "  --filters FILE         add the filters of a filters file (.osl4filters)\n"
    "  --repair-permissions   repair the source's permissions first\n"
    "  --log-all              log every changed item, also on a first clone (which\n"
    "                         otherwise logs only its folders)\n"
    "  --save                 also save the action as the wizard does (Saved Actions)\n"
    "  --quiet                no progress line and no summary\n"
    "On a terminal clone and run redraw one progress line on standard error and end with\n"
    "a summary: items examined, copied, updated, deleted, errors, duration.\n"
    "\n"
    "Exit statuses of clone and run:\n"
    "  0  success\n"
    "  1  finished with item errors (the error report's path is printed)\n"
    "  2  usage error, or the start was refused (a volume missing, destination /, the\n"
    "     same volume twice, one volume inside the other, destination busy, not root)\n"
    "  5  cancelled (SIGINT or SIGTERM: the copy stops as a cancel does)\n"
    "  6  the destination volume went away\n"
    "  8  the destination volume is full\n"
    "\n"
    "Options:\n"
    "  --json       show: print the file's content as JSON instead (objects carry their\n"
    "               class name under \"$class\", dates are ISO 8601 UTC, byte data is\n"
    "               base64); the other commands: print one JSON document\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";

// Every usage mistake goes through here. The reason and a hint go to standard error, and the 2 it
// returns is passed straight out of main or runCompare, so nothing reaches standard output.
int usageError(const std::string& why) {
    std::cerr << "ostrel: " << why << "\nTry 'ostrel --help' for more information.\n";
    return 2;
}

// The number of the last signal caught, 0 until one arrives. It is atomic because the handler
// stores into it while the compare walk reads it through the reference given to
// CompareCommand::run.
std::atomic<int> interruption{0};

// Only stores the number; a second signal overwrites the first.
void noteInterruption(int signal) {
    interruption = signal;
}

// SIGINT and SIGTERM end the walk cleanly: what was found is still printed.
int runCompare(const std::vector<std::string_view>& operands, bool json) {
    // The operands are checked before any handler is installed, so a usage error leaves the
    // default signal behaviour in place.
    if (operands.size() != 2) {
        return usageError("compare takes a source and a destination");
    }
    // Value-initialised, so sa_flags is 0. Both signals get the same handler, which replaces the
    // default of ending the process.
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    cli::CompareCommand::Options options;
    options.source = std::string(operands[0]);
    options.destination = std::string(operands[1]);
    options.json = json;
    // A progress display is wanted only when standard error is a terminal, so `ostrel compare a b
    // 2>log` asks for none.
    options.progress = ::isatty(STDERR_FILENO) == 1;
    return cli::CompareCommand::run(options, std::cout, std::cerr, interruption);
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name; the views point into argv, which lives as long as main.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usageError("missing command");
    }
    // --help and --version count only when alone: `ostrel --help show` ends as the unknown command
    // '--help'.
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        // OSTREL_VERSION must expand to a string literal, because it is joined to its neighbours
        // at compile time.
        std::cout << "ostrel " OSTREL_VERSION "\n";
        return 0;
    }
    const std::string_view command = args[0];
    // Computed once and used by clone and run both for progress.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (command == "clone") {
        std::string why;
        // clone parses its own options; on failure parse leaves the reason in `why`.
        auto options = cli::CloneCommand::parse(
            std::vector<std::string_view>(args.begin() + 1, args.end()), &why);
        if (!options) {
            return usageError(why);
        }
        return cli::CloneCommand::run(*options, terminal, std::cout, std::cerr);
    }
    if (command == "run") {
        cli::HeadlessRun::Options options;
        options.progress = terminal;
        std::vector<std::string_view> files;
        // --quiet may appear anywhere. Any other word starting with '-' is rejected, except "-",
        // which counts as a file, and "--", which is skipped without ending option parsing.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--quiet") {
                options.quiet = true;
            } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
                return usageError("unknown option '" + std::string(args[i]) + "'");
            } else if (args[i] != "--") {
                files.push_back(args[i]);
            }
        }
        // Both zero files and two or more files are usage errors.
        if (files.size() != 1) {
            return usageError("run takes exactly one action file");
        }
        return cli::HeadlessRun::runFile(std::string(files[0]), options, std::cout, std::cerr);
    }
    // An unknown command is reported before its options are looked at.
    if (command != "show" && command != "compare" && command != "volumes" && command != "errors" &&
        command != "actions") {
        return usageError("unknown command '" + std::string(command) + "'");
    }
    bool json = false;
    std::vector<std::string_view> files;
    // Shared by the five remaining commands: each accepts --json, and the other words are
    // collected as operands for the command to check.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
            return usageError("unknown option '" + std::string(args[i]) + "'");
        } else if (args[i] != "--") {
            files.push_back(args[i]);
        }
    }
    // compare writes to the streams itself and returns its own status, so the outcome printing
    // below is skipped.
    if (command == "compare") {
        return runCompare(files, json);
    }
    cli::CommandOutcome outcome;
    if (command == "show") {
        if (files.size() != 1) {
            return usageError("show takes exactly one file");
        }
        auto shown = cli::ShowCommand::run(std::string(files[0]), json);
        // ShowCommand returns its own result type; its fields are moved into the outcome in the
        // order status, output, error.
        outcome = {shown.status, std::move(shown.output), std::move(shown.error)};
    } else if (command == "errors") {
        if (files.size() > 1) {
            return usageError("errors takes at most one file");
        }
        cli::ErrorsCommand::Options options;
        if (!files.empty()) {
            options.file = std::string(files[0]);
        }
        options.json = json;
        outcome = cli::ErrorsCommand::run(options);
    } else if (!files.empty()) {
        return usageError(std::string(command) + " takes no operand");
    } else if (command == "volumes") {
        outcome = cli::VolumesCommand::run(json);
    } else {
        // The only command left is "actions", which is given a freshly constructed default store.
        outcome = cli::ActionsCommand::run(setup::ActionStore(), json);
    }
    // The output is written as given, with no newline added; an error gets one. The status comes
    // from the command itself.
    std::cout << outcome.output;
    if (!outcome.error.empty()) {
        std::cerr << outcome.error << "\n";
    }
    return outcome.status;
}
