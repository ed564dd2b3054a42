#pragma once

#include <string>

#include "runner/StepMachine.h"

namespace runner {

// The runner's privileged half, run as root through polkit when the window runs as the user
// (mode 4): it reads the action file itself, runs the step machine (checks, permission repair,
// copy or comparison) and sends everything the window is to show as events on its standard
// output; from its standard input it takes the window's requests, and nothing else. The
// details of a comparison row are read here too: the helper reads as root what the user who
// looks may not be allowed to read, and only their texts reach the window.
//
// When the window goes away (its end of the pipe closes) or sends anything damaged, the run
// stops as a cancel does (flags put back, log ended, report saved) and the helper exits. Its
// user ids are all root, so the user can only ask it to stop, never signal it.
class PrivilegedHelper {
  public:
    // Runs one action over the given descriptors; the exit status of the program. When
    // `stopRequests` (a descriptor, -1 for none) becomes readable, the run stops as when the
    // window goes away: the process was asked to end (SIGTERM).
    static int run(const std::string& actionFilePath, StepMachineEnvironment environment, int input,
                   int output, int stopRequests = -1);
};

}  // namespace runner
