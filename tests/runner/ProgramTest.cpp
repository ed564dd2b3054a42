#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "model/ActionFile.h"
#include "model/OstrelAction.h"
#include "support/EveryKindOfItem.h"
#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"
#include "support/TreeComparison.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Outcome {
    bool exited = false;  // false: still running at the deadline, then killed
    int status = -1;
    std::string errors;
    double seconds = 0;
};

// Runs a program with its standard error on a pipe and reads it until every process that
// holds the pipe has gone or the deadline passes.
Outcome run(std::vector<std::string> args, double deadlineSeconds) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    Outcome out;
    char buffer[4096];
    for (;;) {
        double left = deadlineSeconds - std::chrono::duration<double>(Clock::now() - start).count();
        if (left <= 0) {
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) {
            continue;
        }
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            out.exited = true;
            break;
        }
        out.errors.append(buffer, static_cast<size_t>(n));
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!out.exited) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(fds[0]);
    return out;
}

std::vector<std::string> runnerArgs(const std::string& mode, const std::string& file) {
    return {OSTREL_RUNNER_PATH, mode, file, "-AppleLanguages", "(en)"};
}

class RunnerProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        _folder = fs::temp_directory_path() / ("ostrel-runner-" + std::to_string(::getpid()));
        fs::create_directories(_folder);
        fs::permissions(_folder, fs::perms::all);
    }
    void TearDown() override {
        if (!_volume.empty()) {
            ::umount2(_volume.c_str(), MNT_DETACH);
            std::error_code ec;
            fs::remove(_volume, ec);
        }
        fs::remove_all(_folder);
    }

    std::string actionFile(const std::string& source, const std::string& destination,
                           std::int32_t type = model::OstrelAction::kTypeClone) {
        model::OstrelAction a;
        a.setType(type);
        a.setSourceVolumePath(source);
        a.setDestinationVolumePath(destination);
        a.setRepairSourcePermissions(false);
        std::string path = (_folder / "action.osl4actions").string();
        EXPECT_TRUE(model::ActionFile::write(a, path));
        return path;
    }

    bool needRoot() {
        if (::geteuid() != 0) {
            return false;
        }
        return true;
    }

    // A tmpfs volume in a private mount namespace that the runner inherits.
    std::string mountVolume() {
        std::string why;
        if (!testsupport::enterPrivateMountNamespace(&why)) {
            return {};
        }
        _volume = "/Volumes/OstrelRunner" + std::to_string(::getpid());
        fs::create_directories(_volume);
        if (::mount("tmpfs", _volume.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return {};
        }
        return _volume;
    }

    fs::path _folder;
    std::string _volume;
};

}  // namespace

TEST_F(RunnerProgram, OtherArgumentCountsExitAtOnceWithoutAWindow) {
    for (auto args : {std::vector<std::string>{OSTREL_RUNNER_PATH, "3", "x", "-AppleLanguages"},
                      std::vector<std::string>{OSTREL_RUNNER_PATH, "3", "x", "-AppleLanguages",
                                               "(en)", "extra"}}) {
        Outcome out = run(args, 10);
        EXPECT_TRUE(out.exited);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.errors.find("Ostrel Action:"), std::string::npos) << out.errors;
        EXPECT_LT(out.seconds, 3);
    }
}

TEST_F(RunnerProgram, ModeThreeWithoutRootRefuses) {
    // As root, the runner is started as nobody; as anyone else, directly.
    std::vector<std::string> command{OSTREL_RUNNER_PATH, "3", actionFile("/", "/"),
                                     "-AppleLanguages", "(en)"};
    if (::geteuid() == 0) {
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    Outcome out = run(command, 10);
    ASSERT_TRUE(out.exited);
    EXPECT_EQ(out.status, 0);
    EXPECT_NE(out.errors.find("Can't go to root\n-----------------------\n"), std::string::npos)
        << out.errors;
}

TEST_F(RunnerProgram, AStraySetUserIdBitGivesNoRootRights) {
    if (!needRoot()) {
        GTEST_SKIP() << "needs root to make a set-user-id copy";
    }
    fs::path copy = _folder / "Ostrel Action";
    fs::copy_file(OSTREL_RUNNER_PATH, copy);
    ASSERT_EQ(::chmod(copy.c_str(), 04755), 0);
    Outcome out = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       copy.string(), "3", actionFile("/", "/"), "-AppleLanguages", "(en)"},
                      10);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    if ((st.st_mode & S_ISUID) && out.errors.find("Can't go to root") == std::string::npos) {
        GTEST_SKIP() << "the temporary folder ignores set-user-id bits";
    }
    EXPECT_NE(out.errors.find("Can't go to root"), std::string::npos) << out.errors;
    EXPECT_EQ(out.errors.find("Ostrel Action:"), std::string::npos) << out.errors;
    EXPECT_EQ(st.st_mode & S_ISUID, 0u) << "the stray bit is cleared";
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(RunnerProgram, ModeOneAsRootReachesTheApplication) {
    if (!needRoot()) {
        GTEST_SKIP() << "needs root";
    }
    std::string damaged = (_folder / "damaged.osl4actions").string();
    std::ofstream(damaged) << "not an archive";
    Outcome out = run(runnerArgs("1", damaged), 30);
    ASSERT_TRUE(out.exited) << out.errors;
    EXPECT_EQ(out.status, 0);
    EXPECT_NE(out.errors.find("Ostrel Action: Error Loading Label"), std::string::npos)
        << out.errors;
}

TEST_F(RunnerProgram, MissingFileOrWrongExtensionStaysOpen) {
    if (!needRoot()) {
        GTEST_SKIP() << "needs root";
    }
    std::string wrong = (_folder / "action.plist").string();
    std::ofstream(wrong) << "x";
    for (auto [file, message] :
         {std::pair<std::string, std::string>{(_folder / "absent.osl4actions").string(),
                                              "Error action file does not exists"},
          std::pair<std::string, std::string>{wrong, "Error action file bad suffix"}}) {
        Outcome out = run(runnerArgs("3", file), 4);
        EXPECT_FALSE(out.exited) << "the runner must stay open: " << out.errors;
        EXPECT_NE(out.errors.find("Ostrel Action: " + message), std::string::npos) << out.errors;
    }
}

TEST_F(RunnerProgram, DamagedContentOrEqualVolumesQuitAfterFiveSeconds) {
    if (!needRoot()) {
        GTEST_SKIP() << "needs root";
    }
    std::string damaged = (_folder / "damaged.osl4actions").string();
    std::ofstream(damaged) << "bplist00 broken";
    for (auto [file, message] :
         {std::pair<std::string, std::string>{damaged, "Error Loading Label"},
          std::pair<std::string, std::string>{
              actionFile("/", "/"), "ERROR: Source and Destination volumes are the same!"}}) {
        Outcome out = run(runnerArgs("3", file), 20);
        ASSERT_TRUE(out.exited) << out.errors;
        EXPECT_EQ(out.status, 0);
        EXPECT_NE(out.errors.find(message), std::string::npos) << out.errors;
        EXPECT_GE(out.seconds, 4.5);
    }
}

TEST_F(RunnerProgram, BootVolumeDestinationAndMissingVolumeAreRefused) {
    std::string volume = mountVolume();
    if (volume.empty()) {
        GTEST_SKIP() << "real mounts unavailable";
    }
    Outcome toBoot = run(runnerArgs("3", actionFile(volume, "/")), 20);
    ASSERT_TRUE(toBoot.exited) << toBoot.errors;
    EXPECT_NE(toBoot.errors.find("ERROR: Trying to copy to the boot volume!"), std::string::npos)
        << toBoot.errors;
    EXPECT_GE(toBoot.seconds, 4.5);

    Outcome missing = run(runnerArgs("3", actionFile(volume, "/Volumes/NotMountedHere")), 20);
    ASSERT_TRUE(missing.exited) << missing.errors;
    EXPECT_NE(missing.errors.find("the source or detination volume is missing !"),
              std::string::npos)
        << missing.errors;
    EXPECT_GE(missing.seconds, 0.9);
    EXPECT_LT(missing.seconds, 4.5);
}

// The whole program on real volumes: the step machine starts the copy engine, which clones a
// tree of every kind of item onto an empty volume (compared afterwards by a walk of its own),
// writes its log and ends the program through copyDidEnd.
TEST_F(RunnerProgram, CloneActionCopiesTheSourceAndQuitsAfterTheEnd) {
    std::string why;
    if (!needRoot() || !testsupport::enterPrivateMountNamespace(&why) ||
        !fs::is_directory("/Volumes")) {
        GTEST_SKIP() << "needs root, a private mount namespace and /Volumes " << why;
    }
    // A private tmpfs over /Volumes, so that nothing the test mounts shows outside it.
    ASSERT_EQ(::mount("volumes", "/Volumes", "tmpfs", 0, "mode=0755"), 0);
    const std::string source = "/Volumes/EndSrc";
    const std::string destination = "/Volumes/EndDst";
    for (const std::string& volume : {source, destination}) {
        fs::create_directories(volume);
        ASSERT_EQ(::mount("tmpfs", volume.c_str(), "tmpfs", 0, "mode=0755"), 0);
    }
    testsupport::makeEveryKindOfItem(source);
    ASSERT_TRUE(fs::exists(source + "/docs/socket")) << "the tree was not made";

    model::OstrelAction action;
    action.setType(model::OstrelAction::kTypeClone);
    action.setTitle("End to end");
    action.setSourceVolumePath(source);
    action.setDestinationVolumePath(destination);
    action.setRepairSourcePermissions(false);
    action.setCopyUsers(true);
    action.setCopyAllLanguages(true);
    action.setFilters(std::vector<model::OSLFilter>{});
    action.setUserHomePath(_folder.string());
    const std::string file = (_folder / "clone.osl4actions").string();
    ASSERT_TRUE(model::ActionFile::write(action, file));

    Outcome out = run(runnerArgs("3", file), 60);
    const auto differences = testsupport::TreeComparison::differences(source, destination);
    const bool reportLeft =
        fs::exists(_folder / "Library/Application Support/Ostrel 4/Logs/LatestErrors.osl4errors");
    testsupport::unlockTree(source);
    testsupport::unlockTree(destination);
    for (const std::string& volume : {source, destination}) {
        ::umount2(volume.c_str(), MNT_DETACH);
    }
    ::umount2("/Volumes", MNT_DETACH);

    ASSERT_TRUE(out.exited) << out.errors;
    EXPECT_GE(out.seconds, 9.5) << "the program quits ten seconds after the copy ended";
    EXPECT_EQ(differences, std::vector<std::string>{});
    EXPECT_FALSE(reportLeft) << "a run without errors leaves no error report";
    std::ifstream log(_folder / "Library/Application Support/Ostrel 4/Logs/End to end.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Start copy"), std::string::npos) << text;
    EXPECT_NE(text.find("Copy terminated"), std::string::npos) << text;
}
