#pragma once

#include <stdlib.h>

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

}  // namespace enginetest
