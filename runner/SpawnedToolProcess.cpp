/*
 * Starts a tool with posix_spawn, its standard output sent into a pipe. The caller reads that
 * output in chunks, and the child is reaped when the object is destroyed.
 */
#include "runner/SpawnedToolProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace runner {

std::unique_ptr<ToolProcess> SpawnedToolProcess::launch(const std::string& path,
                                                        const std::vector<std::string>& arguments) {
    int fds[2];
    // With O_CLOEXEC, both pipe ends close at exec. The dup2 below gives the child a copy on
    // standard output without that flag, so that copy survives.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return nullptr;
    }
    platform::UniqueFd readEnd(fds[0]);
    platform::UniqueFd writeEnd(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    // argv[0] is the tool's path. The char pointers point into argvStrings, which must outlive the
    // spawn call; the list ends with nullptr.
    std::vector<std::string> argvStrings{path};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return nullptr;
    }
    return std::unique_ptr<ToolProcess>(new SpawnedToolProcess(pid, std::move(readEnd)));
}

SpawnedToolProcess::~SpawnedToolProcess() {
    // The pipe is released before the wait, so a child still writing fails its write instead of
    // blocking on a full pipe while this wait blocks on the child.
    _output.reset();
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::vector<std::uint8_t> SpawnedToolProcess::readAvailableData() {
    std::vector<std::uint8_t> chunk(64 * 1024);
    ssize_t n = 0;
    do {
        // Blocks until data arrives and is retried after a signal. Both end of output (0) and an
        // error (-1) return an empty vector.
        n = ::read(_output.get(), chunk.data(), chunk.size());
    } while (n < 0 && errno == EINTR);
    chunk.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return chunk;
}

}  // namespace runner
