#include "runner/CloneCopyEngine.h"

namespace runner {

CloneCopyEngine::CloneCopyEngine(const model::OstrelAction& action,
                                 runner::CopyEngineDelegate& delegate,
                                 engine::CloneCopyUtil::Environment environment,
                                 const std::string& userHome)
    : _delegate(delegate),
      _session(std::make_unique<engine::CloneCopyUtil>(
          actionForUserHome(action, userHome), static_cast<engine::CopyEngineDelegate*>(this),
          std::move(environment))) {}

model::OstrelAction CloneCopyEngine::actionForUserHome(const model::OstrelAction& action,
                                                       const std::string& userHome) {
    model::OstrelAction handed = action;
    if (action.userHomePath() != userHome) {
        handed.setUserHomePath(userHome);
    }
    return handed;
}

void CloneCopyEngine::setProgress(const engine::CopyProgress& progress) {
    _delegate.setProgress(ProgressUpdate{progress.label, progress.value});
}

}  // namespace runner
