/*
 * Tests Task::run, which starts a program with a TaskRequest's argument list and environment, can
 * capture its standard output and switch to another user, and reports whether it started, how it
 * ended and any error. The user-switch tests are skipped unless run as root; one of them forks a
 * child that drops CAP_SETUID and checks that a failed switch leaves the program unstarted. The
 * last test installs a RecordingTaskRunner for the life of a ScopedTaskRunner and checks that the
 * real runner is back afterwards.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Task.h"
#include "support/ScratchFolder.h"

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
    // echo joins its two arguments with one space and adds a newline; the quotes and $(id) arrive
    // literally, so no shell took part.
    EXPECT_EQ(result.output, "Backup\"; touch /tmp/x; echo \" $(id)\n");
}

TEST(Task, ExitStatusSignalAndMissingProgram) {
    // exit 3 ends the shell normally with status 3.
    auto failed = Task::run({"/bin/sh", {"-c", "exit 3"}});
    EXPECT_TRUE(failed.started);
    EXPECT_TRUE(failed.exitedNormally);
    EXPECT_EQ(failed.exitStatus, 3);

    // $$ is the shell's own process id, so the shell kills itself with signal 9 and does not exit
    // normally.
    auto killed = Task::run({"/bin/sh", {"-c", "kill -9 $$"}});
    EXPECT_TRUE(killed.started);
    EXPECT_FALSE(killed.exitedNormally);
    EXPECT_EQ(killed.signal, 9);

    // A program that cannot be started yields started false and a nonzero error instead of an exit
    // status.
    auto missing = Task::run({"/nonexistent/tool", {}});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error, 0);
    EXPECT_FALSE(Task::isExecutable("/nonexistent/tool"));
    EXPECT_TRUE(Task::isExecutable("/bin/sh"));
}

TEST(Task, EnvironmentIsExactlyTheGivenOne) {
    TaskRequest request{"/usr/bin/env"};
    // env prints each variable of its environment on its own line, so an exact match shows nothing
    // from the test process was passed on.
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

    // Root's groups are gone too, not only its user id.
    request.arguments = {"-G"};
    result = Task::run(request);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.output, "65534\n");

    // With a user id set, a missing program still reports that it did not start.
    request.program = "/nonexistent/tool";
    EXPECT_FALSE(Task::run(request).started);
}

// A root process that has lost the right to change user ids (as in a container) must not run
// the program at all: running it as root is what the caller asked to avoid.
TEST(Task, AFailedUserSwitchNeverRunsTheProgram) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching users needs root";
    }
    testsupport::ScratchFolder folder;
    const std::string marker = folder.path() + "/ran";
    // Forked so the lost capability affects only the child, not the rest of the test run.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Keep root, lose CAP_SETUID in every set: setuid(65534) now fails with EPERM.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // Version 3 of the header takes two data structs, one for each 32-bit half of the
        // capability bits.
        if (::syscall(SYS_capget, &header, data) != 0) {
            ::_exit(10);
        }
        for (auto& set : data) {
            set.effective &= ~(1u << CAP_SETUID);
            set.permitted &= ~(1u << CAP_SETUID);
            set.inheritable &= ~(1u << CAP_SETUID);
        }
        if (::syscall(SYS_capset, &header, data) != 0) {
            ::_exit(11);
        }
        TaskRequest request{"/usr/bin/touch", {marker}};
        request.userId = 65534;
        auto result = Task::run(request);
        // The child reports through its exit code and ends with _exit, so it runs none of the
        // parent's test machinery on the way out.
        if (result.started) {
            ::_exit(1);
        }
        ::_exit(result.error == EPERM ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as started, 2: wrong error, 1x: setup";
    // The marker catches a program that ran even though the result claimed it did not start.
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran";
}

TEST(Task, RecordingRunnerSeesRequestsAndIsRestored) {
    // The recorder treats only /usr/sbin/bless as present, so isExecutable follows its list
    // instead of the file system.
    auto recorder =
        std::make_shared<RecordingTaskRunner>(std::vector<std::string>{"/usr/sbin/bless"});
    {
        ScopedTaskRunner scope(recorder);
        EXPECT_TRUE(Task::isExecutable("/usr/sbin/bless"));
        EXPECT_FALSE(Task::isExecutable("/bin/sh"));
        // The call is recorded rather than run; its result is not used.
        Task::run({"/usr/sbin/bless", {"--folder", "/x"}});
    }
    // The requests are read after the scope has ended; the shared pointer keeps the recorder alive
    // beyond its installation.
    ASSERT_EQ(recorder->requests().size(), 1u);
    EXPECT_EQ(recorder->requests()[0].arguments, (std::vector<std::string>{"--folder", "/x"}));
    EXPECT_TRUE(Task::isExecutable("/bin/sh"));  // the real runner is back
}

}  // namespace
