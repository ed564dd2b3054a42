#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/LogsFolder.h"
#include "platform/UniqueFd.h"

namespace engine {

// One line of the log about an item, as the copy code describes it.
struct LogItem {
    static constexpr int kCopy = 1;
    static constexpr int kUpdate = 2;
    static constexpr int kDelete = 3;

    int updateType = 0;           // "CCUI_UpdateType"
    std::string destinationItem;  // "CCUI_DestinationItem"
    std::string sourceItem;       // "CCUI_SourceItem", not written
};

// The plain-text log of one copy run, named after the action, in the user's logs folder.
// Text is buffered and written in chunks; the previous log of the same action is moved aside
// and only the ten newest logs are kept.
//
// Called from the copy thread and from the main thread (cancel): every operation is safe to
// call from any thread, and lines keep the order in which the calls were made.
//
// Every call writes exactly one line, whatever the names it carries: item paths and message
// texts come from volumes users control, so a name holding a line feed must not be able to
// write a line of its own. They are written through escapedText(): line feed, tab and carriage
// return as "\n", "\t", "\r", the other control bytes (below 0x20, and 0x7F) as "\xNN" with
// two upper-case hexadecimal digits, a backslash as "\\" so that no name can pass for an
// escape. Well-formed UTF-8 sequences are kept as they are; a byte that is not part of one is
// written as "\xNN" too, so the log stays UTF-8 text.
class RunLog {
  public:
    using AliasTest = std::function<bool(const std::string& path)>;

    static constexpr std::size_t kChunkSize = 500;
    static constexpr std::size_t kLogsKept = 10;

    // isAliasFile tells "Copy (alias)" lines from "Copy" lines; without it all are "Copy".
    RunLog(LogsFolder folder, std::optional<std::string> title, AliasTest isAliasFile = {});
    // Writes out what is still buffered and waits for the clean-up of old logs.
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // A new run: logging on, every item logged until checkLoggingMode says otherwise.
    void startRun();
    // Folders only when the destination holds fewer than half as many items as the source:
    // a first clone, whose log would otherwise list every file of the volume.
    void checkLoggingMode(std::uint64_t sourceItems, std::uint64_t destinationItems);
    static bool wantsFullLogging(std::uint64_t sourceItems, std::uint64_t destinationItems);
    bool fullLoggingMode() const { return _fullLoggingMode; }
    bool loggingStopped() const { return _stopLogging; }

    // Opens the log unless it is open: moves an earlier log of the same name aside, makes
    // the new file and starts the clean-up of old logs. On failure nothing is written.
    void prepareLogging();

    // Ignored once logging stopped.
    void logMessage(std::string_view text);
    // With force, the buffer is written out at once.
    void logMessageForceDump(std::string_view text, bool force);
    // With stop, this is the log's last message: the buffer and the message are written out
    // followed by "Copy terminated", and later messages are ignored.
    void logMessageStopLoggingAfterMessage(std::string_view text, bool stop);
    // Item lines are kept even after logging stopped; they reach the file with the final
    // writeOutBuffer().
    void logInfos(const LogItem& item);
    // Writes out whatever is buffered.
    void writeOutBuffer();

    // Empty until the log was opened.
    std::filesystem::path logFilePath() const;
    // Waits until the clean-up of old logs has finished.
    void waitForCleanup();

    // Keeps the kLogsKept most recently modified regular files with the extension "log" in
    // the folder and deletes the others.
    static void cleanLogs(const std::filesystem::path& folder);
    static std::string updateWord(int updateType, bool destinationIsAlias);
    // The text as it appears in a line: no control byte, no stray UTF-8 byte, see above.
    static std::string escapedText(std::string_view text);
    // The log's file name: the title made into one harmless file-name component.
    static std::string fileNameForTitle(const std::optional<std::string>& title);
    // The date part of a moved-aside log's name: "12-7-26 11.52.03 AM" for 7 December 2026,
    // in the local time zone.
    static std::string rotationDateText(std::time_t moment);

  private:
    static void cleanLogsIn(platform::UniqueFd folder);
    void openLocked();
    void appendLocked(const std::string& line);
    void writeLocked(std::string_view text);
    void writeOutLocked();

    const LogsFolder _folder;
    const std::string _fileName;
    const std::string _baseName;  // the file name without ".log"
    const AliasTest _isAliasFile;
    std::atomic<bool> _fullLoggingMode = true;
    std::atomic<bool> _stopLogging = false;

    mutable std::mutex _mutex;
    platform::UniqueFd _file;
    std::filesystem::path _logFilePath;
    std::string _buffer;
    std::thread _cleanup;
};

}  // namespace engine
