#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Task.h"

namespace setup {

// Starts the runner `Ostrel Action` on a saved action file, as an ordinary child process of
// the user with the inherited environment (the runner obtains its privileges itself), and
// waits for it: launchActionFile / launchActionFileThread of the summary page. Runs on a
// background thread; the page returns to the tool chooser on the main thread afterwards,
// whatever the outcome.
//
// Processes are started through platform::Task, so tests see the exact argument vector.
class RunnerLauncher {
  public:
    static constexpr const char* kRunnerExecutableName = "Ostrel Action";
    // The runner's first argument: started by the setup program.
    static constexpr const char* kLaunchMode = "1";
    static constexpr const char* kLanguagesArgument = "-AppleLanguages";
    static constexpr std::chrono::milliseconds kPauseAfterEnd{1000};

    // Alert keys for a launch that did not happen (the GUI beeps and shows them).
    static constexpr const char* kRunnerMissingTitleKey = "Runner missing title";
    static constexpr const char* kRunnerMissingMessageKey = "Runner missing message";
    static constexpr const char* kRunnerFailedTitleKey = "Runner failed title";
    static constexpr const char* kRunnerFailedMessageKey = "Runner failed message";
    static constexpr const char* kActionFileMissingTitleKey = "Action file missing title";
    static constexpr const char* kActionFileMissingMessageKey = "Action file missing message";
    static constexpr const char* kAlertButtonKey = "OKButton";

    RunnerLauncher() = delete;

    // "(<first localisation>)", "(en)" when there is none.
    static std::string languagesValue(const std::optional<std::string>& firstLocalization);
    // Exactly four arguments after the program path: "1", the action file's full path,
    // "-AppleLanguages", languagesValue(firstLocalization).
    static std::vector<std::string> runnerArguments(
        const std::string& actionFile, const std::optional<std::string>& firstLocalization);

    // Where the runner is: "Ostrel Action" beside the wizard's own executable (installed
    // programs), else in the build tree's "runner" folder beside the wizard's folder. The
    // first candidate that is an executable regular file; nothing when neither is.
    static std::optional<std::string> runnerExecutablePath();
    // The same, from a given wizard executable path.
    static std::optional<std::string> runnerExecutablePathFor(const std::string& setupExecutable);

    enum class Outcome {
        RunnerEnded,          // the runner was started and has ended (any exit status)
        ActionFileMissing,    // empty path, or no regular file there: nothing started
        RunnerMissing,        // no runner executable: nothing started
        RunnerFailedToStart,  // the runner could not be executed
    };
    struct Result {
        Outcome outcome = Outcome::RunnerEnded;
        platform::TaskResult task;
        // For the log line and the alert: names the missing file or runner, or why the start
        // failed.
        std::string why;
    };

    // Checks the action file, starts the runner with runnerArguments, waits until it has
    // ended and then `pauseAfterEnd` more (the wait covers only the process started here).
    // Logs "Auxilary missing: <runner path>" on the console when nothing was started.
    static Result launchActionFile(const std::string& actionFile,
                                   const std::optional<std::string>& runnerPath,
                                   const std::optional<std::string>& firstLocalization,
                                   std::chrono::milliseconds pauseAfterEnd = kPauseAfterEnd);
};

}  // namespace setup
