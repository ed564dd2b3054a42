#pragma once

#include <string>

#include "runner/ProgressUpdate.h"

namespace runner {

class CompareEngine;

// What the comparison engine tells its owner; every call arrives on the comparison thread.
class CompareEngineDelegate {
  public:
    virtual ~CompareEngineDelegate() = default;
    virtual void compareToolStarts(CompareEngine& engine) = 0;
    virtual void compareToolProgressUpdate(CompareEngine& engine,
                                           const ComparisonProgress& infos) = 0;
    // Sent once the walk has ended, stopped or not.
    virtual void compareToolDidEnd(CompareEngine& engine) = 0;
    // A folder or item that could not be read (`error` is the errno): what lies below it is
    // neither reported as missing nor as equal.
    virtual void compareToolCannotRead(CompareEngine& /*engine*/, const std::string& /*path*/,
                                       int /*error*/) {}
};

}  // namespace runner
