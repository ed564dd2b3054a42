#include "runner/CloneCopyEngine.h"

namespace runner {

CloneCopyEngine::CloneCopyEngine(const model::OstrelAction& action,
                                 runner::CopyEngineDelegate& delegate,
                                 engine::CloneCopyUtil::Environment environment)
    : _delegate(delegate),
      _session(std::make_unique<engine::CloneCopyUtil>(
          action, static_cast<engine::CopyEngineDelegate*>(this), std::move(environment))) {}

void CloneCopyEngine::setProgress(const engine::CopyProgress& progress) {
    _delegate.setProgress(ProgressUpdate{progress.label, progress.value});
}

}  // namespace runner
