#pragma once

// Runs the built `ostrel` as a child with its two output streams kept apart, and a scratch
// user for the commands that read the files of the user they run for.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/ScratchFolder.h"

namespace clitest {

struct ToolRun {
    int status = -1;  // -1 when the tool did not exit normally
    std::string out, err;
};

// `environment` entries ("NAME=value") are added to the test's own.
inline ToolRun runTool(std::vector<std::string> arguments,
                       std::vector<std::string> environment = {}) {
    testsupport::ScratchFolder folder;
    const std::string streams[2] = {folder.path() + "/out", folder.path() + "/err"};
    arguments.insert(arguments.begin(), OSTREL_CLI_PATH);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int i = 0; i < 2; ++i) {
            ::dup2(::open(streams[i].c_str(), O_WRONLY | O_CREAT, 0600), STDOUT_FILENO + i);
        }
        for (std::string& entry : environment) {
            ::putenv(entry.data());
        }
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string* sinks[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
        std::stringstream contents;
        contents << std::ifstream(streams[i]).rdbuf();
        *sinks[i] = contents.str();
    }
    return run;
}

// A user known only to a private account database, with a home in a scratch folder; the tool
// acts for it when started with environment(), as for the user pkexec names. Root only (in
// the test's private mount namespace); otherwise not ready(), and `why` says why.
class ScratchUser {
  public:
    ScratchUser() {
        if (testsupport::enterPrivateMountNamespace(&why)) {
            std::filesystem::permissions(_folder.path(), std::filesystem::perms::all);
            why = testsupport::bindScratchUser(_folder.path(), kUid, &_home);
            _bound = why.empty();
        }
    }
    ~ScratchUser() {
        if (_bound) {
            ::umount2("/etc/passwd", MNT_DETACH);
        }
    }
    bool ready() const { return _bound; }
    const std::filesystem::path& home() const { return _home; }
    std::vector<std::string> environment() const { return {"PKEXEC_UID=" + std::to_string(kUid)}; }

    std::string why;

  private:
    static constexpr uid_t kUid = 65531;
    testsupport::ScratchFolder _folder;
    std::filesystem::path _home;
    bool _bound = false;
};

}  // namespace clitest
