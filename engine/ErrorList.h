#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/LogsFolder.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/ErrorRecord.h"

namespace engine {

// The errors met by one copy run, and the error report "LatestErrors.osl4errors" that the
// setup program shows: a keyed archive of the list, announced by a distributed notification.
//
// Reports come from the copy thread while the main thread may be saving (cancel): every
// operation is safe from any thread, and a report is never lost between two saves.
class ErrorList {
  public:
    static constexpr const char* kReportFileName = "LatestErrors.osl4errors";
    static constexpr const char* kNotificationName = "kOslErrorNotificationOpenFile";

    static constexpr const char* kActionInfosDomain = "CloneCopyUtilActionInfosDomain";
    static constexpr const char* kErrorDomain = "CloneCopyUtilErrorDomain";
    static constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
    static constexpr const char* kTimeKey = "OSL4TimeKey";
    static constexpr const char* kMoreInfosKey = "OSL4MoreInfosKey";
    static constexpr const char* kSourcePathKey = "srcPath";
    static constexpr const char* kDestinationPathKey = "dstPath";

    static constexpr std::int64_t kCodeCancelled = 5;
    static constexpr std::int64_t kCodeDestinationLost = 6;
    static constexpr std::int64_t kCodeDestinationFull = 8;
    static constexpr std::int64_t kPOSIXNoSpace = 28;

    // announcer, when given, tells the user's programs about each saved report; it must
    // outlive the list.
    ErrorList(LogsFolder folder, std::optional<std::string> sourceVolumePath,
              std::optional<std::string> destinationVolumePath,
              const platform::DistributedNotificationCenter* announcer);

    // Appends the error with the time of the report and the more-info text; the first report
    // of a run is preceded by a record naming the two volumes. True when the error must stop
    // the walk (cancel, destination lost or full, no space left).
    bool reportError(const platform::ErrorRecord& error,
                     const std::optional<std::string>& moreInfo);
    static bool stopsTheWalk(const platform::ErrorRecord& error);

    // A new run: no records.
    void clear();
    bool empty() const;
    // Records reported since the last save.
    bool hasUnsavedErrors() const;
    std::vector<platform::ErrorRecord> records() const;

    // Removes the previous report; when the run has records, writes them all as the new
    // report and announces it. True when a report was written.
    bool saveErrors();

    std::filesystem::path reportPath() const { return _folder.path() / kReportFileName; }

  private:
    const LogsFolder _folder;
    const std::optional<std::string> _sourceVolumePath;
    const std::optional<std::string> _destinationVolumePath;
    const platform::DistributedNotificationCenter* const _announcer;

    mutable std::mutex _mutex;
    std::vector<platform::ErrorRecord> _records;  // empty: no list yet
    std::size_t _savedCount = 0;
    std::uint64_t _generation = 0;  // counts clear(), so that a save never marks a new run
    std::mutex _saving;             // one save at a time, so that an older list never lands last
};

}  // namespace engine
