#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "model/OstrelAction.h"
#include "runner/CompareEngine.h"
#include "runner/CopyEngine.h"
#include "runner/PermissionRepair.h"
#include "runner/RunnerDisplay.h"

namespace runner {

// What the step machine needs from outside, so that tests can stand in for each part.
struct StepMachineEnvironment {
    CopyEngineFactory makeCopyEngine;
    CompareEngineProvider defaultCompareTool;
    // Runs the permission repair of a volume to its end, reporting through the sink.
    std::function<void(const std::string&, const std::function<void(const ProgressUpdate&)>&)>
        repairPermissions;
    // Blocks the calling thread for the final waits; when absent the machine waits itself and
    // cuts the wait short when it goes away.
    std::function<void(double)> sleep;
};

// The heart of the runner's window controller, without the window: loads and checks the
// action, runs its steps (permission repair, copy or comparison), receives the engines'
// calls and handles cancellation and the end of the program.
class StepMachine : public CopyEngineDelegate, public CompareEngineDelegate {
  public:
    static constexpr int kStepLoading = 0;
    static constexpr int kStepStart = 1;
    static constexpr int kStepCopyNext = 2;
    static constexpr int kStepCopying = 3;
    static constexpr int kStepComparing = 10;
    static constexpr int kComparisonButtonTag = 5;

    StepMachine(RunnerDisplay& display, StepMachineEnvironment environment);
    ~StepMachine() override;

    // Loads the action file, checks it and, when it passes, starts the steps.
    void launchActionFromFile(const std::string& path);
    // Starts the steps of an accepted action (the last part of launchActionFromFile).
    void startAction(model::OstrelAction action);

    void actionStepper();

    // Copy engine delegate.
    void setProgress(const std::optional<ProgressUpdate>& progress) override;
    void copyDidEnd(CopyEngine& engine) override;
    void copyDidCancel(CopyEngine& engine) override;

    // Comparison engine delegate.
    void compareToolStarts(CompareEngine& engine) override;
    void compareToolProgressUpdate(CompareEngine& engine, const ComparisonProgress& infos) override;
    void compareToolDidEnd(CompareEngine& engine) override;

    // The window's cancel/quit button, with the tag of the view that holds it.
    void cancelButtonAction(int tag);
    void alertCancelCopyDidEnd(bool defaultButton);
    void alertCancelComparisonDidEnd(bool defaultButton);

    // For the statistics refresh: true once after the machine asked the timer to stop.
    bool takeStopTimer();

    int currentStep() const { return _curentStep.load(); }
    double curProgress() const { return _curProgress.load(); }
    std::optional<std::chrono::system_clock::time_point> copyStart() const;
    bool userCancels() const { return _userCancels.load(); }
    bool copyTerminated() const { return _copyTerminated.load(); }
    bool hasCopyEngine() const;
    // Nothing before an action was accepted.
    const model::OstrelAction* action() const { return _action ? &*_action : nullptr; }

  private:
    void startRepairThread(const std::string& volumePath);
    void pause(double seconds);

    RunnerDisplay& _display;
    StepMachineEnvironment _env;
    std::optional<model::OstrelAction> _action;
    std::atomic<int> _curentStep{kStepLoading};
    std::atomic<double> _curProgress{0};
    std::atomic<bool> _stopTimer{false};
    std::atomic<bool> _userCancels{false};
    std::atomic<bool> _copyTerminated{false};
    mutable std::mutex _lock;  // the engine and the start date
    std::unique_ptr<CopyEngine> _cloneUtil;
    std::optional<std::chrono::system_clock::time_point> _copyStart;
    std::thread _repairThread;
    std::mutex _pauseLock;
    std::condition_variable _pauseEnds;
    bool _closing = false;
};

}  // namespace runner
