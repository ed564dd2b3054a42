#pragma once

#include <string>

#include "platform/Value.h"

namespace compare {

class OSLCompareTool;

// Receiver of a comparison's reports. Every call is made on the comparison thread; a
// receiver that shows something hands the work to its own thread. The calls have empty
// defaults: a receiver overrides those it answers to.
class OSLCompareToolDelegate {
  public:
    virtual ~OSLCompareToolDelegate() = default;

    virtual void compareToolStarts(OSLCompareTool&) {}
    // The progress dictionary (OSLCompareTool's progress keys, unsigned counts).
    virtual void compareToolProgressUpdate(OSLCompareTool&, const platform::Dictionary&) {}
    // Sent once the walk has ended, stopped or not.
    virtual void compareToolDidEnd(OSLCompareTool&) {}
    // A folder that could not be listed or opened, or an item whose status or attribute names
    // could not be read (`error` is the errno). What lies below it is not compared: it is
    // neither reported as missing nor as equal. The walk goes on.
    virtual void compareToolCannotRead(OSLCompareTool&, const std::string& /*path*/,
                                       int /*error*/) {}
};

}  // namespace compare
