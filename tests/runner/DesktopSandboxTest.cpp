#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/DesktopSandbox.h"
#include "support/MountNamespace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::DesktopSandbox;
using Authorization = testsupport::DesktopSandbox::Authorization;

namespace {

const std::string kPolicyFile = "com.vek.ostrel-action.policy";
const std::string kRefusal = "Not authorized";

// Why the desktop can't be made here; empty when it can.
std::string unavailable(DesktopSandbox::Session session = DesktopSandbox::Session::Wayland) {
    std::string missing = DesktopSandbox::missingComponents(session);
    if (!missing.empty()) {
        return missing;
    }
    std::string why;
    testsupport::enterPrivateMountNamespace(&why);
    return why;
}

// The runner's own policy, naming the built runner.
std::string runnerPolicy() {
    return DesktopSandbox::policyRunning(DesktopSandbox::readFile(OSTREL_POLKIT_POLICY_TEMPLATE),
                                         OSTREL_RUNNER_PATH);
}

// The mount points of this process's namespace, in order.
std::vector<std::string> mountPoints() {
    std::vector<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        points.push_back(point);
    }
    return points;
}

// Processes in any of the given process groups (other tests may run a sandbox of their own at
// the same time, with the same user id); zombies too, unless `live`.
std::vector<std::string> processesIn(bool live, const std::vector<pid_t>& groups) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string state;
        pid_t parent = 0;
        pid_t group = 0;
        fields >> state >> parent >> group;
        if (!(live && state == "Z") &&
            std::find(groups.begin(), groups.end(), group) != groups.end()) {
            found.push_back(stat.substr(0, nameEnd + 1));
        }
    }
    return found;
}

// True when something listens on TCP `port` (IPv4 or IPv6) in this network namespace.
bool listensOnTcp(unsigned port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(DesktopSandbox::readFile(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const std::size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The chain the runner's window takes to its privileged helper: the user runs pkexec on the
// built runner, polkitd reads the runner's own policy and the rules file, and pkexec starts the
// program as root, or refuses.
TEST(DesktopSandbox, PkexecRunsTheRunnerAsRootOnlyWhenTheRulesGrantIt) {
    const std::string why = unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << "no private desktop here: " << why;
    }
    const std::string policy = runnerPolicy();
    ASSERT_FALSE(policy.empty()) << "the runner's policy names no program";
    DesktopSandbox sandbox;
    ASSERT_EQ(sandbox.installPolicy(kPolicyFile, policy), "");
    ASSERT_EQ(sandbox.authorize(Authorization::Grant), "");
    ASSERT_EQ(sandbox.startPolkit(), "");
    const auto environment = sandbox.userEnvironment();

    // The real runner: an argument count of no mode ends it at once, before any window.
    const auto runner = sandbox.runAsUser(
        {"/usr/bin/pkexec", OSTREL_RUNNER_PATH, "3", "x", "-AppleLanguages"}, environment, 20s);
    EXPECT_TRUE(runner.exited && runner.status == 0)
        << runner.describe() << "\npolkitd: " << sandbox.polkitLog();
    EXPECT_EQ(runner.errors.find(kRefusal), std::string::npos) << runner.errors;

    // A shell in the runner's place shows what pkexec made of it: root in every id, and the
    // invoking user handed over in PKEXEC_UID.
    ASSERT_EQ(sandbox.bindOver(OSTREL_RUNNER_PATH, "/bin/sh"), "");
    const std::vector<std::string> whoAmI = {"/usr/bin/pkexec", OSTREL_RUNNER_PATH, "-c",
                                             "echo \"$(id -u) $(id -ru) $(id -g) $PKEXEC_UID\""};
    const auto granted = sandbox.runAsUser(whoAmI, environment, 20s);
    EXPECT_TRUE(granted.exited && granted.status == 0) << granted.describe();
    EXPECT_EQ(granted.output, "0 0 0 " + std::to_string(sandbox.uid()) + "\n")
        << granted.describe();

    // Refused: pkexec's own status and text, and nothing run.
    ASSERT_EQ(sandbox.authorize(Authorization::Deny), "");
    const auto denied = sandbox.runAsUser(whoAmI, environment, 20s);
    EXPECT_TRUE(denied.exited && denied.status == 127) << denied.describe();
    EXPECT_NE(denied.errors.find(kRefusal), std::string::npos) << denied.describe();
    EXPECT_EQ(denied.output, "");

    // No rule: the policy wants an administrator's password. With no agent on the desktop to
    // ask for it and no terminal for one of its own, pkexec gives up with the same status.
    ASSERT_EQ(sandbox.authorize(Authorization::Defaults), "");
    const auto asked = sandbox.runAsUser(whoAmI, environment, 20s);
    EXPECT_TRUE(asked.exited && asked.status == 127) << asked.describe();
    EXPECT_NE(asked.errors.find("authentication agent"), std::string::npos) << asked.describe();
    EXPECT_EQ(asked.output, "");
}

// A Qt program of the user's opens its window on the sandbox's compositor with what a Wayland
// session sets: no X display, no xhost, no platform chosen for Qt.
TEST(DesktopSandbox, AQtWindowOpensOnTheHeadlessCompositorAsTheUser) {
    const std::string why = unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << "no private desktop here: " << why;
    }
    DesktopSandbox sandbox;
    ASSERT_EQ(sandbox.startCompositor(), "");
    const auto environment = sandbox.userEnvironment();
    for (const std::string& entry : environment) {
        EXPECT_NE(entry.rfind("DISPLAY=", 0), 0u) << "no X display";
        EXPECT_NE(entry.rfind("QT_QPA_PLATFORM=", 0), 0u) << "nothing a user would not set";
    }
    const auto shown = sandbox.runAsUser({OSTREL_WINDOW_PROBE_PATH}, environment, 30s);
    EXPECT_TRUE(shown.exited && shown.status == 0)
        << shown.describe() << "\nweston: " << sandbox.compositorLog();
    EXPECT_NE(shown.output.find("platform wayland\n"), std::string::npos) << shown.describe();
    EXPECT_NE(shown.output.find("exposed 320x200\n"), std::string::npos) << shown.describe();

    // The window came from this compositor: pointed at no compositor, the program opens none.
    const auto nowhere =
        sandbox.runAsUser({OSTREL_WINDOW_PROBE_PATH},
                          sandbox.userEnvironment({"WAYLAND_DISPLAY=wayland-absent"}), 30s);
    EXPECT_FALSE(nowhere.exited && nowhere.status == 0) << nowhere.describe();
    EXPECT_EQ(nowhere.output.find("exposed"), std::string::npos) << nowhere.describe();
}

// An X11 session as a display manager makes it: the X server runs as the user, the cookie is in
// the user's own authority file, and the server admits a client for its cookie alone (no xhost,
// no admission by user id): the user without it, root and another user are all turned away.
TEST(DesktopSandbox, TheXServerIsTheUsersAndAdmitsOnlyHoldersOfItsCookie) {
    const std::string why = unavailable(DesktopSandbox::Session::X11);
    if (!why.empty()) {
        GTEST_SKIP() << "no private X11 desktop here: " << why;
    }
    DesktopSandbox sandbox;
    ASSERT_EQ(sandbox.startXServer(), "");
    const std::string display = sandbox.xDisplay();
    ASSERT_EQ(display.rfind(':', 0), 0u) << display;

    // The server made its socket: it runs as the user.
    struct stat socket {};
    ASSERT_EQ(::stat(("/tmp/.X11-unix/X" + display.substr(1)).c_str(), &socket), 0) << display;
    EXPECT_EQ(socket.st_uid, sandbox.uid());
    EXPECT_FALSE(listensOnTcp(6000 + std::stoul(display.substr(1)))) << "local clients only";
    struct stat authority {};
    ASSERT_EQ(::stat(sandbox.xAuthority().c_str(), &authority), 0);
    EXPECT_EQ(authority.st_uid, sandbox.uid());
    EXPECT_EQ(authority.st_mode & 0077, 0u) << "the cookie is the user's alone";

    const auto environment = sandbox.x11Environment();
    for (const std::string& entry : environment) {
        EXPECT_NE(entry.rfind("WAYLAND_DISPLAY=", 0), 0u) << "no compositor";
        EXPECT_NE(entry.rfind("QT_QPA_PLATFORM=", 0), 0u) << "nothing a user would not set";
    }
    EXPECT_NE(std::find(environment.begin(), environment.end(), "DISPLAY=" + display),
              environment.end());
    const auto shown = sandbox.runAsUser({OSTREL_WINDOW_PROBE_PATH}, environment, 30s);
    EXPECT_TRUE(shown.exited && shown.status == 0)
        << shown.describe() << "\nXvfb: " << sandbox.xServerLog();
    EXPECT_NE(shown.output.find("platform xcb\n"), std::string::npos) << shown.describe();
    EXPECT_NE(shown.output.find("exposed 320x200\n"), std::string::npos) << shown.describe();

    // Without the cookie the same program opens nothing, whoever runs it.
    const auto noCookie = sandbox.runAsUser({OSTREL_WINDOW_PROBE_PATH},
                                            sandbox.x11Environment({"XAUTHORITY=/dev/null"}), 30s);
    EXPECT_FALSE(noCookie.exited && noCookie.status == 0) << noCookie.describe();
    EXPECT_EQ(noCookie.output.find("exposed"), std::string::npos) << noCookie.describe();
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::vector<std::string> stranger = {"HOME=/nonexistent", "PATH=/usr/bin:/bin",
                                               "LANG=C.UTF-8", "DISPLAY=" + display};
    for (const testsupport::SandboxProcess::Identity identity :
         {testsupport::SandboxProcess::Identity{nobody->pw_uid, nobody->pw_gid},
          testsupport::SandboxProcess::Identity{0, 0}}) {
        const uid_t uid = identity.uid;
        auto probe = testsupport::SandboxProcess::start(
            {OSTREL_WINDOW_PROBE_PATH}, stranger, identity, "/",
            sandbox.scratch() + "/logs/stranger-" + std::to_string(uid));
        ASSERT_NE(probe, nullptr);
        const auto refused = probe->wait(30s);
        EXPECT_FALSE(refused.exited && refused.status == 0) << uid << ": " << refused.describe();
        EXPECT_EQ(refused.output.find("exposed"), std::string::npos) << refused.describe();
        EXPECT_NE(refused.errors.find("could not connect to display"), std::string::npos)
            << refused.describe();
    }
}

// The user's programs run with the user's ids alone, in its home, and read what the test
// writes them; writing to one that has gone fails without ending the test program.
TEST(DesktopSandbox, TheUsersProgramsHaveItsIdentityAndReadTheTestsInput) {
    const std::string why = unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << "no private desktop here: " << why;
    }
    DesktopSandbox sandbox;
    ASSERT_EQ(sandbox.prepare(), "");
    auto* reader = sandbox.startAsUser({"/bin/sh", "-c", "id -u; id -g; id -G; id -un; pwd; cat"},
                                       sandbox.userEnvironment(), true);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->writeInput("from the test\n"));
    reader->closeInput();
    const auto read = reader->wait(10s);
    const std::string id = std::to_string(sandbox.uid());
    EXPECT_TRUE(read.exited && read.status == 0) << read.describe();
    EXPECT_EQ(read.output, id + "\n" + id + "\n" + id + "\n" + sandbox.userName() + "\n" +
                               sandbox.home() + "\nfrom the test\n");

    auto* gone = sandbox.startAsUser({"/bin/true"}, sandbox.userEnvironment(), true);
    ASSERT_NE(gone, nullptr);
    gone->wait(10s);
    EXPECT_FALSE(gone->writeInput(std::string(1 << 20, 'x')));
}

// A sandbox that goes (as it does when an assertion ends a test) ends every process it
// started, the user's programs and their children included, and undoes every mount.
TEST(DesktopSandbox, GoingAwayLeavesNoProcessMountOrFileBehind) {
    const std::string why = unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << "no private desktop here: " << why;
    }
    const auto mountsBefore = mountPoints();
    std::vector<pid_t> ids;
    std::string scratch;
    std::string display;
    {
        DesktopSandbox sandbox;
        ASSERT_EQ(sandbox.start(kPolicyFile, runnerPolicy(), Authorization::Grant), "");
        const bool withX = DesktopSandbox::missingComponents(DesktopSandbox::Session::X11).empty();
        if (withX) {
            ASSERT_EQ(sandbox.startXServer(), "");
            display = sandbox.xDisplay();
        }
        auto* sleeper = sandbox.startAsUser({"/bin/sh", "-c", "sleep 600 & sleep 600"},
                                            sandbox.userEnvironment());
        ASSERT_NE(sleeper, nullptr);
        for (int tries = 0; processesIn(true, {sleeper->pid()}).size() < 2 && tries < 100;
             ++tries) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(processesIn(true, {sleeper->pid()}).size(), 2u) << "the sleeper and its child";
        ids = sandbox.processIds();
        scratch = sandbox.scratch();
        EXPECT_EQ(ids.size(), withX ? 5u : 4u)
            << "bus, polkitd, compositor, X server and the user's program";
        EXPECT_NE(::getpwnam(sandbox.userName().c_str()), nullptr);
        EXPECT_NE(mountPoints(), mountsBefore);
        EXPECT_TRUE(fs::is_directory(sandbox.home()));
    }
    for (pid_t id : ids) {
        EXPECT_NE(::kill(id, 0), 0) << "process " << id << " is still there";
    }
    // Each leader's group (the sleeper's child, weston's clients) went with it, and was
    // reaped: no zombie is left for an init that may never reap it.
    auto left = processesIn(false, ids);
    for (int tries = 0; !left.empty() && tries < 100; ++tries) {
        std::this_thread::sleep_for(20ms);
        left = processesIn(false, ids);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(mountPoints(), mountsBefore);
    EXPECT_FALSE(fs::exists(scratch)) << scratch;
    EXPECT_EQ(::getpwnam("ostreldesk"), nullptr);
    // The X server ended as servers do: its socket went with it.
    if (!display.empty()) {
        EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + display.substr(1))) << display;
    }
}
