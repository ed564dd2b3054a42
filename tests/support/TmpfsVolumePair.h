#pragma once

// Two tmpfs volumes, "/Volumes/Src" and "/Volumes/Dst", fresh for every test, on a private
// tmpfs over "/Volumes" in the test program's own mount namespace. Skips without root.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/MountNamespace.h"

namespace testsupport {

class TmpfsVolumePair : public ::testing::Test {
  protected:
    static constexpr const char* kSource = "/Volumes/Src";
    static constexpr const char* kDestination = "/Volumes/Dst";

    void SetUp() override {
        if (auto why = enterPrivateMountNamespace(); !why.empty()) {
            GTEST_SKIP() << "needs root and a private mount namespace: " << why;
        }
        for (const char* at : {"/Volumes", kSource, kDestination}) {
            ::mkdir(at, 0755);
            if (::mount("cmp", at, "tmpfs", 0, "mode=0755") != 0) {
                GTEST_SKIP() << "cannot mount a tmpfs at " << at;
            }
            _mounts.push_back(at);
        }
    }

    void TearDown() override {
        for (auto it = _mounts.rbegin(); it != _mounts.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    static std::string src(const std::string& relative) { return kSource + relative; }
    static std::string dst(const std::string& relative) { return kDestination + relative; }

  private:
    std::vector<std::string> _mounts;
};

}  // namespace testsupport
