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
#include "runner/ActionController.h"
#include "runner/CompareEngine.h"
#include "runner/CopyEngine.h"
#include "runner/PermissionRepair.h"
#include "runner/RunnerDisplay.h"
#include "services/VolumeLock.h"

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
    // The clock of the comparison tree's refreshes; the steady clock when absent.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The heart of the runner's window controller, without the window: loads and checks the
// action, runs its steps (permission repair, copy or comparison), receives the engines'
// calls and handles cancellation and the end of the program.
class StepMachine : public ActionController,
                    public CopyEngineDelegate,
                    public CompareEngineDelegate {
  public:
    static constexpr int kStepLoading = 0;
    static constexpr int kStepStart = 1;
    static constexpr int kStepCopyNext = 2;
    static constexpr int kStepCopying = 3;
    static constexpr int kStepComparing = 10;
    static constexpr int kComparisonButtonTag = 5;
    // During a comparison the display gets a copy of the tree found so far at most this often
    // (a copy of millions of nodes is not made for every progress report), and only when the
    // progress has grown by more than one point since the last look.
    static constexpr std::chrono::seconds kComparisonTreeInterval{15};

    // Launch refusals beyond the action file's own: a volume path whose text does not plainly
    // name a volume, two volumes of which one lies inside the other, a destination that
    // another run is writing to.
    static constexpr const char* kNotAVolumeError =
        "ERROR: The source or destination path does not name a volume!";
    static constexpr const char* kNestedVolumesError =
        "ERROR: One of the Source and Destination volumes lies inside the other!";
    static constexpr const char* kDestinationInUseError =
        "ERROR: Another Ostrel run is already using the destination volume!";
    // Exit status of a runner refused because another run holds the destination (a temporary
    // failure: the user may try again later); every other end of the program exits with 0.
    static constexpr int kExitDestinationInUse = 75;

    StepMachine(RunnerDisplay& display, StepMachineEnvironment environment);
    // Waits for the threads it started; a comparison still running is stopped first, and
    // tells the display nothing more.
    ~StepMachine() override;

    // Loads the action file, checks it and, when it passes, starts the steps. A clone or
    // mini-system copy that passes holds an exclusive lock on its destination volume from
    // then until the machine is destroyed (or its process ends).
    void launchActionFromFile(const std::string& path) override;
    // launchActionFromFile without the start: the action as loaded and accepted (see
    // acceptAction), or nothing when the file or the action was refused (the display was told).
    std::optional<model::OstrelAction> loadActionFromFile(const std::string& path);
    // The checks launchActionFromFile makes of a loaded action, for an action that comes from
    // elsewhere (the command line builds one in memory): home folders kept in encrypted images
    // filtered out, quitting forbidden, then both volumes present, distinct and not nested,
    // the destination not "/", and but for a comparison the destination locked. False when
    // refused: the display was told why and asked to quit. An accepted action's volume paths
    // are in their plain form; pass it on to startAction.
    bool acceptAction(model::OstrelAction& action);
    // Starts the steps of an accepted action (the last part of launchActionFromFile).
    void startAction(model::OstrelAction action);

    void actionStepper();

    // Copy engine delegate.
    void setProgress(const std::optional<ProgressUpdate>& progress) override;
    void copyDidEnd(CopyEngine& engine) override;
    void copyDidCancel(CopyEngine& engine) override;

    // Comparison engine delegate. The display gets the start, every progress report, copies
    // of the tree (see kComparisonTreeInterval), and at the end the whole tree, then the end.
    void compareToolStarts(CompareEngine& engine) override;
    void compareToolProgressUpdate(CompareEngine& engine, const ComparisonProgress& infos) override;
    void compareToolDidEnd(CompareEngine& engine) override;
    void compareToolCannotRead(CompareEngine& engine, const std::string& path, int error) override;
    // Reads both sides of the row (see ComparisonDetailsReader) and shows them; only while a
    // comparison action is at its comparison step.
    void requestComparisonDetails(const std::string& relativePath) override;

    // The window's cancel/quit button, with the tag of the view that holds it.
    void cancelButtonAction(int tag) override;
    void alertCancelCopyDidEnd(bool defaultButton) override;
    void alertCancelComparisonDidEnd(bool defaultButton) override;

    // For the statistics refresh: true once after the machine asked the timer to stop.
    bool takeStopTimer() override;

    int currentStep() const { return _curentStep.load(); }
    double curProgress() const override { return _curProgress.load(); }
    std::optional<std::chrono::system_clock::time_point> copyStart() const override;
    bool userCancels() const override { return _userCancels.load(); }
    std::optional<EngineCounts> engineCounts() const override;
    bool copyTerminated() const { return _copyTerminated.load(); }
    bool hasCopyEngine() const;
    // The status the program is to exit with.
    int exitStatus() const override { return _exitStatus.load(); }
    bool holdsDestinationLock() const { return _destinationLock.isHeld(); }
    // Nothing before an action was accepted.
    const model::OstrelAction* action() const override { return _action ? &*_action : nullptr; }

  private:
    // The checks of the action's two volumes; true when the action may run.
    bool acceptVolumes(model::OstrelAction& action);
    void refuseLaunch(const std::string& error);
    void startRepairThread(const std::string& volumePath);
    void pause(double seconds);
    std::chrono::steady_clock::time_point now() const;

    RunnerDisplay& _display;
    StepMachineEnvironment _env;
    std::optional<model::OstrelAction> _action;
    std::atomic<int> _curentStep{kStepLoading};
    std::atomic<double> _curProgress{0};
    std::atomic<bool> _stopTimer{false};
    std::atomic<bool> _userCancels{false};
    std::atomic<bool> _copyTerminated{false};
    std::atomic<int> _exitStatus{0};
    services::VolumeLock _destinationLock;
    mutable std::mutex _lock;  // the engine and the start date
    std::unique_ptr<CopyEngine> _cloneUtil;
    // A cancel was confirmed; a copy not started yet never starts.
    bool _cancelRequested = false;
    bool _engineStarted = false;
    std::optional<std::chrono::system_clock::time_point> _copyStart;
    std::thread _repairThread;
    std::mutex _pauseLock;
    std::condition_variable _pauseEnds;
    bool _closing = false;
    // The comparison engine once started, for the destructor; written by the main thread
    // before the comparison thread exists.
    CompareEngine* _compareEngine = nullptr;
    std::atomic<bool> _comparisonClosed{false};
    // The comparison walk has ended and its tree was shown.
    std::atomic<bool> _comparisonEnded{false};
    // Touched by the comparison thread only.
    std::chrono::steady_clock::time_point _latestUpdate;
    double _prevComparisonProgress = 0;
};

}  // namespace runner
