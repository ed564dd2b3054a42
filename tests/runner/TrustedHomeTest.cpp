// What the root runner takes from the user's side: the home folder, the invoking user, and the
// preferences file inside that home, where links and FIFOs may have been planted.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "model/OstrelAction.h"
#include "platform/PropertyList.h"
#include "platform/UserAccount.h"
#include "runner/CloneCopyEngine.h"
#include "runner/RunnerCommandLine.h"
#include "runner/RunnerPreferences.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using runner::RunnerCommandLine;
using runner::RunnerPreferences;

namespace {

// Runs the work in a child process and answers its exit status, or nothing when it was still
// running after a minute (then it is killed): a read that blocks on a FIFO never comes back.
std::optional<int> exitStatusOf(const std::function<int()>& work) {
    // fork gives the child its own process, so a read blocked on a FIFO hangs only the child.
    pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    // _exit skips atexit handlers and the test framework's teardown in the child; the work's
    // return value becomes the exit status.
    if (pid == 0) {
        ::_exit(work());
    }
    // 600 polls at 100 ms give the one-minute limit.
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by a signal has no exit status and gives nothing.
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// Creates the parent folders and writes an XML property list holding only the compare-file-size
// value.
void writePreferences(const fs::path& file, bool compare) {
    fs::create_directories(file.parent_path());
    platform::Dictionary values;
    values.set(RunnerPreferences::kCompareFileSizeKey, platform::Value(compare));
    ASSERT_TRUE(platform::PropertyList::writeFile(file, platform::Value(values),
                                                  platform::PropertyList::Format::Xml));
}

class ScopedVariable {
  public:
    // Only the pointer to the name is kept, so the name must outlive the object, as string
    // literals do.
    ScopedVariable(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name)) {
            _old = old;
        }
        // A null value unsets the variable for the object's lifetime.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Restores the saved value, or unsets the variable if it had none; nested objects restore in
    // reverse order.
    ~ScopedVariable() {
        if (_old) {
            ::setenv(_name, _old->c_str(), 1);
        } else {
            ::unsetenv(_name);
        }
    }

  private:
    const char* _name;
    std::optional<std::string> _old;
};

// Two scratch folders: the home under test, and one outside it to serve as the target of planted
// links.
class Preferences : public ::testing::Test {
  protected:
    fs::path home() const { return _home.path(); }
    fs::path file() const { return home() / RunnerPreferences::kRelativePath; }

    testsupport::ScratchFolder _home;
    testsupport::ScratchFolder _elsewhere;
};

}  // namespace

TEST(InvokingUser, OnlyPkexecUidKnownToTheAccountDatabaseIsBelieved) {
    // SUDO_UID is set to 0 for the whole test, to show it never moves the root runner's user.
    ScopedVariable sudo("SUDO_UID", "0");
    {
        // The account database must know 65534, otherwise value() on the missing home throws.
        ScopedVariable pkexec("PKEXEC_UID", "65534");
        EXPECT_EQ(RunnerCommandLine::rootRunnerUser(), 65534u);
        EXPECT_EQ(RunnerCommandLine::invokingUser(), 65534u);
        EXPECT_EQ(RunnerCommandLine::invokingUserHome(),
                  platform::UserAccount::homeFolderOf(65534).value());
    }
    // Out of range, trailing letters, empty and negative values are all rejected, falling back to
    // the process's own uid.
    for (const char* forged : {"4000000000", "12abc", "", "-1"}) {
        ScopedVariable pkexec("PKEXEC_UID", forged);
        EXPECT_EQ(RunnerCommandLine::rootRunnerUser(), ::getuid()) << forged;
    }
    // SUDO_UID counts only for mode 2, never for the root runner itself.
    ScopedVariable pkexec("PKEXEC_UID", nullptr);
    ScopedVariable sudoUser("SUDO_UID", "65534");
    EXPECT_EQ(RunnerCommandLine::invokingUser(), 65534u);
    EXPECT_EQ(RunnerCommandLine::rootRunnerUser(), ::getuid());
    // HOME is ignored: the home comes from the account database for the process's own uid.
    ScopedVariable home("HOME", "/somewhere/else");
    EXPECT_EQ(RunnerCommandLine::invokingUserHome(),
              platform::UserAccount::homeFolderOf(::getuid()).value());
    EXPECT_EQ(RunnerPreferences::defaultFile(),
              fs::path(platform::UserAccount::homeFolderOf(::getuid()).value()) /
                  RunnerPreferences::kRelativePath);
}

TEST(InvokingUser, TheActionsHomeFolderIsReplacedByTheUsersOwn) {
    model::OstrelAction forged;
    forged.setTitle("Forged");
    forged.setUserHomePath("/etc");
    // A copy of the action gets the given home in place of the forged one, while its other fields,
    // such as the title, are kept.
    auto handed = runner::CloneCopyEngine::actionForUserHome(forged, "/home/ann");
    EXPECT_EQ(handed.userHomePath(), "/home/ann");
    EXPECT_EQ(handed.title(), "Forged");

    model::OstrelAction none;
    // A missing home is filled in as well.
    none.setUserHomePath(std::nullopt);
    EXPECT_EQ(runner::CloneCopyEngine::actionForUserHome(none, "/root").userHomePath(), "/root");

    model::OstrelAction own;
    own.setUserHomePath("/home/ann");
    EXPECT_EQ(runner::CloneCopyEngine::actionForUserHome(own, "/home/ann").userHomePath(),
              "/home/ann");
}

TEST_F(Preferences, ARegularFileIsReadAndDefaultsAreRegisteredOnce) {
    // Before the file exists the value is false; registerDefaults then creates a regular file
    // readable and writable by its owner only.
    RunnerPreferences preferences(file());
    EXPECT_FALSE(preferences.compareFileSize());
    ASSERT_TRUE(preferences.registerDefaults());
    ASSERT_TRUE(fs::is_regular_file(file()));
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(preferences.compareFileSize());

    // A value written later is read, and a second registerDefaults does not overwrite it.
    writePreferences(file(), true);
    EXPECT_TRUE(preferences.compareFileSize());
    ASSERT_TRUE(preferences.registerDefaults());
    EXPECT_TRUE(preferences.compareFileSize()) << "a stored value is kept";
}

TEST_F(Preferences, LinksInTheUsersFoldersAreNeitherReadNorWrittenThrough) {
    // The file itself is a link to preferences elsewhere.
    const fs::path target = fs::path(_elsewhere.path()) / "target.plist";
    writePreferences(target, true);
    fs::create_directories(file().parent_path());
    // The preferences file itself is a link to a file that stores true.
    fs::create_symlink(target, file());
    RunnerPreferences preferences(file());
    // The link is not read: false despite the target.
    EXPECT_FALSE(preferences.compareFileSize());
    preferences.fixOwnership();
    EXPECT_TRUE(preferences.registerDefaults());
    EXPECT_FALSE(fs::is_symlink(file())) << "the link is replaced by a file of its own";
    EXPECT_TRUE(RunnerPreferences(target).compareFileSize()) << "the target is untouched";
    // The target keeps its content and its group-read bit.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::group_read, fs::perms::group_read);

    // A folder on the way is a link: nothing below it is reached.
    fs::remove_all(home() / "Library");
    writePreferences(fs::path(_elsewhere.path()) / "Preferences/com.vek.Ostrel-Action.plist", true);
    // Library itself is a link to the other folder, which holds a preferences file at the same
    // relative path.
    fs::create_directory_symlink(_elsewhere.path(), home() / "Library");
    EXPECT_FALSE(RunnerPreferences(file()).compareFileSize());
    // Neither read nor written through the linked folder, and the file below its target still
    // stores true.
    EXPECT_FALSE(RunnerPreferences(file()).registerDefaults());
    EXPECT_TRUE(
        RunnerPreferences(fs::path(_elsewhere.path()) / "Preferences/com.vek.Ostrel-Action.plist")
            .compareFileSize());
}

TEST_F(Preferences, AFifoInTheFilesPlaceIsAbsentAndNothingWaitsOnIt) {
    fs::create_directories(file().parent_path());
    ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
    const fs::path path = file();
    // Runs in a child because opening a FIFO for reading blocks until a writer appears; exit 1
    // means a value was read, 2 means registering failed, 0 means both went as expected.
    auto status = exitStatusOf([path] {
        RunnerPreferences preferences(path);
        preferences.fixOwnership();
        if (preferences.compareFileSize()) {
            return 1;
        }
        return preferences.registerDefaults() ? 0 : 2;
    });
    ASSERT_TRUE(status) << "the preferences were waited on";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::is_regular_file(file())) << "the FIFO is replaced by the defaults";
}

TEST_F(Preferences, OwnershipGoesToTheHomesOwnerButNeverToAHardLinkedFile) {
    // Giving files to another uid requires root, so without it the test is skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files away";
    }
    // The home's owner becomes 65534, and new files should follow it.
    ASSERT_EQ(::chown(home().c_str(), 65534, 65534), 0);
    RunnerPreferences preferences(file());
    ASSERT_TRUE(preferences.registerDefaults());
    struct stat info {};
    for (const fs::path& made : {home() / "Library", home() / "Library/Preferences", file()}) {
        // lstat, so a link would be checked itself rather than followed.
        ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_uid, 65534u) << made;
        EXPECT_EQ(info.st_gid, 65534u) << made;
    }
    // After the loop info holds the preferences file, so this checks the file's mode only.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Written by root at some earlier time: fixed.
    ASSERT_EQ(::chown(file().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    preferences.fixOwnership();
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A second name for a root file (a hard link to a system file, say): left alone.
    const fs::path system = fs::path(_elsewhere.path()) / "system-file";
    std::ofstream(system) << "root's";
    ASSERT_EQ(::chmod(system.c_str(), 0644), 0);
    fs::remove(file());
    // The preferences name is now a second hard link to a root-owned file outside the home.
    fs::create_hard_link(system, file());
    preferences.fixOwnership();
    // Checked through the other name: still root's and still 0644.
    ASSERT_EQ(::stat(system.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}
