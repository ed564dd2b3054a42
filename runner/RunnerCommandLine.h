#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace runner {

// The runner's command line: "<exe> <mode> <action file> -AppleLanguages (<lang>)".
// Mode 1 started by an ordinary user opens the window as that user; the window starts the
// privileged helper (mode 4) through polkit for the work. Mode 1 started as root goes on as one
// process: mode 2 works out the invoking user, makes its real, effective and saved user ids 0
// and starts mode 3 with that user in PKEXEC_UID; mode 3 goes on only with effective user id 0,
// makes all three user ids 0 (so that no user can stop or kill it in the middle of a change)
// and starts the application. Mode 4, started by pkexec, makes all three ids 0 the same way and
// runs the headless helper. The executable is never made set-user-id.
class RunnerCommandLine {
  public:
    using ApplicationMain = std::function<int(int argc, char** argv)>;

    static constexpr const char* kPkexecPath = "/usr/bin/pkexec";
    static constexpr int kHelperMode = 4;

    // The helper's title argument, last on its command line: the action's title made safe for
    // polkit's password dialog, whose message quotes the command line. Control characters
    // become spaces, the text is cut to 80 bytes on a character boundary, and an action
    // without a title is named by its file. The helper never reads it: what runs comes from
    // the action file.
    static std::string helperTitleArgument(const std::optional<std::string>& title,
                                           const std::string& actionFile);

    // Runs the mode named by the arguments: the application (the window) in mode 1 for an
    // ordinary user and in mode 3, the helper in mode 4. Returns the exit status.
    static int main(int argc, char** argv, const ApplicationMain& application,
                    const ApplicationMain& helper);

    // The running executable's own path (from /proc), else argv[0].
    static std::string executablePath(const char* argv0);

    // The executable file is owned by user 0 and carries the set-user-id bit. A failure to
    // read it is said on standard error and counts as false.
    static bool isToolRoot(const std::string& executable);
    // Clears a set-user-id bit left on the executable; owner and group stay as they are.
    static void resetTool(const std::string& executable);

    // The variable that carries the invoking user from mode 2 to mode 3 and the application:
    // the one pkexec itself sets.
    static constexpr const char* kInvokingUserVariable = "PKEXEC_UID";

    // The user who asked for the root rights, as mode 2 works it out before its ids change:
    // PKEXEC_UID, else SUDO_UID, each only when the account database knows that user, else
    // the real user id.
    static uid_t invokingUser();
    // The invoking user as mode 3 and the application know it: PKEXEC_UID when the account
    // database knows that user, else the real user id (0 for a runner started as plain root).
    // No other variable is read.
    static uid_t rootRunnerUser();
    // The home folder of rootRunnerUser() from the account database, whatever the environment
    // or an action file says; root's own home folder when the database has no such user, "/"
    // when it has no root either.
    static std::string invokingUserHome();
};

}  // namespace runner
