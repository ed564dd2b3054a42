#pragma once

#include <optional>

#include "runner/ProgressUpdate.h"

namespace runner {

class CopyEngine;

// What a copy engine tells its owner.
class CopyEngineDelegate {
  public:
    virtual ~CopyEngineDelegate() = default;
    // Nothing means "no progress to show": empty status line, bar indeterminate.
    virtual void setProgress(const std::optional<ProgressUpdate>& progress) = 0;
    // Sent on the copy thread at its very end, also after a cancel or an error.
    virtual void copyDidEnd(CopyEngine& engine) = 0;
    // Sent from cancelAction, on the thread that cancelled.
    virtual void copyDidCancel(CopyEngine& engine) = 0;
};

}  // namespace runner
