#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace runner {

// The runner's command line: "<exe> <mode> <action file> -AppleLanguages (<lang>)". Mode 1
// asks polkit to start the same executable as root in mode 2; mode 2 gives the real user id
// back to the invoking user, keeps effective user id 0 and starts mode 3; mode 3 starts the
// application with root rights. The executable is never made set-user-id.
class RunnerCommandLine {
  public:
    using ApplicationMain = std::function<int(int argc, char** argv)>;

    static constexpr const char* kPkexecPath = "/usr/bin/pkexec";

    // Runs the mode named by the arguments; the application runs only in mode 3. Returns the
    // exit status.
    static int main(int argc, char** argv, const ApplicationMain& application);

    // The executable file is owned by user 0 and carries the set-user-id bit. A failure to
    // read it is said on standard error and counts as false.
    static bool isToolRoot(const std::string& executable);
    // Clears a set-user-id bit left on the executable; owner and group stay as they are.
    static void resetTool(const std::string& executable);

    // The user who asked for the root rights: PKEXEC_UID, else SUDO_UID, else the real user.
    static uid_t invokingUser();
};

}  // namespace runner
