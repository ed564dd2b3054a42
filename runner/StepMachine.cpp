#include "runner/StepMachine.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "model/ActionFile.h"
#include "model/OSLFilter.h"
#include "model/VolumePaths.h"
#include "platform/Console.h"
#include "runner/ComparisonDetailsReader.h"
#include "services/VEK_StringUtils.h"
#include "services/VolumeIdentity.h"
#include "services/ZRUtils.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

std::string lastDisplayComponent(const std::optional<std::string>& path) {
    std::string display = services::VEK_StringUtils::localizedPath(path).value_or(std::string());
    while (display.size() > 1 && display.back() == '/') {
        display.pop_back();
    }
    auto slash = display.rfind('/');
    return slash == std::string::npos || display.size() == 1 ? display : display.substr(slash + 1);
}

}  // namespace

StepMachine::StepMachine(RunnerDisplay& display, StepMachineEnvironment environment)
    : _display(display), _env(std::move(environment)) {}

StepMachine::~StepMachine() {
    {
        std::lock_guard guard(_pauseLock);
        _closing = true;
    }
    _pauseEnds.notify_all();
    if (_repairThread.joinable()) {
        _repairThread.join();
    }
    // The comparison thread reports to this machine: it must be over before the machine is.
    if (_compareEngine != nullptr) {
        _comparisonClosed = true;
        _compareEngine->cancelAction();
        _compareEngine->waitUntilFinished();
    }
    std::unique_ptr<CopyEngine> engine;
    {
        std::lock_guard guard(_lock);
        engine.swap(_cloneUtil);
    }
}

void StepMachine::pause(double seconds) {
    if (_env.sleep) {
        _env.sleep(seconds);
        return;
    }
    std::unique_lock guard(_pauseLock);
    _pauseEnds.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return _closing; });
}

std::chrono::steady_clock::time_point StepMachine::now() const {
    return _env.now ? _env.now() : std::chrono::steady_clock::now();
}

void StepMachine::launchActionFromFile(const std::string& path) {
    if (std::optional<model::OstrelAction> action = loadActionFromFile(path)) {
        startAction(std::move(*action));
    }
}

std::optional<model::OstrelAction> StepMachine::loadActionFromFile(const std::string& path) {
    _display.setStatisticsVisible(false);
    {
        std::lock_guard guard(_lock);
        _copyStart.reset();
    }
    _action.reset();

    std::error_code ec;
    if (!fs::exists(path, ec)) {
        _display.showActionError("Error action file does not exists");
        _display.bringToFront();
        return std::nullopt;
    }
    if (fs::path(path).extension() != std::string(".") + model::OstrelAction::kFileExtension) {
        _display.showActionError("Error action file bad suffix");
        _display.bringToFront();
        return std::nullopt;
    }
    std::optional<model::OstrelAction> action = model::ActionFile::read(path);
    if (!action) {
        _display.showActionError("Error Loading Label");
        _display.setCanQuit(true);
        _display.terminateAfter(5, false);
        return std::nullopt;
    }

    if (action->type() == model::OstrelAction::kTypeMiniSystem) {
        ::unlink(path.c_str());
    }
    if (!acceptAction(*action)) {
        return std::nullopt;
    }
    return action;
}

bool StepMachine::acceptAction(model::OstrelAction& action) {
    // Home folders kept in encrypted images are mount points, not data to copy. Filters match
    // volume-relative paths, so the found folders are made relative to their volume: as found
    // they would match nothing on any source but the start-up volume.
    const std::string source = action.sourceVolumePath().value_or(std::string());
    if (auto encrypted = PermissionRepair::checkFileVaultPresenceOnDisk(source);
        encrypted && !encrypted->empty()) {
        std::vector<model::OSLFilter> filters =
            action.filters().value_or(std::vector<model::OSLFilter>{});
        for (const std::string& folder : *encrypted) {
            filters.push_back(
                model::OSLFilter::filterWithType(model::OSLFilter::kNoCreationFolderFilter,
                                                 model::VolumePaths::volumeRelativePath(folder)));
        }
        action.setFilters(std::move(filters));
    }

    _display.setCanQuit(false);
    _curentStep = kStepLoading;
    return acceptVolumes(action);
}

void StepMachine::refuseLaunch(const std::string& error) {
    _display.log(error);
    _display.showActionError(error);
    _display.terminateAfter(5, true);
}

bool StepMachine::acceptVolumes(model::OstrelAction& action) {
    using services::VolumeIdentity;
    _destinationLock.release();

    // A volume path is used as written by every later step, so its text must plainly name a
    // volume: one that leads elsewhere ("/Volumes/../tmp/x"), holds a NUL byte, or names a
    // folder inside a volume is refused before anything is looked up through it. A trailing
    // slash is only another spelling and is dropped.
    auto plain = [](const std::optional<std::string>& path) -> std::optional<std::string> {
        if (!path || path->empty()) {
            return path;  // missing: the presence check says so
        }
        return VolumeIdentity::plainVolumePath(*path);
    };
    const std::optional<std::string> source = plain(action.sourceVolumePath());
    const std::optional<std::string> destination = plain(action.destinationVolumePath());
    if ((action.sourceVolumePath() && !source) ||
        (action.destinationVolumePath() && !destination)) {
        refuseLaunch(kNotAVolumeError);
        return false;
    }
    action.setSourceVolumePath(source);
    action.setDestinationVolumePath(destination);

    std::optional<VolumeIdentity::Root> sourceRoot;
    std::optional<VolumeIdentity::Root> destinationRoot;
    if (services::ZRUtils::testPresenceOfVolume(source) &&
        services::ZRUtils::testPresenceOfVolume(destination)) {
        sourceRoot = VolumeIdentity::open(*source);
        destinationRoot = VolumeIdentity::open(*destination);
    }
    if (!sourceRoot || !destinationRoot) {
        _display.log(
            "-[MainController launchActionFromFile:] the source or detination volume is missing !");
        _display.terminateAfter(1, true);
        return false;
    }

    // Identity by the opened roots and the mounts behind them, not by the text: a volume
    // bound a second time elsewhere is the same volume, and a folder of one volume bound
    // as a volume of its own would have the run prune the other's tree.
    const VolumeIdentity::Overlap overlap = VolumeIdentity::overlap(*sourceRoot, *destinationRoot);
    if (source == destination || overlap == VolumeIdentity::Overlap::Same) {
        refuseLaunch("ERROR: Source and Destination volumes are the same!");
        return false;
    }
    if (overlap != VolumeIdentity::Overlap::Disjoint) {
        refuseLaunch(kNestedVolumesError);
        return false;
    }
    if (destination == std::optional<std::string>("/")) {
        refuseLaunch("ERROR: Trying to copy to the boot volume!");
        return false;
    }

    // A comparison only reads; every other action writes to its destination, which no other
    // run may be writing to at the same time. The lock is taken on the root just checked.
    if (action.type() != model::OstrelAction::kTypeComparison) {
        services::VolumeLock lock =
            services::VolumeLock::lockExclusive(std::move(destinationRoot->fd));
        if (lock.state() == services::VolumeLock::State::Busy) {
            _exitStatus = kExitDestinationInUse;
            refuseLaunch(kDestinationInUseError);
            return false;
        }
        if (!lock.isHeld()) {
            // A file system without locks must not stop a run that nothing else contends for.
            _display.log("-[MainController launchActionFromFile:] the destination volume " +
                         *destination + " can't be locked: " + std::strerror(lock.error()));
        }
        _destinationLock = std::move(lock);
    }
    return true;
}

void StepMachine::startAction(model::OstrelAction action) {
    _action = std::move(action);
    std::string typeKey = model::OstrelAction::typeLabelKey(_action->type());
    if (typeKey.empty()) {
        _display.showActionDescription("", "", "");
    } else {
        _display.showActionDescription(typeKey, lastDisplayComponent(_action->sourceVolumePath()),
                                       lastDisplayComponent(_action->destinationVolumePath()));
    }
    _curentStep = kStepStart;
    actionStepper();
    _stopTimer = false;
    _display.startStatisticsTimer();
    _display.bringToFront();
}

void StepMachine::actionStepper() {
    if (!_action) {
        return;
    }
    if (_curentStep == kStepStart) {
        if (_action->type() == model::OstrelAction::kTypeComparison) {
            _curentStep = kStepComparing;
        } else if (_action->repairSourcePermissions() &&
                   _action->type() != model::OstrelAction::kTypeMiniSystem) {
            _display.setStatusKey(PermissionRepair::kRepairingPermissionsKey);
            startRepairThread(_action->sourceVolumePath().value_or(std::string()));
            _display.setProgressBar(true, true, 0.0);
            return;
        } else {
            _curentStep = kStepCopyNext;
            actionStepper();
            return;
        }
    }
    if (_curentStep == kStepCopyNext) {
        _curentStep = kStepCopying;
        _display.setStatusKey("Copying");
        _display.setProgressBar(true, true, 0.0);
        _curProgress = 0;
        _stopTimer = false;
        std::unique_ptr<CopyEngine> previous;
        CopyEngine* engine = nullptr;
        {
            std::lock_guard guard(_lock);
            // A cancel confirmed while the permission repair ran (which already asked to
            // quit): no copy starts at all.
            if (_cancelRequested) {
                return;
            }
            previous.swap(_cloneUtil);
            _engineStarted = false;
        }
        previous.reset();
        std::unique_ptr<CopyEngine> fresh = _env.makeCopyEngine(*_action, *this);
        {
            std::lock_guard guard(_lock);
            if (_cancelRequested) {
                return;
            }
            _cloneUtil = std::move(fresh);
            engine = _cloneUtil.get();
        }
        if (engine) {
            // Started outside the lock: the engine's start waits on the main thread, where a
            // cancel may be waiting for the lock.
            engine->startCopy();
            bool cancelMeanwhile = false;
            {
                std::lock_guard guard(_lock);
                _engineStarted = true;
                cancelMeanwhile = _cancelRequested;
            }
            if (cancelMeanwhile) {
                engine->cancelAction();
            }
        }
        {
            std::lock_guard guard(_lock);
            _copyStart = std::chrono::system_clock::now();
        }
        _curProgress = 0;
        _stopTimer = false;
    }
    if (_curentStep == kStepComparing) {
        _display.setStatusKey("Comparing Volumes");
        _display.setProgressBar(false, true, 0.0);
        _display.showComparisonView(services::VEK_StringUtils::localizedNameAtPath(
                                        _action->sourceVolumePath().value_or("")),
                                    services::VEK_StringUtils::localizedNameAtPath(
                                        _action->destinationVolumePath().value_or("")));
        CompareEngine& engine = _env.defaultCompareTool();
        _compareEngine = &engine;
        if (!engine.compareItem(_action->sourceVolumePath().value_or(""),
                                _action->destinationVolumePath().value_or(""), *this)) {
            _display.log("-[MainController actionStepper] the comparison engine is busy");
        }
    }
}

void StepMachine::startRepairThread(const std::string& volumePath) {
    if (_repairThread.joinable()) {
        _repairThread.join();
    }
    _repairThread = std::thread([this, volumePath] {
        _env.repairPermissions(volumePath,
                               [this](const ProgressUpdate& progress) { setProgress(progress); });
        setProgress(std::nullopt);
        _curentStep = _curentStep + 1;
        actionStepper();
    });
}

void StepMachine::setProgress(const std::optional<ProgressUpdate>& progress) {
    if (_userCancels) {
        return;
    }
    if (!progress) {
        _display.setStatusText("");
        _display.setProgressBar(false, true, std::nullopt);
        return;
    }
    if (_curentStep == kStepStart) {
        if (progress->label) {
            _display.setStatusKey(PermissionRepair::kRepairingPermissionsKey);
        }
        if (progress->value) {
            _display.setProgressBar(true, true, *progress->value);
        }
        return;
    }
    _display.setStatusText(progress->label.value_or(std::string()));
    if (progress->value) {
        double value = *progress->value;
        bool determinate = value > 0;
        // The bar never moves backwards during a copy.
        if (value > _curProgress) {
            _curProgress = value;
            _display.setProgressBar(determinate, true, value);
        } else if (determinate) {
            _display.setProgressBar(true, true, std::nullopt);
        }
    }
}

void StepMachine::copyDidEnd(CopyEngine&) {
    _copyTerminated = true;
    _display.setCanQuit(true);
    _stopTimer = true;
    _display.setStatusKey("Copy Terminated");
    _display.setProgressBar(false, false, std::nullopt);
    _display.setStatisticsVisible(false);
    _display.setCancelButtonToQuit();
    pause(_userCancels ? 0.5 : 10.0);
    _display.terminate();
}

void StepMachine::copyDidCancel(CopyEngine&) {
    if (_copyTerminated) {
        _userCancels = false;
        _display.terminate();
        return;
    }
    _display.setCanQuit(true);
    _userCancels = true;
    _display.setStatusKey("Canceling Copy");
    _display.setProgressBar(false, false, std::nullopt);
    _display.setStatisticsVisible(false);
    _display.disableCancelButton();
}

void StepMachine::compareToolStarts(CompareEngine&) {
    if (_comparisonClosed) {
        return;
    }
    _userCancels = false;
    _latestUpdate = now();
    _prevComparisonProgress = 0;
    _display.comparisonStarts();
}

void StepMachine::compareToolProgressUpdate(CompareEngine& engine,
                                            const ComparisonProgress& infos) {
    if (_comparisonClosed) {
        return;
    }
    _display.comparisonProgress(infos.maximum, infos.current);
    // A volume whose item count is unknown gives no percentage: its tree is shown at the end.
    if (!(infos.maximum > 0)) {
        return;
    }
    const double percent = infos.current / infos.maximum * 100;
    if (!(percent > _prevComparisonProgress + 1)) {
        return;
    }
    _prevComparisonProgress = percent;
    const auto moment = now();
    if (moment - _latestUpdate > kComparisonTreeInterval) {
        _latestUpdate = moment;
        _display.comparisonTree(engine.snapshot());
    }
}

void StepMachine::compareToolDidEnd(CompareEngine& engine) {
    if (_comparisonClosed) {
        return;
    }
    // Nothing is lost by leaving a finished comparison: its button quits, without the alert
    // that warns of losing what was found.
    _comparisonEnded = true;
    _display.setCanQuit(true);
    _display.comparisonTree(engine.snapshot());
    _display.comparisonEnds();
}

void StepMachine::compareToolCannotRead(CompareEngine&, const std::string& path, int error) {
    if (_comparisonClosed) {
        return;
    }
    _display.log("-[OSLCompareTool compareAtPath:] " + path +
                 " can't be read: " + platform::Console::errorText(error));
}

void StepMachine::requestComparisonDetails(const std::string& relativePath) {
    if (!_action || _action->type() != model::OstrelAction::kTypeComparison ||
        _curentStep != kStepComparing) {
        return;
    }
    _display.showComparisonDetails(
        ComparisonDetailsReader::read(_action->sourceVolumePath().value_or(""),
                                      _action->destinationVolumePath().value_or(""), relativePath));
}

void StepMachine::cancelButtonAction(int tag) {
    if (_copyTerminated || (tag == kComparisonButtonTag && _comparisonEnded)) {
        _display.terminate();
        return;
    }
    _display.showCancelAlert(tag == kComparisonButtonTag);
}

void StepMachine::alertCancelCopyDidEnd(bool defaultButton) {
    if (defaultButton) {
        return;
    }
    _display.setCanQuit(true);
    CopyEngine* engine = nullptr;
    bool starting = false;
    {
        std::lock_guard guard(_lock);
        _cancelRequested = true;
        engine = _engineStarted ? _cloneUtil.get() : nullptr;
        starting = _cloneUtil != nullptr && !_engineStarted;
    }
    if (engine) {
        engine->cancelAction();
    } else if (!starting) {
        // Before any copy (permission repair, a refused action): nothing to stop. A copy being
        // started is cancelled by its starter as soon as it runs.
        _display.terminate();
    }
}

void StepMachine::alertCancelComparisonDidEnd(bool defaultButton) {
    if (defaultButton) {
        return;
    }
    _display.setCanQuit(true);
    _env.defaultCompareTool().cancelAction();
    pause(0.2);
    _display.terminate();
}

bool StepMachine::takeStopTimer() {
    return _stopTimer.exchange(false);
}

std::optional<std::chrono::system_clock::time_point> StepMachine::copyStart() const {
    std::lock_guard guard(_lock);
    return _copyStart;
}

std::optional<EngineCounts> StepMachine::engineCounts() const {
    std::lock_guard guard(_lock);
    return _cloneUtil ? _cloneUtil->engineCounts() : std::nullopt;
}

bool StepMachine::hasCopyEngine() const {
    std::lock_guard guard(_lock);
    return _cloneUtil != nullptr;
}

}  // namespace runner
