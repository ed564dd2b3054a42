#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/CopyDecision.h"
#include "engine/CopyEngineDelegate.h"
#include "engine/DestinationWatch.h"
#include "engine/ErrorList.h"
#include "engine/RunLog.h"
#include "model/OstrelAction.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/UniqueFd.h"
#include "services/ItemInfos.h"

namespace engine {

// One clone run: walks the source volume on a thread of its own and makes the destination
// volume an up-to-date copy of it, item by item, leaving a run log and an error report.
// While it runs it holds the destination's root open, so that the volume can't be unmounted
// under it (the kernel answers "busy").
//
// A session runs once. It talks to its owner through the delegate; the progress timer runs
// on the main thread through the dispatcher.
class CloneCopyUtil {
  public:
    static constexpr const char* kErrorDomain = ErrorList::kErrorDomain;
    static constexpr std::uint64_t kFullThreshold = 10'000'000;
    static constexpr std::chrono::milliseconds kProgressInterval{500};
    static constexpr const char* kBusyMessage =
        "Ostrel 4 is busy writing to this device. Please cancel the operation first.";

    // What the session needs from around it; everything but the dispatcher has a default.
    struct Environment {
        // The main thread, for the progress timer. Without one no progress is sent.
        platform::MainThreadDispatcher* dispatcher = nullptr;
        // The user default "OSL4_CompareFileSize".
        bool compareDataInFiles = false;
        // Whether a volume is mounted at a path (ZRUtils::testPresenceOfVolume by default).
        // While the run holds the destination's root, the hold answers instead.
        std::function<bool(const std::string&)> testPresenceOfVolume;
        // The display form of a path (VEK_StringUtils::localizedPath by default).
        std::function<std::string(const std::string&)> localizedPath;
        // The pauses the copy makes around a lost destination; tests shorten them.
        std::function<void(double seconds)> sleep;
        // Where the error report is announced; by default the folder of the user who reads
        // the logs.
        std::optional<std::filesystem::path> notificationFolder;
        // Checked for ghost folders when the destination disappears.
        std::string volumesFolder = "/Volumes";
        std::string startupVolume = "/";
    };

    CloneCopyUtil(model::OstrelAction action, CopyEngineDelegate* delegate,
                  Environment environment);
    // Waits for the copy thread unless it is the copy thread itself that lets go.
    ~CloneCopyUtil();
    CloneCopyUtil(const CloneCopyUtil&) = delete;
    CloneCopyUtil& operator=(const CloneCopyUtil&) = delete;

    // Starts the run on its own thread and returns at once; ignored when already running.
    void startCopy();
    // Stops a running copy ("User canceled the copy"); quits the program when none runs.
    void cancelAction();
    bool isRunning() const { return _running; }
    // Until the copy thread has finished (tests, benchmarks, the command line).
    void waitUntilFinished();

    const model::OstrelAction& action() const { return _action; }
    RunLog& runLog() { return *_log; }
    ErrorList& errors() { return *_errors; }
    std::int64_t filesCopied() const { return _nbFilesCopied; }
    std::int64_t foldersCopied() const { return _nbFoldersCopied; }
    std::uint64_t progressMax() const { return _progressMax; }
    std::optional<std::string> currentItem() const;

    // --- Session ---

    static std::uint64_t getProgressMaxForSource(const std::string& path);
    // Every entry below the path, the path itself not counted; links are not followed.
    static std::uint64_t scanDirectory(const std::string& path);
    // Files and folders of the volume holding the path, as its file system counts them.
    static std::uint64_t volumeItemCount(const std::string& path);
    bool testDestinationDiskPresence() const;
    bool testDestinationDiskFull(std::uint64_t threshold = kFullThreshold) const;
    void cleanupMissingVolume(const std::string& volumePath);
    void unmountDiskImage(const std::optional<std::string>& volumePath);
    // The progress the timer would send now; nothing while no item is being handled.
    std::optional<CopyProgress> progressNow() const;

    // --- Decision and item copy ---

    int doesItemNeedsCopyFormAttrs(const services::ItemInfos& source,
                                   const services::ItemInfos& destination);
    void copyItemWithInfos(services::ItemInfos source, services::ItemInfos destination);

    // --- Pruning and deletion ---

    void removeMissingFilesFromFolder(const std::string& source, const std::string& destination);
    void deleteFolder(const std::string& path) { deleteFolderIgnoreStopThread(path, false); }
    void deleteFolderIgnoreStopThread(const std::string& path, bool ignoreStopThread);

    // --- Hard links and locks ---

    // The volume-relative path of the first name met of the same file, recorded on the
    // first call for each file (which answers nothing).
    std::optional<std::string> getHardLinkReferencePath(const std::string& sourcePath);
    // 0 when done or nothing was to be done (other kinds, names holding "dev" outside a
    // "/dev/" path), -35 for an absent item, else the errno of the failed write.
    static std::int16_t setLockForItemAtPath(bool locked, const std::string& path);

    // --- Errors ---

    void reportError(const platform::ErrorRecord& error, const std::string& item,
                     const std::optional<std::string>& moreInfo);
    bool stopRequested() const { return _stopThread; }

  private:
    void copyThread();
    void progressTimer();
    void registerUnmountRefusal();
    void releaseUnmountRefusal();
    void sleepFor(double seconds) const;
    void setCurrentItem(std::optional<std::string> path);
    platform::ErrorRecord volumesError(std::int64_t code) const;
    // The three ways a walk stops on its own, each reported once.
    void stopForLostDestination(const char* moreInfo, bool pauseFirst);
    void stopForFullDestination(const char* moreInfo);
    bool checkDestinationBetweenItems(const char* lostInfo, const char* fullInfo);
    void finalCheck();

    // Item copy, by kind of source item.
    void copyRegularFile(services::ItemInfos& source, services::ItemInfos& destination);
    void copyFolder(services::ItemInfos& source, services::ItemInfos& destination);
    void copySymbolicLink(services::ItemInfos& source, services::ItemInfos& destination);
    void removeItemOfOtherKind(services::ItemInfos& source, services::ItemInfos& destination);
    bool languageFolderIsSkipped(const std::string& sourcePath) const;
    // A destination folder that was just made is known to be empty: nothing in it to prune,
    // and no item of it to read before copying.
    void copyFolderContents(const std::string& source, const std::string& destination,
                            bool destinationIsNew);
    void removeMissingFilesFromFolder(const std::string& source, const std::string& destination,
                                      const std::optional<std::vector<std::string>>& sourceNames);

    // What an opened-up folder is known to hold, so that items made in it and its own
    // attributes at the end need not read it again.
    struct OpenedFolder {
        std::uint64_t device = 0;
        // Its flags, access lists and attributes (but a resource fork) are gone: items made
        // inside inherit none of them.
        bool clean = false;
        bool keepsResourceFork = false;
    };
    // What is known of a destination item when the trailing attributes are applied to it.
    struct KnownDestination {
        std::vector<std::string> attributeNames;  // access lists left out
        bool hasAcl = false;
        std::uint32_t flags = 0;
    };
    // The walk changes what is inside a folder only after the folder was opened up: unlocked,
    // its flags, attributes and access list cleared, mode 0777. Each is opened once and given
    // its source's attributes back when the walk leaves it. The folder's infos, when at hand
    // and current, save reading it again.
    void openUpFolder(const std::string& path, const services::ItemAttributes* known = nullptr);
    // An item just made in the folder: nothing inherited when the folder is known clean.
    std::optional<KnownDestination> freshItemIn(const std::string& folder) const;
    void applyFolderAttributes(const services::ItemInfos& source, const std::string& destination);
    void restoreDestinationRoot(const std::string& source, const std::string& destination);
    void applyTrailingAttributes(const services::ItemInfos& source, const std::string& destination,
                                 const std::optional<KnownDestination>& known,
                                 const char* flagsMoreInfo);
    void applyAttributeSet(const services::ItemAttributes& attributes,
                           const std::string& destination, const std::string& reportedItem,
                           const char* moreInfo);
    bool isOnSourceVolume(const services::ItemAttributes& attributes) const;
    void logItem(const std::string& source, const std::string& destination, int updateType);

    model::OstrelAction _action;
    CopyEngineDelegate* const _delegate;
    Environment _env;
    CopyDecision::Probe _probe;
    std::unique_ptr<platform::DistributedNotificationCenter> _announcer;
    std::unique_ptr<RunLog> _log;
    std::unique_ptr<ErrorList> _errors;

    std::atomic<bool> _running{false};
    std::atomic<bool> _stopThread{false};
    std::atomic<bool> _started{false};
    std::atomic<std::uint64_t> _progressMax{0};
    std::atomic<std::int64_t> _nbFilesCopied{0};
    std::atomic<std::int64_t> _nbFoldersCopied{0};
    mutable std::mutex _currentItemLock;
    std::optional<std::string> _currentItem;

    // Copy thread only.
    std::map<std::uint64_t, std::string> _hardLinksInodes;
    std::unordered_map<std::string, OpenedFolder> _openedFolders;
    std::uint64_t _sourceDevice = 0;
    bool _spotlightMarked = false;

    DestinationWatch _destinationWatch;
    platform::MainThreadDispatcher::TimerId _timer = 0;
    std::thread _thread;
    std::mutex _finishedLock;
    std::condition_variable _finishedCondition;
    bool _finished = false;
};

}  // namespace engine
