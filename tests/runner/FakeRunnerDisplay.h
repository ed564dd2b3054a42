#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runner/RunnerDisplay.h"

// Records every display call as one line, for tests of the step machine.
class FakeRunnerDisplay : public runner::RunnerDisplay {
  public:
    std::vector<std::string> calls() const {
        std::lock_guard guard(_lock);
        return _calls;
    }
    bool saw(const std::string& call) const {
        std::lock_guard guard(_lock);
        for (const auto& c : _calls) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }
    bool canQuit() const {
        std::lock_guard guard(_lock);
        return _canQuit;
    }

    void showActionError(const std::string& key) override { add("error " + key); }
    void showActionDescription(const std::string& typeKey, const std::string& s,
                               const std::string& d) override {
        add("label " + typeKey + "|" + s + "|" + d);
    }
    void setStatusKey(const std::string& key) override { add("status " + key); }
    void setStatusText(const std::string& text) override { add("text " + text); }
    void setProgressBar(bool determinate, bool visible, std::optional<double> value) override {
        add(std::string("bar ") + (determinate ? "determinate" : "indeterminate") +
            (visible ? "" : " hidden") + (value ? " " + std::to_string(*value) : ""));
    }
    void setStatisticsVisible(bool visible) override {
        add(visible ? "stats shown" : "stats hidden");
    }
    void setCancelButtonToQuit() override { add("button quit"); }
    void disableCancelButton() override { add("button disabled"); }
    void bringToFront() override { add("front"); }
    void startStatisticsTimer() override { add("stats timer"); }
    void showCancelAlert(bool comparison) override {
        add(comparison ? "alert comparison" : "alert copy");
    }
    void showComparisonView(const std::string& s, const std::string& d) override {
        add("comparison view " + s + "|" + d);
    }
    void comparisonProgress(double, double) override { add("comparison progress"); }
    void setCanQuit(bool allowed) override {
        std::lock_guard guard(_lock);
        _canQuit = allowed;
        _calls.push_back(allowed ? "can quit" : "cannot quit");
    }
    void terminate() override { add("terminate"); }
    void terminateAfter(double seconds, bool allow) override {
        add("terminate after " + std::to_string(static_cast<int>(seconds)) +
            (allow ? " allowing" : ""));
    }
    void log(const std::string& message) override { add("log " + message); }

  private:
    void add(std::string call) {
        std::lock_guard guard(_lock);
        _calls.push_back(std::move(call));
    }

    mutable std::mutex _lock;
    std::vector<std::string> _calls;
    bool _canQuit = false;
};
