#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/Task.h"

namespace {

using platform::RecordingTaskRunner;
using platform::ScopedTaskRunner;
using platform::Task;
using platform::TaskRequest;

TEST(Task, ArgumentsReachTheChildUnchangedAndOutputIsCaptured) {
    TaskRequest request;
    request.program = "/bin/echo";
    // A name a shell would take apart must arrive as one argument.
    request.arguments = {"Backup\"; touch /tmp/x; echo \"", "$(id)"};
    request.captureOutput = true;
    auto result = Task::run(request);
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "Backup\"; touch /tmp/x; echo \" $(id)\n");
}

TEST(Task, ExitStatusSignalAndMissingProgram) {
    auto failed = Task::run({"/bin/sh", {"-c", "exit 3"}});
    EXPECT_TRUE(failed.started);
    EXPECT_TRUE(failed.exitedNormally);
    EXPECT_EQ(failed.exitStatus, 3);

    auto killed = Task::run({"/bin/sh", {"-c", "kill -9 $$"}});
    EXPECT_TRUE(killed.started);
    EXPECT_FALSE(killed.exitedNormally);
    EXPECT_EQ(killed.signal, 9);

    auto missing = Task::run({"/nonexistent/tool", {}});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error, 0);
    EXPECT_FALSE(Task::isExecutable("/nonexistent/tool"));
    EXPECT_TRUE(Task::isExecutable("/bin/sh"));
}

TEST(Task, EnvironmentIsExactlyTheGivenOne) {
    TaskRequest request{"/usr/bin/env"};
    request.environment = std::vector<std::string>{"USER=ann", "PATH=/bin"};
    request.captureOutput = true;
    auto result = Task::run(request);
    EXPECT_EQ(result.output, "USER=ann\nPATH=/bin\n");
}

TEST(Task, UserSwitchRunsTheChildAsThatUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching users needs root";
    }
    TaskRequest request{"/usr/bin/id", {"-u"}};
    request.userId = 65534;
    request.captureOutput = true;
    auto result = Task::run(request);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.output, "65534\n");

    request.program = "/nonexistent/tool";
    EXPECT_FALSE(Task::run(request).started);
}

TEST(Task, RecordingRunnerSeesRequestsAndIsRestored) {
    auto recorder =
        std::make_shared<RecordingTaskRunner>(std::vector<std::string>{"/usr/sbin/bless"});
    {
        ScopedTaskRunner scope(recorder);
        EXPECT_TRUE(Task::isExecutable("/usr/sbin/bless"));
        EXPECT_FALSE(Task::isExecutable("/bin/sh"));
        Task::run({"/usr/sbin/bless", {"--folder", "/x"}});
    }
    ASSERT_EQ(recorder->requests().size(), 1u);
    EXPECT_EQ(recorder->requests()[0].arguments, (std::vector<std::string>{"--folder", "/x"}));
    EXPECT_TRUE(Task::isExecutable("/bin/sh"));  // the real runner is back
}

}  // namespace
