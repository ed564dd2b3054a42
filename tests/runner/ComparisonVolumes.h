#pragma once

// Two tmpfs volumes for comparisons, and the comparison tree written as lines, for comparing
// whole trees at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/ZRTreeItemsComparable.h"
#include "support/TmpfsVolumePair.h"

namespace runnertest {

using ComparisonVolumes = testsupport::TmpfsVolumePair;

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
