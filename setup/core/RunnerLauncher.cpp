/*
 * Finds the runner executable near the wizard's own and starts it on an action file with a fixed
 * four-argument list. Each way the start can fail becomes an outcome with a reason. The wizard's
 * own path comes from the kernel's link to the running executable. launchActionFile checks the
 * action file before the runner, so a missing file is reported even when the runner is missing
 * too.
 */
#include "setup/core/RunnerLauncher.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/Console.h"
#include "platform/FileStatus.h"

namespace setup {

namespace {

// The wizard's own executable, as the kernel knows it.
std::string ownExecutable() {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. On
    // failure the result is empty, which runnerExecutablePathFor turns into nothing.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool isExecutableFile(const std::string& path) {
    auto status = platform::FileStat::following(path);
    // The status follows links, so a link to an executable regular file also counts; access checks
    // execute permission for the real user.
    return status && status->kind == platform::FileKind::Regular &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string RunnerLauncher::languagesValue(const std::optional<std::string>& firstLocalization) {
    const std::string language =
        firstLocalization && !firstLocalization->empty() ? *firstLocalization : "en";
    return "(" + language + ")";
}

std::vector<std::string> RunnerLauncher::runnerArguments(
    const std::string& actionFile, const std::optional<std::string>& firstLocalization) {
    return {kLaunchMode, actionFile, kLanguagesArgument, languagesValue(firstLocalization)};
}

std::optional<std::string> RunnerLauncher::runnerExecutablePathFor(
    const std::string& setupExecutable) {
    const std::filesystem::path folder = std::filesystem::path(setupExecutable).parent_path();
    // A path without a folder part, such as the empty one ownExecutable gives on failure, has no
    // candidates. For "/opt/o/bin/setup" the candidates are "/opt/o/bin/Ostrel Action" and then
    // "/opt/o/runner/Ostrel Action".
    if (folder.empty()) {
        return std::nullopt;
    }
    for (const std::filesystem::path& candidate :
         {folder / kRunnerExecutableName,
          folder.parent_path() / "runner" / kRunnerExecutableName}) {
        if (isExecutableFile(candidate.string())) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> RunnerLauncher::runnerExecutablePath() {
    return runnerExecutablePathFor(ownExecutable());
}

RunnerLauncher::Result RunnerLauncher::launchActionFile(
    const std::string& actionFile, const std::optional<std::string>& runnerPath,
    const std::optional<std::string>& firstLocalization, std::chrono::milliseconds pauseAfterEnd) {
    Result result;
    const std::string runner = runnerPath.value_or(kRunnerExecutableName);
    // An empty path is not looked up at all; a link that leads to a regular file passes.
    auto fileStatus = actionFile.empty() ? std::nullopt : platform::FileStat::following(actionFile);
    if (!fileStatus || fileStatus->kind != platform::FileKind::Regular) {
        result.outcome = Outcome::ActionFileMissing;
        result.why = "No action file at \"" + actionFile + "\".";
        platform::Console::log("Auxilary missing: " + runner);
        return result;
    }
    if (!runnerPath || !platform::Task::isExecutable(*runnerPath)) {
        result.outcome = Outcome::RunnerMissing;
        result.why = "No runner at \"" + runner + "\".";
        platform::Console::log("Auxilary missing: " + runner);
        return result;
    }
    result.task =
        platform::Task::run({*runnerPath, runnerArguments(actionFile, firstLocalization)});
    if (!result.task.started) {
        result.outcome = Outcome::RunnerFailedToStart;
        result.why = "\"" + runner +
                     "\" can't be started: " + platform::Console::errorText(result.task.error);
        platform::Console::log("Auxilary missing: " + runner);
        return result;
    }
    result.outcome = Outcome::RunnerEnded;
    // The pause follows only a started runner; every failure above returns at once.
    std::this_thread::sleep_for(pauseAfterEnd);
    return result;
}

}  // namespace setup
