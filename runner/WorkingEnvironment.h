#pragma once

#include "platform/MainThreadDispatcher.h"
#include "runner/CloneCopyEngine.h"
#include "runner/StepMachine.h"

namespace runner {

// The environment of a step machine that does the work in this process (the runner as root,
// its privileged helper, the command line): the real copy and comparison engines and the real
// permission repair, with the copy engine's timers on `dispatcher`. `logEveryItem` logs every
// changed item of a first clone too; `onEnd` hears of each copy's end on the copy thread.
StepMachineEnvironment workingEnvironment(platform::MainThreadDispatcher& dispatcher,
                                          bool logEveryItem = false,
                                          CloneCopyEngine::EndObserver onEnd = {});

}  // namespace runner
