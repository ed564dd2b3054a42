/*
 * Collects one run's errors and writes them out as the report file. reportError appends under
 * _mutex and puts a header record with the volume paths before the first error. saveErrors copies
 * the list under that mutex, archives the copy with the lock released, writes it under a temporary
 * name and renames it over the report, then announces the path. _savedCount and _generation let
 * hasUnsavedErrors tell which records a save covered, even when reports or a clear arrive during a
 * save.
 */
#include "engine/ErrorList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/Date.h"
#include "platform/FileContents.h"
#include "platform/KeyedArchiver.h"

namespace engine {

ErrorList::ErrorList(LogsFolder folder, std::optional<std::string> sourceVolumePath,
                     std::optional<std::string> destinationVolumePath,
                     const platform::DistributedNotificationCenter* announcer)
    : _folder(std::move(folder)),
      _sourceVolumePath(std::move(sourceVolumePath)),
      _destinationVolumePath(std::move(destinationVolumePath)),
      _announcer(announcer) {}

// Only cancel, destination lost or destination full in the program's own domain, or POSIX code 28,
// stop the walk; any other error is recorded and the walk goes on.
bool ErrorList::stopsTheWalk(const platform::ErrorRecord& error) {
    if (error.domain == kErrorDomain) {
        return error.code == kCodeCancelled || error.code == kCodeDestinationLost ||
               error.code == kCodeDestinationFull;
    }
    return error.domain == kPOSIXErrorDomain && error.code == kPOSIXNoSpace;
}

bool ErrorList::reportError(const platform::ErrorRecord& error,
                            const std::optional<std::string>& moreInfo) {
    platform::ErrorRecord record = error;
    record.userInfo.set(kTimeKey, platform::Date::now());
    if (moreInfo) {
        record.userInfo.set(kMoreInfosKey, *moreInfo);
    }
    {
        std::lock_guard lock(_mutex);
        // An empty list means this is the run's first report, so the header goes in first; after
        // clear() the next report adds a fresh header.
        if (_records.empty()) {
            platform::ErrorRecord header{kActionInfosDomain, 1, {}};
            // A missing volume path is left out: the archive has no way to hold nothing.
            if (_sourceVolumePath) {
                header.userInfo.set(kSourcePathKey, *_sourceVolumePath);
            }
            if (_destinationVolumePath) {
                header.userInfo.set(kDestinationPathKey, *_destinationVolumePath);
            }
            _records.push_back(std::move(header));
        }
        _records.push_back(std::move(record));
    }
    // Judged on the caller's error: the stored copy only gained userInfo keys, and its domain and
    // code are the same.
    return stopsTheWalk(error);
}

void ErrorList::clear() {
    std::lock_guard lock(_mutex);
    _records.clear();
    _savedCount = 0;
    ++_generation;
}

bool ErrorList::empty() const {
    std::lock_guard lock(_mutex);
    return _records.empty();
}

bool ErrorList::hasUnsavedErrors() const {
    std::lock_guard lock(_mutex);
    // The header counts as a record, so a run's first report leaves two unsaved records.
    return _records.size() > _savedCount;
}

std::vector<platform::ErrorRecord> ErrorList::records() const {
    std::lock_guard lock(_mutex);
    return _records;
}

bool ErrorList::saveErrors() {
    std::lock_guard saving(_saving);
    platform::UniqueFd folder = _folder.open();
    // The old report is removed even when the run has nothing to write, so an empty run leaves no
    // report behind.
    if (folder) {
        ::unlinkat(folder.get(), kReportFileName, 0);
    }
    std::vector<platform::ErrorRecord> snapshot;
    std::uint64_t generation;
    {
        std::lock_guard lock(_mutex);
        snapshot = _records;
        generation = _generation;
    }
    if (snapshot.empty() || !folder) {
        return false;
    }
    platform::Array array;
    array.reserve(snapshot.size());
    for (const auto& record : snapshot) {
        array.emplace_back(record.archived());
    }
    auto bytes = platform::KeyedArchiver::archivedData(platform::Value(std::move(array)));
    if (!bytes) {
        return false;
    }
    // Written under a temporary name and renamed, so that the setup program never opens a
    // half-written report.
    std::string temporary = std::string(kReportFileName) + ".writing";
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    platform::UniqueFd file = _folder.createFile(folder.get(), temporary, LogsFolder::kReportMode);
    bool written = file && platform::FileContents::writeAll(file.get(), *bytes);
    // Closed before the rename, so the renamed file is complete.
    file.reset();
    if (!written ||
        ::renameat(folder.get(), temporary.c_str(), folder.get(), kReportFileName) != 0) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    {
        std::lock_guard lock(_mutex);
        // Reports that came in while writing stay unsaved for the next save.
        if (generation == _generation && _savedCount < snapshot.size()) {
            _savedCount = snapshot.size();
        }
    }
    if (_announcer != nullptr) {
        _announcer->postNotificationName(kNotificationName, reportPath().string());
    }
    return true;
}

}  // namespace engine
