/*
 * Runs an action without a window and reports it on the terminal. execute() captures SIGINT and
 * SIGTERM, builds a plain loop dispatcher, a ConsoleDisplay and a StepMachine, and lets a
 * caller-supplied function accept or load the action; a comparison goes to CompareCommand instead.
 * For any other action it pumps the loop in slices of up to 500 ms, turns the first stop signal
 * into one cancel and redraws a progress line. After the machine's scope ends, the outcome that
 * the copy thread stored is read under its lock and turned into an exit status, a summary counted
 * from the run log, and error lines.
 */
#include "cli/HeadlessRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/CompareCommand.h"
#include "cli/ConsoleDisplay.h"
#include "cli/ProgressLine.h"
#include "cli/TextWriter.h"
#include "engine/ErrorList.h"
#include "engine/RunLog.h"
#include "model/ActionFile.h"
#include "platform/NoFollowPath.h"
#include "platform/PlainLoopDispatcher.h"
#include "runner/CloneCopyEngine.h"
#include "runner/RunnerCommandLine.h"
#include "runner/StepMachine.h"
#include "runner/TimeEstimate.h"
#include "runner/WorkingEnvironment.h"

namespace cli {

namespace {

// What a copy run left for the command line to report once it ended, taken on the copy
// thread just before the session reports its end.
struct CopyOutcome {
    // Stays false when the session never reached its end; execute() then picks the status from
    // whether a cancel was sent.
    bool ended = false;
    std::vector<platform::ErrorRecord> errors;
    std::filesystem::path logFile;
    std::filesystem::path reportFile;
    // Every changed item is in the log, not only the folders (see RunLog::checkLoggingMode).
    bool fullLogging = true;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
};

using Clock = std::chrono::steady_clock;

// Written only by the signal handler and read by the main loop and CompareCommand; zero means no
// stop signal so far.
std::atomic<int> stopSignal{0};

void noteStopSignal(int signal) {
    stopSignal = signal;
}

// SIGINT and SIGTERM noted for the main loop while the run lasts; nothing else is done in the
// handler. The previous handlers come back at the end.
class StopSignals {
  public:
    StopSignals() {
        // Reset so that a signal noted during an earlier run does not cancel this one.
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = noteStopSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &_previousInt);
        ::sigaction(SIGTERM, &action, &_previousTerm);
    }
    // Restores the handlers saved by the constructor, so signals after the run act as they did
    // before it.
    ~StopSignals() {
        ::sigaction(SIGINT, &_previousInt, nullptr);
        ::sigaction(SIGTERM, &_previousTerm, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct sigaction _previousInt {};
    struct sigaction _previousTerm {};
};

std::size_t terminalWidth() {
    struct winsize size {};
    // Asks about standard error because the progress line is drawn there; 80 columns when that is
    // no terminal or it reports zero columns.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::uint64_t usedBytes(const std::string& volume) {
    struct statvfs info {};
    if (::statvfs(volume.c_str(), &info) != 0) {
        return 0;
    }
    // Used space is (total blocks minus free blocks) times the fragment size: 1000 blocks with 400
    // free at 4096 bytes gives 2457600. Zero on failure.
    return (static_cast<std::uint64_t>(info.f_blocks) - info.f_bfree) * info.f_frsize;
}

// The log is in the user's folder: read without following a link, as a regular file only.
std::optional<HeadlessRun::LogCounts> countLog(const std::filesystem::path& file) {
    // An empty path means the session gave no log file; the summary then omits the copied, updated
    // and deleted counts.
    if (file.empty()) {
        return std::nullopt;
    }
    // relative_path() drops the leading "/", so every folder from the root down is opened without
    // following a link.
    platform::UniqueFd folder =
        platform::NoFollowPath::openFolder("/", file.parent_path().relative_path());
    if (!folder) {
        return std::nullopt;
    }
    platform::UniqueFd log = platform::NoFollowPath::openRegularFile(
        folder.get(), file.filename().string(), O_RDONLY | O_CLOEXEC);
    if (!log) {
        return std::nullopt;
    }
    HeadlessRun::LogCounts counts;
    std::string pending;
    char buffer[65536];
    // Counts only complete lines unless all is set, keeping the tail for the next read: pending
    // "a\nb" counts "a\n" and keeps "b". With all false, the check before the call guarantees a
    // newline, so rfind never returns npos here.
    auto countLines = [&](bool all) {
        std::istringstream lines(pending);
        std::size_t end = all ? pending.size() : pending.rfind('\n') + 1;
        lines.str(pending.substr(0, end));
        HeadlessRun::LogCounts part = HeadlessRun::countLogLines(lines);
        counts.copied += part.copied;
        counts.updated += part.updated;
        counts.deleted += part.deleted;
        pending.erase(0, end);
    };
    for (;;) {
        ssize_t n = ::read(log.get(), buffer, sizeof buffer);
        // End of file or a read error both stop reading; the counts so far are kept rather than
        // failing.
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        if (pending.find('\n') != std::string::npos) {
            countLines(false);
        }
    }
    // Counts a last line that has no newline after it.
    countLines(true);
    return counts;
}

runner::StepMachineEnvironment environmentFor(platform::MainThreadDispatcher& dispatcher,
                                              bool logEveryItem,
                                              std::shared_ptr<CopyOutcome> outcome,
                                              std::shared_ptr<std::mutex> outcomeLock) {
    // Runs on the copy thread; the lock pairs with execute() reading the outcome after the loop.
    // Negative counts are clamped to zero before the unsigned cast.
    auto keepOutcome = [outcome, outcomeLock](engine::CloneCopyUtil& session) {
        std::lock_guard guard(*outcomeLock);
        outcome->ended = true;
        outcome->errors = session.errors().records();
        outcome->reportFile = session.errors().reportPath();
        outcome->logFile = session.runLog().logFilePath();
        outcome->fullLogging = session.runLog().fullLoggingMode();
        outcome->files =
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, session.filesCopied()));
        outcome->folders =
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, session.foldersCopied()));
    };
    runner::StepMachineEnvironment environment =
        runner::workingEnvironment(dispatcher, logEveryItem, keepOutcome);
    // The window's last seconds are for a reader; a terminal has what it needs at once.
    environment.sleep = [](double) {};
    return environment;
}

}  // namespace

void HeadlessRun::keepInvokingUser() {
    // Only a root process with the variable unset records the invoking user, so a value already
    // set is never replaced.
    if (::geteuid() == 0 &&
        std::getenv(runner::RunnerCommandLine::kInvokingUserVariable) == nullptr) {
        ::setenv(runner::RunnerCommandLine::kInvokingUserVariable,
                 std::to_string(runner::RunnerCommandLine::invokingUser()).c_str(), 1);
    }
}

namespace {

using Accept = std::function<std::optional<model::OstrelAction>(runner::StepMachine&)>;

int execute(const Accept& accept, const HeadlessRun::Options& options, std::ostream& out,
            std::ostream& err) {
    HeadlessRun::keepInvokingUser();
    StopSignals signals;
    platform::PlainLoopDispatcher loop;
    auto outcome = std::make_shared<CopyOutcome>();
    auto outcomeLock = std::make_shared<std::mutex>();
    // The display clears the progress line before a message only when that line is drawn.
    ConsoleDisplay display(err, loop, options.progress && !options.quiet);
    std::optional<model::OstrelAction> action;
    bool cancelSent = false;
    Clock::time_point start = Clock::now();
    Clock::time_point end = start;
    {
        runner::StepMachine machine(display,
                                    environmentFor(loop, options.logAll, outcome, outcomeLock));
        action = accept(machine);
        // Refused: the display has already said why on standard error.
        if (!action) {
            return HeadlessRun::kRefused;
        }
        if (action->type() == model::OstrelAction::kTypeComparison) {
            CompareCommand::Options compare;
            compare.source = action->sourceVolumePath().value_or("");
            compare.destination = action->destinationVolumePath().value_or("");
            compare.progress = options.progress && !options.quiet;
            // Status codes above 128 are taken as a run stopped by a signal and reported as a
            // cancel.
            const int status = CompareCommand::run(compare, out, err, stopSignal);
            return status > 128 ? HeadlessRun::kCancelled : status;
        }
        // The destination's used space is sampled here and in the loop, so the bytes shown are
        // those written since the start.
        const std::string destination = action->destinationVolumePath().value_or("/");
        const bool isClone = action->type() == model::OstrelAction::kTypeClone;
        const std::uint64_t usedAtStart = usedBytes(destination);
        // Restarted so the elapsed time and the summary leave out the time spent accepting the
        // action.
        start = Clock::now();
        machine.startAction(std::move(*action));

        const bool drawing = options.progress && !options.quiet;
        runner::TimeEstimate estimate;
        std::optional<double> secondsLeft;
        Clock::time_point nextEstimate = start;
        bool lineShown = false;
        while (!display.terminationRequested()) {
            // Wakes early on termination or a new stop signal, else every 500 ms, so the line is
            // redrawn about twice a second.
            loop.runUntil(
                [&] { return display.terminationRequested() || (stopSignal != 0 && !cancelSent); },
                std::chrono::milliseconds(500));
            if (stopSignal != 0 && !cancelSent && !display.terminationRequested()) {
                // Set once, so a second Ctrl-C sends no second cancel; the loop goes on until the
                // machine asks to terminate.
                cancelSent = true;
                machine.alertCancelCopyDidEnd(false);
            }
            // Once a cancel is sent, no progress line is drawn again.
            if (!drawing || display.terminationRequested() || cancelSent) {
                continue;
            }
            const Clock::time_point now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (now >= nextEstimate) {
                // The estimate is refreshed only every 5 seconds; a non-positive answer leaves the
                // time left unknown.
                nextEstimate = now + std::chrono::seconds(5);
                const double eta = estimate.refresh(isClone, elapsed, machine.curProgress());
                secondsLeft = eta > 0 ? std::optional<double>(eta) : std::nullopt;
            }
            ProgressLine::State state;
            if (auto counts = machine.engineCounts()) {
                state.itemsDone = counts->files + counts->folders;
                state.sourceItems = counts->sourceItems;
            }
            const std::uint64_t used = usedBytes(destination);
            // Used space that shrank, as when the copy deletes items, shows as zero bytes written
            // instead of wrapping around.
            state.bytesWritten = used > usedAtStart ? used - usedAtStart : 0;
            state.elapsedSeconds = elapsed;
            state.secondsLeft = secondsLeft;
            state.item = TextWriter::printable(display.statusText());
            // One column short of the width, so that the terminal does not wrap the line.
            err << "\r\033[K" << ProgressLine::format(state, terminalWidth() - 1) << std::flush;
            lineShown = true;
        }
        if (lineShown) {
            // Clears the last progress line so that the summary starts on a clean line.
            err << "\r\033[K" << std::flush;
        }
        end = Clock::now();
    }

    std::lock_guard guard(*outcomeLock);
    // An ended session gets its status from its errors; one that never ended is cancelled if a
    // cancel was sent, else successful.
    const int status = outcome->ended
                           ? HeadlessRun::statusOf(outcome->errors)
                           : (cancelSent ? HeadlessRun::kCancelled : HeadlessRun::kSuccess);
    const std::size_t errors = HeadlessRun::itemErrorCount(outcome->errors);
    // Quiet mode drops only the summary; the status and error lines below still go to standard
    // error.
    if (!options.quiet && outcome->ended) {
        std::optional<HeadlessRun::LogCounts> counts = countLog(outcome->logFile);
        out << "ostrel: " << ProgressLine::count(outcome->files + outcome->folders)
            << " items examined";
        if (counts) {
            out << ", " << ProgressLine::count(counts->copied) << " copied";
            // Without full logging the log lists folders only, so the copied count is a count of
            // folders.
            if (!outcome->fullLogging) {
                out << " (folders only: a first clone logs only its folders)";
            }
            out << ", " << ProgressLine::count(counts->updated) << " updated, "
                << ProgressLine::count(counts->deleted) << " deleted";
        }
        out << ", " << ProgressLine::count(errors) << (errors == 1 ? " error" : " errors") << ", "
            << ProgressLine::duration(std::chrono::duration<double>(end - start).count()) << '\n';
        if (!outcome->logFile.empty()) {
            out << "ostrel: log: " << TextWriter::printable(outcome->logFile.string()) << '\n';
        }
    }
    out.flush();
    // Only the three stopping statuses get a line; item errors get their own line below.
    switch (status) {
        case HeadlessRun::kCancelled:
            err << "ostrel: cancelled: the copy stopped as a cancel does\n";
            break;
        case HeadlessRun::kDestinationLost:
            err << "ostrel: the destination volume went away: the copy stopped\n";
            break;
        case HeadlessRun::kDestinationFull:
            err << "ostrel: the destination volume is full: the copy stopped\n";
            break;
        default:
            break;
    }
    if (outcome->ended && errors > 0) {
        err << "ostrel: " << errors << (errors == 1 ? " item error" : " item errors")
            << ", see the report: " << TextWriter::printable(outcome->reportFile.string()) << "\n";
    }
    return status;
}

}  // namespace

// Action-info records are skipped; any other record counts as an item error. The priority is
// cancel, then lost, then full: records for a POSIX no-space error and a lost destination give
// kDestinationLost.
int HeadlessRun::statusOf(const std::vector<platform::ErrorRecord>& errors) {
    using engine::ErrorList;
    bool cancelled = false, lost = false, full = false, items = false;
    for (const platform::ErrorRecord& error : errors) {
        if (error.domain == ErrorList::kActionInfosDomain) {
            continue;
        }
        items = true;
        if (error.domain == ErrorList::kErrorDomain) {
            cancelled = cancelled || error.code == ErrorList::kCodeCancelled;
            lost = lost || error.code == ErrorList::kCodeDestinationLost;
            full = full || error.code == ErrorList::kCodeDestinationFull;
        } else if (error.domain == ErrorList::kPOSIXErrorDomain &&
                   error.code == ErrorList::kPOSIXNoSpace) {
            full = true;
        }
    }
    // What stopped the run first says most; a cancel is the user's own answer.
    if (cancelled) {
        return kCancelled;
    }
    if (lost) {
        return kDestinationLost;
    }
    if (full) {
        return kDestinationFull;
    }
    return items ? kItemErrors : kSuccess;
}

// Counts every record except action infos and the cancel record: a cancel with two file errors
// gives 2, while lost or full records are counted.
std::size_t HeadlessRun::itemErrorCount(const std::vector<platform::ErrorRecord>& errors) {
    std::size_t n = 0;
    for (const platform::ErrorRecord& error : errors) {
        if (error.domain != engine::ErrorList::kActionInfosDomain &&
            !(error.domain == engine::ErrorList::kErrorDomain &&
              error.code == engine::ErrorList::kCodeCancelled)) {
            ++n;
        }
    }
    return n;
}

HeadlessRun::LogCounts HeadlessRun::countLogLines(std::istream& log) {
    LogCounts counts;
    // With a log line "<date>: Update /a/b" the part after the first ": " starts with "Update /",
    // so updated grows by one; a line without ": " is skipped.
    for (std::string line; std::getline(log, line);) {
        // "<date>: <word> <item>"; the date holds no ": ".
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            continue;
        }
        const std::string_view rest = std::string_view(line).substr(colon + 2);
        // An item line names an absolute path: "Copy terminated" is a message, not an item.
        if (rest.rfind("Copy /", 0) == 0 || rest.rfind("Copy (alias) /", 0) == 0) {
            ++counts.copied;
        } else if (rest.rfind("Update /", 0) == 0) {
            ++counts.updated;
        } else if (rest.rfind("Delete /", 0) == 0) {
            ++counts.deleted;
        }
    }
    return counts;
}

int HeadlessRun::runAction(model::OstrelAction action, const Options& options, std::ostream& out,
                           std::ostream& err) {
    // Checked before anything is started, so a non-root caller gets kRefused and one line.
    if (::geteuid() != 0) {
        err << "ostrel: " << kNeedsRoot << '\n';
        return kRefused;
    }
    return execute(
        [&action](runner::StepMachine& machine) -> std::optional<model::OstrelAction> {
            // The action is moved out only once the machine accepts it; a refusal returns nullopt
            // and execute() gives kRefused.
            if (!machine.acceptAction(action)) {
                return std::nullopt;
            }
            return std::move(action);
        },
        options, out, err);
}

int HeadlessRun::runFile(const std::string& path, const Options& options, std::ostream& out,
                         std::ostream& err) {
    // Only a comparison may run without root; the file is looked at once for its type before
    // the step machine loads it for real (which may delete a mini-system file).
    if (::geteuid() != 0) {
        // A file that cannot be read here is not refused: execute() goes on and loading the file
        // reports the problem.
        auto peek = model::ActionFile::read(path);
        if (peek && peek->type() != model::OstrelAction::kTypeComparison) {
            err << "ostrel: " << kNeedsRoot << '\n';
            return kRefused;
        }
    }
    return execute(
        [&path](runner::StepMachine& machine) { return machine.loadActionFromFile(path); }, options,
        out, err);
}

}  // namespace cli
