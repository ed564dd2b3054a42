/*
 * Tests the error list that collects error records during a run, saves them as an archived report
 * in the home folder's logs folder, and announces the saved report's path through a notification
 * center. Each test makes its own TemporaryHome and calls reportError, saveErrors and clear in the
 * order a run would, then reads the report back with readReport. The report these tests expect
 * holds one header record naming the two volumes, then the reported records in order, each stamped
 * with a time. Some saves run in a forked child or beside a second thread, so that a save blocked
 * on a FIFO, or a record lost to a concurrent save, shows up as a failed expectation instead of a
 * hung test.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/ErrorList.h"
#include "platform/KeyedUnarchiver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::ErrorList;
using engine::LogsFolder;
using enginetest::readReport;
using enginetest::TemporaryHome;
using platform::ErrorRecord;

namespace {

// Listens for the report's announcement in a notification folder of the test's own.
class Announcements {
  public:
    // The center is built on a folder inside the test's own home and the effective uid, so each
    // test listens apart from the others; the observer is added in the initializer list, before
    // any ErrorList could post.
    explicit Announcements(const fs::path& folder)
        : _center(folder, ::geteuid()),
          _listener(_center.addObserver(ErrorList::kNotificationName,
                                        [this](auto&, const std::string& object) {
                                            // The object is appended under the mutex, and every
                                            // waiter is woken so that the predicate in waitFor is
                                            // checked again against the new count.
                                            std::lock_guard lock(_mutex);
                                            _objects.push_back(object);
                                            _arrived.notify_all();
                                        })) {}

    const platform::DistributedNotificationCenter* center() const { return &_center; }
    // A null listener means the observer could not be added; the first test asserts this before
    // relying on an empty result from waitFor, since a missing listener would also hear nothing.
    bool listening() const { return _listener != nullptr; }
    // Returns whatever has arrived once count objects are there or the timeout passes, whichever
    // comes first: with nothing posted, waitFor(1, 200ms) gives an empty vector after about 200
    // ms.
    std::vector<std::string> waitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        _arrived.wait_for(lock, timeout, [&] { return _objects.size() >= count; });
        return _objects;
    }

  private:
    platform::DistributedNotificationCenter _center;
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::vector<std::string> _objects;
    // Declared last, so the mutex, condition variable and vector that the callback touches exist
    // before the observer is added, and the listener is destroyed first, before any of them.
    std::unique_ptr<platform::DistributedNotificationListener> _listener;
};

// A POSIX-domain record with code 13 and the path under NSFilePath; the table test expects such a
// record not to stop the walk.
ErrorRecord permissionDenied(const std::string& path) {
    return {ErrorList::kPOSIXErrorDomain, 13, {{"NSFilePath", path}}};
}

}  // namespace

// A report left by an earlier run is planted first: after clear, saveErrors with no records must
// return false, delete that file, and post nothing within 200 ms.
TEST(ErrorList, ARunWithoutErrorsRemovesTheLastReportAndAnnouncesNothing) {
    TemporaryHome home;
    Announcements announcements(home.path() / "notifications");
    ASSERT_TRUE(announcements.listening());
    fs::create_directories(home.logs());
    std::ofstream(home.logs() / ErrorList::kReportFileName) << "last run's report";

    ErrorList errors(LogsFolder(home.path().string()), "/Volumes/A", "/Volumes/B",
                     announcements.center());
    errors.clear();
    EXPECT_FALSE(errors.saveErrors());
    EXPECT_FALSE(fs::exists(home.logs() / ErrorList::kReportFileName));
    EXPECT_TRUE(announcements.waitFor(1, 200ms).empty());
}

TEST(ErrorList, SavedReportReadsBackWithHeaderTimesAndMoreInfo) {
    TemporaryHome home;
    Announcements announcements(home.path() / "notifications");
    ErrorList errors(LogsFolder(home.path().string()), "/", "/Volumes/Backup",
                     announcements.center());
    // Taken before the first report, so every record's time can be compared with it; the check
    // below allows one second under this value.
    auto before = platform::Date::now();
    // reportError answers whether the error stops the walk: the permission error does not, code 6
    // in kErrorDomain does, and code -1 does not.
    EXPECT_FALSE(errors.reportError(permissionDenied("/Volumes/Backup/secret"), "354"));
    EXPECT_TRUE(errors.reportError(
        {ErrorList::kErrorDomain, 6, {{"srcPath", "/"}, {"dstPath", "/Volumes/Backup"}}}, "2035"));
    EXPECT_FALSE(errors.reportError({ErrorList::kErrorDomain, -1, {}}, std::nullopt));
    ASSERT_TRUE(errors.saveErrors());
    EXPECT_FALSE(errors.hasUnsavedErrors());

    fs::path report = home.logs() / ErrorList::kReportFileName;
    EXPECT_EQ(errors.reportPath(), report);
    auto records = readReport(report);
    // The header plus the three reported records make four.
    ASSERT_EQ(records.size(), 4u);

    // The header names the two volumes and carries no time.
    EXPECT_EQ(records[0].domain, ErrorList::kActionInfosDomain);
    EXPECT_EQ(records[0].code, 1);
    EXPECT_EQ(records[0].userInfo,
              (platform::Dictionary{{"srcPath", "/"}, {"dstPath", "/Volumes/Backup"}}));

    EXPECT_EQ(records[1].domain, ErrorList::kPOSIXErrorDomain);
    EXPECT_EQ(records[1].code, 13);
    ASSERT_NE(records[1].userInfo.find("NSFilePath"), nullptr);
    EXPECT_EQ(*records[1].userInfo.find("NSFilePath")->asString(), "/Volumes/Backup/secret");
    ASSERT_NE(records[1].userInfo.find(ErrorList::kMoreInfosKey), nullptr);
    EXPECT_EQ(*records[1].userInfo.find(ErrorList::kMoreInfosKey)->asString(), "354");
    // Starts at 1 because the header carries no time.
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto* time = records[i].userInfo.find(ErrorList::kTimeKey);
        ASSERT_NE(time, nullptr);
        ASSERT_NE(time->asDate(), nullptr);
        EXPECT_GE(time->asDate()->timeIntervalSinceReferenceDate(),
                  before.timeIntervalSinceReferenceDate() - 1);
    }
    EXPECT_EQ(records[2].code, 6);
    EXPECT_EQ(*records[2].userInfo.find(ErrorList::kMoreInfosKey)->asString(), "2035");
    EXPECT_EQ(records[3].code, -1);
    // A std::nullopt more-info argument leaves the key out of the record instead of storing an
    // empty value.
    EXPECT_EQ(records[3].userInfo.find(ErrorList::kMoreInfosKey), nullptr);

    // The notification's object is the report's full path, and exactly one arrives for the one
    // save.
    EXPECT_EQ(announcements.waitFor(1, 5s), std::vector<std::string>{report.string()});
}

// Each case pairs a domain and a code with what reportError must answer; the same code can stop in
// one domain and not in another, e.g. 28 stops in the POSIX domain but not in kActionInfosDomain,
// and a domain the list does not know never stops.
TEST(ErrorList, OnlyCancelLostOrFullDestinationAndNoSpaceStopTheWalk) {
    struct Case {
        const char* domain;
        std::int64_t code;
        bool stops;
    } cases[] = {
        {ErrorList::kErrorDomain, 5, true},         {ErrorList::kErrorDomain, 6, true},
        {ErrorList::kErrorDomain, 8, true},         {ErrorList::kErrorDomain, 7, false},
        {ErrorList::kErrorDomain, -1, false},       {ErrorList::kPOSIXErrorDomain, 28, true},
        {ErrorList::kPOSIXErrorDomain, 13, false},  {ErrorList::kActionInfosDomain, 7, false},
        {ErrorList::kActionInfosDomain, 28, false}, {"NSCocoaErrorDomain", 640, false},
    };
    TemporaryHome home;
    // No notification center: this test checks only what reportError returns.
    ErrorList errors(LogsFolder(home.path().string()), "/", "/Volumes/B", nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(errors.reportError({c.domain, c.code, {}}, std::nullopt), c.stops)
            << c.domain << " " << c.code;
    }
}

// A save at cancel writes the header and two records; a record reported afterwards marks the list
// unsaved again, and the second save writes the whole report anew with it appended, so the header
// appears once and the order is header, first permission error, the code-5 cancel, then
// /Volumes/B/two.
TEST(ErrorList, ReportsAfterACancelSaveJoinTheReportAtTheEnd) {
    TemporaryHome home;
    ErrorList errors(LogsFolder(home.path().string()), "/", "/Volumes/B", nullptr);
    errors.reportError(permissionDenied("/Volumes/B/one"), "154");
    errors.reportError({ErrorList::kErrorDomain, 5, {}}, "2012");
    ASSERT_TRUE(errors.saveErrors());  // at cancel
    EXPECT_FALSE(errors.hasUnsavedErrors());

    errors.reportError(permissionDenied("/Volumes/B/two"), "173");  // the thread finishing
    EXPECT_TRUE(errors.hasUnsavedErrors());
    ASSERT_TRUE(errors.saveErrors());  // at the end
    auto records = readReport(home.logs() / ErrorList::kReportFileName);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].code, 1);  // one header for the whole run
    EXPECT_EQ(records[2].code, 5);
    EXPECT_EQ(*records[3].userInfo.find("NSFilePath")->asString(), "/Volumes/B/two");

    // A new run starts without records and removes the report.
    errors.clear();
    // After clear the list is empty, and a save with nothing to save returns false and removes the
    // report written above.
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(errors.saveErrors());
    EXPECT_FALSE(fs::exists(home.logs() / ErrorList::kReportFileName));
}

// A copy thread reports 500 errors while the main thread saves in a tight loop; a record reported
// while a save is under way must reach a later save, never be dropped by it.
TEST(ErrorList, NoReportIsLostWhileTheMainThreadSaves) {
    TemporaryHome home;
    ErrorList errors(LogsFolder(home.path().string()), "/", "/Volumes/B", nullptr);
    constexpr int kReports = 500;
    std::atomic<bool> done = false;
    std::thread copyThread([&] {
        for (int i = 0; i < kReports; ++i) {
            errors.reportError(permissionDenied("/Volumes/B/" + std::to_string(i)), "354");
        }
        done = true;
    });
    while (!done) {
        errors.saveErrors();
    }
    copyThread.join();
    // The last save in the loop may have begun before the thread's final reports, so one more save
    // is made when records are still unsaved.
    if (errors.hasUnsavedErrors()) {
        ASSERT_TRUE(errors.saveErrors());
    }
    auto records = readReport(home.logs() / ErrorList::kReportFileName);
    // One header plus 500 records, in the thread's order: record i + 1 holds path i.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kReports + 1));
    for (int i = 0; i < kReports; ++i) {
        EXPECT_EQ(*records[i + 1].userInfo.find("NSFilePath")->asString(),
                  "/Volumes/B/" + std::to_string(i));
    }
}

// Needs root to give the home folder to another uid and gid; the saved report must take that owner
// and group and mode 0644, and a fresh LogsFolder must report the same uid from readerUid.
TEST(ErrorList, ReportBelongsToTheHomeFoldersOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files away";
    }
    TemporaryHome home;
    ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
    ErrorList errors(LogsFolder(home.path().string()), "/", "/Volumes/B", nullptr);
    errors.reportError(permissionDenied("/x"), std::nullopt);
    ASSERT_TRUE(errors.saveErrors());
    struct stat info {};
    ASSERT_EQ(::stat((home.logs() / ErrorList::kReportFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "readable, never writable, by others";
    EXPECT_EQ(LogsFolder(home.path().string()).readerUid(), 65534u);
}

// The report is saved by root into the user's folder: a link planted under its name (or under
// the name it is written under first) is replaced, never written through, and a FIFO there is
// never waited on.
TEST(ErrorList, LinksAndFifosUnderTheReportsNamesAreReplaced) {
    // The link points at a file in another home, so a write through it would change "keep me"; the
    // FIFO under the name with ".writing" appended would block an open for writing while no reader
    // has it open.
    TemporaryHome home;
    TemporaryHome elsewhere;
    fs::create_directories(home.logs());
    const fs::path precious = elsewhere.path() / "precious";
    std::ofstream(precious) << "keep me";
    fs::create_symlink(precious, home.logs() / ErrorList::kReportFileName);
    ASSERT_EQ(
        ::mkfifo((home.logs() / (std::string(ErrorList::kReportFileName) + ".writing")).c_str(),
                 0666),
        0);
    const fs::path homePath = home.path();
    // The save runs in a forked child so that a save stuck on a FIFO becomes a timeout: the parent
    // polls 600 times 100 ms apart, about a minute, then kills the child; 0 or 1 is saveErrors'
    // result, -1 an abnormal exit, -2 the timeout.
    auto saveInAChild = [&homePath] {
        pid_t pid = ::fork();
        if (pid == 0) {
            ErrorList errors(LogsFolder(homePath.string()), "/", "/Volumes/B", nullptr);
            errors.reportError(permissionDenied("/x"), std::nullopt);
            ::_exit(errors.saveErrors() ? 0 : 1);
        }
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            // With WNOHANG, waitpid returns at once and answers 0 while the child still runs.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(100ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -2;  // still waiting after a minute
    };
    EXPECT_EQ(saveInAChild(), 0);
    EXPECT_EQ(enginetest::readText(precious), "keep me");
    EXPECT_FALSE(fs::is_symlink(home.logs() / ErrorList::kReportFileName));
    // The header plus the one permission error make two records in the file that replaced the
    // link.
    EXPECT_EQ(readReport(home.logs() / ErrorList::kReportFileName).size(), 2u);

    // A FIFO under the report's own name.
    fs::remove(home.logs() / ErrorList::kReportFileName);
    // Second case: a FIFO under the report's final name must end up replaced by a regular file,
    // again without the child hanging.
    ASSERT_EQ(::mkfifo((home.logs() / ErrorList::kReportFileName).c_str(), 0666), 0);
    EXPECT_EQ(saveInAChild(), 0);
    EXPECT_TRUE(fs::is_regular_file(home.logs() / ErrorList::kReportFileName));
}
