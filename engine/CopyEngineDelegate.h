#pragma once

#include <string>

namespace engine {

class CloneCopyUtil;

// What the progress timer shows: the display path of the item being copied
// ("progressLabelKey") and the fraction done ("progressValueKey").
struct CopyProgress {
    std::string label;
    double value = 0;
};

// The owner of a copy session. Every call is optional: the defaults do nothing.
class CopyEngineDelegate {
  public:
    virtual ~CopyEngineDelegate() = default;
    // On the main thread, at each tick of the progress timer; last with an empty label and 1.
    virtual void setProgress(const CopyProgress&) {}
    // On the copy thread, once, at the very end of the run, whatever stopped it.
    virtual void copyDidEnd(CloneCopyUtil&) {}
    // On the thread that called cancelAction, right after the cancel was recorded.
    virtual void copyDidCancel(CloneCopyUtil&) {}
    // A cancel of a session that is not running quits the program.
    virtual void terminateApplication() {}
};

}  // namespace engine
