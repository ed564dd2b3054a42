#pragma once

#include <functional>

#include <memory>
#include <string>

#include "engine/CloneCopyUtil.h"
#include "runner/CopyEngine.h"

namespace runner {

// The copy engine the step machine starts at its copy step: a clone session whose calls
// reach the step machine in the form it takes them, and whose counts reach the statistics.
class CloneCopyEngine final : public CopyEngine, private engine::CopyEngineDelegate {
  public:
    // userHome is the invoking user's home folder from the account database: the session
    // writes its logs and report there and gives the volume's Time Machine marker to its owner,
    // whatever home folder the action file names.
    // Called on the copy thread once the run has ended, before the delegate hears of it: a
    // caller that reports the run (the command line) reads the session's errors and log there.
    using EndObserver = std::function<void(engine::CloneCopyUtil& session)>;

    CloneCopyEngine(const model::OstrelAction& action, runner::CopyEngineDelegate& delegate,
                    engine::CloneCopyUtil::Environment environment, const std::string& userHome,
                    EndObserver endObserver = {});

    // The action as the session gets it: its home folder is userHome. An action file is written
    // by the user and read by root, so the home folder it names is trusted only when it is that
    // one already.
    static model::OstrelAction actionForUserHome(const model::OstrelAction& action,
                                                 const std::string& userHome);

    void startCopy() override { _session->startCopy(); }
    void cancelAction() override { _session->cancelAction(); }
    std::optional<EngineCounts> engineCounts() const override;

  private:
    void setProgress(const engine::CopyProgress& progress) override;
    void copyDidEnd(engine::CloneCopyUtil& session) override;
    void copyDidCancel(engine::CloneCopyUtil&) override { _delegate.copyDidCancel(*this); }
    // Only after the run ended: the step machine then quits on a cancel.
    void terminateApplication() override { _delegate.copyDidCancel(*this); }

    runner::CopyEngineDelegate& _delegate;
    EndObserver _endObserver;
    std::unique_ptr<engine::CloneCopyUtil> _session;
};

}  // namespace runner
