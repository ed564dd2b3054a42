/*
 * Writes a run's log through a buffer into a file in the logs folder. Every logging call takes the
 * one mutex, so lines from the copy and main threads keep their call order. openLocked opens the
 * file on first use. It renames an earlier log of the same name aside with its date, creates the
 * new file and starts a thread that trims old logs. Lines collect in _buffer and reach the file
 * once it passes kChunkSize or when written out explicitly.
 */
#include "engine/RunLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/Console.h"
#include "platform/Date.h"
#include "platform/Utf8.h"

namespace engine {

namespace {

constexpr std::size_t kMaxTitleBytes = 200;  // leaves room for the rotation date in NAME_MAX

std::string messageLine(std::string_view text) {
    std::string line = platform::Date::now().description();
    line += ": ";
    line += RunLog::escapedText(text);
    line += '\n';
    return line;
}

// High nibble first: 0x1B gives \x1B.
void appendHexEscape(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// Birth time where the file system keeps one, else the last modification.
std::time_t creationTime(int folderFd, const std::string& name) {
    struct statx info {};
    if (::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) !=
        0) {
        // If the file can't be examined, the current time is used.
        return std::time(nullptr);
    }
    if ((info.stx_mask & STATX_BTIME) != 0) {
        return static_cast<std::time_t>(info.stx_btime.tv_sec);
    }
    return static_cast<std::time_t>(info.stx_mtime.tv_sec);
}

bool hasLogExtension(const std::string& name) {
    // Something must precede the extension: a file named just ".log" isn't counted.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0;
}

}  // namespace

RunLog::RunLog(LogsFolder folder, std::optional<std::string> title, AliasTest isAliasFile)
    : _folder(std::move(folder)),
      _fileName(fileNameForTitle(title)),
      _baseName(_fileName.substr(0, _fileName.size() - 4)),
      _isAliasFile(std::move(isAliasFile)) {}

RunLog::~RunLog() {
    // The join is needed because destroying a std::thread that is still joinable ends the program.
    writeOutBuffer();
    waitForCleanup();
}

void RunLog::startRun() {
    _stopLogging = false;
    _fullLoggingMode = true;
}

bool RunLog::wantsFullLogging(std::uint64_t sourceItems, std::uint64_t destinationItems) {
    // Half the source above the destination, without overflow or rounding away odd halves.
    bool firstClone =
        sourceItems > destinationItems && sourceItems - destinationItems > destinationItems;
    return !firstClone;
}

void RunLog::checkLoggingMode(std::uint64_t sourceItems, std::uint64_t destinationItems) {
    // Only ever turns full logging off; startRun turns it back on.
    if (!wantsFullLogging(sourceItems, destinationItems)) {
        _fullLoggingMode = false;
    }
}

void RunLog::prepareLogging() {
    std::lock_guard lock(_mutex);
    openLocked();
}

void RunLog::logMessage(std::string_view text) {
    std::lock_guard lock(_mutex);
    if (_stopLogging) {
        return;
    }
    openLocked();
    appendLocked(messageLine(text));
}

void RunLog::logMessageForceDump(std::string_view text, bool force) {
    std::lock_guard lock(_mutex);
    if (_stopLogging) {
        return;
    }
    openLocked();
    appendLocked(messageLine(text));
    if (force) {
        writeOutLocked();
    }
}

void RunLog::logMessageStopLoggingAfterMessage(std::string_view text, bool stop) {
    if (!stop) {
        logMessage(text);
        return;
    }
    // The lock orders this against a message being written on the other thread; no pause is
    // needed for it to settle.
    std::lock_guard lock(_mutex);
    if (_stopLogging) {
        return;
    }
    _stopLogging = true;
    // These writes bypass the buffer: what was buffered goes out first, then the two final lines,
    // so file order matches call order.
    openLocked();
    writeOutLocked();
    writeLocked(messageLine(text));
    writeLocked(messageLine("Copy terminated"));
}

void RunLog::logInfos(const LogItem& item) {
    std::string word;
    // The alias test runs only for copy lines and only when one was given.
    if (item.updateType == LogItem::kCopy) {
        word = updateWord(item.updateType, _isAliasFile && _isAliasFile(item.destinationItem));
    } else {
        word = updateWord(item.updateType, false);
    }
    std::string line = platform::Date::now().description();
    line += ": ";
    line += word;
    line += ' ';
    line += escapedText(item.destinationItem);
    line += '\n';
    std::lock_guard lock(_mutex);
    openLocked();
    appendLocked(line);
}

void RunLog::writeOutBuffer() {
    std::lock_guard lock(_mutex);
    writeOutLocked();
}

std::filesystem::path RunLog::logFilePath() const {
    std::lock_guard lock(_mutex);
    return _logFilePath;
}

void RunLog::waitForCleanup() {
    // The thread is taken out under the lock and joined outside it, so other logging calls aren't
    // held up; a second caller finds an empty thread and returns at once.
    std::thread cleanup;
    {
        std::lock_guard lock(_mutex);
        cleanup = std::move(_cleanup);
    }
    if (cleanup.joinable()) {
        cleanup.join();
    }
}

std::string RunLog::updateWord(int updateType, bool destinationIsAlias) {
    switch (updateType) {
        case LogItem::kCopy:
            return destinationIsAlias ? "Copy (alias)" : "Copy";
        case LogItem::kUpdate:
            return "Update";
        case LogItem::kDelete:
            return "Delete";
        default:
            return "Unknown";
    }
}

std::string RunLog::escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            // A length of 0 means no well-formed sequence starts at i: that one byte is escaped
            // and the scan resumes at the next.
            std::size_t length = platform::Utf8::sequenceAt(text, i);
            if (length == 0) {
                appendHexEscape(out, byte);
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (byte) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    appendHexEscape(out, byte);
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++i;
    }
    return out;
}

std::string RunLog::fileNameForTitle(const std::optional<std::string>& title) {
    std::string name = title && !title->empty() ? *title : "Untitled";
    // The title is typed by the user and the runner is root: it must stay one name inside
    // the logs folder. A "/" can't be part of a name, so ".." and "/" never reach the path.
    std::replace(name.begin(), name.end(), '/', '-');
    // A NUL would cut the name short at the system call, so it is replaced as well.
    std::replace(name.begin(), name.end(), '\0', '-');
    if (name.size() > kMaxTitleBytes) {
        std::size_t cut = kMaxTitleBytes;
        // Never split a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name + ".log";
}

std::string RunLog::rotationDateText(std::time_t moment) {
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr) {
        return "unknown date";
    }
    // Twelve-hour clock: hour 0 prints as 12 AM, hour 13 as 1 PM.
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    // "M/d/yy h:mm:ss a" with "/" turned into "-" and ":" into ".".
    std::snprintf(text, sizeof text, "%d-%d-%02d %d.%02d.%02d %s", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, hour, local.tm_min, local.tm_sec,
                  local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

void RunLog::openLocked() {
    if (_file) {
        return;
    }
    platform::UniqueFd folder = _folder.open();
    if (!folder) {
        return;
    }
    struct stat existing {};
    // Anything at the log's name, a link included since it isn't followed, is moved aside before
    // the new file is made.
    if (::fstatat(folder.get(), _fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        std::string date = rotationDateText(creationTime(folder.get(), _fileName));
        bool moved = false;
        // Two runs within one second would give the same name: never replace a kept log.
        for (int attempt = 1; attempt <= 100 && !moved; ++attempt) {
            // Names are tried as "title, date.log", then "title, date (2).log" up to (100).
            // RENAME_NOREPLACE gives EEXIST on a taken name; any other error ends the attempts.
            std::string target = _baseName + ", " + date;
            if (attempt > 1) {
                target += " (" + std::to_string(attempt) + ")";
            }
            target += ".log";
            if (::renameat2(folder.get(), _fileName.c_str(), folder.get(), target.c_str(),
                            RENAME_NOREPLACE) == 0) {
                moved = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        // createFile refuses an existing name, so whatever couldn't be moved is reported and
        // deleted.
        if (!moved) {
            platform::Console::log("bug: " + (_folder.path() / _fileName).string() + " - " + date);
            ::unlinkat(folder.get(), _fileName.c_str(), 0);
        }
    }
    _file = _folder.createFile(folder.get(), _fileName, LogsFolder::kRunLogMode);
    if (!_file) {
        return;
    }
    _logFilePath = _folder.path() / _fileName;
    // A clean-up from an earlier open is joined first; assigning to a joinable std::thread would
    // end the program.
    if (_cleanup.joinable()) {
        _cleanup.join();
    }
    _cleanup = std::thread(&RunLog::cleanLogsIn, std::move(folder));
}

void RunLog::appendLocked(const std::string& line) {
    _buffer += line;
    // The buffer goes out once it holds more than kChunkSize bytes (500).
    if (_buffer.size() > kChunkSize) {
        writeOutLocked();
    }
}

void RunLog::writeLocked(std::string_view text) {
    if (!_file) {
        return;
    }
    // write may take only part of the text; the loop resumes where it stopped and retries on
    // EINTR.
    while (!text.empty()) {
        ssize_t n = ::write(_file.get(), text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // a full or lost disk: the log is given up, not the copy
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void RunLog::writeOutLocked() {
    writeLocked(_buffer);
    // Cleared even after a failed write, so a lost disk doesn't make the buffer grow.
    _buffer.clear();
}

void RunLog::cleanLogs(const std::filesystem::path& folder) {
    cleanLogsIn(platform::UniqueFd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

void RunLog::cleanLogsIn(platform::UniqueFd folder) {
    if (!folder) {
        return;
    }
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed while folder stays open for fstatat and unlinkat.
    int listingFd = ::dup(folder.get());
    DIR* listing = listingFd < 0 ? nullptr : ::fdopendir(listingFd);
    if (listing == nullptr) {
        if (listingFd >= 0) {
            ::close(listingFd);
        }
        return;
    }
    struct Log {
        std::string name;
        timespec modified;
    };
    std::vector<Log> logs;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        struct stat info {};
        if (hasLogExtension(name) &&
            ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            logs.push_back({std::move(name), info.st_mtim});
        }
    }
    ::closedir(listing);
    if (logs.size() <= kLogsKept) {
        return;
    }
    // Oldest first, by modification time to the nanosecond; with 13 logs the loop below deletes
    // the first 3.
    std::sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
        return std::pair(a.modified.tv_sec, a.modified.tv_nsec) <
               std::pair(b.modified.tv_sec, b.modified.tv_nsec);
    });
    for (std::size_t i = 0; i + kLogsKept < logs.size(); ++i) {
        ::unlinkat(folder.get(), logs[i].name.c_str(), 0);  // errors ignored
    }
}

}  // namespace engine
