/*
 * Builds the environment for work done in this process. It reads the file-size comparison
 * preference and the invoking user's home once, and the copy-engine factory captures them by
 * value, so every engine made later gets the same settings. sleep and now stay empty, so the step
 * machine waits itself and uses the steady clock.
 */
#include "runner/WorkingEnvironment.h"

#include <chrono>
#include <memory>
#include <thread>

#include "runner/OSLCompareEngine.h"
#include "runner/PermissionRepair.h"
#include "runner/RunnerCommandLine.h"
#include "runner/RunnerPreferences.h"
#include "runner/SpawnedToolProcess.h"

namespace runner {

StepMachineEnvironment workingEnvironment(platform::MainThreadDispatcher& dispatcher,
                                          bool logEveryItem, CloneCopyEngine::EndObserver onEnd) {
    // The repair starts tools through SpawnedToolProcess and really sleeps the calling thread
    // between its waits.
    PermissionRepair repair(SpawnedToolProcess::launch, [](double s) {
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
    });
    StepMachineEnvironment environment;
    const bool compareDataInFiles =
        RunnerPreferences(RunnerPreferences::defaultFile()).compareFileSize();
    const std::string userHome = RunnerCommandLine::invokingUserHome();
    // The dispatcher is captured by reference, so it must outlive this environment and every
    // engine it builds.
    environment.makeCopyEngine = [&dispatcher, compareDataInFiles, logEveryItem, userHome, onEnd](
                                     const model::OstrelAction& action,
                                     CopyEngineDelegate& delegate) {
        engine::CloneCopyUtil::Environment copyEnvironment;
        copyEnvironment.dispatcher = &dispatcher;
        copyEnvironment.compareDataInFiles = compareDataInFiles;
        copyEnvironment.logEveryItem = logEveryItem;
        // Wrapped so that the lambda returns the base CopyEngine pointer rather than a
        // CloneCopyEngine one.
        return std::unique_ptr<CopyEngine>(
            std::make_unique<CloneCopyEngine>(action, delegate, copyEnvironment, userHome, onEnd));
    };
    // The machine gets a reference to the engine OSLCompareEngine hands out and does not own it.
    environment.defaultCompareTool = []() -> CompareEngine& {
        return OSLCompareEngine::defaultCompareTool();
    };
    // The repair object is copied into the lambda, so it lives as long as the environment does.
    environment.repairPermissions = [repair](const std::string& volume, const auto& sink) {
        repair.repairPermissions(volume, sink);
    };
    return environment;
}

}  // namespace runner
