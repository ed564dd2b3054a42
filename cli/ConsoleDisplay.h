#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "platform/PlainLoopDispatcher.h"
#include "runner/RunnerDisplay.h"

namespace cli {

// The runner's display for a terminal: the step machine's errors and console lines go to the
// error stream in English, the status and progress are kept for the progress line, and the
// program's quit requests end the dispatcher's loop at once (nobody is watching a window for
// the last seconds).
class ConsoleDisplay final : public runner::RunnerDisplay {
  public:
    // On a terminal, a line said first clears the progress line it replaces.
    ConsoleDisplay(std::ostream& err, platform::PlainLoopDispatcher& loop, bool terminal);

    // The English text of a runner key or console line that the command line says; the text
    // itself when it is none of them.
    static std::string englishText(const std::string& keyOrText);

    bool terminationRequested() const { return _terminate; }
    // An error was shown: the action was refused.
    bool errorShown() const { return _errorShown; }
    std::string statusText() const;
    double progressValue() const { return _progress; }

    void showActionError(const std::string& key) override;
    void showActionDescription(const std::string&, const std::string&,
                               const std::string&) override {}
    void setStatusKey(const std::string& key) override;
    void setStatusText(const std::string& text) override;
    void setProgressBar(bool determinate, bool visible, std::optional<double> value) override;
    void setStatisticsVisible(bool) override {}
    void setCancelButtonToQuit() override {}
    void disableCancelButton() override {}
    void bringToFront() override {}
    void startStatisticsTimer() override {}
    void showCancelAlert(bool) override {}
    void showComparisonView(const std::string&, const std::string&) override {}
    void comparisonProgress(double, double) override {}
    void comparisonStarts() override {}
    void comparisonTree(const compare::ZRTreeItemsComparable::Node&) override {}
    void comparisonEnds() override {}
    void showComparisonDetails(const runner::ComparisonDetails&) override {}
    void setCanQuit(bool allowed) override { _canQuit = allowed; }
    void terminate() override;
    void terminateAfter(double seconds, bool allowQuitting) override;
    void log(const std::string& message) override;

  private:
    void say(const std::string& text);

    std::ostream& _err;
    platform::PlainLoopDispatcher& _loop;
    const bool _terminal;
    std::atomic<bool> _canQuit{false};
    std::atomic<bool> _terminate{false};
    std::atomic<bool> _errorShown{false};
    std::atomic<double> _progress{0};
    mutable std::mutex _lock;  // the stream, the status and the last line said
    std::string _status;
    std::string _lastSaid;
};

}  // namespace cli
