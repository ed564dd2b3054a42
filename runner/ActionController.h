#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "model/OstrelAction.h"
#include "runner/EngineCounts.h"

namespace runner {

// What the runner's window asks of whatever carries the action out: the step machine in the
// window's own process when that process is root, or the privileged helper's step machine,
// reached through the helper's pipes, when the window runs as the user.
class ActionController {
  public:
    virtual ~ActionController() = default;

    // Loads, checks and starts the action of the file.
    virtual void launchActionFromFile(const std::string& path) = 0;
    // The window's cancel/quit button, with the tag of the view that holds it.
    virtual void cancelButtonAction(int tag) = 0;
    virtual void alertCancelCopyDidEnd(bool defaultButton) = 0;
    virtual void alertCancelComparisonDidEnd(bool defaultButton) = 0;
    // The details of the comparison row at this relative path (as the tree's nodes give it);
    // the answer comes later, on the display's showComparisonDetails. Ignored outside a
    // comparison action.
    virtual void requestComparisonDetails(const std::string& relativePath) = 0;

    // For the statistics refresh: true once after the machine asked the timer to stop.
    virtual bool takeStopTimer() = 0;
    virtual std::optional<std::chrono::system_clock::time_point> copyStart() const = 0;
    virtual double curProgress() const = 0;
    virtual bool userCancels() const = 0;
    // What the copy engine has counted of the source so far; nothing before a copy started
    // or for an engine that doesn't count.
    virtual std::optional<EngineCounts> engineCounts() const = 0;
    // Nothing before an action was accepted.
    virtual const model::OstrelAction* action() const = 0;
    // The status the program is to exit with.
    virtual int exitStatus() const = 0;
};

}  // namespace runner
