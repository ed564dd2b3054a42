#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/CopyDecision.h"
#include "engine/CopyEngineDelegate.h"
#include "engine/CurrentItem.h"
#include "engine/ErrorList.h"
#include "engine/ItemMetadata.h"
#include "engine/RunLog.h"
#include "engine/SourceReadAhead.h"
#include "engine/VolumeWatch.h"
#include "model/OstrelAction.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/OpenFolder.h"
#include "platform/UniqueFd.h"
#include "services/ItemInfos.h"

namespace engine {

// One clone run: walks the source volume on a thread of its own and makes the destination
// volume an up-to-date copy of it, item by item, leaving a run log and an error report.
// While it runs it holds the destination's root open, so that the volume can't be unmounted
// under it (the kernel answers "busy").
//
// The walk runs as root over two volumes whose contents ordinary users control. Its contract:
// - Both volume roots are opened once; every item is then reached from its folder's open
//   descriptor by one name (platform::OpenFolder), never by a path, never through a symbolic
//   link, never across a file-system boundary. A name swapped for a link during the run leads
//   nowhere; a mount point inside the source is made at the destination but not entered, and
//   one inside the destination is reported and never emptied.
// - Changes are made with *at and f* calls on what was opened: no path is resolved again.
//   No folder is ever made writable for anyone; only the lock and append-only flags that
//   would refuse a change are lifted, and the source's flags put back afterwards.
// - Unreadable is never empty: a source folder that can't be listed or an item whose status
//   or attributes can't be read is reported and its backup left as it is. A source volume
//   that goes away stops the run.
// - A changed file is written under a temporary name and renamed over the old copy only once
//   its data and metadata are in place: a failure leaves the old copy.
// - Every failure is reported; an up-to-date item is not written to at all.
//
// A session runs once. It talks to its owner through the delegate; the progress timer runs
// on the main thread through the dispatcher.
class CloneCopyUtil {
  public:
    static constexpr const char* kErrorDomain = ErrorList::kErrorDomain;
    // The source volume went away during the run.
    static constexpr std::int64_t kCodeSourceLost = 9;
    // The destination refused an extended attribute or access list (the underlying error in
    // NSUnderlyingErrorKey, the attribute's name under kAttributeNameKey).
    static constexpr std::int64_t kCodeMetadataRefused = 10;
    static constexpr const char* kAttributeNameKey = "OSLAttributeNameKey";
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
        // Every changed item is logged, also on a first clone, which otherwise logs only its
        // folders (the command line's --log-all).
        bool logEveryItem = false;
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

    // --- Decision ---

    int doesItemNeedsCopyFormAttrs(const services::ItemInfos& source,
                                   const services::ItemInfos& destination);

    // --- Errors ---

    void reportError(const platform::ErrorRecord& error, const std::string& item,
                     const std::optional<std::string>& moreInfo);
    bool stopRequested() const { return _stopThread; }

  private:
    // Where the destination copy of a multi-named source file is: the path of its first name
    // relative to the destination root, and its device and inode when the walk read them
    // (0 otherwise).
    struct HardLinkCopy {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;

        // Whether `item` of the destination is a name of that copy already.
        bool isItem(const services::ItemInfos& item) const;
    };

    // One folder of the walk: the source folder and its destination counterpart, both held
    // open (the destination missing when it couldn't be made or opened), and the folder's
    // path relative to its volume, on which filters and hard links are matched.
    struct Level {
        const platform::OpenFolder* source = nullptr;
        platform::OpenFolder* destination = nullptr;
        std::string relative;
        // The source folder's names, as listed for this walk.
        const std::vector<std::string>* sourceNames = nullptr;
        // A filter names an item of this folder: only then are its items' paths matched.
        bool holdsFilteredItems = false;
        // The destination folder's lock and append-only flags were lifted for a change inside;
        // its attributes at the end put the source's back.
        bool unlocked = false;
    };

    void copyThread();
    void walkVolumes(const std::string& source, const std::string& destination);
    void markDestinationVolume();
    void progressTimer();
    void registerUnmountRefusal();
    void releaseUnmountRefusal();
    void sleepFor(double seconds) const;
    platform::ErrorRecord volumesError(std::int64_t code) const;
    // The ways a walk stops on its own, each reported once.
    void stopForLostDestination(const char* moreInfo, bool pauseFirst);
    void stopForFullDestination(const char* moreInfo);
    void stopForLostSource(const char* moreInfo);
    bool checkVolumesBetweenItems(const char* lostInfo, const char* fullInfo);
    bool testSourceDiskPresence() const;
    void finalCheck();

    // Item copy, by kind of source item. The infos were read relative to the level's
    // folders; nothing below is looked up by path.
    void copyItemWithInfos(Level& level, SourceReadAhead::Item item,
                           services::ItemInfos destination);
    void copyRegularFile(Level& level, services::ItemInfos& source,
                         services::ItemInfos& destination);
    // A folder of the source: its contents, then its attributes. The item may hold the folder
    // already opened and listed.
    void copyFolder(Level& level, SourceReadAhead::Item& item, services::ItemInfos& destination);
    void copySymbolicLink(Level& level, services::ItemInfos& source,
                          services::ItemInfos& destination);
    void removeItemOfOtherKind(Level& level, services::ItemInfos& source,
                               services::ItemInfos& destination);
    // `destinationNames`: the destination folder's listing, `firstItems` the infos of the
    // source folder's first items, when they were read ahead.
    void copyFolderContents(Level& level, bool destinationIsNew,
                            std::optional<std::vector<std::string>> destinationNames,
                            std::vector<services::ItemInfos> firstItems);
    bool languageFolderIsSkipped(const Level& level, const std::string& name) const;
    // Writes the file under a temporary name and puts it in place only once its data and
    // metadata are there: a failure leaves the old copy as it was.
    bool replaceFile(Level& level, services::ItemInfos& source,
                     const services::ItemInfos& destination);
    // Makes `destination` a new name of the destination's copy of an earlier name of the
    // same source file; true when it is one.
    bool linkToReference(Level& level, const HardLinkCopy& copy,
                         services::ItemInfos& destination);
    // The source's metadata on an open destination item, only what differs written; each
    // failure reported about the source with the step's more-info text.
    void applyMetadata(Level& level, int sourceFd, const services::ItemInfos& source,
                       int destinationFd, const std::optional<services::ItemAttributes>& current,
                       const char* attributesInfo, const char* flagsInfo);
    void reportMetadataFailures(const std::vector<MetadataFailure>& failures,
                                const std::string& item, const char* attributesInfo,
                                const char* flagsInfo);
    void applyFolderAttributes(Level& parent, const services::ItemInfos& source,
                               const platform::OpenFolder* sourceFolder,
                               platform::OpenFolder& destination);
    void restoreDestinationRoot(Level& root);
    // The destination folder's lock and append-only flags lifted before a change inside it.
    void unlockFolder(Level& level);
    // Removes whatever the destination holds under the name (a folder with its contents,
    // never across a file-system boundary); failures reported about `reportedItem`.
    bool removeDestinationItem(Level& level, const services::ItemInfos& destination,
                               const std::string& reportedItem, const char* moreInfo);
    bool unlockItem(int folder, const std::string& name, const platform::FileStatus& status);
    // An item no filter keeps from being made (most folders hold no filtered item at all).
    bool creationAllowed(const Level& level, const std::string& name) const;
    bool hiddenAtTop(const Level& level, const std::string& name) const;
    std::string relativeOf(const Level& level, const std::string& name) const;
    void logItem(const std::string& source, const std::string& destination, int updateType);
    void reportFailure(int error, const std::string& path, const char* moreInfo);

    // Pruning and deletion.
    // `destinationNames`: the destination folder's listing when it was read ahead.
    void removeMissingFilesFromFolder(Level& level, const std::vector<std::string>& sourceNames,
                                      std::optional<std::vector<std::string>> destinationNames);
    // Deletes the folder `name` of `parent` with everything in it; false when something
    // stays. A mount point inside is reported and kept.
    bool deleteFolder(const platform::OpenFolder& parent, const std::string& name,
                      bool ignoreStopThread);
    void deleteContents(const platform::OpenFolder& folder, bool ignoreStopThread);

    // Where the copy of the first name copied of a source file (by inode) is, recorded once
    // that name is in place; nothing for the first name. Valid until that inode's entry is
    // recorded again.
    const HardLinkCopy* getHardLinkReferencePath(const services::ItemAttributes& source) const;
    // `copy`: the copy's status when the walk read it (a copy it made anew is not read again).
    void recordHardLink(const services::ItemAttributes& source, const std::string& relative,
                        const services::ItemAttributes* copy = nullptr);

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
    CurrentItem _currentItem;

    // Copy thread only.
    std::unordered_map<std::uint64_t, HardLinkCopy> _hardLinksInodes;
    std::optional<SourceReadAhead> _readAhead;
    std::optional<platform::OpenFolder> _destinationRoot;
    std::uint64_t _dateGranularity = 1;
    std::uint64_t _sourceDevice = 0;
    std::uint64_t _destinationDevice = 0;
    bool _spotlightMarked = false;

    VolumeWatch _destinationWatch;
    VolumeWatch _sourceWatch;
    platform::MainThreadDispatcher::TimerId _timer = 0;
    std::thread _thread;
    std::atomic<std::thread::id> _copyThreadId{};
    std::mutex _finishedLock;
    std::condition_variable _finishedCondition;
    bool _finished = false;
};

}  // namespace engine
