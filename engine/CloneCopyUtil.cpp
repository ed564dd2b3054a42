/*
 * Runs one clone session. The constructor fills in default environment hooks and builds the log,
 * the error list and the announcer. startCopy sizes the logging, holds the volume roots open on
 * the main thread and starts the copy thread, while a main-thread timer polls progress. The copy
 * thread raises its open-file limit, walks both roots from open descriptors, then syncs, saves
 * errors, releases the held roots, detaches a remote destination and wakes waiters. Each stop for
 * a lost or full volume sets _stopThread before reporting, and a namespace-scope atomic marks a
 * copy in progress for the process.
 */
#include "engine/CloneCopyUtil.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <sstream>

#include "engine/LogsFolder.h"
#include "platform/Console.h"
#include "platform/Directory.h"
#include "platform/DiskImageTool.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "platform/SystemVersion.h"
#include "platform/Task.h"
#include "services/VEK_FilesUtils.h"
#include "services/VEK_StringUtils.h"
#include "services/VolumeIdentity.h"
#include "services/ZRUtils.h"

namespace engine {

namespace {

using services::ItemInfos;
using services::ZRUtils;

// The process-wide copy-in-progress flag that the unmount refusal reads.
std::atomic<bool> copyInProgress{false};

}  // namespace

CloneCopyUtil::CloneCopyUtil(model::OstrelAction action, CopyEngineDelegate* delegate,
                             Environment environment)
    : _action(std::move(action)), _delegate(delegate), _env(std::move(environment)) {
    // Any hook the caller left empty gets its default here, so the rest of the class calls the
    // _env hooks without checking them.
    if (!_env.testPresenceOfVolume) {
        _env.testPresenceOfVolume = [](const std::string& path) {
            return ZRUtils::testPresenceOfVolume(path);
        };
    }
    if (!_env.localizedPath) {
        _env.localizedPath = [](const std::string& path) {
            // A path with no localized form maps to an empty string; progressNow then falls back
            // to the raw item when the display splits into no components.
            return services::VEK_StringUtils::localizedPath(path).value_or(std::string());
        };
    }
    if (!_env.sleep) {
        _env.sleep = [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    }
    _probe = CopyDecision::Probe::fileSystem();
    // Cleared at construction, so a session built after an earlier one starts with no copy marked
    // in progress.
    copyInProgress = false;
    // Without user copying, an empty-folder filter on /Users is appended to whatever filters the
    // action has (none gives an empty list), and the result is stored back into the action for the
    // walk.
    if (!_action.copyUsers()) {
        auto filters = _action.filters().value_or(std::vector<model::OSLFilter>{});
        filters.push_back(
            model::OSLFilter::filterWithType(model::OSLFilter::kEmptyFolderFilter, "/Users"));
        _action.setFilters(std::move(filters));
    }
    LogsFolder folder(_action.userHomePath());
    uid_t reader = folder.readerUid();
    // A configured notification folder overrides the default location; either way the announcer is
    // built with the reader uid taken from the logs folder.
    _announcer = _env.notificationFolder
                     ? std::make_unique<platform::DistributedNotificationCenter>(
                           *_env.notificationFolder, reader)
                     : std::make_unique<platform::DistributedNotificationCenter>(reader);
    _log = std::make_unique<RunLog>(folder, _action.title(), [](const std::string& path) {
        return CopyDecision::isAliasFile(path);
    });
    // The error list keeps a raw pointer to the announcer; since members are destroyed in reverse
    // order of declaration, _errors goes before _announcer.
    _errors = std::make_unique<ErrorList>(folder, _action.sourceVolumePath(),
                                          _action.destinationVolumePath(), _announcer.get());
}

CloneCopyUtil::~CloneCopyUtil() {
    // The repeating timer's callback captures this, so it is cancelled before the members go away.
    if (_timer != 0 && _env.dispatcher != nullptr) {
        _env.dispatcher->invalidateTimer(_timer);
    }
    if (_thread.joinable()) {
        // Joining from the copy thread itself would throw resource_deadlock_would_occur, so that
        // case detaches instead.
        if (_thread.get_id() == std::this_thread::get_id()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
}

std::optional<std::string> CloneCopyUtil::currentItem() const {
    return _currentItem.get();
}

void CloneCopyUtil::sleepFor(double seconds) const {
    _env.sleep(seconds);
}

void CloneCopyUtil::startCopy() {
    // The exchange on _started turns away every later call, even after the run has ended, so a
    // session runs at most once.
    if (_running || _started.exchange(true)) {
        return;
    }
    _log->startRun();
    const std::string source = _action.sourceVolumePath().value_or("");
    const std::string destination = _action.destinationVolumePath().value_or("");
    // Unless every item is to be logged, the log picks its mode from the item counts of both
    // volumes, read before the walk starts.
    if (!_env.logEveryItem) {
        _log->checkLoggingMode(volumeItemCount(source), volumeItemCount(destination));
    }
    _log->prepareLogging();
    _errors->clear();
    _errors->saveErrors();
    _running = true;
    // Set before the thread exists and cleared by that thread at the end.
    copyInProgress = true;
    _log->logMessageForceDump("Start copy", true);
    if (!_log->fullLoggingMode()) {
        _log->logMessageForceDump("Only folders are logged.", true);
    }
    if (_env.dispatcher != nullptr) {
        // startCopy waits for the roots to be held, so the holds are in place before the copy
        // thread starts.
        _env.dispatcher->postAndWait([this] { registerUnmountRefusal(); });
    } else {
        registerUnmountRefusal();
    }
    // The thread captures this; the destructor joins it.
    _thread = std::thread([this] { copyThread(); });
    // Without a dispatcher no timer runs and _timer stays 0, which the destructor checks before
    // cancelling.
    if (_env.dispatcher != nullptr) {
        _timer =
            _env.dispatcher->scheduleRepeatingTimer(kProgressInterval, [this] { progressTimer(); });
    }
}

// The kernel refuses to unmount a file system while a descriptor on it is open; holding the
// destination's root open from the start to the end of the run gives the refusal its span.
void CloneCopyUtil::registerUnmountRefusal() {
    const auto destination = _action.destinationVolumePath();
    if (!destination) {
        return;
    }
    _destinationWatch.hold(*destination);
    // The source is watched the same way, so that a source lost mid-run stops it; a source
    // already gone at the start is not held (its folder is no volume).
    const auto source = _action.sourceVolumePath();
    // The presence hook is asked directly, because no hold on the source exists yet.
    if (source && _env.testPresenceOfVolume(*source)) {
        _sourceWatch.hold(*source);
    }
}

void CloneCopyUtil::releaseUnmountRefusal() {
    _destinationWatch.release();
    _sourceWatch.release();
}

// Runs on the main thread every kProgressInterval; once the run has ended it sends a full bar
// (value 1.0, empty label) and cancels itself.
void CloneCopyUtil::progressTimer() {
    if (!_running) {
        if (_delegate != nullptr) {
            _delegate->setProgress(CopyProgress{"", 1.0});
        }
        if (_env.dispatcher != nullptr) {
            _env.dispatcher->invalidateTimer(_timer);
        }
        return;
    }
    if (auto progress = progressNow(); progress && _delegate != nullptr) {
        _delegate->setProgress(*progress);
    }
}

// The label is the localized path without its first component, unless that component is Volumes.
// Example: a display of /Disk/Users/a gives components [Disk, Users, a] and the label /Users/a,
// while /Disk alone gives /.
std::optional<CopyProgress> CloneCopyUtil::progressNow() const {
    auto item = currentItem();
    if (!item || !_running) {
        return std::nullopt;
    }
    CopyProgress progress;
    const std::string display = _env.localizedPath(*item);
    const std::vector<std::string> components =
        services::VEK_StringUtils::nonEmptyComponents(display);
    if (components.empty()) {
        progress.label = *item;
    } else if (components.front() == "Volumes") {
        progress.label = display;
    } else {
        // The first component names the volume, which the window shows elsewhere.
        for (std::size_t i = 1; i < components.size(); ++i) {
            progress.label += "/" + components[i];
        }
        if (progress.label.empty()) {
            progress.label.push_back('/');
        }
    }
    // Example: 300 files plus 100 folders against an estimate of 800 gives 0.5. A low estimate can
    // push the value above 1.0, and an estimate of 0 yields 0 instead of dividing.
    std::uint64_t maximum = _progressMax;
    progress.value = maximum == 0 ? 0.0
                                  : static_cast<double>(_nbFilesCopied + _nbFoldersCopied) /
                                        static_cast<double>(maximum);
    return progress;
}

// _started is read under the same lock under which copyThread sets _finished, so a notify sent
// before the wait begins is not lost.
void CloneCopyUtil::waitUntilFinished() {
    std::unique_lock lock(_finishedLock);
    if (!_started) {
        return;
    }
    _finishedCondition.wait(lock, [this] { return _finished; });
}

void CloneCopyUtil::copyThread() {
    // Recorded so that reportError can tell the copy thread from calls made on other threads.
    _copyThreadId = std::this_thread::get_id();
    const std::string source = _action.sourceVolumePath().value_or("");
    const std::string destination = _action.destinationVolumePath().value_or("");
    // The estimate uses the file system's item count for a volume-shaped path and a full scan
    // otherwise.
    _progressMax = getProgressMaxForSource(source);
    _nbFilesCopied = 0;
    _nbFoldersCopied = 0;
    // A deep tree holds two folders open per level.
    struct rlimit files {};
    // The soft limit is raised to the hard limit; a failed setrlimit is ignored, and the walk goes
    // on under the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const bool sourceHasSystem = services::VEK_FilesUtils::volumeContainsASystem(source);
    services::VEK_FilesUtils::setIgnorePermissions(false, destination);
    if (sourceHasSystem && source != "/") {
        services::VEK_FilesUtils::setIgnorePermissions(false, source);
    }

    walkVolumes(source, destination);
    _readAhead.reset();

    _currentItem.clear();
    if (!_stopThread && sourceHasSystem) {
        services::VEK_FilesUtils::blessOSXVolume(destination, std::string("i386"));
    }
    if (_destinationRoot) {
        int error = 0;
        // The sync goes through the held destination root's descriptor; on failure the error is
        // reported, and the root is closed anyway.
        if (!platform::FileOperations::syncFileSystem(_destinationRoot->fd(), &error)) {
            reportError(platform::FileOperations::posixError(error, destination), destination,
                        "Sync 2038");
        }
        _destinationRoot.reset();
    }
    if (_errors->hasUnsavedErrors()) {
        _errors->saveErrors();
    }
    // The held roots would keep the image's volume busy: let go of them first.
    releaseUnmountRefusal();
    if (_action.isRemoteCopy()) {
        unmountDiskImage(destination);
    }
    _log->logMessage("Copy terminated");
    _log->writeOutBuffer();
    // The delegate hears of the end before _running turns false, so waitUntilFinished returns only
    // after copyDidEnd has returned.
    if (_delegate != nullptr) {
        _delegate->copyDidEnd(*this);
    }
    _running = false;
    copyInProgress = false;
    {
        std::lock_guard guard(_finishedLock);
        _finished = true;
    }
    _finishedCondition.notify_all();
}

void CloneCopyUtil::walkVolumes(const std::string& source, const std::string& destination) {
    // A source that went away leaves its empty mount-point folder behind: taken for the
    // source, it would empty the whole backup.
    if (!testSourceDiskPresence()) {
        stopForLostSource("2037");
        return;
    }
    int error = 0;
    // An unopenable source is reported under 815, and nothing at the destination is touched.
    std::optional<platform::OpenFolder> sourceRoot = platform::OpenFolder::open(source, &error);
    if (!sourceRoot) {
        reportError(platform::FileOperations::posixError(error, source), source, "815");
        return;
    }
    // Failing to open the destination counts as losing it (2035), with no pause.
    _destinationRoot = platform::OpenFolder::open(destination, &error);
    if (!_destinationRoot) {
        stopForLostDestination("2035", false);
        return;
    }
    // A root whose status can't be read keeps device 0.
    if (auto status = sourceRoot->status()) {
        _sourceDevice = status->device;
    }
    if (auto status = _destinationRoot->status()) {
        _destinationDevice = status->device;
    }
    // The larger of the two volumes' granularity values is kept for the whole walk.
    _dateGranularity = std::max(platform::FileOperations::dateGranularity(_destinationRoot->fd()),
                                platform::FileOperations::dateGranularity(sourceRoot->fd()));

    std::optional<std::vector<std::string>> names = sourceRoot->list(&error);
    if (!names) {
        // Nothing is copied and, above all, nothing pruned.
        reportError(platform::FileOperations::posixError(error, source), source, "815");
        return;
    }
    // The root level's relative path is /, and the filter check on / decides whether item paths
    // are matched there.
    Level root{&*sourceRoot, &*_destinationRoot, "/", &*names, _action.filtersAnItemIn("/")};
    _readAhead.emplace(SourceReadAhead::worthThreading(), _sourceDevice);
    // The root's destination counts as existing; no destination listing and no read-ahead first
    // items are passed.
    copyFolderContents(root, false, std::nullopt, {});
    // Runs after the contents even when the walk stopped early.
    restoreDestinationRoot(root);
}

// Once the walk has met a first item that isn't hidden, the destination volume is kept out of
// Spotlight and Time Machine, its marker owned by the user whose logs these are.
void CloneCopyUtil::markDestinationVolume() {
    _spotlightMarked = true;
    const std::string destination = _action.destinationVolumePath().value_or("");
    ZRUtils::excludeFromSpotlightVolumeAtPath(destination);
    // Without a readable home, the marker stays owned by uid and gid 0.
    uid_t uid = 0;
    gid_t gid = 0;
    if (auto home = _action.userHomePath()) {
        if (auto status = platform::FileStat::ofItem(*home)) {
            uid = status->owner;
            gid = status->group;
        }
    }
    ZRUtils::doNotPresentForTimeMachineFlag(destination, uid, gid);
}

void CloneCopyUtil::cancelAction() {
    if (!_running) {
        if (_delegate != nullptr) {
            _delegate->terminateApplication();
        }
        return;
    }
    _log->logMessageForceDump("User canceled the copy", true);
    // Straight to the list: the checks of reportError belong to the copy thread.
    if (_errors->reportError(platform::ErrorRecord{kErrorDomain, ErrorList::kCodeCancelled, {}},
                             std::string("2012"))) {
        _stopThread = true;
    }
    if (_errors->hasUnsavedErrors()) {
        _errors->saveErrors();
    }
    // copyDidCancel comes from the cancelling thread while the copy thread may still be running;
    // copyDidEnd follows later from the copy thread.
    if (_delegate != nullptr) {
        _delegate->copyDidCancel(*this);
    }
}

void CloneCopyUtil::reportError(const platform::ErrorRecord& error, const std::string&,
                                const std::optional<std::string>& moreInfo) {
    // A step that failed because the destination went away is no fault of its item: the
    // loss is reported instead, once, and ends the walk. The presence answer kept for a
    // moment is not trusted here, since many items can fail within that moment. Only the
    // copy thread asks: the clean-up of a lost volume is the walk's.
    if (!_stopThread && _copyThreadId.load() == std::this_thread::get_id()) {
        _destinationWatch.forgetPresence();
        if (!testDestinationDiskPresence()) {
            stopForLostDestination("2032", false);
            return;
        }
    }
    // The item path is not used; the list's answer decides whether this error ends the walk.
    if (_errors->reportError(error, moreInfo)) {
        _stopThread = true;
    }
}

// Volume errors carry both volume paths, with empty strings when a path is unset.
platform::ErrorRecord CloneCopyUtil::volumesError(std::int64_t code) const {
    platform::ErrorRecord record{kErrorDomain, code, {}};
    record.userInfo.set(ErrorList::kSourcePathKey, _action.sourceVolumePath().value_or(""));
    record.userInfo.set(ErrorList::kDestinationPathKey,
                        _action.destinationVolumePath().value_or(""));
    return record;
}

// The 3-second pause happens only when asked for; the half-second pause after the ghost cleanup
// always happens.
void CloneCopyUtil::stopForLostDestination(const char* moreInfo, bool pauseFirst) {
    _stopThread = true;
    if (pauseFirst) {
        sleepFor(3.0);
    }
    const std::string destination = _action.destinationVolumePath().value_or("");
    _log->logMessageStopLoggingAfterMessage("Destination disk is not mounted anymore, aborting.",
                                            true);
    // _stopThread is already set, so reportError skips its presence recheck and can't call back
    // into this method.
    reportError(volumesError(ErrorList::kCodeDestinationLost), destination, moreInfo);
    cleanupMissingVolume(destination);
    sleepFor(0.5);
}

void CloneCopyUtil::stopForFullDestination(const char* moreInfo) {
    _stopThread = true;
    _log->logMessageStopLoggingAfterMessage("Destination disk is full, aborting.", true);
    reportError(volumesError(ErrorList::kCodeDestinationFull),
                _action.destinationVolumePath().value_or(""), moreInfo);
}

void CloneCopyUtil::stopForLostSource(const char* moreInfo) {
    _stopThread = true;
    const std::string source = _action.sourceVolumePath().value_or("");
    _log->logMessageStopLoggingAfterMessage("Source disk is not mounted anymore, aborting.", true);
    // As with the destination, _stopThread is set first so that reportError won't recheck
    // presence.
    reportError(volumesError(kCodeSourceLost), source, moreInfo);
}

// The checks run in this order: destination presence, destination space, source presence. The
// first failure stops the walk and returns false, so each call triggers at most one stop.
bool CloneCopyUtil::checkVolumesBetweenItems(const char* lostInfo, const char* fullInfo) {
    if (!testDestinationDiskPresence()) {
        stopForLostDestination(lostInfo, false);
        return false;
    }
    if (testDestinationDiskFull()) {
        stopForFullDestination(fullInfo);
        return false;
    }
    if (!testSourceDiskPresence()) {
        stopForLostSource("2037");
        return false;
    }
    return true;
}

bool CloneCopyUtil::testSourceDiskPresence() const {
    const auto& source = _action.sourceVolumePath();
    if (!source) {
        return false;
    }
    // While the hold gives an answer, the hook is not called; a source not held at the start is
    // tested through the hook each time.
    if (auto present = _sourceWatch.isPresent()) {
        return *present;
    }
    return _env.testPresenceOfVolume(*source);
}

// A destination lost while an item was written ends the run as a loss found between items
// does: reported and logged, so that the run is not taken for a success.
void CloneCopyUtil::finalCheck() {
    // Skipped once the walk has stopped, so a loss already reported is not reported again.
    if (!_stopThread && !testDestinationDiskPresence()) {
        stopForLostDestination("2032", false);
    }
}

bool CloneCopyUtil::testDestinationDiskPresence() const {
    const auto& destination = _action.destinationVolumePath();
    if (!destination) {
        return false;
    }
    // While the run holds the root open, the volume is present exactly when the path still
    // leads to that root.
    if (auto present = _destinationWatch.isPresent()) {
        return *present;
    }
    return _env.testPresenceOfVolume(*destination);
}

// Free space below the threshold (10,000,000 bytes by default) counts as full. An unknown free
// space or a missing destination doesn't count as full.
bool CloneCopyUtil::testDestinationDiskFull(std::uint64_t threshold) const {
    if (!testDestinationDiskPresence()) {
        return false;
    }
    auto freeBytes = _destinationWatch.freeBytes(threshold);
    return freeBytes && *freeBytes < threshold;
}

void CloneCopyUtil::cleanupMissingVolume(const std::string& volumePath) {
    auto ghosts = ZRUtils::reportBadItemsInVolumesFolder(_env.volumesFolder, _env.startupVolume);
    // A folder is cleaned only when the ghost report is non-empty, the volume is no longer
    // mounted, the path is still a folder and the report lists exactly that path.
    if (!ghosts || ghosts->empty() || _env.testPresenceOfVolume(volumePath)) {
        return;
    }
    auto status = platform::FileStat::ofItem(volumePath);
    if (!status || status->kind != platform::FileKind::Directory) {
        return;
    }
    for (const std::string& ghost : *ghosts) {
        if (ghost != volumePath) {
            continue;
        }
        platform::Console::log("Cleanup ghost " + volumePath);
        // Example: /Volumes/Backup gives the parent /Volumes and the name Backup; a slash at
        // position 0 makes / the parent.
        const std::string::size_type slash = volumePath.find_last_of('/');
        auto parent = platform::OpenFolder::open(slash == 0 ? "/" : volumePath.substr(0, slash));
        if (parent) {
            // ignoreStopThread is true because the loss has already set _stopThread, which would
            // otherwise cut the deletion short.
            deleteFolder(*parent, volumePath.substr(slash + 1), true);
        }
        return;
    }
}

void CloneCopyUtil::unmountDiskImage(const std::optional<std::string>& volumePath) {
    if (!volumePath) {
        return;
    }
    auto version = platform::SystemVersion::running();
    // On 10.3, diskutil unmounts the volume; on any other or unknown version, the disk image tool
    // detaches it quietly and by force.
    if (version && version->major == 10 && version->minor == 3) {
        platform::Task::run({"/usr/sbin/diskutil", {"unmount", *volumePath}});
    } else {
        platform::Task::run(
            {platform::DiskImageTool::path(), {"detach", "-quiet", *volumePath, "-force"}});
    }
}

std::uint64_t CloneCopyUtil::getProgressMaxForSource(const std::string& path) {
    if (services::VolumeIdentity::hasVolumeShape(path)) {
        return volumeItemCount(path);
    }
    return scanDirectory(path);
}

std::uint64_t CloneCopyUtil::volumeItemCount(const std::string& path) {
    struct statvfs volume {};
    // Used inodes count as items: f_files 1,000,000 and f_ffree 600,000 give 400,000. A file
    // system reporting no inode total falls back to a scan, and an empty path gives 0.
    if (!path.empty() && ::statvfs(path.c_str(), &volume) == 0 && volume.f_files > 0) {
        return static_cast<std::uint64_t>(volume.f_files - volume.f_ffree);
    }
    return path.empty() ? 0 : scanDirectory(path);
}

std::uint64_t CloneCopyUtil::scanDirectory(const std::string& path) {
    std::uint64_t count = 0;
    std::error_code error;
    namespace fs = std::filesystem;
    // A listing error, even one at the start, ends the count with what was counted so far; folders
    // with denied permission are skipped instead.
    for (fs::recursive_directory_iterator
             it(path, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace engine
