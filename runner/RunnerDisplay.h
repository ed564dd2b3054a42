#pragma once

#include <optional>
#include <string>

#include "compare/ZRTreeItemsComparable.h"
#include "runner/ComparisonDetails.h"

namespace runner {

// The runner's window and application as the step machine drives them. Texts are given as
// localisation keys unless the name says otherwise. Every operation may be called from any
// thread; implementations move display work to the main thread in call order.
class RunnerDisplay {
  public:
    virtual ~RunnerDisplay() = default;

    // Action label: an error in red (also said on the console), or the description of the
    // action built from "Label format", the type's label key (empty key: empty label) and two
    // display names.
    virtual void showActionError(const std::string& key) = 0;
    virtual void showActionDescription(const std::string& typeKey, const std::string& sourceName,
                                       const std::string& destinationName) = 0;

    virtual void setStatusKey(const std::string& key) = 0;
    virtual void setStatusText(const std::string& text) = 0;

    // The copy progress bar, range 0 to 1. A value of nothing leaves the value as it is.
    virtual void setProgressBar(bool determinate, bool visible, std::optional<double> value) = 0;
    virtual void setStatisticsVisible(bool visible) = 0;
    // The cancel button becomes the quit button ("Quit button", enabled), or is disabled.
    virtual void setCancelButtonToQuit() = 0;
    virtual void disableCancelButton() = 0;

    virtual void bringToFront() = 0;
    // Refreshes the statistics now and every 5 seconds from now on.
    virtual void startStatisticsTimer() = 0;
    // Window-modal warning sheet; its answer comes back to the step machine's
    // alertCancelCopyDidEnd or alertCancelComparisonDidEnd.
    virtual void showCancelAlert(bool comparison) = 0;
    // Replaces the window's content by the comparison view with the two column titles.
    virtual void showComparisonView(const std::string& sourceName,
                                    const std::string& destinationName) = 0;
    virtual void comparisonProgress(double maximum, double current) = 0;
    // The comparison engine has started: the bar shown and determinate, the wheel turning.
    virtual void comparisonStarts() = 0;
    // A consistent copy of the comparison tree found so far (sent at most every 15 seconds
    // during the run, and once at its end before comparisonEnds). The display keeps it as
    // its own; nobody changes it any more.
    virtual void comparisonTree(const compare::ZRTreeItemsComparable::Node& root) = 0;
    // The comparison has ended, stopped or not: bar and wheel hidden, the outline reloaded, the
    // cancel button become the quit button.
    virtual void comparisonEnds() = 0;
    // The answer to ActionController::requestComparisonDetails.
    virtual void showComparisonDetails(const ComparisonDetails& details) = 0;

    // The quit rule: quitting is refused while not allowed.
    virtual void setCanQuit(bool allowed) = 0;
    virtual void terminate() = 0;
    // Waits on the main thread without blocking it, optionally allows quitting, then quits.
    virtual void terminateAfter(double seconds, bool allowQuitting) = 0;

    // A line on the system console.
    virtual void log(const std::string& message) = 0;
};

}  // namespace runner
