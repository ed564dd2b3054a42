#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runner/ActionController.h"
#include "runner/ComparisonTreeReader.h"
#include "runner/HelperProtocol.h"
#include "runner/RunnerDisplay.h"

namespace runner {

// The window's side of the privileged helper: starts it (through pkexec) with its standard
// input and output on two pipes, asks it to start the action, replays the events it sends on
// the window's display and passes the window's buttons on as requests. The state the window's
// statistics read (progress, copy start, cancel, the engine's counts) is the helper's, as its
// last state event said.
//
// The helper is the window's only way to the action's volumes: this side never needs root. When
// this side goes away the pipes close and the helper stops as a cancel does.
class HelperClient : public ActionController {
  public:
    // The command that starts the helper; the action file's path is appended to it, then the
    // language arguments.
    HelperClient(RunnerDisplay& display, std::vector<std::string> helperCommand,
                 std::vector<std::string> languageArguments);
    // Closes the pipes (the helper stops) and waits for the reader.
    ~HelperClient() override;

    void launchActionFromFile(const std::string& path) override;
    void cancelButtonAction(int tag) override;
    void alertCancelCopyDidEnd(bool defaultButton) override;
    void alertCancelComparisonDidEnd(bool defaultButton) override;
    void requestComparisonDetails(const std::string& relativePath) override;
    bool takeStopTimer() override;
    std::optional<std::chrono::system_clock::time_point> copyStart() const override;
    double curProgress() const override { return _progress.load(); }
    bool userCancels() const override { return _userCancels.load(); }
    std::optional<EngineCounts> engineCounts() const override;
    const model::OstrelAction* action() const override;
    int exitStatus() const override { return _exitStatus.load(); }

    // Whether the helper answered at all (it didn't when the rights were refused).
    bool helperAnswered() const { return _welcomed.load(); }

  private:
    void readEvents();
    void applyState(const HelperMessage& state);
    void helperEnded(bool finished);
    // The helper sent something it never should: the window stops listening and asking, and
    // the helper, its requests closed, stops as a cancel does.
    void helperDamaged();
    void request(const HelperMessage& message);

    RunnerDisplay& _display;
    std::vector<std::string> _command;
    std::vector<std::string> _languageArguments;
    std::optional<model::OstrelAction> _action;
    pid_t _pid = -1;
    int _toHelper = -1;
    int _fromHelper = -1;
    std::mutex _requesting;
    std::thread _reader;
    // Used by the reader thread only.
    ComparisonTreeReader _treeReader;

    std::atomic<bool> _welcomed{false};
    std::atomic<double> _progress{0};
    std::atomic<bool> _userCancels{false};
    std::atomic<bool> _stopTimer{false};
    std::atomic<int> _exitStatus{0};
    mutable std::mutex _stateLock;
    std::optional<std::chrono::system_clock::time_point> _copyStart;
    std::optional<EngineCounts> _engineCounts;
};

}  // namespace runner
