#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileStatus.h"
#include "platform/OpenFolder.h"
#include "services/ItemInfos.h"

namespace engine {

// Reads the status and attribute names of the source items a walk is about to handle, on a
// thread of its own, while the walk reads their destination counterparts and decides. Reading
// an item costs two system calls on each volume: done one side per core, a pass where little
// changed takes little more than half the time.
//
// Only the source is read ahead. The walk changes nothing there, so what is read early is what
// the walk would have read a moment later; the destination is read by the walk itself, right
// before each item, since the walk's own changes (a hard link made, a folder emptied) move it.
//
// Each folder being walked registers its listing for as long as the walk is in it; the thread
// serves the innermost folder first, since that is where the walk waits. It runs at most a
// window of items ahead of the walk in each folder, so memory does not grow with a folder's
// size, and it never reads an item the walk has already taken: whoever claims an item first
// reads it. On a single processor nothing is read ahead; the walk reads each item itself.
class SourceReadAhead {
  public:
    static constexpr std::size_t kWindow = 256;
    // A folder met ahead is opened and listed ahead too, while no more than this many open
    // folders (on either volume) and names wait for the walk: open descriptors and memory stay
    // bounded however wide the tree.
    static constexpr std::size_t kMostFoldersAhead = 32;
    static constexpr std::size_t kMostNamesAhead = 65536;
    static constexpr std::size_t kCacheLine = 64;
    static constexpr std::size_t kFirstItems = 32;

    // A destination folder opened and listed ahead, with its status read just before the
    // listing.
    struct ListedFolder {
        platform::OpenFolder folder;
        platform::FileStatus status;
        std::vector<std::string> names;

        // Whether it is the item the walk now finds under its name. The open folder keeps its
        // inode from being reused, so the same device and inode are the same folder.
        bool isItem(const services::ItemAttributes& attributes) const;
        // Whether nothing was made, removed or renamed in it since it was listed: the walk's
        // own changes can't have reached it, an outsider's show in the change time, which no
        // one can set (a change within the same clock tick on a file system with coarse
        // times is the exception, as it would be right after the walk's own listing).
        bool unchangedSinceListing() const;
    };

    // A folder on the walked volume, opened from its parent and listed ahead: the walk's own
    // opening of it would give the same (or fail the same way, and then nothing is kept and the
    // walk tries itself).
    struct FolderAhead {
        platform::OpenFolder folder;
        std::vector<std::string> names;
        // The status and attribute names of its first items (up to kFirstItems), their paths
        // left to be made as the walk takes them: the walk that enters the folder finds them
        // read, while the thread may still be busy elsewhere.
        std::vector<services::ItemInfos> firstItems;
        // The destination's folder of the same name, when there is one and the walk asked for it.
        std::optional<ListedFolder> destination;
    };

    // One item as the walk takes it. What was read ahead for a folder is kept out of line: few
    // items are folders, and every item passes from one processor's cache to the other's.
    struct Item {
        services::ItemInfos infos;
        std::unique_ptr<FolderAhead> folder;
    };

    // `device` is the walked volume's: folders of other file systems are never opened ahead.
    // Not `threaded`, or without a thread to be had (a process or memory limit), the walk reads
    // every item itself, as on one processor.
    SourceReadAhead(bool threaded, std::uint64_t device);
    ~SourceReadAhead();
    SourceReadAhead(const SourceReadAhead&) = delete;
    SourceReadAhead& operator=(const SourceReadAhead&) = delete;

    // Whether a second processor is there to read ahead on.
    static bool worthThreading();

    // One folder's listing, read ahead while it lives. Its items are taken in the listing's
    // order; the open folders and the names must outlive it. With `destination`, the folder's
    // counterpart on the destination, the destination folders of its subfolders are listed
    // ahead too: the walk changes a destination folder only once it is inside it, so that
    // listing is the one the walk would make on entering. `firstItems` are the infos of its
    // first items when they were read ahead with its listing (paths not made yet). Every item
    // taken has its path.
    class Folder {
      public:
        Folder(SourceReadAhead& owner, const platform::OpenFolder& folder,
               const std::vector<std::string>& names,
               const platform::OpenFolder* destination = nullptr,
               std::vector<services::ItemInfos> firstItems = {});
        // Waits until the thread no longer reads in this folder.
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;

        // The item at `index`, which must be the one after the last taken.
        Item take(std::size_t index);

      private:
        friend class SourceReadAhead;
        // A slot's word: the index of the item it holds or awaits, then two bits of state.
        enum State : std::uint64_t { kOpen = 0, kFilling = 1, kReady = 2, kTaken = 3 };
        // A cache line each, or more: neighbouring slots are written by different processors.
        struct alignas(kCacheLine) Slot {
            std::atomic<std::uint64_t> word{0};
            Item item;
        };

        // The walk's own read of an item, path included.
        services::ItemInfos read(std::size_t index) const;
        // The thread's: without the path, which the walk makes as it takes the item, so that
        // no memory allocated on one processor is freed on the other at every item.
        services::ItemInfos readAhead(std::size_t index) const;
        // Thread side: opens and lists a folder item ahead, and its destination counterpart,
        // within the bounds.
        void readFolderAhead(Item& item) const;
        std::optional<ListedFolder> listDestinationAhead(const std::string& name) const;
        // The bounds' share of an item the walk took or that was thrown away.
        void release(const Item& item) const;
        // Thread side: whether an item within the window is left to read.
        bool hasWork();
        // Thread side: reads a few items ahead of the walk.
        void fillSome();

        // Read by both, written once.
        SourceReadAhead& _owner;
        const platform::OpenFolder& _folder;
        const std::vector<std::string>& _names;
        const platform::OpenFolder* const _destination;
        std::unique_ptr<Slot[]> _slots;
        std::size_t _window = 0;
        // Written by the walk at every item, on a line of its own: a line written by both
        // processors would pass from one to the other at every item.
        // The next item the walk takes.
        alignas(kCacheLine) std::atomic<std::size_t> _walkNext{0};
        // The walk tells the thread once it reaches this item (set by the thread as it idles).
        std::atomic<std::size_t> _wakeAt{std::numeric_limits<std::size_t>::max()};
        // Thread side only: the next item to read, and the walk's place as last looked at,
        // looked at again only when the window seems full or the walk was met.
        alignas(kCacheLine) std::size_t _threadNext = 0;
        std::size_t _walkSeen = 0;
        // Under the owner's lock: the thread is reading in this folder.
        bool _busy = false;
    };

  private:
    void run();
    // A folder opened ahead with `names` names counts against the bounds: false, and nothing
    // counted, when they would be passed.
    bool takeShare(std::size_t names);
    void giveShareBack(std::size_t names);
    // Waits a moment for the walk to move, the lock let go meanwhile; true when it did.
    bool awaitWork(std::unique_lock<std::mutex>& lock, std::uint64_t nudges,
                   std::uint64_t generation);

    // Set once, before any folder registers.
    bool _threaded;
    const std::uint64_t _device;
    // Folders, and their names, opened ahead and not yet taken by the walk.
    std::atomic<std::size_t> _foldersAhead{0};
    std::atomic<std::size_t> _namesAhead{0};
    std::mutex _lock;
    std::condition_variable _workChanged;
    std::condition_variable _folderIdle;
    // The folders being walked, outermost first.
    std::vector<Folder*> _folders;
    bool _stopping = false;
    // Changes whenever the walk enters or leaves a folder.
    std::atomic<std::uint64_t> _generation{0};
    // Changes whenever the walk passes the mark an idle thread left it (`Folder::_wakeAt`).
    std::atomic<std::uint64_t> _nudges{0};
    // The slots of folders the walk has left, for the next ones it enters: one allocation per
    // depth of the walk instead of one per folder (an over-aligned allocation per folder
    // leaves the heap in pieces). The walk's thread only.
    std::vector<std::unique_ptr<Folder::Slot[]>> _spareSlots;
    std::thread _thread;
};

}  // namespace engine
