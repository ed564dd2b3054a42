#pragma once

#include <optional>
#include <string>

namespace runner {

// What the copy engine and the permission repair report to the window: the text of the
// status line ("progressLabelKey") and the fraction done ("progressValueKey"), each optional.
struct ProgressUpdate {
    std::optional<std::string> label;
    std::optional<double> value;
};

// Progress of a comparison: "ZRCompareHierarchy_srcProgressMax" and
// "ZRCompareHierarchy_srcCurProgress".
struct ComparisonProgress {
    double maximum = 0;
    double current = 0;
};

}  // namespace runner
