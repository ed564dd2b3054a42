#pragma once

#include <functional>
#include <string>

#include "compare/ZRTreeItemsComparable.h"
#include "runner/CompareEngineDelegate.h"

namespace runner {

// The comparison engine as the step machine uses it.
class CompareEngine {
  public:
    virtual ~CompareEngine() = default;
    // Starts comparing the two paths on a thread of its own and returns at once; the delegate
    // must outlive the run (see waitUntilFinished). False, and nothing started, while a
    // comparison is still running.
    virtual bool compareItem(const std::string& source, const std::string& destination,
                             CompareEngineDelegate& delegate) = 0;
    // Asks the comparison to stop; it still reports its end.
    virtual void cancelAction() = 0;
    // Blocks until the comparison thread has made its last delegate call; at once when none
    // runs.
    virtual void waitUntilFinished() = 0;
    // A copy of the result tree found so far, consistent at one moment and shared with nobody:
    // the caller may keep it and hand it to another thread.
    virtual compare::ZRTreeItemsComparable::Node snapshot() const = 0;
};

// defaultCompareTool — the engine's shared instance.
using CompareEngineProvider = std::function<CompareEngine&()>;

}  // namespace runner
