#include "runner/RunnerCommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"
#include "platform/UserAccount.h"

namespace runner {

namespace {

constexpr int kArgumentCount = 5;
// The helper has one more: the title that polkit's message shows.
constexpr int kHelperArgumentCount = 6;
constexpr std::size_t kLongestTitleArgument = 80;

// Root in both user ids: make all three ids root and start mode 3, leaving the parent alive for
// one second as the platform's relaunch did. The invoking user travels in PKEXEC_UID only.
int relaunchAsRoot(const std::string& executable, char** argv) {
    const uid_t invoking = RunnerCommandLine::invokingUser();
    if (::setresuid(0, 0, 0) != 0) {
        std::perror("setreuidErr");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        return 1;
    }
    if (pid > 0) {
        ::sleep(1);
        return 0;
    }
    ::setenv(RunnerCommandLine::kInvokingUserVariable, std::to_string(invoking).c_str(), 1);
    ::execl(executable.c_str(), executable.c_str(), "3", argv[2], argv[3], argv[4],
            static_cast<char*>(nullptr));
    std::perror("OSL4: execl error.");
    ::_exit(0);
}

// Mode 3 from an effective user id 0: root in every id, or nothing. The invoking user is read
// before the ids change and handed to the application the same way mode 2 hands it over.
bool becomeRootEntirely() {
    const uid_t invoking = RunnerCommandLine::rootRunnerUser();
    if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
        return false;
    }
    uid_t real = 1;
    uid_t effective = 1;
    uid_t saved = 1;
    if (::getresuid(&real, &effective, &saved) != 0 || real != 0 || effective != 0 || saved != 0) {
        return false;
    }
    ::setenv(RunnerCommandLine::kInvokingUserVariable, std::to_string(invoking).c_str(), 1);
    return true;
}

}  // namespace

std::string RunnerCommandLine::executablePath(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return argv0;
    }
    return std::string(buffer, static_cast<size_t>(n));
}

uid_t RunnerCommandLine::invokingUser() {
    if (auto uid = platform::UserAccount::knownUserNamed(std::getenv(kInvokingUserVariable))) {
        return *uid;
    }
    if (auto uid = platform::UserAccount::knownUserNamed(std::getenv("SUDO_UID"))) {
        return *uid;
    }
    return ::getuid();
}

uid_t RunnerCommandLine::rootRunnerUser() {
    return platform::UserAccount::invokingUser();
}

std::string RunnerCommandLine::invokingUserHome() {
    for (uid_t uid : {rootRunnerUser(), uid_t{0}}) {
        if (auto home = platform::UserAccount::homeFolderOf(uid); home && !home->empty()) {
            return *home;
        }
    }
    return "/";
}

bool RunnerCommandLine::isToolRoot(const std::string& executable) {
    platform::UniqueFd fd(::open(executable.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        std::fprintf(stderr, "%s: Can't open\n", "int isToolRoot(const char *)");
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        std::fprintf(stderr, "%s: : Can't fstat\n", "int isToolRoot(const char *)");
        return false;
    }
    return st.st_uid == 0 && (st.st_mode & S_ISUID) != 0;
}

void RunnerCommandLine::resetTool(const std::string& executable) {
    platform::UniqueFd fd(::open(executable.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        std::fprintf(stderr, "resetTool: Can't open\n");
        return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        std::fprintf(stderr, "resetTool: Can't fstat\n");
        return;
    }
    if ((st.st_mode & S_ISUID) != 0 && ::fchmod(fd.get(), st.st_mode & 07777 & ~S_ISUID) != 0) {
        std::perror("fchmod error");
    }
}

std::string RunnerCommandLine::helperTitleArgument(const std::optional<std::string>& title,
                                                   const std::string& actionFile) {
    std::string text =
        title && !title->empty() ? *title : actionFile.substr(actionFile.find_last_of('/') + 1);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    if (text.size() > kLongestTitleArgument) {
        std::size_t cut = kLongestTitleArgument;
        // Never inside a UTF-8 sequence: back up to the start of a character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

int RunnerCommandLine::main(int argc, char** argv, const ApplicationMain& application,
                            const ApplicationMain& helper) {
    std::string executable = executablePath(argv[0]);
    bool toolRoot = isToolRoot(executable);
    if (argc != kArgumentCount && argc != kHelperArgumentCount) {
        return 0;
    }
    long mode = std::strtol(argv[1], nullptr, 10);
    if ((argc == kHelperArgumentCount) != (mode == kHelperMode)) {
        return 0;
    }
    bool realRoot = ::getuid() == 0 && ::geteuid() == 0;
    switch (mode) {
        case 1:
            if (realRoot) {
                return relaunchAsRoot(executable, argv);
            }
            // An ordinary user's window stays the user's; it asks polkit for the helper that
            // does the privileged work. A set-user-id runner was tampered with: nothing runs.
            return toolRoot ? 0 : application(argc, argv);
        case 2:
            // Only a process that is root in both ids (polkit, sudo) may start mode 3; a
            // stray set-user-id bit must not let anyone else in.
            return realRoot ? relaunchAsRoot(executable, argv) : 0;
        case 3:
            if (toolRoot && ::geteuid() == 0) {
                resetTool(executable);
            }
            // Mode 2 never leaves the executable set-user-id, so a set-user-id runner was
            // started by someone who skipped the rights request.
            if (::geteuid() != 0 || toolRoot || !becomeRootEntirely()) {
                std::fprintf(stderr, "Can't go to root\n-----------------------\n");
                return 0;
            }
            return application(argc, argv);
        case kHelperMode:
            // Started by pkexec for a window: root in both ids, and then in all three.
            if (!realRoot || toolRoot || !becomeRootEntirely()) {
                std::fprintf(stderr, "Can't go to root\n-----------------------\n");
                return 0;
            }
            return helper(argc, argv);
        default:
            return 0;
    }
}

}  // namespace runner
