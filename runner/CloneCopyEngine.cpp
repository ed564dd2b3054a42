/*
 * Adapts a clone copy session to the step machine's copy engine interface. The session is built
 * with an action whose home folder is the given user home, and the session reports back to this
 * object. From there progress, end and cancel calls are passed on to the runner's delegate, and
 * the session's counts are converted for the statistics.
 */
#include "runner/CloneCopyEngine.h"

namespace runner {

// Members are initialised in declaration order, so the delegate and end observer are in place
// before the session, which calls back into this object, is created.
CloneCopyEngine::CloneCopyEngine(const model::OstrelAction& action,
                                 runner::CopyEngineDelegate& delegate,
                                 engine::CloneCopyUtil::Environment environment,
                                 const std::string& userHome, EndObserver endObserver)
    : _delegate(delegate),
      _endObserver(std::move(endObserver)),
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

std::optional<EngineCounts> CloneCopyEngine::engineCounts() const {
    // Negative counts from the session are reported as zero.
    auto count = [](std::int64_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0u; };
    return EngineCounts{count(_session->filesCopied()), count(_session->foldersCopied()),
                        _session->progressMax()};
}

void CloneCopyEngine::copyDidEnd(engine::CloneCopyUtil& session) {
    if (_endObserver) {
        _endObserver(session);
    }
    _delegate.copyDidEnd(*this);
}

void CloneCopyEngine::setProgress(const engine::CopyProgress& progress) {
    _delegate.setProgress(ProgressUpdate{progress.label, progress.value});
}

}  // namespace runner
