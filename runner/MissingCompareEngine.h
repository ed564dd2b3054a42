#pragma once

#include "runner/CompareEngine.h"

namespace runner {

// Stands in for the comparison engine until one is built into the runner: says so on the
// console and compares nothing, so the comparison view stays empty.
class MissingCompareEngine : public CompareEngine {
  public:
    static MissingCompareEngine& defaultCompareTool();

    void compareItem(const std::string& source, const std::string& destination,
                     CompareEngineDelegate& delegate) override;
    void cancelAction() override {}
};

}  // namespace runner
