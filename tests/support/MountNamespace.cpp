/*
 * Gives the test process a private mount namespace, trying only once and remembering the outcome,
 * and runs shell commands while collecting their standard output.
 */
#include "support/MountNamespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace testsupport {

bool enterPrivateMountNamespace(std::string* why) {
    // Because these are static, every later call returns the first outcome and reason without
    // trying again.
    static int state = 0;  // 0 not tried, 1 done, -1 failed
    static std::string reason;
    if (state == 0) {
        if (::geteuid() != 0) {
            reason = "needs root to mount";
            state = -1;
        } else if (::unshare(CLONE_NEWNS) != 0) {
            reason = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            state = -1;
        } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason = std::string("making / private: ") + std::strerror(errno);
            state = -1;
        } else {
            state = 1;
        }
    }
    if (why) {
        *why = reason;
    }
    return state == 1;
}

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output) {
            output->append(buffer, n);
        }
    }
    int status = ::pclose(pipe);
    // Only a normal exit gives a status; a death by signal or a pclose failure gives -1, the same
    // as a popen failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
