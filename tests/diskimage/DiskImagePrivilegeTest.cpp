// The disk-image tool run by an ordinary user: attach and detach ask polkit for the rights
// (through pkexec and the tool's own action) instead of failing, with the real polkitd and the
// set-user-id pkexec on a private system bus.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/DesktopSandbox.h"
#include "support/MountNamespace.h"

namespace {

using namespace std::chrono_literals;
using testsupport::DesktopSandbox;

constexpr const char* kVolume = "/Volumes/PrivilegeTest";

// The root of a mount lies on a different device from its parent folder, so differing st_dev
// values mark a mount point. A path that is missing counts as no mount point.
bool isMountPoint(const std::string& path) {
    struct stat folder {};
    struct stat parent {};
    return ::stat(path.c_str(), &folder) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
           folder.st_dev != parent.st_dev;
}

class DiskImagePrivilege : public ::testing::Test {
  protected:
    // Each check skips the test instead of failing it. The test needs root, a private polkit
    // setup, and a mount namespace of its own, so that the tmpfs over /Volumes stays inside the
    // test.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        if (std::string missing = DesktopSandbox::missingComponents(); !missing.empty()) {
            GTEST_SKIP() << "no private polkit here: " << missing;
        }
        if (std::string why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    // The tool's policy naming the built tool, polkit answering as `authorization` says, a
    // private /Volumes, and an image made by the user in the user's home.
    void start(DesktopSandbox::Authorization authorization) {
        // The policy template is filled with the built tool's path, so polkit authorizes that
        // exact binary.
        const std::string policy = DesktopSandbox::policyRunning(
            DesktopSandbox::readFile(OSTREL_HDIUTIL_POLICY_TEMPLATE), OSTREL_HDIUTIL_PATH);
        // Each sandbox step returns an empty string on success or its reason. The bus comes up
        // before polkit, and /Volumes is covered only after both are running.
        ASSERT_EQ(sandbox.prepare(), "");
        ASSERT_EQ(sandbox.installPolicy("com.vek.ostrel-hdiutil.policy", policy), "");
        ASSERT_EQ(sandbox.authorize(authorization), "");
        ASSERT_EQ(sandbox.startSystemBus(), "");
        ASSERT_EQ(sandbox.startPolkit(), "");
        ASSERT_EQ(sandbox.mountTmpfs("/Volumes", "mode=0755"), "");
        image = sandbox.home() + "/image";
        // The user, not root, creates the image. The image therefore belongs to the user, and
        // attach later has to ask polkit for the rights.
        const auto made = asUser(
            {OSTREL_HDIUTIL_PATH, "create", "-quiet", "-ov", "-uid", std::to_string(sandbox.uid()),
             "-gid", std::to_string(sandbox.gid()), "-type", "SPARSEBUNDLE", "-megabytes", "64",
             "-volname", "PrivilegeTest", "-fs", "HFS+", image});
        ASSERT_TRUE(made.exited && made.status == 0) << made.describe();
        // create was given the name without its suffix; the bundle on disk carries .sparsebundle.
        image += ".sparsebundle";
    }

    testsupport::SandboxOutcome asUser(const std::vector<std::string>& command) {
        return sandbox.runAsUser(command, sandbox.userEnvironment(), 60s);
    }

    DesktopSandbox sandbox{DesktopSandbox::Options{.actionId = "com.vek.ostrel-hdiutil.attach"}};
    std::string image;
};

TEST_F(DiskImagePrivilege, AnOrdinaryUserAttachesAndDetachesThroughPolkit) {
    // start uses ASSERT, which only returns from start itself; ASSERT_NO_FATAL_FAILURE makes such
    // a failure end the test as well.
    ASSERT_NO_FATAL_FAILURE(start(DesktopSandbox::Authorization::Grant));
    const auto attached =
        asUser({OSTREL_HDIUTIL_PATH, "attach", "-quiet", "-noverify", "-owners", "on", image});
    ASSERT_TRUE(attached.exited && attached.status == 0)
        << attached.describe() << "\npolkitd: " << sandbox.polkitLog();
    EXPECT_TRUE(isMountPoint(kVolume));
    const auto detached = asUser({OSTREL_HDIUTIL_PATH, "detach", "-quiet", kVolume, "-force"});
    EXPECT_TRUE(detached.exited && detached.status == 0) << detached.describe();
    EXPECT_FALSE(isMountPoint(kVolume));
}

TEST_F(DiskImagePrivilege, ARefusedAuthorisationAttachesNothing) {
    ASSERT_NO_FATAL_FAILURE(start(DesktopSandbox::Authorization::Deny));
    const auto attached =
        asUser({OSTREL_HDIUTIL_PATH, "attach", "-quiet", "-noverify", "-owners", "on", image});
    // A denied authorization must give exit status 8 and the refusal message, and nothing may be
    // mounted.
    EXPECT_TRUE(attached.exited && attached.status == 8) << attached.describe();
    EXPECT_NE(attached.errors.find("ostrel-hdiutil: administrator rights were refused"),
              std::string::npos)
        << attached.errors;
    EXPECT_FALSE(isMountPoint(kVolume));
}

}  // namespace
