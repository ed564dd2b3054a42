#include "runner/PrivilegedHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <iostream>

#include "platform/UniqueFd.h"
#include "platform/UserAccount.h"
#include "runner/HelperProtocol.h"
#include "runner/RemoteDisplay.h"

namespace runner {

namespace {

using Clock = std::chrono::system_clock;

HelperMessage stateOf(StepMachine& machine, const std::atomic<bool>& stopTimer) {
    platform::Dictionary fields{{"step", std::int64_t{machine.currentStep()}},
                                {"progress", machine.curProgress()},
                                {"userCancels", machine.userCancels()},
                                {"exitStatus", std::int64_t{machine.exitStatus()}},
                                {"stopTimer", stopTimer.load()}};
    if (auto start = machine.copyStart()) {
        fields.set(
            "copyStart",
            platform::Value(std::chrono::duration<double>(start->time_since_epoch()).count()));
    }
    // The engine's counts of the source, once a copy runs: the window's statistics split files
    // from folders with them instead of walking the volumes themselves.
    if (auto counts = machine.engineCounts()) {
        auto integer = [](std::uint64_t n) {
            return platform::Value(static_cast<std::int64_t>(n));
        };
        fields.set("files", integer(counts->files));
        fields.set("folders", integer(counts->folders));
        fields.set("sourceItems", integer(counts->sourceItems));
    }
    return HelperMessage{HelperProtocol::kState, std::move(fields)};
}

// Waits for input for a moment; true when something (a message, the end) can be read.
bool readable(int input, std::chrono::milliseconds timeout) {
    struct pollfd entry {
        input, POLLIN, 0
    };
    int result = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    return result > 0;
}

// True when a stop request is waiting on the descriptor (never for -1).
bool stopRequested(int stopRequests) {
    return stopRequests >= 0 && readable(stopRequests, std::chrono::milliseconds(0));
}

// A regular file of the invoking user's (or root's), not reached through a final link.
bool isTheUsersFile(const std::string& path) {
    platform::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return status.st_uid == 0 || status.st_uid == platform::UserAccount::invokingUser();
}

}  // namespace

int PrivilegedHelper::run(const std::string& actionFilePath, StepMachineEnvironment environment,
                          int input, int output, int stopRequests) {
    HelperMessage hello;
    if (HelperProtocol::receive(input, &hello) != HelperProtocol::Received::Message ||
        hello.kind != HelperProtocol::kHello) {
        std::cerr << "Ostrel Action: no window to serve" << std::endl;
        return 0;
    }
    const platform::Value* version = hello.fields.find("version");
    if (version == nullptr || version->asInteger() == nullptr ||
        *version->asInteger() != HelperProtocol::kVersion) {
        std::cerr << "Ostrel Action: the window speaks another protocol version" << std::endl;
        return 0;
    }

    // The machine's stop-timer flag is taken here and carried to the window in the state.
    std::atomic<bool> stopTimer{false};
    StepMachine* machine = nullptr;
    RemoteDisplay display(output, [&]() -> HelperMessage {
        if (machine == nullptr) {
            return HelperMessage{HelperProtocol::kState, {}};
        }
        if (machine->takeStopTimer()) {
            stopTimer = true;
        }
        return stateOf(*machine, stopTimer);
    });
    StepMachine steps(display, std::move(environment));
    machine = &steps;
    if (!display.send(
            HelperMessage{HelperProtocol::kWelcome, {{"version", HelperProtocol::kVersion}}})) {
        return 0;
    }

    bool started = false;
    bool windowGone = false;
    while (!display.terminationRequested()) {
        if (stopRequested(stopRequests)) {
            windowGone = true;
            std::cerr << "Ostrel Action: asked to stop, the run stops as a cancel does"
                      << std::endl;
            break;
        }
        if (!readable(input, std::chrono::milliseconds(250))) {
            continue;
        }
        HelperMessage request;
        HelperProtocol::Received received = HelperProtocol::receive(input, &request);
        if (received != HelperProtocol::Received::Message) {
            windowGone = true;
            if (received == HelperProtocol::Received::Damaged) {
                std::cerr << "Ostrel Action: damaged request, the run stops" << std::endl;
            }
            break;
        }
        if (request.kind == HelperProtocol::kStart && !started) {
            started = true;
            if (isTheUsersFile(actionFilePath)) {
                steps.launchActionFromFile(actionFilePath);
            } else {
                // Not an action file the user could have written: root reads no other file for
                // the window.
                display.showActionError("Error Loading Label");
                display.terminateAfter(5, true);
            }
        } else if (request.kind == HelperProtocol::kCancelButton) {
            steps.cancelButtonAction(static_cast<int>(*request.fields.find("tag")->asInteger()));
        } else if (request.kind == HelperProtocol::kAlertAnswer) {
            const bool defaultButton = *request.fields.find("defaultButton")->asBool();
            if (*request.fields.find("comparison")->asBool()) {
                steps.alertCancelComparisonDidEnd(defaultButton);
            } else {
                steps.alertCancelCopyDidEnd(defaultButton);
            }
        } else if (request.kind == HelperProtocol::kDetails) {
            steps.requestComparisonDetails(*request.fields.find("path")->asString());
        } else {
            // A request this helper never answers (a second start, a window's event) is no
            // part of the conversation.
            windowGone = true;
            std::cerr << "Ostrel Action: unexpected request, the run stops" << std::endl;
            break;
        }
    }
    if (windowGone && !display.terminationRequested()) {
        // As a confirmed cancel: the engine stops, puts back what it lifted, ends its log and
        // saves its report, then the machine asks to quit.
        if (steps.currentStep() == StepMachine::kStepComparing) {
            steps.alertCancelComparisonDidEnd(false);
        } else {
            steps.alertCancelCopyDidEnd(false);
        }
        while (!display.waitForTermination(std::chrono::seconds(1))) {
        }
    }
    display.send(stateOf(steps, stopTimer));
    display.send(HelperMessage{HelperProtocol::kFinished,
                               {{"exitStatus", std::int64_t{steps.exitStatus()}}}});
    return steps.exitStatus();
}

}  // namespace runner
