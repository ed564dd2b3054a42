/*
 * Tests the run log, which writes time-stamped lines into a file named after the run's title
 * inside the home folder's logs folder. A RunLog keeps lines in a buffer and writes them when a
 * chunk fills, on a forced dump, on a stop, or when it is destroyed; startRun clears the stopped
 * state and turns full logging back on between runs. Other tests cover moving an earlier log aside
 * under a dated name, keeping at most ten regular logs, holding hostile titles inside the logs
 * folder, escaping control bytes in item names, and neither following links nor waiting on FIFOs
 * planted in the user's folders. Work that could block runs in a forked child through
 * exitStatusOf.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/RunLog.h"

namespace fs = std::filesystem;
using engine::LogItem;
using engine::LogsFolder;
using engine::RunLog;
using enginetest::linesOf;
using enginetest::readText;
using enginetest::TemporaryHome;

namespace {

// The prefix every line must match with regex_match: a four-digit year, two-digit month, day,
// hours, minutes and seconds, the zone +0000, then a colon and a space before the message.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000: )";

// Lists every entry whose name ends in .log, a directory such as folder.log included, sorted; a
// rotated "Backup, ..." name sorts before "Backup.log" because ',' comes before '.' in byte order.
std::vector<std::string> logNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".log") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sets both the access and the modification time to the same whole second; with
// AT_SYMLINK_NOFOLLOW a link's own times change, not its target's. A failed ASSERT here returns
// only from this helper.
void setModificationTime(const fs::path& file, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs the work in a child process and answers its exit status, or nothing when it was still
// running after a minute (then it is killed): work that blocks on a FIFO never comes back.
std::optional<int> exitStatusOf(const std::function<int()>& work) {
    // A failed fork gives no status, the same as a child that timed out.
    pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    // The child leaves with _exit, so the work's return value becomes its exit status and none of
    // the parent's exit-time cleanup runs in the copy.
    if (pid == 0) {
        ::_exit(work());
    }
    // 600 polls 100 ms apart: about a minute before the child is killed.
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by a signal has no exit status, so it also yields nothing.
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

}  // namespace

// The predicate tells the log which destination paths are aliases, so only the Copy line for
// /Volumes/B/alias gets "(alias)"; kinds 7 and 0 are not known kinds and both print as Unknown.
TEST(RunLog, MessageAndItemLinesWithTheirUpdateWords) {
    TemporaryHome home;
    {
        RunLog log(LogsFolder(home.path().string()), "Daily",
                   [](const std::string& path) { return path == "/Volumes/B/alias"; });
        log.logMessageForceDump("Start copy", true);
        log.logInfos({LogItem::kCopy, "/Volumes/B/file", "/Volumes/A/file"});
        log.logInfos({LogItem::kCopy, "/Volumes/B/alias", "/Volumes/A/alias"});
        log.logInfos({LogItem::kUpdate, "/Volumes/B/changed", "/Volumes/A/changed"});
        log.logInfos({LogItem::kDelete, "/Volumes/B/gone", ""});
        log.logInfos({7, "/Volumes/B/odd", ""});
        log.logInfos({0, "/Volumes/B/zero", ""});
        // The buffer is written out inside the scope so that logFilePath can be checked while the
        // log still exists.
        log.writeOutBuffer();
        EXPECT_EQ(log.logFilePath(), home.logs() / "Daily.log");
    }
    auto lines = linesOf(readText(home.logs() / "Daily.log"));
    std::vector<std::string> expected = {"Start copy",
                                         "Copy /Volumes/B/file",
                                         "Copy (alias) /Volumes/B/alias",
                                         "Update /Volumes/B/changed",
                                         "Delete /Volumes/B/gone",
                                         "Unknown /Volumes/B/odd",
                                         "Unknown /Volumes/B/zero"};
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Parentheses in the expected text are escaped with "\$&" so "Copy (alias)
        // /Volumes/B/alias" matches as "Copy \(alias\) ..."; unescaped dots still match themselves
        // because '.' matches any character.
        EXPECT_TRUE(std::regex_match(
            lines[i],
            std::regex(kStamp + std::regex_replace(expected[i], std::regex(R"([()])"), R"(\$&)"))))
            << lines[i];
    }
    // The source item is not part of the line.
    EXPECT_EQ(readText(home.logs() / "Daily.log").find("/Volumes/A/"), std::string::npos);
}

TEST(RunLog, TextIsBufferedInChunksAndFlushedAtTheEnd) {
    TemporaryHome home;
    fs::path file = home.logs() / "Chunks.log";
    {
        RunLog log(LogsFolder(home.path().string()), "Chunks");
        log.logMessage("first");
        ASSERT_TRUE(fs::exists(file));
        // The file is created when the first message is logged, but nothing reaches it until the
        // buffer goes out.
        EXPECT_EQ(fs::file_size(file), 0u);  // still buffered

        // Each line is about 50 bytes: the buffer goes out once it passes 500.
        int lines = 1;
        // Item lines are added until the first write, at most 100 lines; because the whole buffer
        // goes out at once, the file then holds more than kChunkSize bytes but less than twice
        // that, and exactly the message plus every item line logged so far.
        while (fs::file_size(file) == 0 && lines < 100) {
            log.logInfos({LogItem::kCopy, "/Volumes/B/a/rather/long/item/name", ""});
            ++lines;
        }
        EXPECT_GT(fs::file_size(file), RunLog::kChunkSize);
        EXPECT_LT(fs::file_size(file), 2 * RunLog::kChunkSize);
        EXPECT_EQ(linesOf(readText(file)).size(), static_cast<std::size_t>(lines));

        log.logMessage("last words");
        // A message after that write stays in the buffer until the destructor writes it.
        EXPECT_EQ(readText(file).find("last words"), std::string::npos);
    }
    // Whatever is left is written when the log goes.
    auto lines = linesOf(readText(file));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("last words"), std::string::npos);
}

TEST(RunLog, StopLoggingEndsTheLogWithCopyTerminated) {
    TemporaryHome home;
    fs::path file = home.logs() / "Stop.log";
    RunLog log(LogsFolder(home.path().string()), "Stop");
    log.logMessage("Start copy");
    log.logInfos({LogItem::kCopy, "/Volumes/B/before", ""});
    // The stop message and a "Copy terminated" line after it are written at once, behind the
    // buffered Copy line: four lines in all with "Start copy" first.
    log.logMessageStopLoggingAfterMessage("Destination disk is full, aborting.", true);
    EXPECT_TRUE(log.loggingStopped());

    // Written at once, after what was buffered.
    auto lines = linesOf(readText(file));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("Copy /Volumes/B/before"), std::string::npos);
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex(kStamp + "Destination disk is full, aborting.")));
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(kStamp + "Copy terminated")));

    // Later messages are dropped, including a second stop and the end's own "Copy terminated";
    // item lines still reach the file when the end writes the buffer out.
    log.logMessage("User canceled the copy");
    log.logMessageForceDump("Copy terminated", true);
    log.logMessageStopLoggingAfterMessage("Destination disk is not mounted anymore, aborting.",
                                          true);
    log.logInfos({LogItem::kDelete, "/Volumes/B/after", ""});
    log.writeOutBuffer();
    lines = linesOf(readText(file));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[4].find("Delete /Volumes/B/after"), std::string::npos);

    // A new run logs again.
    log.startRun();
    log.logMessageForceDump("Start copy", true);
    EXPECT_EQ(linesOf(readText(file)).size(), 6u);
}

TEST(RunLog, FoldersOnlyModeForAFirstClone) {
    // True when the second count is at least half the first, in whole numbers: 500 of 1000 passes,
    // 499 of 1000 and 500 of 1001 fail, 0 and 0 passes, and 1 against 0 fails.
    EXPECT_FALSE(RunLog::wantsFullLogging(1000, 499));
    EXPECT_TRUE(RunLog::wantsFullLogging(1000, 500));
    EXPECT_FALSE(RunLog::wantsFullLogging(1001, 500));  // half of 1001 is more than 500
    EXPECT_TRUE(RunLog::wantsFullLogging(0, 0));
    EXPECT_FALSE(RunLog::wantsFullLogging(1, 0));  // an empty destination
    // Near the top of the range, just under half of UINT64_MAX must still fail.
    EXPECT_FALSE(RunLog::wantsFullLogging(UINT64_MAX, UINT64_MAX / 2 - 1));

    TemporaryHome home;
    RunLog log(LogsFolder(home.path().string()), "Mode");
    // startRun turns full logging on; a failing check with 1000 and 499 turns it off, and only the
    // next startRun restores it.
    log.startRun();
    EXPECT_TRUE(log.fullLoggingMode());
    log.checkLoggingMode(1000, 499);
    EXPECT_FALSE(log.fullLoggingMode());
    log.checkLoggingMode(1000, 1000);  // the check only ever turns full logging off
    EXPECT_FALSE(log.fullLoggingMode());
    log.startRun();
    EXPECT_TRUE(log.fullLoggingMode());
}

TEST(RunLog, ASecondRunMovesTheFirstLogAsideUnderItsDate) {
    TemporaryHome home;
    for (int run = 1; run <= 3; ++run) {
        // Each new RunLog under the same title moves the existing Backup.log aside under a dated
        // name, so three runs leave three .log files and the current one holds "run 3".
        RunLog log(LogsFolder(home.path().string()), "Backup");
        log.logMessageForceDump("run " + std::to_string(run), true);
    }
    auto names = logNames(home.logs());
    ASSERT_EQ(names.size(), 3u);  // two runs in one second keep both older logs
    EXPECT_EQ(names.back(), "Backup.log");
    EXPECT_NE(readText(home.logs() / "Backup.log").find("run 3"), std::string::npos);
    // Rotated names take the form "Backup, M-D-YY H.MM.SS AM.log", with an optional " (n)" when a
    // name for that second is already taken.
    std::regex rotated(R"(Backup, \d{1,2}-\d{1,2}-\d\d \d{1,2}\.\d\d\.\d\d [AP]M( \(\d+\))?\.log)");
    std::string older;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        EXPECT_TRUE(std::regex_match(names[i], rotated)) << names[i];
        older += readText(home.logs() / names[i]);
    }
    EXPECT_NE(older.find("run 1"), std::string::npos);
    EXPECT_NE(older.find("run 2"), std::string::npos);
}

TEST(RunLog, RotationDateUsesTheShortUSFormWithoutSlashesOrColons) {
    // TZ is set to UTC so the expected texts do not depend on the host's zone, and the previous
    // value, or its absence, is put back at the end.
    const char* saved = ::getenv("TZ");
    std::string previous = saved ? saved : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Month, day and hour carry no leading zero, the year has two digits, and dots take the place
    // of colons, so the text can go in a file name; hour 0 shows as 12 AM, and adding twelve hours
    // keeps the digits and turns AM into PM.
    EXPECT_EQ(RunLog::rotationDateText(1796644323), "12-7-26 11.52.03 AM");  // 2026-12-07
    EXPECT_EQ(RunLog::rotationDateText(1796688000), "12-8-26 12.00.00 AM");  // midnight
    EXPECT_EQ(RunLog::rotationDateText(1796644323 + 3600 * 12), "12-7-26 11.52.03 PM");
    if (saved) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(RunLog, OnlyTheTenNewestLogsAreKept) {
    TemporaryHome home;
    fs::create_directories(home.logs());
    // Ten old logs with rising modification times; with New.log that makes eleven, so cleanup
    // removes the oldest, Old 0, and leaves ten regular .log files.
    for (int i = 0; i < 10; ++i) {
        fs::path old = home.logs() / ("Old " + std::to_string(i) + ".log");
        std::ofstream(old) << "old";
        setModificationTime(old, 1'000'000 + i);
    }
    // notes.txt is older than every log but lacks the .log extension, and folder.log is a
    // directory: neither may be counted or removed.
    std::ofstream(home.logs() / "notes.txt") << "not a log";
    setModificationTime(home.logs() / "notes.txt", 10);
    fs::create_directory(home.logs() / "folder.log");

    RunLog log(LogsFolder(home.path().string()), "New");
    log.prepareLogging();
    // Waiting for the cleanup makes the listing below see its result.
    log.waitForCleanup();

    auto names = logNames(home.logs());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](auto& n) { return fs::is_regular_file(home.logs() / n); }),
              10);
    EXPECT_FALSE(fs::exists(home.logs() / "Old 0.log"));  // the oldest
    EXPECT_TRUE(fs::exists(home.logs() / "Old 1.log"));
    EXPECT_TRUE(fs::exists(home.logs() / "New.log"));
    EXPECT_TRUE(fs::exists(home.logs() / "notes.txt"));
    EXPECT_TRUE(fs::exists(home.logs() / "folder.log"));
}

TEST(RunLog, HostileTitlesStayInsideTheLogsFolder) {
    TemporaryHome home;
    // Each title, whether it climbs with "..", names a subfolder or an absolute path, holds a NUL
    // byte or runs to 400 characters, must give a regular file directly inside the logs folder
    // with a name of at most 255 bytes.
    for (const std::string& title :
         std::vector<std::string>{"../../../../outside", "..", ".", "a/b", "/etc/passwd",
                                  std::string("nul\0byte", 8), std::string(400, 'x')}) {
        RunLog log(LogsFolder(home.path().string()), title);
        log.logMessageForceDump("Start copy", true);
        fs::path file = log.logFilePath();
        ASSERT_FALSE(file.empty()) << title;
        EXPECT_EQ(file.parent_path(), home.logs()) << title;
        EXPECT_TRUE(fs::is_regular_file(file)) << title;
        EXPECT_LE(file.filename().string().size(), 255u);
    }
    // A missing title becomes "Untitled.log", and ".." only gets ".log" appended, which is an
    // ordinary file name.
    EXPECT_EQ(RunLog::fileNameForTitle(std::nullopt), "Untitled.log");
    EXPECT_EQ(RunLog::fileNameForTitle(".."), "...log");
    // Nothing was made beside the logs folder or above it.
    EXPECT_FALSE(fs::exists(home.path() / "outside.log"));
    EXPECT_FALSE(fs::exists(home.logs().parent_path() / "b.log"));
    // The logs folder's parent must hold only the logs folder itself.
    std::size_t entries =
        std::distance(fs::directory_iterator(home.logs().parent_path()), fs::directory_iterator());
    EXPECT_EQ(entries, 1u);
}

TEST(RunLog, LinksPlantedInTheUsersFoldersAreNotFollowed) {
    TemporaryHome home;
    TemporaryHome elsewhere;
    fs::create_directories(home.logs().parent_path());
    // The logs folder is a directory link into another home: the log must make no file there and
    // report an empty path instead of following the link.
    fs::create_directory_symlink(elsewhere.path(), home.logs());
    {
        RunLog log(LogsFolder(home.path().string()), "Linked");
        log.logMessageForceDump("Start copy", true);
        EXPECT_TRUE(log.logFilePath().empty());
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // A link in place of the log itself is moved aside, and the new log is a file of its own.
    fs::remove(home.logs());
    fs::create_directories(home.logs());
    fs::path target = elsewhere.path() / "precious";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, home.logs() / "Linked.log");
    {
        RunLog log(LogsFolder(home.path().string()), "Linked");
        log.logMessageForceDump("Start copy", true);
    }
    // The link's target keeps its text, and Linked.log is no longer a link.
    EXPECT_EQ(readText(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(home.logs() / "Linked.log"));
}

TEST(RunLog, FilesAndFoldersBelongToTheHomeFoldersOwner) {
    // Needs root to give the home folder to another uid and gid; the log file and the logs folder
    // must take that owner, with mode 0600 for the log and 0750 for the folder.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files away";
    }
    TemporaryHome home;
    ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
    {
        RunLog log(LogsFolder(home.path().string()), "Owned");
        log.logMessageForceDump("Start copy", true);
    }
    struct stat info {};
    ASSERT_EQ(::stat((home.logs() / "Owned.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the run log is the user's alone";
    ASSERT_EQ(::stat(home.logs().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

// Names come from volumes users control: whatever bytes they hold, a call writes one line, and
// nothing in a name can pass for another line or for an escape.
TEST(RunLog, NamesWithControlBytesGiveOneEscapedLineEach) {
    TemporaryHome home;
    // A newline followed by text shaped like a stamped Delete line; escaped, it stays inside the
    // Copy line and cannot pass for a line of its own.
    const std::string forged =
        "/Volumes/B/evil\n2026-12-07 11:52:03 +0000: Delete /Volumes/B/System";
    {
        RunLog log(LogsFolder(home.path().string()), "Names");
        log.logInfos({LogItem::kCopy, forged, ""});
        // Tab, carriage return, 0x01 and DEL become \t, \r, \x01 and \x7F, and the backslash is
        // doubled, so the name's backslash-n reads \\n; the literal is split after \x01 because a
        // hex escape would also take in the following 'd'.
        log.logInfos({LogItem::kUpdate,
                      "/Volumes/B/t\tr\rb\x01"
                      "d\x7F\\n",
                      ""});
        // The two bytes of é form valid UTF-8 and are kept; 0xFF can never start a sequence and
        // the last 0xC3 lacks its continuation byte, so both become escapes.
        log.logInfos({LogItem::kDelete, "/Volumes/B/caf\xC3\xA9 \xFF\xC3", ""});
        log.logMessage("## Content comparison failed: /Volumes/A/x\ny");
    }
    auto lines = linesOf(readText(home.logs() / "Names.log"));
    // Four calls, four lines, despite the newlines inside the names.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + "Copy .*")));
    EXPECT_EQ(lines[0].substr(lines[0].find("Copy ")),
              "Copy /Volumes/B/evil\\n2026-12-07 11:52:03 +0000: Delete /Volumes/B/System");
    // A backslash followed by "n" in the name is not a line feed in the log.
    EXPECT_EQ(lines[1].substr(lines[1].find("Update ")),
              "Update /Volumes/B/t\\tr\\rb\\x01d\\x7F\\\\n");
    // Well-formed UTF-8 stays; stray bytes are written as escapes.
    EXPECT_EQ(lines[2].substr(lines[2].find("Delete ")),
              "Delete /Volumes/B/caf\xC3\xA9 \\xFF\\xC3");
    EXPECT_EQ(lines[3].substr(lines[3].find("## ")),
              "## Content comparison failed: /Volumes/A/x\\ny");
    EXPECT_EQ(RunLog::escapedText("plain name.txt"), "plain name.txt");
}

TEST(RunLog, FifosAndLinksInTheLogsFolderAreNeitherFollowedNorWaitedOn) {
    TemporaryHome home;
    TemporaryHome elsewhere;
    fs::create_directories(home.logs());
    // A FIFO under the log's own name, and one among the old logs.
    ASSERT_EQ(::mkfifo((home.logs() / "Piped.log").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo((home.logs() / "Old fifo.log").c_str(), 0666), 0);
    // A link among the old logs, to a file elsewhere that looks oldest of all.
    fs::path precious = elsewhere.path() / "precious.log";
    std::ofstream(precious) << "keep me";
    setModificationTime(precious, 1);
    fs::create_symlink(precious, home.logs() / "Aaa.log");
    for (int i = 0; i < 10; ++i) {
        fs::path old = home.logs() / ("Old " + std::to_string(i) + ".log");
        std::ofstream(old) << "old";
        setModificationTime(old, 1'000'000 + i);
    }
    const fs::path homePath = home.path();
    // The path is captured by value for the forked child, which returns 1 when no log file was
    // made.
    auto status = exitStatusOf([homePath] {
        RunLog log(LogsFolder(homePath.string()), "Piped");
        log.logMessageForceDump("Start copy", true);
        log.waitForCleanup();
        return log.logFilePath().empty() ? 1 : 0;
    });
    ASSERT_TRUE(status) << "the log waited on a FIFO";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::is_regular_file(home.logs() / "Piped.log"));
    EXPECT_NE(readText(home.logs() / "Piped.log").find("Start copy"), std::string::npos);
    EXPECT_EQ(readText(precious), "keep me");
    // Old 0 to Old 9 and the new Piped.log make eleven regular logs, so cleanup removes Old 0,
    // while the link and the FIFOs are neither counted nor touched.
    EXPECT_TRUE(fs::is_symlink(home.logs() / "Aaa.log")) << "only regular logs are cleaned";
    EXPECT_FALSE(fs::exists(home.logs() / "Old 0.log"));

    // A FIFO in the logs folder's place: no log, and no wait.
    TemporaryHome piped;
    fs::create_directories(piped.logs().parent_path());
    // A FIFO in the logs folder's place: the child exits with 0 only when no log path was made,
    // and it must finish within the minute.
    ASSERT_EQ(::mkfifo(piped.logs().c_str(), 0666), 0);
    const fs::path pipedHome = piped.path();
    status = exitStatusOf([pipedHome] {
        RunLog log(LogsFolder(pipedHome.string()), "Nowhere");
        log.logMessageForceDump("Start copy", true);
        return log.logFilePath().empty() ? 0 : 1;
    });
    ASSERT_TRUE(status) << "the log waited on a FIFO";
    EXPECT_EQ(*status, 0);
}
