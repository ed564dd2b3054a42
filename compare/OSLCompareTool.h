#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/OSLCompareToolDelegate.h"
#include "compare/ZRTreeItemsComparable.h"
#include "platform/OpenFolder.h"
#include "platform/Value.h"
#include "services/ItemInfos.h"

namespace compare {

// Compares two folder trees (two volumes, or any two folders) item by item on a thread of
// its own and builds the tree of everything that exists on one side only or differs between
// the sides. Nothing on either side is changed (the date granularity of each volume is learnt
// from an unnamed file that is never linked into any folder).
//
// The walk reads the two trees the way the copy engine does: both roots are opened once and
// every folder below is opened from its parent's descriptor, never following a link and never
// entering another file system (a mount point is compared by its own attributes only). A
// folder that can't be read, or an item whose status can't be, is reported to the delegate
// and what lies below it is left out: it is never taken as empty.
//
// Threads: compareItem, cancelAction and the readers are called from any one controlling
// thread; the walk and every delegate call run on the comparison thread. The result tree is
// changed only under the tree lock. A reader on another thread either holds lockTree() for
// as long as it looks at nodes reached from rootNode(), or takes snapshot(), a copy of its
// own. The tree operations (addItem, deleteItem, findItemAtPath) take the lock themselves:
// never call them while holding it.
class OSLCompareTool {
  public:
    using Node = ZRTreeItemsComparable::Node;

    // Keys of the progress dictionary; the values are unsigned counts.
    static constexpr const char* kSrcProgressMaxKey = "ZRCompareHierarchy_srcProgressMax";
    static constexpr const char* kSrcCurProgressKey = "ZRCompareHierarchy_srcCurProgress";
    static constexpr const char* kDstProgressMaxKey = "ZRCompareHierarchy_dstProgressMax";
    static constexpr const char* kDstCurProgressKey = "ZRCompareHierarchy_dstCurProgress";

    // Top-level folders listed but never entered; the first three are listed when on one side
    // only, all of them are compared by their own attributes when on both.
    static const std::vector<std::string>& topLevelFoldersNotEntered();
    static const std::vector<std::string>& topLevelFoldersNotEnteredWhenOnBothSides();

    // `endPause` is how long the thread lingers after its end report (the runner's window
    // settles meanwhile); the command line and the tests use 0.
    explicit OSLCompareTool(double endPause = 0.2);
    // Stops a running comparison and waits for its thread.
    ~OSLCompareTool();
    OSLCompareTool(const OSLCompareTool&) = delete;
    OSLCompareTool& operator=(const OSLCompareTool&) = delete;

    // The process's shared instance, made on first use and never released.
    static OSLCompareTool& defaultCompareTool();

    // Starts comparing the folder `source` with the folder `destination` and returns at once.
    // The delegate (may be null) must outlive the run. A root that can't be opened as a folder
    // is reported to the delegate like any unreadable folder, and the run ends at once.
    // False, and nothing started, while a comparison is running.
    bool compareItem(const std::string& source, const std::string& destination,
                     OSLCompareToolDelegate* delegate);
    // Asks the walk to stop; it ends soon after, keeping what was found, and still reports
    // its end.
    void cancelAction() { _mustStopThread = true; }
    bool isRunning() const { return _running; }
    // Waits for the comparison thread to end.
    void waitUntilFinished();
    // Whether the last run was stopped before the end of the walk.
    bool wasStopped() const { return _stopped; }

    // The root of the result tree (no path); see the contract above. Takes no lock, so it may
    // be called while holding lockTree().
    Node rootNode() const;
    std::unique_lock<std::mutex> lockTree() const { return std::unique_lock(_treeLock); }
    // A copy of the whole result tree, made under the lock.
    Node snapshot() const;

    const std::string& sourcePath() const { return _srcPath; }
    const std::string& destinationPath() const { return _dstPath; }

    // Live counters, readable from any thread.
    std::uint64_t sourceProgress() const { return _srcProgress; }
    std::uint64_t destinationProgress() const { return _dstProgress; }
    std::uint64_t sourceProgressMax() const { return _srcProgressMax; }
    std::uint64_t destinationProgressMax() const { return _dstProgressMax; }
    // The last progress dictionary sent.
    platform::Dictionary progressInfos() const;

    // Adds the node under its parent: its own parent when it has one, else the last added
    // node's parent when they are siblings, the last added node when it is the parent, else
    // the node found for the parent of its relative path. Not added (and a console line)
    // when there is none. Replaces a child of exactly the same name.
    void addItem(const Node& node);
    // Removes the node from its parent's children (the first child of the same relative
    // path).
    void deleteItem(const Node& node);
    // The node for a path ("/" and the two roots give the root node), looked for first around
    // the last added and the last found node, then from the root; null when there is none.
    Node findItemAtPath(const std::string& path);

  private:
    // One folder pair to compare; a null side exists on the other side only.
    struct WorkItem {
        const platform::OpenFolder* source = nullptr;
        const platform::OpenFolder* destination = nullptr;
        Node node;
        bool topLevel = false;
    };

    void threadCore();
    void compareAtPath(const WorkItem& item);
    // The pair of one name found on both sides.
    void compareMatched(const WorkItem& item, const std::string& name,
                        const services::ItemInfos& source, const services::ItemInfos& destination);
    // An item present on one side only.
    void addOneSided(const WorkItem& item, const std::string& name,
                     const services::ItemInfos& infos, bool onSource);
    // The folder `name` opened for a descent; nothing (reported unless it is a mount point)
    // when it can't be entered.
    std::optional<platform::OpenFolder> enter(const platform::OpenFolder& parent,
                                              const std::string& name,
                                              const services::ItemAttributes& attributes,
                                              std::uint64_t rootDevice);
    void setDisplayMode(const Node& node, std::uint16_t mode);
    Node findLocked(const std::string& path);
    void addLocked(const Node& node);
    void sendProgress(bool force);
    void setProgressInfos(const platform::Dictionary& infos);
    void reportUnreadable(const std::string& path, int error);

    const double _endPause;
    OSLCompareToolDelegate* _delegate = nullptr;
    std::string _srcPath;
    std::string _dstPath;
    Node _finalTree;
    Node _previousItemAdded;
    Node _previousItemFound;
    platform::Dictionary _progressInfos;
    std::atomic<std::uint64_t> _srcProgressMax{0};
    std::atomic<std::uint64_t> _dstProgressMax{0};
    std::atomic<std::uint64_t> _srcProgress{0};
    std::atomic<std::uint64_t> _dstProgress{0};
    std::uint64_t _alreadyAdded = 0;
    std::atomic<bool> _mustStopThread{false};
    std::atomic<bool> _running{false};
    std::atomic<bool> _stopped{false};

    std::uint64_t _srcDevice = 0;
    std::uint64_t _dstDevice = 0;
    // Nanoseconds; dates equal at this step are the same date.
    std::uint64_t _dateGranularity = 1;
    std::int64_t _lastProgressTime = 0;
    mutable std::mutex _treeLock;
    mutable std::mutex _progressLock;
    std::thread _thread;
};

}  // namespace compare
