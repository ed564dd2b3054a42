#pragma once

#include "runner/ProgressUpdate.h"

namespace runner {

class CompareEngine;

// What the comparison engine tells its owner; progress arrives on the comparison thread.
class CompareEngineDelegate {
  public:
    virtual ~CompareEngineDelegate() = default;
    virtual void compareToolStarts(CompareEngine& engine) = 0;
    virtual void compareToolProgressUpdate(CompareEngine& engine,
                                           const ComparisonProgress& infos) = 0;
    virtual void compareToolDidEnd(CompareEngine& engine) = 0;
};

}  // namespace runner
