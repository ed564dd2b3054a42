/*
 * A test double for the runner's display that turns each display call into one text line. A test
 * can then compare the order of calls with an expected list, or ask whether one particular call
 * was made. Comparison trees and detail records are also kept whole for closer inspection, and the
 * latest quit permission is remembered. One mutex guards all recorded state, so the step machine
 * may call in from another thread while the test reads copies through the getters.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runner/RunnerDisplay.h"

// Records every display call as one line, for tests of the step machine.
class FakeRunnerDisplay : public runner::RunnerDisplay {
  public:
    // Returns a copy, so the caller can go through it while recording continues.
    std::vector<std::string> calls() const {
        std::lock_guard guard(_lock);
        return _calls;
    }
    // Only an exact match of a whole line counts; a prefix does not.
    bool saw(const std::string& call) const {
        std::lock_guard guard(_lock);
        for (const auto& c : _calls) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }
    std::vector<compare::ZRTreeItemsComparable::Node> trees() const {
        std::lock_guard guard(_lock);
        return _trees;
    }
    std::vector<runner::ComparisonDetails> details() const {
        std::lock_guard guard(_lock);
        return _details;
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
    // Example: determinate, visible, value 0.5 gives "bar determinate 0.500000", because
    // std::to_string prints six decimals. An empty value adds nothing to the line.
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
    void comparisonStarts() override { add("comparison starts"); }
    // Each tree is kept; the call line counts its nodes, the root not counted.
    void comparisonTree(const compare::ZRTreeItemsComparable::Node& root) override {
        // The nodes are counted with an explicit stack rather than recursion, so the depth of the
        // tree does not grow the call stack. A root with two leaf children gives "comparison tree
        // 2".
        std::size_t count = 0;
        std::vector<compare::ZRTreeItemsComparable::Node> pending{root};
        while (!pending.empty()) {
            auto node = pending.back();
            pending.pop_back();
            for (const auto& child : node->childList()) {
                ++count;
                pending.push_back(child);
            }
        }
        // The lock is taken only after counting, so the walk does not hold it. The tree and its
        // line are appended under one lock, so a reader sees both or neither.
        std::lock_guard guard(_lock);
        _trees.push_back(root);
        _calls.push_back("comparison tree " + std::to_string(count));
    }
    void comparisonEnds() override { add("comparison ends"); }
    void showComparisonDetails(const runner::ComparisonDetails& details) override {
        std::lock_guard guard(_lock);
        _details.push_back(details);
        _calls.push_back("details " + details.relativePath);
    }
    // The flag keeps only the latest value, while the line records every change in order.
    void setCanQuit(bool allowed) override {
        std::lock_guard guard(_lock);
        _canQuit = allowed;
        _calls.push_back(allowed ? "can quit" : "cannot quit");
    }
    void terminate() override { add("terminate"); }
    void terminateAfter(double seconds, bool allow) override {
        // Seconds are cut to a whole number, so 2.9 prints as "terminate after 2".
        add("terminate after " + std::to_string(static_cast<int>(seconds)) +
            (allow ? " allowing" : ""));
    }
    void log(const std::string& message) override { add("log " + message); }

  private:
    // Every plain call goes through here, so each line is appended under the lock.
    void add(std::string call) {
        std::lock_guard guard(_lock);
        _calls.push_back(std::move(call));
    }

    // The mutex is mutable so the const getters can lock it.
    mutable std::mutex _lock;
    std::vector<std::string> _calls;
    std::vector<compare::ZRTreeItemsComparable::Node> _trees;
    std::vector<runner::ComparisonDetails> _details;
    bool _canQuit = false;
};
