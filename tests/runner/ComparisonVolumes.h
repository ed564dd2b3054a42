#pragma once

// Two tmpfs volumes, "/Volumes/Src" and "/Volumes/Dst", fresh for every test, on a private
// tmpfs over "/Volumes" in the test program's own mount namespace; and the comparison tree
// written as lines, for comparing whole trees at once.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/ZRTreeItemsComparable.h"
#include "support/MountNamespace.h"

namespace runnertest {

class ComparisonVolumes : public ::testing::Test {
  protected:
    static constexpr const char* kSource = "/Volumes/Src";
    static constexpr const char* kDestination = "/Volumes/Dst";

    void SetUp() override {
        if (auto why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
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

// Every node below the root as "relative path mode differences" (hexadecimal), sorted.
inline std::vector<std::string> treeLines(const compare::ZRTreeItemsComparable::Node& root) {
    std::vector<std::string> lines;
    std::vector<compare::ZRTreeItemsComparable::Node> pending{root};
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        for (const auto& child : node->childList()) {
            char flags[32];
            std::snprintf(flags, sizeof flags, " %u %#x", unsigned{child->displayMode()},
                          unsigned{child->differences()});
            lines.push_back(child->relativePath() + flags);
            pending.push_back(child);
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace runnertest
