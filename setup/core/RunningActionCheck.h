#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// One process found by the running-runner check ("daemonNameKey", "daemonUIDKey",
// "daemonPIDKey").
struct DaemonProcessRecord {
    std::string daemonName;  // the searched name, as truncated
    uid_t daemonUID = 0;     // real user id of the process
    pid_t daemonPID = 0;

    bool operator==(const DaemonProcessRecord&) const = default;
};

// Whether a runner `Ostrel Action` is running, read from the process table, and the quit
// rule that depends on it.
//
// The kernel keeps a process's short name in 15 bytes (/proc/<pid>/comm; TASK_COMM_LEN is 16
// with the terminating zero), so a searched name is cut to its first 15 bytes, and a process
// matches when its short name equals the cut name byte for byte: case-sensitive, no
// normalisation, and a short name that begins with the searched name and goes on does not
// match. "Ostrel Action" (13 bytes) is never cut, so only that exact short name counts.
// Any process may give itself any short name; the check can only make the wizard more
// careful (refuse to quit), never less.
class RunningActionCheck {
  public:
    static constexpr const char* kRunnerProcessName = "Ostrel Action";
    static constexpr std::size_t kShortNameLength = 15;

    RunningActionCheck() = delete;

    // The name as the kernel would keep it: its first 15 bytes.
    static std::string truncatedName(std::string_view name);
    // Whether a short name (as read from comm, its trailing newline already removed) matches
    // the searched name under the rule above.
    static bool commandNameMatches(std::string_view shortName, std::string_view searchedName);

    // The records of every process whose short name matches, in the order the process table
    // lists them. Nothing for a nil name, when the process table (procRoot, "/proc" outside
    // tests) can't be read or holds no complete entry, or when no process matches. A process
    // that ends while it is read is left out.
    static std::optional<std::vector<DaemonProcessRecord>> processInfoForDaemonNamed(
        const std::optional<std::string>& name, const std::string& procRoot = "/proc");

    // True when a process named `Ostrel Action` exists.
    static bool isActionLaunched(const std::string& procRoot = "/proc");

    // The quit rule: refused (the GUI beeps and queues the warning alert "Quit title",
    // "Quit Message", "Quit cancel button") while a runner exists; allowed otherwise, an
    // unreadable process table included.
    enum class TerminateReply { TerminateNow, TerminateCancel };
    static TerminateReply applicationShouldTerminate(const std::string& procRoot = "/proc");

    static constexpr const char* kQuitTitleKey = "Quit title";
    static constexpr const char* kQuitMessageKey = "Quit Message";
    static constexpr const char* kQuitButtonKey = "Quit cancel button";
};

}  // namespace setup
