#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/OstrelAction.h"
#include "platform/ErrorRecord.h"

namespace cli {

// An action carried out without a window: the runner's step machine with its launch checks,
// its copy engine, run log, error report and notification, driven from a terminal. SIGINT and
// SIGTERM stop the copy as a confirmed cancel does (flags put back, log ended, report saved).
class HeadlessRun {
  public:
    // Exit statuses of `ostrel clone` and `ostrel run`.
    static constexpr int kSuccess = 0;
    static constexpr int kItemErrors = 1;  // finished; the error report names the items
    static constexpr int kRefused = 2;     // usage, or the start was refused
    static constexpr int kCancelled = 5;
    static constexpr int kDestinationLost = 6;
    static constexpr int kDestinationFull = 8;

    struct Options {
        bool quiet = false;
        // The progress line on the error stream (a terminal).
        bool progress = false;
        // Every changed item wanted in the run log.
        bool logAll = false;
    };

    // Logs, reports, notifications and saved actions belong to the user who asked for root
    // (sudo, pkexec): that user is handed on in PKEXEC_UID, as the runner's mode 2 does.
    static void keepInvokingUser();

    // A clone or mini-system copy built in memory. Root only.
    static int runAction(model::OstrelAction action, const Options& options, std::ostream& out,
                         std::ostream& err);
    // The action of the file, any type: a comparison prints what `ostrel compare` prints and
    // exits as it does (5 when interrupted); a copy needs root.
    static int runFile(const std::string& path, const Options& options, std::ostream& out,
                       std::ostream& err);

    // The status of a copy that ended with these error records: cancelled, destination lost,
    // destination full (also "no space left"), item errors, or success.
    static int statusOf(const std::vector<platform::ErrorRecord>& errors);
    // The errors of the run that concern items (the record naming the two volumes is none).
    static std::size_t itemErrorCount(const std::vector<platform::ErrorRecord>& errors);

    // The item lines of a run log, by kind.
    struct LogCounts {
        std::uint64_t copied = 0;
        std::uint64_t updated = 0;
        std::uint64_t deleted = 0;
    };
    static LogCounts countLogLines(std::istream& log);

    // The message of a start refused because the process is not root.
    static constexpr const char* kNeedsRoot =
        "copying needs root rights: run it as root (for example with sudo)";
};

}  // namespace cli
