#pragma once

// The loop devices of disk-image tests, as the kernel lists them.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The loop devices whose backing file lies below `folder`.
inline std::vector<std::string> loopsBackedFrom(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& device : std::filesystem::directory_iterator("/sys/block")) {
        std::ifstream backing(device.path() / "loop" / "backing_file");
        std::string file;
        if (std::getline(backing, file) && file.rfind(folder, 0) == 0) {
            found.push_back(device.path().filename().string());
        }
    }
    return found;
}

// None is left below `folder` within three seconds: the kernel may release a device a moment
// after the last close.
inline bool noLoopsBackedFrom(const std::string& folder) {
    for (int i = 0; i < 60; ++i) {
        if (loopsBackedFrom(folder).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace testsupport
