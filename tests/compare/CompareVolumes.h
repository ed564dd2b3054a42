#pragma once

// Two tmpfs volumes, "/Volumes/Src" and "/Volumes/Dst", fresh for every test, in the test
// program's private mount namespace; the comparison run in process and as the command line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "compare/OSLCompareTool.h"
#include "support/TmpfsVolumePair.h"

namespace comparetest {

class RecordingDelegate : public compare::OSLCompareToolDelegate {
  public:
    void compareToolStarts(compare::OSLCompareTool&) override { ++starts; }
    void compareToolProgressUpdate(compare::OSLCompareTool&,
                                   const platform::Dictionary& infos) override {
        std::lock_guard guard(lock);
        progress.push_back(infos);
    }
    void compareToolDidEnd(compare::OSLCompareTool&) override { ++ends; }
    void compareToolCannotRead(compare::OSLCompareTool&, const std::string& path,
                               int error) override {
        std::lock_guard guard(lock);
        unreadable.emplace_back(path, error);
    }

    std::atomic<int> starts{0};
    std::atomic<int> ends{0};
    std::mutex lock;
    std::vector<platform::Dictionary> progress;
    std::vector<std::pair<std::string, int>> unreadable;
};

// What the command line printed and how it ended.
struct ToolRun {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `ostrel` with the arguments, standard output and error kept apart. `asUser` (when not
// 0) runs it under that user id; `whileRunning` is called once the child is started.
inline ToolRun runOstrel(const std::vector<std::string>& arguments, uid_t asUser = 0,
                         const std::function<void(pid_t)>& whileRunning = {}) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        return {};
    }
    std::vector<std::string> all{OSTREL_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        if (asUser != 0 && (::setgid(asUser) != 0 || ::setuid(asUser) != 0)) {
            ::_exit(120);
        }
        ::execv(argv[0], argv.data());
        ::_exit(121);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (whileRunning) {
        whileRunning(pid);
    }
    ToolRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0 && ::poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class CompareVolumes : public testsupport::TmpfsVolumePair {
  protected:
    // The whole comparison in process, to its end.
    compare::OSLCompareTool::Node compareVolumes(RecordingDelegate* delegate = nullptr) {
        EXPECT_TRUE(tool.compareItem(kSource, kDestination, delegate));
        tool.waitUntilFinished();
        EXPECT_FALSE(tool.isRunning());
        return tool.rootNode();
    }

    ToolRun compareJson() { return runOstrel({"compare", "--json", kSource, kDestination}); }

    compare::OSLCompareTool tool{0};
};

// The JSON line the command line prints for one item.
inline std::string jsonItem(const std::string& path, const std::string& on, const std::string& kind,
                            const std::vector<std::string>& differences) {
    std::string line = "{\"path\": \"" + path + "\", \"on\": \"" + on + "\", \"kind\": \"" + kind +
                       "\", \"differences\": [";
    for (std::size_t i = 0; i < differences.size(); ++i) {
        line += (i == 0 ? "\"" : ", \"") + differences[i] + "\"";
    }
    return line + "]}";
}

// The item lines of a JSON document, in order.
inline std::vector<std::string> jsonItems(const std::string& document) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while ((at = document.find("    {\"path\"", at)) != std::string::npos) {
        std::size_t end = document.find("]}", at);
        items.push_back(document.substr(at + 4, end + 2 - at - 4));
        at = end;
    }
    return items;
}

}  // namespace comparetest
