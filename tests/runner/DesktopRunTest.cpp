// The runner as a user meets it on a Wayland or an X11 desktop: started in mode 1 by an
// ordinary user, its window opens as that user on a headless compositor or an X server, polkit
// (the real polkitd and pkexec, on a private system bus) starts its helper as root, and the
// helper does the work.

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "model/ActionFile.h"
#include "model/OstrelAction.h"
#include "support/DesktopSandbox.h"
#include "support/MountNamespace.h"
#include "support/TreeComparison.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::DesktopSandbox;
using Authorization = testsupport::DesktopSandbox::Authorization;
using Session = testsupport::DesktopSandbox::Session;

constexpr const char* kSource = "/Volumes/DeskSrc";
constexpr const char* kDestination = "/Volumes/DeskDst";
constexpr const char* kTitle = "Desktop run";

std::string readAll(const fs::path& file) {
    return DesktopSandbox::readFile(file.string());
}

// The "Uid:" line of a process: real, effective, saved and file-system user ids.
std::string userIdsOf(pid_t pid) {
    std::istringstream in(readAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            return line.substr(4);
        }
    }
    return {};
}

// The parent process id from the "PPid:" line; -1 when the process is gone.
pid_t parentOf(pid_t pid) {
    std::istringstream in(readAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PPid:", 0) == 0) {
            return static_cast<pid_t>(std::stol(line.substr(5)));
        }
    }
    return -1;
}

// The runner's helper: the runner's executable running in mode 4. Its own children (the one
// that posts notifications as the user is a fork of it) carry the same command line and are
// left out.
pid_t findHelper() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string arguments = readAll(entry.path() / "cmdline");
        std::vector<std::string> argv;
        for (std::size_t start = 0; start < arguments.size();) {
            std::size_t end = arguments.find('\0', start);
            argv.push_back(arguments.substr(start, end - start));
            start = end == std::string::npos ? arguments.size() : end + 1;
        }
        if (argv.size() >= 2 && argv[0] == OSTREL_RUNNER_PATH && argv[1] == "4") {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    for (pid_t pid : found) {
        if (std::find(found.begin(), found.end(), parentOf(pid)) == found.end()) {
            return pid;
        }
    }
    return -1;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds most) {
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class DesktopRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        if (std::string missing = DesktopSandbox::missingComponents(session()); !missing.empty()) {
            GTEST_SKIP() << "no private desktop here: " << missing;
        }
        if (std::string why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    // The kind of desktop session the runner meets.
    virtual Session session() const { return Session::Wayland; }

    // What the session gives the user's programs.
    std::vector<std::string> environment() const {
        return session() == Session::Wayland ? sandbox.userEnvironment() : sandbox.x11Environment();
    }

    // The desktop with the runner's policy and the given rules, and two volumes.
    void startDesktop(Authorization authorization) {
        const std::string policy = DesktopSandbox::policyRunning(
            DesktopSandbox::readFile(OSTREL_POLKIT_POLICY_TEMPLATE), OSTREL_RUNNER_PATH);
        ASSERT_EQ(sandbox.start("com.vek.ostrel-action.policy", policy, authorization, session()),
                  "");
        ASSERT_EQ(sandbox.mountTmpfs("/Volumes", "mode=0755"), "");
        for (const char* volume : {kSource, kDestination}) {
            ::mkdir(volume, 0755);
            ASSERT_EQ(sandbox.mountTmpfs(volume, "mode=0755"), "");
        }
    }

    // The action file, in the user's home and the user's, as the setup program writes it.
    std::string actionFile() {
        model::OstrelAction action;
        action.setType(model::OstrelAction::kTypeClone);
        action.setTitle(kTitle);
        action.setSourceVolumePath(kSource);
        action.setDestinationVolumePath(kDestination);
        action.setRepairSourcePermissions(false);
        action.setCopyUsers(true);
        action.setCopyAllLanguages(true);
        action.setFilters(std::vector<model::OSLFilter>{});
        const std::string file = sandbox.home() + "/clone.osl4actions";
        EXPECT_TRUE(model::ActionFile::write(action, file));
        EXPECT_EQ(::chown(file.c_str(), sandbox.uid(), sandbox.gid()), 0);
        return file;
    }

    fs::path logFile() const {
        return fs::path(sandbox.home()) / "Library/Application Support/Ostrel 4/Logs" /
               (std::string(kTitle) + ".log");
    }

    testsupport::SandboxProcess* startRunner(const std::string& file) {
        return sandbox.startAsUser({OSTREL_RUNNER_PATH, "1", file, "-AppleLanguages", "(en)"},
                                   environment());
    }

    DesktopSandbox sandbox;
};

TEST_F(DesktopRun, TheWindowIsTheUsersAndTheHelperClonesAsRoot) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(Authorization::Grant));
    fs::create_directories(std::string(kSource) + "/docs");
    std::ofstream(std::string(kSource) + "/docs/letter") << "Dear reader";
    ::chown((std::string(kSource) + "/docs/letter").c_str(), 1234, 1234);
    testsupport::SandboxProcess* window = startRunner(actionFile());
    ASSERT_NE(window, nullptr);

    pid_t helper = -1;
    ASSERT_TRUE(waitFor([&] { return (helper = findHelper()) > 0; }, 60s))
        << window->errors() << "\npolkitd: " << sandbox.polkitLog();
    const std::string helperIds = userIdsOf(helper);
    const std::string helperArguments = readAll("/proc/" + std::to_string(helper) + "/cmdline");
    const std::string windowIds = userIdsOf(window->pid());
    const auto outcome = window->wait(90s);

    const std::string user = std::to_string(sandbox.uid());
    EXPECT_EQ(windowIds, "\t" + user + "\t" + user + "\t" + user + "\t" + user);
    EXPECT_EQ(helperIds, "\t0\t0\t0\t0");
    // Its last argument names the action for polkit's password dialog.
    const std::string lastArgument = std::string("\0", 1) + kTitle + std::string("\0", 1);
    EXPECT_TRUE(helperArguments.size() > lastArgument.size() &&
                helperArguments.compare(helperArguments.size() - lastArgument.size(),
                                        lastArgument.size(), lastArgument) == 0)
        << helperArguments;
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(testsupport::TreeComparison::differences(kSource, kDestination),
              std::vector<std::string>{});
    // The run's files are the user's, in the user's home.
    struct stat log {};
    ASSERT_EQ(::stat(logFile().c_str(), &log), 0) << outcome.describe();
    EXPECT_EQ(log.st_uid, sandbox.uid());
}

// The window killed in the middle of a run: the helper stops as a cancel does and goes.
TEST_F(DesktopRun, AKilledWindowLeavesNoHalfChangedDestination) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(Authorization::Grant));
    for (int folder = 0; folder < 80; ++folder) {
        const std::string path = std::string(kSource) + "/folder" + std::to_string(folder);
        fs::create_directory(path);
        for (int file = 0; file < 250; ++file) {
            std::ofstream(path + "/file" + std::to_string(file)) << std::string(2000, 'x');
        }
    }
    testsupport::SandboxProcess* window = startRunner(actionFile());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return readAll(logFile()).find("Start copy") != std::string::npos; }, 60s))
        << window->errors() << "\npolkitd: " << sandbox.polkitLog();
    const pid_t helper = findHelper();
    ASSERT_GT(helper, 0);

    window->signal(SIGKILL);
    EXPECT_TRUE(waitFor([&] { return DesktopSandbox::hasEnded(helper); }, 60s))
        << "the helper outlived its window";
    const std::string log = readAll(logFile());
    EXPECT_NE(log.find("User canceled the copy"), std::string::npos) << log.substr(0, 400);
    EXPECT_NE(log.rfind("Copy terminated"), std::string::npos);
    EXPECT_TRUE(fs::exists(logFile().parent_path() / "LatestErrors.osl4errors"));
    for (const auto& entry : fs::recursive_directory_iterator(kDestination)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".ostrel-", 0), std::string::npos)
            << entry.path();
    }
}

// Authorisation refused: the window ends quietly with status 0, nothing is written.
TEST_F(DesktopRun, ARefusedAuthorisationEndsTheRunnerQuietly) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(Authorization::Deny));
    std::ofstream(std::string(kSource) + "/file") << "data";
    testsupport::SandboxProcess* window = startRunner(actionFile());
    ASSERT_NE(window, nullptr);
    const auto outcome = window->wait(60s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_NE(outcome.errors.find("administrator rights were not granted"), std::string::npos)
        << outcome.describe();
    EXPECT_TRUE(fs::is_empty(kDestination));
}

// The message polkit shows when it asks for the password names the action: pkexec, started on a
// terminal with no agent of the session, asks through its own text agent, which prints it.
TEST_F(DesktopRun, PolkitsMessageNamesTheActionsTitle) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(Authorization::Defaults));
    const std::string file = actionFile();
    const std::vector<std::string> environment = sandbox.userEnvironment();
    int terminal = -1;
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(sandbox.gid()) != 0 ||
            ::setuid(sandbox.uid()) != 0 || ::chdir(sandbox.home().c_str()) != 0) {
            ::_exit(120);
        }
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        ::execle("/usr/bin/pkexec", "pkexec", OSTREL_RUNNER_PATH, "4", file.c_str(),
                 "-AppleLanguages", "(en)", kTitle, static_cast<char*>(nullptr), envp.data());
        ::_exit(121);
    }
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (shown.find("Password") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 200) > 0) {
            char buffer[4096];
            ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            shown.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(terminal);
    EXPECT_NE(shown.find("Ostrel needs administrator rights"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string("(en) ") + kTitle), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_empty(kDestination));
}

// The same runner on an X11 desktop: the X server is the user's and admits only holders of the
// user's cookie (no xhost), as a display manager sets it up.
class DesktopRunOnX11 : public DesktopRun {
  protected:
    Session session() const override { return Session::X11; }

    void SetUp() override {
        DesktopRun::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (const char* tool : {"/usr/bin/xwininfo", "/usr/bin/xprop"}) {
            if (::access(tool, X_OK) != 0) {
                GTEST_SKIP() << "no " << tool << " (package x11-utils) to ask the X server";
            }
        }
    }

    // Asks the X server, as the user, which client owns a top-level window titled `title`:
    // the window's _NET_WM_PID, or -1 when the server has no such window. `tree` receives what
    // the server listed.
    pid_t windowOwner(const std::string& title, std::string* tree) {
        const auto listed =
            sandbox.runAsUser({"/usr/bin/xwininfo", "-root", "-tree"}, environment(), 10s);
        *tree = listed.output + listed.errors;
        std::istringstream lines(listed.output);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t id = line.find("0x");
            if (id == std::string::npos ||
                line.find(" \"" + title + "\":", id) == std::string::npos) {
                continue;
            }
            const std::string window = line.substr(id, line.find(' ', id) - id);
            const auto owner = sandbox.runAsUser({"/usr/bin/xprop", "-id", window, "_NET_WM_PID"},
                                                 environment(), 10s);
            const std::size_t equals = owner.output.find("= ");
            if (equals != std::string::npos) {
                return static_cast<pid_t>(std::stol(owner.output.substr(equals + 2)));
            }
        }
        return -1;
    }

    // A client run as `identity` with the display but without the user's cookie.
    testsupport::SandboxOutcome askWithoutCookie(testsupport::SandboxProcess::Identity identity) {
        auto client = testsupport::SandboxProcess::start(
            {"/usr/bin/xwininfo", "-root"},
            {"HOME=/nonexistent", "PATH=/usr/bin:/bin", "DISPLAY=" + sandbox.xDisplay()}, identity,
            "/", sandbox.scratch() + "/logs/stranger-" + std::to_string(identity.uid));
        if (client == nullptr) {
            return {};
        }
        return client->wait(10s);
    }
};

TEST_F(DesktopRunOnX11, TheWindowOpensAsTheUserWithoutXhostAndTheHelperClonesAsRoot) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(Authorization::Grant));
    fs::create_directories(std::string(kSource) + "/docs");
    std::ofstream(std::string(kSource) + "/docs/letter") << "Dear reader";
    ::chown((std::string(kSource) + "/docs/letter").c_str(), 1234, 1234);
    // Enough to copy that the helper is watched at work.
    for (int folder = 0; folder < 20; ++folder) {
        const std::string path = std::string(kSource) + "/folder" + std::to_string(folder);
        fs::create_directory(path);
        for (int file = 0; file < 100; ++file) {
            std::ofstream(path + "/file" + std::to_string(file)) << std::string(2000, 'x');
        }
    }
    testsupport::SandboxProcess* window = startRunner(actionFile());
    ASSERT_NE(window, nullptr);

    // The server is asked for the window until it shows; the helper's mappings are gathered
    // for as long as it runs.
    pid_t shownBy = -1;
    std::string tree;
    std::string windowIds;
    std::string windowMaps;
    pid_t helper = -1;
    std::string helperIds;
    std::string helperEnvironment;
    std::string helperMaps;
    waitFor(
        [&] {
            if (shownBy < 0 && (shownBy = windowOwner("Ostrel Action", &tree)) > 0) {
                windowIds = userIdsOf(window->pid());
                windowMaps = readAll("/proc/" + std::to_string(window->pid()) + "/maps");
            }
            if (helper < 0 && (helper = findHelper()) > 0) {
                helperIds = userIdsOf(helper);
                helperEnvironment = readAll("/proc/" + std::to_string(helper) + "/environ");
            }
            if (helper > 0 && !DesktopSandbox::hasEnded(helper)) {
                helperMaps += readAll("/proc/" + std::to_string(helper) + "/maps");
            }
            return !window->running();
        },
        120s);
    const auto outcome = window->wait(10s);

    EXPECT_TRUE(outcome.exited && outcome.status == 0)
        << outcome.describe() << "\npolkitd: " << sandbox.polkitLog();
    const std::string user = std::to_string(sandbox.uid());
    EXPECT_EQ(windowIds, "\t" + user + "\t" + user + "\t" + user + "\t" + user);
    EXPECT_EQ(shownBy, window->pid()) << "the X server's windows:\n" << tree;
    EXPECT_NE(windowMaps.find("/platforms/libqxcb.so"), std::string::npos);
    ASSERT_GT(helper, 0) << outcome.describe() << "\npolkitd: " << sandbox.polkitLog();
    EXPECT_EQ(helperIds, "\t0\t0\t0\t0");
    // The helper is headless: no platform plug-in of Qt's is loaded into it.
    ASSERT_FALSE(helperMaps.empty());
    for (const char* library : {"/platforms/", "libQt6XcbQpa", "libQt6WaylandClient"}) {
        EXPECT_EQ(helperMaps.find(library), std::string::npos) << library;
    }
    // Nor is it handed the user's display and cookie: a root process able to reach the user's
    // X server is what the split keeps out.
    std::vector<std::string> handedOver;
    std::istringstream entries(helperEnvironment);
    for (std::string entry; std::getline(entries, entry, '\0');) {
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("XAUTHORITY=", 0) == 0) {
            handedOver.push_back(entry);
        }
    }
    EXPECT_EQ(handedOver, std::vector<std::string>{});
    EXPECT_EQ(testsupport::TreeComparison::differences(kSource, kDestination),
              std::vector<std::string>{});

    // Nobody opened the server to others on the way: a client of another user, or of root,
    // without the cookie is still turned away.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const testsupport::SandboxProcess::Identity identity :
         {testsupport::SandboxProcess::Identity{nobody->pw_uid, nobody->pw_gid},
          testsupport::SandboxProcess::Identity{0, 0}}) {
        const auto refused = askWithoutCookie(identity);
        EXPECT_TRUE(refused.exited && refused.status != 0) << refused.describe();
        EXPECT_NE(refused.errors.find("unable to open display"), std::string::npos)
            << identity.uid << ": " << refused.describe();
    }
}

}  // namespace
