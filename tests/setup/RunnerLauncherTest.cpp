/*
 * Tests RunnerLauncher, which checks that the action file and the runner exist, starts the runner
 * with four arguments and waits for it to end. The arguments are the mode "1", the file path,
 * -AppleLanguages and the language in parentheses. A recording runner checks the command line and
 * the outcomes without starting anything; the last test runs a shell script as the runner. The
 * runner is looked for beside the wizard's executable first and otherwise in a sibling runner
 * folder.
 */
#include "setup/core/RunnerLauncher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/ScratchFolder.h"

namespace {

using setup::RunnerLauncher;
using namespace std::chrono_literals;

TEST(RunnerLauncherTest, StartsTheRunnerWithExactlyFourArguments) {
    testsupport::ScratchFolder folder;
    const std::string file = folder.path() + "/A B.osl4actions";
    std::ofstream(file) << "x";
    const std::string runner = "/opt/ostrel/Ostrel Action";
    auto recorder =
        std::make_shared<platform::RecordingTaskRunner>(std::vector<std::string>{runner});
    platform::ScopedTaskRunner scoped(recorder);

    auto result = RunnerLauncher::launchActionFile(file, runner, std::string("fr"), 0ms);
    EXPECT_EQ(result.outcome, RunnerLauncher::Outcome::RunnerEnded);
    auto requests = recorder->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].program, runner);
    // A file name with a space stays one argument.
    EXPECT_EQ(requests[0].arguments,
              (std::vector<std::string>{"1", file, "-AppleLanguages", "(fr)"}));
    EXPECT_FALSE(requests[0].environment);  // the user's own environment
    EXPECT_FALSE(requests[0].userId);       // no privileges asked for here

    // No language, or an empty one, falls back to "(en)".
    EXPECT_EQ(RunnerLauncher::runnerArguments(file, std::nullopt).back(), "(en)");
    EXPECT_EQ(RunnerLauncher::runnerArguments(file, std::string()).back(), "(en)");
}

TEST(RunnerLauncherTest, NothingStartsWithoutFileOrRunnerAndAFailedStartIsReported) {
    testsupport::ScratchFolder folder;
    const std::string file = folder.path() + "/a.osl4actions";
    const std::string runner = "/opt/ostrel/Ostrel Action";
    auto recorder =
        std::make_shared<platform::RecordingTaskRunner>(std::vector<std::string>{runner});
    platform::ScopedTaskRunner scoped(recorder);

    // A file not yet written and an empty path both count as missing, and the runner is not
    // started.
    EXPECT_EQ(RunnerLauncher::launchActionFile(file, runner, std::nullopt, 0ms).outcome,
              RunnerLauncher::Outcome::ActionFileMissing);
    EXPECT_EQ(RunnerLauncher::launchActionFile("", runner, std::nullopt, 0ms).outcome,
              RunnerLauncher::Outcome::ActionFileMissing);
    std::ofstream(file) << "x";
    // Without a runner path, the check fails before anything starts.
    EXPECT_EQ(RunnerLauncher::launchActionFile(file, std::nullopt, std::nullopt, 0ms).outcome,
              RunnerLauncher::Outcome::RunnerMissing);
    EXPECT_EQ(RunnerLauncher::launchActionFile(file, "/elsewhere/Ostrel Action", std::nullopt, 0ms)
                  .outcome,
              RunnerLauncher::Outcome::RunnerMissing);
    // None of the four failed checks reached the runner.
    EXPECT_TRUE(recorder->requests().empty());

    auto failing = std::make_shared<platform::RecordingTaskRunner>(
        std::vector<std::string>{runner}, platform::TaskResult{false, false, 0, 0, 13, {}});
    platform::ScopedTaskRunner failingScope(failing);
    auto failed = RunnerLauncher::launchActionFile(file, runner, std::nullopt, 0ms);
    EXPECT_EQ(failed.outcome, RunnerLauncher::Outcome::RunnerFailedToStart);
    EXPECT_FALSE(failed.why.empty());
}

TEST(RunnerLauncherTest, FindsTheRunnerBesideTheWizardOrInTheBuildTree) {
    testsupport::ScratchFolder folder;
    const std::string bin = folder.path() + "/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(folder.path() + "/runner");
    // Neither place holds a runner yet.
    EXPECT_FALSE(RunnerLauncher::runnerExecutablePathFor(bin + "/Ostrel 4"));

    const std::string built = folder.path() + "/runner/Ostrel Action";
    std::ofstream(built) << "#!/bin/sh\n";
    EXPECT_FALSE(RunnerLauncher::runnerExecutablePathFor(bin + "/Ostrel 4"));  // not executable
    std::filesystem::permissions(built, std::filesystem::perms::owner_all);
    EXPECT_EQ(RunnerLauncher::runnerExecutablePathFor(bin + "/Ostrel 4"), built);

    const std::string installed = bin + "/Ostrel Action";
    std::ofstream(installed) << "#!/bin/sh\n";
    std::filesystem::permissions(installed, std::filesystem::perms::owner_all);
    // Once a runner sits beside the wizard, it is chosen over the one in the runner folder.
    EXPECT_EQ(RunnerLauncher::runnerExecutablePathFor(bin + "/Ostrel 4"), installed);
}

// A real child: started, waited for, its exit seen.
TEST(RunnerLauncherTest, WaitsForARealRunnerToEnd) {
    testsupport::ScratchFolder folder;
    const std::string file = folder.path() + "/a.osl4actions";
    std::ofstream(file) << "x";
    const std::string runner = folder.path() + "/Ostrel Action";
    const std::string seen = folder.path() + "/arguments";
    // The script writes each argument followed by "|" to a file, then exits with status 3.
    std::ofstream(runner) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << seen << "'\nexit 3\n";
    std::filesystem::permissions(runner, std::filesystem::perms::owner_all);

    auto result = RunnerLauncher::launchActionFile(file, runner, std::string("de"), 0ms);
    // A nonzero exit still counts as the runner having ended; the status itself is in result.task.
    EXPECT_EQ(result.outcome, RunnerLauncher::Outcome::RunnerEnded);
    EXPECT_TRUE(result.task.exitedNormally);
    EXPECT_EQ(result.task.exitStatus, 3);
    std::ifstream in(seen);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "1|" + file + "|-AppleLanguages|(de)|");
}

}  // namespace
