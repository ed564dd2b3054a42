/*
 * Scans the process table for processes whose kernel short name equals a searched name cut to 15
 * bytes, reading the comm and status files of each numbered folder. A process that vanishes
 * mid-read, or whose status holds no user id, is skipped instead of failing the scan. The quit
 * rule refuses only when at least one match is found.
 */
#include "setup/core/RunningActionCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/Directory.h"
#include "platform/UniqueFd.h"

namespace setup {

namespace {

// A small file of /proc, read with plain calls: a process may end while it is read, which
// must end the read, not the program. Nothing when it can't be opened or read.
std::optional<std::string> readProcFile(const std::string& path) {
    // O_NOFOLLOW refuses a link in the file's place, O_NONBLOCK keeps open from waiting, and
    // O_CLOEXEC keeps the descriptor out of started children.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    // Reading stops once 64 KiB or more has been gathered, even before end of file. A read error,
    // as when the process has ended, gives nothing.
    while (contents.size() < 64 * 1024) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

bool allDigits(const std::string& name) {
    // The cast to unsigned char keeps isdigit defined for bytes above 127; only folders with
    // all-digit names are processes.
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The real user id: the first number of the "Uid:" line of /proc/<pid>/status.
std::optional<uid_t> realUserId(const std::string& status) {
    std::size_t at = status.find("\nUid:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The 5 skips the newline and "Uid:"; strtoul then skips the tab and reads the first of the
    // four ids, so "Uid:\t1000\t0\t0\t0" gives 1000.
    const char* begin = status.c_str() + at + 5;
    char* end = nullptr;
    unsigned long value = std::strtoul(begin, &end, 10);
    if (end == begin) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

}  // namespace

std::string RunningActionCheck::truncatedName(std::string_view name) {
    return std::string(name.substr(0, kShortNameLength));
}

bool RunningActionCheck::commandNameMatches(std::string_view shortName,
                                            std::string_view searchedName) {
    return shortName == truncatedName(searchedName);
}

std::optional<std::vector<DaemonProcessRecord>> RunningActionCheck::processInfoForDaemonNamed(
    const std::optional<std::string>& name, const std::string& procRoot) {
    if (!name) {
        return std::nullopt;
    }
    const std::string searched = truncatedName(*name);
    auto entries = platform::Directory::list(procRoot);
    if (!entries) {
        return std::nullopt;
    }
    std::vector<DaemonProcessRecord> found;
    std::size_t complete = 0;
    for (const std::string& entry : *entries) {
        // Names longer than nine digits are skipped so that stol below stays within a 32-bit
        // pid_t; 999999999 still fits.
        if (!allDigits(entry) || entry.size() > 9) {
            continue;
        }
        const std::string folder = procRoot + "/" + entry;
        auto comm = readProcFile(folder + "/comm");
        auto status = readProcFile(folder + "/status");
        if (!comm || !status) {
            continue;  // ended while the table was read
        }
        auto uid = realUserId(*status);
        if (!uid) {
            continue;
        }
        // Only entries read in full count as complete. A table with none of them gives nothing,
        // the same as no match.
        ++complete;
        std::string shortName = *comm;
        // comm ends with a newline, which would make every comparison fail if it were kept.
        if (!shortName.empty() && shortName.back() == '\n') {
            shortName.pop_back();
        }
        if (commandNameMatches(shortName, searched)) {
            found.push_back({searched, *uid, static_cast<pid_t>(std::stol(entry))});
        }
    }
    if (complete == 0 || found.empty()) {
        return std::nullopt;
    }
    return found;
}

bool RunningActionCheck::isActionLaunched(const std::string& procRoot) {
    auto found = processInfoForDaemonNamed(std::string(kRunnerProcessName), procRoot);
    return found && !found->empty();
}

RunningActionCheck::TerminateReply RunningActionCheck::applicationShouldTerminate(
    const std::string& procRoot) {
    // An unreadable table also gives nothing, so quitting is allowed then.
    return isActionLaunched(procRoot) ? TerminateReply::TerminateCancel
                                      : TerminateReply::TerminateNow;
}

}  // namespace setup
