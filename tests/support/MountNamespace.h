#pragma once

#include <string>

namespace testsupport {

// Moves the test process into a mount namespace of its own whose mounts do not propagate
// back, once. Must run before the process starts any thread. False (with the reason) when
// the process is not root or the kernel refuses.
bool enterPrivateMountNamespace(std::string* why);
// The same, answering the reason, empty on success.
inline std::string enterPrivateMountNamespace() {
    std::string why;
    return enterPrivateMountNamespace(&why) ? std::string() : why;
}

// Runs a command through the shell and returns its standard output; -1 status on failure.
int runCommand(const std::string& command, std::string* output = nullptr);

}  // namespace testsupport
