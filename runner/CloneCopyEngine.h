#pragma once

#include <memory>

#include "engine/CloneCopyUtil.h"
#include "runner/CopyEngine.h"

namespace runner {

// The copy engine the step machine starts at its copy step: a clone session whose calls
// reach the step machine in the form it takes them.
class CloneCopyEngine final : public CopyEngine, private engine::CopyEngineDelegate {
  public:
    CloneCopyEngine(const model::OstrelAction& action, runner::CopyEngineDelegate& delegate,
                    engine::CloneCopyUtil::Environment environment);

    void startCopy() override { _session->startCopy(); }
    void cancelAction() override { _session->cancelAction(); }

  private:
    void setProgress(const engine::CopyProgress& progress) override;
    void copyDidEnd(engine::CloneCopyUtil&) override { _delegate.copyDidEnd(*this); }
    void copyDidCancel(engine::CloneCopyUtil&) override { _delegate.copyDidCancel(*this); }
    // Only after the run ended: the step machine then quits on a cancel.
    void terminateApplication() override { _delegate.copyDidCancel(*this); }

    runner::CopyEngineDelegate& _delegate;
    std::unique_ptr<engine::CloneCopyUtil> _session;
};

}  // namespace runner
