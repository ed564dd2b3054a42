#include "tools/diskimage/DiskImageCommand.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "platform/Task.h"
#include "platform/UserAccount.h"
#include "tools/diskimage/DiskImageBundle.h"
#include "tools/diskimage/VolumeMounter.h"

namespace diskimage {

namespace {

constexpr const char* kPkexecPath = "/usr/bin/pkexec";
constexpr const char* kProgramName = "ostrel-hdiutil";
// pkexec's own statuses: the user dismissed or failed the authentication, or pkexec could
// not ask (no agent, no policy for this program).
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecFailed = 127;

void tellFailure(const std::string& message) {
    std::cerr << kProgramName << ": " << message << std::endl;
}

// Starts this program again through pkexec, which asks for administrator rights, and answers
// the status it ends with.
int runAsAdministrator(const std::string& self, const std::vector<std::string>& arguments) {
    if (std::getenv("PKEXEC_UID") != nullptr) {
        // Started by pkexec already and still without rights: asking again would loop.
        tellFailure("administrator rights are needed and pkexec did not give them");
        return kNotPermitted;
    }
    std::vector<std::string> pkexecArguments{self};
    pkexecArguments.insert(pkexecArguments.end(), arguments.begin(), arguments.end());
    platform::TaskResult result = platform::Task::run({kPkexecPath, pkexecArguments});
    if (!result.started || !result.exitedNormally || result.exitStatus == kPkexecNotAuthorized ||
        result.exitStatus == kPkexecFailed) {
        tellFailure("administrator rights were refused or could not be asked for (pkexec)");
        return kNotPermitted;
    }
    return result.exitStatus;
}

}  // namespace

DiskImageOutcome DiskImageCommand::run(const DiskImageArguments& arguments,
                                       std::optional<uid_t> invokingUser) {
    switch (arguments.verb) {
        case DiskImageArguments::Verb::Create:
            return DiskImageBundle::create(
                {arguments.path, arguments.megabytes, arguments.volumeName, arguments.owner,
                 DiskImageBundle::administratorsGroupFor(arguments.group), arguments.overwrite},
                arguments.quiet);
        case DiskImageArguments::Verb::Attach:
            return VolumeMounter::attach(arguments.path, invokingUser);
        case DiskImageArguments::Verb::Detach:
            return VolumeMounter::detach(arguments.path, arguments.force);
    }
    return DiskImageOutcome::failure(kUsage, "unknown command");
}

int DiskImageCommand::main(const std::string& self, const std::vector<std::string>& arguments) {
    std::string why;
    auto parsed = DiskImageArguments::parse(arguments, &why);
    if (!parsed) {
        tellFailure(why);
        std::cerr << DiskImageArguments::usage();
        return kUsage;
    }
    if (parsed->verb != DiskImageArguments::Verb::Create && ::geteuid() != 0) {
        return runAsAdministrator(self, arguments);
    }
    // Only pkexec's word names the user a root process acts for.
    std::optional<uid_t> invokingUser;
    if (::getuid() == 0) {
        invokingUser = platform::UserAccount::knownUserNamed(std::getenv("PKEXEC_UID"));
    }
    DiskImageOutcome outcome = run(*parsed, invokingUser);
    if (!outcome.succeeded()) {
        tellFailure(outcome.message);
    } else if (!parsed->quiet) {
        std::cout << outcome.output << std::flush;
    }
    return outcome.status;
}

}  // namespace diskimage
