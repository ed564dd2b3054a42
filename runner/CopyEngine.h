#pragma once

#include <functional>
#include <memory>

#include "model/OstrelAction.h"
#include "runner/CopyEngineDelegate.h"

#include <optional>

#include "runner/EngineCounts.h"

namespace runner {

// The copy engine as the step machine uses it.
class CopyEngine {
  public:
    virtual ~CopyEngine() = default;
    // Starts the work on a thread of its own and returns at once.
    virtual void startCopy() = 0;
    // Asks the work to stop; calls copyDidCancel back before returning.
    virtual void cancelAction() = 0;
    // What the walk has counted so far, for the statistics; nothing for an engine that counts
    // nothing. Read from any thread while the engine runs.
    virtual std::optional<EngineCounts> engineCounts() const { return std::nullopt; }
};

// initWithAction:delegate: — a new engine for one run of the action.
using CopyEngineFactory =
    std::function<std::unique_ptr<CopyEngine>(const model::OstrelAction&, CopyEngineDelegate&)>;

}  // namespace runner
