#pragma once

#include <functional>
#include <string>

#include "runner/CompareEngineDelegate.h"

namespace runner {

// The comparison engine as the step machine uses it.
class CompareEngine {
  public:
    virtual ~CompareEngine() = default;
    // Starts comparing the two paths on a thread of its own and returns at once.
    virtual void compareItem(const std::string& source, const std::string& destination,
                             CompareEngineDelegate& delegate) = 0;
    // Asks the comparison to stop.
    virtual void cancelAction() = 0;
};

// defaultCompareTool — the engine's shared instance.
using CompareEngineProvider = std::function<CompareEngine&()>;

}  // namespace runner
