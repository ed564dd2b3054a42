#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "runner/HelperProtocol.h"
#include "runner/RunnerDisplay.h"

namespace runner {

// The runner's display as the privileged helper sees it: every call becomes a display event
// on the helper's output, which the window replays on its own display. The mapping of calls
// to events lives here, both ways, so that the two sides can't drift apart.
class RemoteDisplay : public RunnerDisplay {
  public:
    // Events are written to `output`; after each, the state `snapshot` gives is sent too, so
    // that the window's statistics and quit rule follow the step machine. Sending stops for
    // good at the first write that fails (the window went away).
    RemoteDisplay(int output, std::function<HelperMessage()> snapshot);

    // Replays a display event on a display; false for an event that names no display call or
    // lacks its arguments. The comparison tree and details have events of their own (below, and
    // ComparisonTreeReader).
    static bool replay(const HelperMessage& event, RunnerDisplay& display);

    // The details answer as an event, each text cut to a length that keeps the event within
    // the message size limit (only an absurdly long path or attribute list is cut).
    static HelperMessage detailsEvent(const ComparisonDetails& details);
    // The details of a details event; nothing when it isn't one or is damaged.
    static std::optional<ComparisonDetails> detailsOf(const HelperMessage& event);

    // Sends one message as the display does (the state, the end); false once the window is
    // gone.
    bool send(const HelperMessage& message);
    // The helper's step machine asked to quit: at once, or after a pause.
    bool terminationRequested() const;
    // Blocks until termination was requested and its pause is over, or the timeout passed.
    bool waitForTermination(std::chrono::milliseconds timeout);

    void showActionError(const std::string& key) override;
    void showActionDescription(const std::string& typeKey, const std::string& sourceName,
                               const std::string& destinationName) override;
    void setStatusKey(const std::string& key) override;
    void setStatusText(const std::string& text) override;
    void setProgressBar(bool determinate, bool visible, std::optional<double> value) override;
    void setStatisticsVisible(bool visible) override;
    void setCancelButtonToQuit() override;
    void disableCancelButton() override;
    void bringToFront() override;
    void startStatisticsTimer() override;
    void showCancelAlert(bool comparison) override;
    void showComparisonView(const std::string& sourceName,
                            const std::string& destinationName) override;
    void comparisonProgress(double maximum, double current) override;
    void comparisonStarts() override;
    // The tree's messages go out together: no other event comes between them.
    void comparisonTree(const compare::ZRTreeItemsComparable::Node& root) override;
    void comparisonEnds() override;
    void showComparisonDetails(const ComparisonDetails& details) override;
    void setCanQuit(bool allowed) override;
    void terminate() override;
    void terminateAfter(double seconds, bool allowQuitting) override;
    void log(const std::string& message) override;

  private:
    bool sendLocked(const HelperMessage& message);
    void call(const char* name, platform::Dictionary arguments = {});

    const int _output;
    std::function<HelperMessage()> _snapshot;
    std::mutex _sending;
    bool _gone = false;
    mutable std::mutex _ending;
    std::condition_variable _ended;
    std::optional<std::chrono::steady_clock::time_point> _endAt;
};

}  // namespace runner
