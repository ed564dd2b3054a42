/*
 * Runs the built runner as a child process and checks its exit status, standard error, run time,
 * process ids and files against each launch mode and refusal. The tests reach it through run() and
 * runnerArgs(), or keep it alive with RunningProgram. While it runs, /proc is read to find its
 * processes, user ids and environment. Tests that need real volumes first enter a private mount
 * namespace and mount tmpfs under /Volumes. Each such test reads what it needs from the volumes,
 * unmounts them, and only then asserts, so a failed assertion cannot leave mounts behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTranslator>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "model/ActionFile.h"
#include "model/OstrelAction.h"
#include "runner/StepMachine.h"
#include "services/VolumeLock.h"
#include "support/CloneAction.h"
#include "support/EveryKindOfItem.h"
#include "support/ForkedChild.h"
#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/ScratchFolder.h"
#include "support/TreeComparison.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using Outcome = testsupport::ProgramOutcome;

// Waits at most deadlineSeconds for the child; the environment entries are added to the child's
// own.
Outcome run(std::vector<std::string> args, double deadlineSeconds,
            std::vector<std::string> environment = {}) {
    return testsupport::runProgram(std::move(args), deadlineSeconds, std::move(environment));
}

// The five arguments a real launch passes: program, mode, action file and a language pair that
// asks for English texts, so the tests can match English messages.
std::vector<std::string> runnerArgs(const std::string& mode, const std::string& file) {
    return {OSTREL_RUNNER_PATH, mode, file, "-AppleLanguages", "(en)"};
}

// A runner left running: its pid, and its standard error read until a text shows.
class RunningProgram {
  public:
    // If pipe2 fails, _pid stays -1 and _errors -1, so waitFor and the destructor do nothing. In
    // the child, stderr goes into the pipe and stdin and stdout go to /dev/null. The offscreen Qt
    // platform lets the window open without a display. Exit status 127 marks a failed execv.
    RunningProgram(std::vector<std::string> args, std::vector<std::string> environment) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // putenv keeps the pointer rather than a copy; this is fine here because the strings
            // live until execv replaces the process.
            for (auto& entry : environment) {
                ::putenv(entry.data());
            }
            // execv needs a null-terminated array of mutable char pointers into the argument
            // strings.
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // Closing the parent's write end lets read() return 0 once the child and its descendants
        // have closed stderr.
        _errors = fds[0];
    }
    // SIGKILL then waitpid, so no runner outlives the test and no zombie is left.
    ~RunningProgram() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_errors >= 0) {
            ::close(_errors);
        }
    }

    pid_t pid() const { return _pid; }
    const std::string& errors() const { return _text; }
    // True once the text was written, false when the pipe closed or the deadline passed first.
    bool waitFor(const std::string& text, double deadlineSeconds) {
        // Text read so far is kept in _text, so a later call also sees output read by an earlier
        // one.
        auto start = Clock::now();
        char buffer[4096];
        while (_text.find(text) == std::string::npos) {
            double left =
                deadlineSeconds - std::chrono::duration<double>(Clock::now() - start).count();
            pollfd p{_errors, POLLIN, 0};
            // The remaining time is rounded down to milliseconds and 1 is added, so a remainder of
            // 0.0004 s still waits 1 ms rather than 0. A poll that times out (0) or fails (-1)
            // ends the wait.
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) {
                return false;
            }
            ssize_t n = ::read(_errors, buffer, sizeof buffer);
            // A read of 0 is end of file: every writer of the pipe is gone, so the text can no
            // longer come.
            if (n <= 0) {
                return false;
            }
            _text.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

  private:
    pid_t _pid = -1;
    int _errors = -1;
    std::string _text;
};

// "Uid:" line of a process's status: real, effective, saved and file-system user ids.
std::string uidLineOf(pid_t pid) {
    // rfind(prefix, 0) == 0 is a starts-with test. An empty string comes back when the process is
    // gone or has no such line, so a comparison with an expected line fails.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            return line;
        }
    }
    return {};
}

// The process whose second argument is the mode and third the given action file.
pid_t processRunning(const std::string& mode, const std::string& file) {
    // Only all-digit entries of /proc are processes.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        // cmdline holds the arguments separated by NUL bytes. A process that ended after the
        // listing gives an empty read and no arguments.
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        // Splits on NUL. For "a\0b\0", end moves to 1 and then to 3, and start becomes 4, the
        // size, so no empty last argument is added.
        for (std::size_t start = 0; start < all.size();) {
            std::size_t end = all.find('\0', start);
            end = end == std::string::npos ? all.size() : end;
            args.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        // Five arguments is the runnerArgs form; this skips the mode 1 and mode 2 processes of the
        // same chain. The first match in directory order is returned.
        if (args.size() == 5 && args[1] == mode && args[2] == file) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
}

// environ uses the same NUL separation; a missing variable and an empty value both give "".
std::string environmentValue(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.rfind(name + "=", 0) == 0) {
            return entry.substr(name.size() + 1);
        }
    }
    return {};
}

class RunnerProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name includes the test process id, so concurrent test processes do not share
        // it.
        _folder = fs::temp_directory_path() / ("ostrel-runner-" + std::to_string(::getpid()));
        fs::create_directories(_folder);
        // Opened to everyone, so a runner started under user 65534 can still reach the action
        // files in it.
        fs::permissions(_folder, fs::perms::all);
    }
    void TearDown() override {
        // The detached unmount and the error_code removal do not throw, so TearDown also cleans up
        // after a failed test.
        if (!_volume.empty()) {
            ::umount2(_volume.c_str(), MNT_DETACH);
            std::error_code ec;
            fs::remove(_volume, ec);
        }
        fs::remove_all(_folder);
    }

    // Each call writes the same path, so a later action file replaces the earlier one; every
    // caller has finished with the earlier file by then.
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

    // Only reports whether the effective user is root; callers decide whether to skip.
    bool needRoot() {
        if (::geteuid() != 0) {
            return false;
        }
        return true;
    }

    // A tmpfs volume in a private mount namespace that the runner inherits.
    std::string mountVolume() {
        // An empty result means no private namespace or no mount, and callers skip. _volume is set
        // before the mount, so TearDown removes the mount point even when mounting failed.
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
    // Four and six arguments, one fewer and one more than the five a launch uses.
    for (auto args : {std::vector<std::string>{OSTREL_RUNNER_PATH, "3", "x", "-AppleLanguages"},
                      std::vector<std::string>{OSTREL_RUNNER_PATH, "3", "x", "-AppleLanguages",
                                               "(en)", "extra"}}) {
        Outcome out = run(args, 10);
        EXPECT_TRUE(out.exited);
        EXPECT_EQ(out.status, 0);
        // "Ostrel Action:" starts what the window shows, so its absence means no window was
        // opened.
        EXPECT_EQ(out.errors.find("Ostrel Action:"), std::string::npos) << out.errors;
        EXPECT_LT(out.seconds, 3);
    }
}

TEST_F(RunnerProgram, ModeThreeWithoutRootRefuses) {
    // As root, the runner is started as nobody; as anyone else, directly.
    std::vector<std::string> command{OSTREL_RUNNER_PATH, "3", actionFile("/", "/"),
                                     "-AppleLanguages", "(en)"};
    // setpriv drops every user and group id to 65534 before the runner starts, so even a root test
    // run sees the runner's refusal.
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
    // Copied as root, so the copy is owned by root and the mode below makes it set-user-id root.
    fs::copy_file(OSTREL_RUNNER_PATH, copy);
    ASSERT_EQ(::chmod(copy.c_str(), 04755), 0);
    Outcome out = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       copy.string(), "3", actionFile("/", "/"), "-AppleLanguages", "(en)"},
                      10);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // When the bit is still set and there was no refusal, the folder's file system ignored the
    // bit, so nothing here can be checked.
    if ((st.st_mode & S_ISUID) && out.errors.find("Can't go to root") == std::string::npos) {
        GTEST_SKIP() << "the temporary folder ignores set-user-id bits";
    }
    EXPECT_NE(out.errors.find("Can't go to root"), std::string::npos) << out.errors;
    EXPECT_EQ(out.errors.find("Ostrel Action:"), std::string::npos) << out.errors;
    // The runner itself clears the set-user-id bit of its own file.
    EXPECT_EQ(st.st_mode & S_ISUID, 0u) << "the stray bit is cleared";
    EXPECT_EQ(st.st_uid, 0u);
}

// The privileged runner must not be a process its user can stop or kill in the middle of a
// change: every user id is root, the user is remembered apart.
TEST_F(RunnerProgram, ModeThreeIsRootInEveryUserId) {
    // Each launch below uses a missing action file: the runner reports it and stays open, so its
    // ids can be read while it runs.
    if (!needRoot()) {
        GTEST_SKIP() << "needs root";
    }
    // Started the way the earlier relaunch left it: real user 65534, effective user root.
    const std::string absent = (_folder / "absent.osl4actions").string();
    // --ruid alone changes only the real user id, so the effective id stays root.
    RunningProgram direct({"/usr/bin/setpriv", "--ruid=65534", OSTREL_RUNNER_PATH, "3", absent,
                           "-AppleLanguages", "(en)"},
                          {});
    ASSERT_TRUE(direct.waitFor("Error action file does not exists", 30)) << direct.errors();
    EXPECT_EQ(uidLineOf(direct.pid()), "Uid:\t0\t0\t0\t0");

    // Through mode 1 as root, the way sudo starts it: mode 2 hands the user to mode 3 in
    // PKEXEC_UID, and mode 3 runs with every id root.
    const std::string other = (_folder / "other.osl4actions").string();
    // An empty PKEXEC_UID in the test's environment is overridden in the child. The test can then
    // show that the value 65534 mode 3 sees was handed over from SUDO_UID by the chain.
    RunningProgram chain(runnerArgs("1", other), {"SUDO_UID=65534", "PKEXEC_UID="});
    ASSERT_TRUE(chain.waitFor("Error action file does not exists", 30)) << chain.errors();
    pid_t modeThree = processRunning("3", other);
    ASSERT_GT(modeThree, 0);
    EXPECT_EQ(uidLineOf(modeThree), "Uid:\t0\t0\t0\t0");
    EXPECT_EQ(environmentValue(modeThree, "PKEXEC_UID"), "65534");
    ::kill(modeThree, SIGKILL);
}

TEST_F(RunnerProgram, ModeOneAsRootReachesTheApplication) {
    if (!needRoot()) {
        GTEST_SKIP() << "needs root";
    }
    // A file that is not an archive gets past the launch checks; the load error it gives shows
    // that the application itself ran.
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
    // Both cases use mode 3 as root: a missing file, and an existing file whose suffix is not
    // .osl4actions.
    for (auto [file, message] :
         {std::pair<std::string, std::string>{(_folder / "absent.osl4actions").string(),
                                              "Error action file does not exists"},
          std::pair<std::string, std::string>{wrong, "Error action file bad suffix"}}) {
        // A four-second deadline: exited is expected to be false, meaning the runner was still
        // running when it passed.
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
    // Starts like a binary property list but is not one, so the refusal comes from loading the
    // content, not from the file checks.
    std::ofstream(damaged) << "bplist00 broken";
    for (auto [file, message] :
         {std::pair<std::string, std::string>{damaged, "Error Loading Label"},
          std::pair<std::string, std::string>{
              actionFile("/", "/"), "ERROR: Source and Destination volumes are the same!"}}) {
        Outcome out = run(runnerArgs("3", file), 20);
        ASSERT_TRUE(out.exited) << out.errors;
        EXPECT_EQ(out.status, 0);
        EXPECT_NE(out.errors.find(message), std::string::npos) << out.errors;
        // The refusal stays on screen about five seconds before the program quits; 4.5 allows for
        // timing.
        EXPECT_GE(out.seconds, 4.5);
    }
}

TEST_F(RunnerProgram, BootVolumeDestinationAndMissingVolumeAreRefused) {
    // Needs no needRoot check: without rights, mountVolume gives "" and the test is skipped.
    std::string volume = mountVolume();
    if (volume.empty()) {
        GTEST_SKIP() << "real mounts unavailable";
    }
    Outcome toBoot = run(runnerArgs("3", actionFile(volume, "/")), 20);
    ASSERT_TRUE(toBoot.exited) << toBoot.errors;
    EXPECT_EQ(toBoot.status, 0);
    EXPECT_NE(toBoot.errors.find("ERROR: Trying to copy to the boot volume!"), std::string::npos)
        << toBoot.errors;
    EXPECT_GE(toBoot.seconds, 4.5);

    // The destination is a path where nothing is mounted. This refusal quits sooner, after one to
    // under 4.5 seconds, not after five.
    Outcome missing = run(runnerArgs("3", actionFile(volume, "/Volumes/NotMountedHere")), 20);
    ASSERT_TRUE(missing.exited) << missing.errors;
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.errors.find("the source or detination volume is missing !"),
              std::string::npos)
        << missing.errors;
    EXPECT_GE(missing.seconds, 0.9);
    EXPECT_LT(missing.seconds, 4.5);
}

// The whole program on real volumes: the step machine starts the copy engine, which clones a
// tree of every kind of item onto an empty volume (compared afterwards by a walk of its own),
// writes its log and ends the program through copyDidEnd.
//
// The action file names a home folder that is not the user's: the runner must write only in
// the invoking user's own home (from the account database, here a scratch user added to a
// private copy of it), with that user as owner of the log files and of the volume's Time
// Machine marker, never of the volume's root.
TEST_F(RunnerProgram, CloneActionCopiesTheSourceAndQuitsAfterTheEnd) {
    // Skipped when not root, when no private namespace can be entered, or when there is no
    // /Volumes.
    std::string why;
    if (!needRoot() || !testsupport::enterPrivateMountNamespace(&why) ||
        !fs::is_directory("/Volumes")) {
        GTEST_SKIP() << "needs root, a private mount namespace and /Volumes " << why;
    }
    constexpr uid_t kUser = 65533;
    const fs::path forged = _folder / "forged";
    fs::create_directories(forged);
    fs::path home;
    // An empty string means success; home is then the scratch user's home folder. The private
    // mount of /etc/passwd is undone after the run.
    ASSERT_EQ(testsupport::bindScratchUser(_folder, kUser, &home), "");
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
    // Sockets and pipes are not copied and each is reported; this run is to end clean.
    fs::remove(source + "/docs/pipe");
    fs::remove(source + "/docs/socket");

    // The action's home path points at forged. The checks at the end show that the runner ignores
    // it and writes in the home of the user named by PKEXEC_UID.
    model::OstrelAction action = testsupport::wholeCloneAction(source, destination, "End to end");
    action.setUserHomePath(forged.string());
    const std::string file = (_folder / "clone.osl4actions").string();
    ASSERT_TRUE(model::ActionFile::write(action, file));

    Outcome out = run(runnerArgs("3", file), 60, {"PKEXEC_UID=" + std::to_string(kUser)});
    // Everything that needs the volumes is read before they are unmounted below.
    const auto differences = testsupport::TreeComparison::differences(source, destination);
    const fs::path logs = home / "Library/Application Support/Ostrel 4/Logs";
    const bool reportLeft = fs::exists(logs / "LatestErrors.osl4errors");
    struct stat root {};
    struct stat marker {};
    const bool rootRead = ::lstat(destination.c_str(), &root) == 0;
    const bool markerRead =
        ::lstat((destination + "/.com.apple.timemachine.donotpresent").c_str(), &marker) == 0;
    // unlockTree runs on both trees before they are unmounted.
    testsupport::unlockTree(source);
    testsupport::unlockTree(destination);
    for (const std::string& volume : {source, destination}) {
        ::umount2(volume.c_str(), MNT_DETACH);
    }
    ::umount2("/Volumes", MNT_DETACH);
    ::umount2("/etc/passwd", MNT_DETACH);

    ASSERT_TRUE(out.exited) << out.errors;
    EXPECT_EQ(out.status, 0) << "a run that copied exits with 0";
    // The program quits ten seconds after the copy ends; 9.5 allows for timing.
    EXPECT_GE(out.seconds, 9.5) << "the program quits ten seconds after the copy ended";
    EXPECT_EQ(differences, std::vector<std::string>{});
    EXPECT_FALSE(reportLeft) << "a run without errors leaves no error report";
    std::ifstream log(logs / "End to end.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Start copy"), std::string::npos) << text;
    EXPECT_NE(text.find("Copy terminated"), std::string::npos) << text;

    EXPECT_TRUE(fs::is_empty(forged)) << "nothing is written in the action's home folder";
    struct stat info {};
    ASSERT_EQ(::stat((logs / "End to end.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUser);
    // Masking with 07777 also checks the set-id and sticky bits, not only rwx.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(logs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUser);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    ASSERT_TRUE(rootRead && markerRead);
    // Only the marker file at the top of the destination goes to the invoking user.
    EXPECT_EQ(root.st_uid, 0u) << "the volume's root keeps the source root's owner";
    EXPECT_EQ(marker.st_uid, kUser);
}

// A second run onto a destination that another run is writing to is refused before it
// touches anything, and says so to whoever started it through its exit status, the
// temporary failure status, so that a script may try again later.
TEST_F(RunnerProgram, ASecondRunOntoAHeldDestinationExitsWithTheInUseStatus) {
    std::string why;
    if (!needRoot() || !testsupport::enterPrivateMountNamespace(&why) ||
        !fs::is_directory("/Volumes")) {
        GTEST_SKIP() << "needs root, a private mount namespace and /Volumes " << why;
    }
    // A tmpfs over /Volumes in the private namespace, so the mounts below show nowhere else.
    ASSERT_EQ(::mount("volumes", "/Volumes", "tmpfs", 0, "mode=0755"), 0);
    const std::string source = "/Volumes/HeldSrc";
    const std::string destination = "/Volumes/HeldDst";
    for (const std::string& volume : {source, destination}) {
        fs::create_directories(volume);
        ASSERT_EQ(::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0);
    }
    std::ofstream(source + "/kept") << "source";
    std::ofstream(destination + "/untouched") << "destination";

    // The other run: a process of its own holding the destination's lock until it is killed.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // The holder writes 'H' once it holds the lock, or 'F' if it could not get it, and then pauses
    // until killed. The 120-second limit bounds its life.
    testsupport::ForkedChild holder;
    ASSERT_TRUE(holder.start(
        [&] {
            services::VolumeLock lock = services::VolumeLock::lockExclusive(destination);
            const char state = lock.isHeld() ? 'H' : 'F';
            if (::write(ready[1], &state, 1) != 1 || !lock.isHeld()) {
                return 1;
            }
            for (;;) {
                ::pause();
            }
        },
        std::chrono::seconds(120)));
    ::close(ready[1]);
    char state = 0;
    pollfd p{ready[0], POLLIN, 0};
    // Waits up to 30 s for the holder's byte.
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, 'H') << "the holder could not lock the destination";

    Outcome out = run(runnerArgs("3", actionFile(source, destination)), 30);
    // Refused untouched means the old file is still there, the source file was not copied and no
    // marker was written.
    const bool untouched = fs::exists(destination + "/untouched") &&
                           !fs::exists(destination + "/kept") &&
                           !fs::exists(destination + "/.com.apple.timemachine.donotpresent");
    // A zero wait only asks whether the holder is still running; timedOut means it never ended, so
    // it held the lock through the whole run.
    const auto ended = holder.wait(std::chrono::milliseconds(0));
    for (const std::string& volume : {source, destination}) {
        ::umount2(volume.c_str(), MNT_DETACH);
    }
    ::umount2("/Volumes", MNT_DETACH);

    EXPECT_TRUE(ended.timedOut) << "the holder kept its lock to the end: " << ended.describe();
    ASSERT_TRUE(out.exited) << out.errors;
    // 75 is EX_TEMPFAIL from sysexits.h.
    EXPECT_EQ(out.status, 75) << out.errors;
    const std::string refusal =
        "ERROR: Another Ostrel run is already using the destination volume!";
    EXPECT_NE(out.errors.find("Ostrel Action: " + refusal), std::string::npos)
        << "shown: " << out.errors;
    // The plain log line comes right before the line the window shows, on consecutive stderr
    // lines.
    EXPECT_NE(out.errors.find(refusal + "\nOstrel Action: " + refusal), std::string::npos)
        << "logged before it is shown: " << out.errors;
    EXPECT_GE(out.seconds, 4.5) << "the refusal stays shown before the program quits";
    EXPECT_TRUE(untouched) << "the refused run wrote to the destination";
}

// Every refusal the window shows is a localisation key: a key missing from a language, or
// one whose text drifted from the code's, would show the raw key to the user.
TEST(RunnerTexts, LaunchRefusalsHaveEnglishAndFrenchTexts) {
    using runner::StepMachine;
    // The first two keys are written out as strings; the other three come from StepMachine's
    // constants.
    const std::vector<std::string> keys = {
        "ERROR: Source and Destination volumes are the same!",
        "ERROR: Trying to copy to the boot volume!", StepMachine::kNotAVolumeError,
        StepMachine::kNestedVolumesError, StepMachine::kDestinationInUseError};
    QTranslator english;
    QTranslator french;
    // The translations are read from the Qt resources built into the test.
    ASSERT_TRUE(english.load(QStringLiteral(":/translations/OstrelAction_en")));
    ASSERT_TRUE(french.load(QStringLiteral(":/translations/OstrelAction_fr")));
    for (const std::string& key : keys) {
        // translate returns an empty string when the context "Localizable" has no entry for the
        // key.
        const QString en = english.translate("Localizable", key.c_str());
        const QString fr = french.translate("Localizable", key.c_str());
        EXPECT_FALSE(en.isEmpty()) << "no English text for " << key;
        EXPECT_FALSE(fr.isEmpty()) << "no French text for " << key;
        EXPECT_NE(en, fr) << key;
        // English texts are reworded, so an English text that still begins like its key means the
        // key itself would be shown.
        EXPECT_FALSE(en.startsWith(QStringLiteral("ERROR:"))) << key;
    }
}

namespace {

// Log-out and shutdown send SIGTERM: the runner stops as a confirmed cancel does, ends its log
// and quits on its own, instead of dying mid-item.
TEST_F(RunnerProgram, SigtermStopsACopyAsACancelDoes) {
    // Uses the same scratch user, /Volumes tmpfs and mounts as the clone test.
    std::string why;
    if (!needRoot() || !testsupport::enterPrivateMountNamespace(&why) ||
        !fs::is_directory("/Volumes")) {
        GTEST_SKIP() << "needs root, a private mount namespace and /Volumes " << why;
    }
    constexpr uid_t kUser = 65533;
    fs::path home;
    ASSERT_EQ(testsupport::bindScratchUser(_folder, kUser, &home), "");
    ASSERT_EQ(::mount("volumes", "/Volumes", "tmpfs", 0, "mode=0755"), 0);
    const std::string source = "/Volumes/TermSrc";
    const std::string destination = "/Volumes/TermDst";
    for (const std::string& volume : {source, destination}) {
        fs::create_directories(volume);
        ASSERT_EQ(::mount("tmpfs", volume.c_str(), "tmpfs", 0, "mode=0755"), 0);
    }
    // Enough items that the copy is still going when the signal comes.
    const std::string block(64 * 1024, 'x');
    // 400 folders of 50 files of 64 KiB, 20,000 files in all.
    for (int folder = 0; folder < 400; ++folder) {
        const fs::path path = fs::path(source) / ("f" + std::to_string(folder));
        fs::create_directory(path);
        for (int file = 0; file < 50; ++file) {
            std::ofstream(path / std::to_string(file)) << block;
        }
    }
    model::OstrelAction action = testsupport::wholeCloneAction(source, destination, "Stopped");
    const std::string file = (_folder / "stopped.osl4actions").string();
    ASSERT_TRUE(model::ActionFile::write(action, file));

    // Kept running so the test can send SIGTERM at a chosen moment.
    RunningProgram runner(runnerArgs("3", file), {"PKEXEC_UID=" + std::to_string(kUser)});
    ASSERT_GT(runner.pid(), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // The first folder the walk makes, whichever it meets first.
    auto started = [&destination] {
        for (const auto& entry : fs::directory_iterator(destination)) {
            // Source folders are named "f" plus a number, so any entry starting with 'f' means
            // copying has begun.
            if (entry.path().filename().string().rfind('f', 0) == 0) {
                return true;
            }
        }
        return false;
    };
    while (!started() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(started()) << runner.errors();
    ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
    int status = 0;
    pid_t ended = 0;
    // waitpid with WNOHANG is polled every 20 ms until the runner ends or the shared 60-second
    // deadline passes; ended then holds the pid.
    while ((ended = ::waitpid(runner.pid(), &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const fs::path log = home / "Library/Application Support/Ostrel 4/Logs/Stopped.log";
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t copied = 0;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        // Files directly in the destination root are skipped, so marker files there are not
        // counted; only files inside copied folders count.
        copied += entry.is_regular_file() && entry.path().parent_path() != destination ? 1 : 0;
    }
    for (const std::string& volume : {source, destination}) {
        ::umount2(volume.c_str(), MNT_DETACH);
    }
    ::umount2("/Volumes", MNT_DETACH);
    ::umount2("/etc/passwd", MNT_DETACH);

    ASSERT_EQ(ended, runner.pid()) << "the runner did not quit after SIGTERM";
    // WIFEXITED is true only when the runner called exit; a process killed by SIGTERM would fail
    // it.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not as a cancel";
    EXPECT_NE(text.find("User canceled the copy"), std::string::npos) << text;
    EXPECT_NE(text.find("Copy terminated"), std::string::npos) << text;
    // Fewer than 20,000 copied files means the copy stopped before the end.
    EXPECT_LT(copied, 400u * 50u) << "the copy went on to its end";
}

}  // namespace
