#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ErrorRecord.h"
#include "platform/KeyedUnarchiver.h"
#include "support/ScratchFolder.h"

namespace enginetest {

// A home folder of its own for each test, removed afterwards.
class TemporaryHome {
  public:
    std::filesystem::path path() const { return _folder.path(); }
    std::filesystem::path logs() const {
        return path() / "Library" / "Application Support" / "Ostrel 4" / "Logs";
    }

  private:
    testsupport::ScratchFolder _folder;
};

// Sets the item's inode flags (FS_IMMUTABLE_FL and the like) without following a link.
inline bool setInodeFlags(const std::string& path, long flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    long current = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
    current = (current & ~(FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL)) | flags;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
    ::close(fd);
    return done;
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The records of an error report, in order; none when it can't be read.
inline std::vector<platform::ErrorRecord> readReport(const std::filesystem::path& file) {
    std::vector<platform::ErrorRecord> records;
    auto root = platform::KeyedUnarchiver::unarchiveFile(file);
    if (!root || root->asArray() == nullptr) {
        return records;
    }
    for (const auto& value : *root->asArray()) {
        if (auto record = platform::ErrorRecord::fromArchived(value)) {
            records.push_back(*record);
        }
    }
    return records;
}

// Every string a value holds, at any depth, one per line.
inline void collectText(const platform::Value& value, std::string& text) {
    if (const std::string* string = value.asString()) {
        text += *string + "\n";
    } else if (const platform::Array* array = value.asArray()) {
        for (const platform::Value& element : *array) {
            collectText(element, text);
        }
    } else if (const platform::Dictionary* dictionary = value.asDictionary()) {
        for (const auto& [key, element] : *dictionary) {
            text += key + "\n";
            collectText(element, text);
        }
    } else if (const platform::ArchivedObject* object = value.asObject()) {
        for (const auto& [key, element] : object->fields()) {
            collectText(element, text);
        }
    }
}

// A record as one text: domain, code and every string of its user info, nested errors too.
inline std::string recordText(const platform::ErrorRecord& record) {
    std::string text = record.domain + " " + std::to_string(record.code) + "\n";
    for (const auto& [key, value] : record.userInfo) {
        text += key + "\n";
        collectText(value, text);
    }
    return text;
}

// A long text cut to its end, where paths differ.
inline std::string shortened(const std::string& text, std::size_t most = 240) {
    return text.size() <= most ? text : "..." + text.substr(text.size() - most);
}

// The first few lines of a list, each shortened: failure messages stay readable even when
// every path is thousands of bytes long.
inline std::string brief(const std::vector<std::string>& lines, std::size_t most = 6) {
    std::string text = std::to_string(lines.size()) + " line(s):";
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) {
        text += "\n  " + shortened(lines[i]);
    }
    return lines.size() > most ? text + "\n  ..." : text;
}

// Success when nothing was found; else the first findings.
inline testing::AssertionResult none(const std::vector<std::string>& found) {
    if (found.empty()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << brief(found);
}

inline std::string describeReport(const std::vector<platform::ErrorRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& record : records) {
        std::string text = recordText(record);
        std::replace(text.begin(), text.end(), '\n', ' ');
        texts.push_back(text);
    }
    return texts.empty() ? "(no report)" : "report of " + brief(texts);
}

// Whether some record of the report names the text (a path, say) anywhere in it.
inline bool reportMentions(const std::vector<platform::ErrorRecord>& records,
                           const std::string& text) {
    for (const auto& record : records) {
        if (recordText(record).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

inline bool reportHas(const std::vector<platform::ErrorRecord>& records, const std::string& domain,
                      std::int64_t code) {
    for (const auto& record : records) {
        if (record.domain == domain && record.code == code) {
            return true;
        }
    }
    return false;
}

// Whether the log says that its run logs folders only (a first clone).
inline bool logsFoldersOnly(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() >= 24 &&
               line.compare(line.size() - 24, 24, "Only folders are logged.") == 0;
    });
}

// The "Copy", "Update" and "Delete" lines of a log, without their dates; the volume markers,
// which are made at every run, left out.
inline std::vector<std::string> changeLines(const std::vector<std::string>& lines) {
    std::vector<std::string> changes;
    for (const std::string& line : lines) {
        std::string::size_type at = line.find(": ");
        std::string message = at == std::string::npos ? line : line.substr(at + 2);
        if ((message.rfind("Copy ", 0) == 0 && message != "Copy terminated") ||
            message.rfind("Update ", 0) == 0 || message.rfind("Delete ", 0) == 0) {
            if (message.find(".Spotlight-V100") == std::string::npos &&
                message.find(".com.apple.timemachine") == std::string::npos) {
                changes.push_back(message);
            }
        }
    }
    return changes;
}

}  // namespace enginetest
