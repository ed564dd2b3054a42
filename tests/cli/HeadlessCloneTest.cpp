// `ostrel clone` and `ostrel run`: the runner's checks, engine, log and report without a
// window; what the terminal shows; exit statuses; a stop by signal as a cancel.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ToolRun.h"
#include "cli/HeadlessRun.h"
#include "cli/ProgressLine.h"
#include "engine/ErrorList.h"
#include "model/ActionFile.h"
#include "setup/core/MiniSystemFilters.h"
#include "support/CloneAction.h"
#include "support/EveryKindOfItem.h"
#include "support/ProgramRun.h"
#include "support/TreeSnapshot.h"

namespace fs = std::filesystem;
using cli::HeadlessRun;
using cli::ProgressLine;

namespace {

// Builds an error record with only a domain and a code, which is all the status tests below set.
platform::ErrorRecord record(const std::string& domain, std::int64_t code) {
    platform::ErrorRecord error;
    error.domain = domain;
    error.code = code;
    return error;
}

// A stop outranks an item error: with an item error followed by a cancel the status is kCancelled,
// while an empty list or only the volumes' record gives kSuccess.
TEST(HeadlessRunStatus, WhatStoppedTheRunDecidesTheStatus) {
    using engine::ErrorList;
    const auto infos = record(ErrorList::kActionInfosDomain, 0);
    const auto item = record(ErrorList::kPOSIXErrorDomain, 13);
    EXPECT_EQ(HeadlessRun::statusOf({}), HeadlessRun::kSuccess);
    EXPECT_EQ(HeadlessRun::statusOf({infos}), HeadlessRun::kSuccess);
    EXPECT_EQ(HeadlessRun::statusOf({infos, item}), HeadlessRun::kItemErrors);
    EXPECT_EQ(HeadlessRun::statusOf({infos, item, record(ErrorList::kErrorDomain, 5)}),
              HeadlessRun::kCancelled);
    EXPECT_EQ(HeadlessRun::statusOf({infos, record(ErrorList::kErrorDomain, 6)}),
              HeadlessRun::kDestinationLost);
    EXPECT_EQ(HeadlessRun::statusOf({infos, record(ErrorList::kErrorDomain, 8)}),
              HeadlessRun::kDestinationFull);
    // A POSIX error with code 28 (no space left on device on Linux) counts as a full destination,
    // just as domain code 8 does.
    EXPECT_EQ(HeadlessRun::statusOf({infos, record(ErrorList::kPOSIXErrorDomain, 28)}),
              HeadlessRun::kDestinationFull);
    // Neither the volumes' record nor the cancel itself is an item error.
    EXPECT_EQ(HeadlessRun::itemErrorCount({infos, item, record(ErrorList::kErrorDomain, 5)}), 1u);
}

TEST(HeadlessRunLog, ItemLinesAreCountedByKindWhateverTheirNames) {
    // The names carry other verbs: "Delete me" is an update and "Copy of b" a deletion, so the
    // expected counts hold only if the kind is read from the word after the time stamp; the alias
    // copy counts as copied, while the start and end lines count as nothing.
    std::istringstream log(
        "2026-12-07 11:52:03 +0000: Start copy\n"
        "2026-12-07 11:52:03 +0000: Copy /Volumes/Dst/a\n"
        "2026-12-07 11:52:03 +0000: Copy (alias) /Volumes/Dst/alias\n"
        "2026-12-07 11:52:03 +0000: Update /Volumes/Dst/Delete me\n"
        "2026-12-07 11:52:03 +0000: Delete /Volumes/Dst/Copy of b\n"
        "2026-12-07 11:52:04 +0000: Copy terminated\n");
    const auto counts = HeadlessRun::countLogLines(log);
    EXPECT_EQ(counts.copied, 2u);
    EXPECT_EQ(counts.updated, 1u);
    EXPECT_EQ(counts.deleted, 1u);
}

TEST(ProgressLineText, FitsTheWidthAndKeepsTheCounts) {
    ProgressLine::State state;
    state.itemsDone = 1234;
    state.sourceItems = 67890;
    state.bytesWritten = 2'500'000'000;
    state.elapsedSeconds = 100;
    state.secondsLeft = 150;
    // A path far wider than the line, ending in a name that holds multi-byte characters.
    state.item = "/Volumes/Src/" + std::string(200, 'x') + "/\xC3\xA9t\xC3\xA9.txt";
    // The line must fill exactly 80 characters as ProgressLine::characters counts them, which is
    // not a byte count.
    const std::string line = ProgressLine::format(state, 80);
    EXPECT_EQ(ProgressLine::characters(line), 80u);
    // 2,500,000,000 bytes in 100 s gives 2.50 GB and 25.00 MB/s, 150 s left shows as about 3 min,
    // and the counts get thousands separators.
    EXPECT_EQ(line.rfind("1,234/67,890 items, 2.50 GB, 25.00 MB/s, about 3 min left: ", 0), 0u)
        << line;
    // A cut path loses its beginning, so the name at its end survives.
    EXPECT_NE(line.find("\xC3\xA9t\xC3\xA9.txt"), std::string::npos) << "the name's end stays";
    // Narrower than the counts: cut, never wrapped, and without a half character.
    EXPECT_EQ(ProgressLine::characters(ProgressLine::format(state, 10)), 10u);
    // Four two-byte characters cut to three: the first, a three-byte marker and the last, so no
    // character is split.
    EXPECT_EQ(ProgressLine::shortened("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3),
              "\xC3\xA9\xE2\x80\xA6\xC3\xA9");
    // Decimal units: 1000 stays in bytes and 1001 is already shown in kB.
    EXPECT_EQ(ProgressLine::bytes(1000), "1000 B");
    EXPECT_EQ(ProgressLine::bytes(1001), "1.00 kB");
    // 3723 seconds is 1 hour, 2 minutes and 3 seconds.
    EXPECT_EQ(ProgressLine::duration(3723), "1:02:03");
}

// Two tmpfs volumes under a private /Volumes, and a scratch user who gets the logs.
class HeadlessClone : public ::testing::Test {
  protected:
    // Each test mounts fresh tmpfs volumes, so nothing carries over between tests; `user` is built
    // with the fixture, before SetUp asks whether it is ready.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to mount the volumes";
        }
        if (!user.ready()) {
            GTEST_SKIP() << user.why;
        }
        fs::create_directories("/Volumes");
        // /Volumes itself becomes a tmpfs, so creating Src and Dst beneath it writes nothing into
        // the real /Volumes.
        ASSERT_EQ(::mount("vols", "/Volumes", "tmpfs", 0, "mode=0755"), 0);
        for (const char* name : {"Src", "Dst"}) {
            const std::string path = std::string("/Volumes/") + name;
            fs::create_directory(path);
            ASSERT_EQ(::mount(name, path.c_str(), "tmpfs", 0, "mode=0755"), 0);
        }
        // The source starts with a nested file and a top-level one; tests add more items as they
        // need them.
        fs::create_directories("/Volumes/Src/a/b");
        write("/Volumes/Src/a/b/f", "one");
        write("/Volumes/Src/top", "top");
    }
    // A lazy unmount, so a mount still busy does not make TearDown fail.
    void TearDown() override { ::umount2("/Volumes", MNT_DETACH); }

    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    // Each tool run gets the scratch user's environment, so logs and saved files land in that
    // user's home.
    clitest::ToolRun tool(std::vector<std::string> arguments) {
        return clitest::runTool(std::move(arguments), user.environment());
    }
    // Where a run titled `title` writes its log inside the scratch user's home.
    fs::path logOf(const std::string& title) {
        return user.home() / "Library/Application Support/Ostrel 4/Logs" / (title + ".log");
    }
    static std::string contents(const fs::path& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    // Enough items that a copy is still walking a moment after it started.
    static void makeManyItems() {
        // 60 folders of 500 one-byte files each, 30,000 files in all.
        for (int folder = 0; folder < 60; ++folder) {
            const std::string path = "/Volumes/Src/many/" + std::to_string(folder);
            fs::create_directories(path);
            for (int file = 0; file < 500; ++file) {
                write(path + "/" + std::to_string(file), "x");
            }
        }
    }
    // Shared by the SIGTERM and SIGINT tests.
    void expectStopAsCancel(int signal);

    // Supplies the home and environment for every tool run.
    clitest::ScratchUser user;
};

TEST_F(HeadlessClone, ACloneEqualsItsSourceAndTheNextRunCopiesOnlyTheChanges) {
    auto first = tool({"clone", "--title", "Job", "/Volumes/Src", "/Volumes/Dst"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("0 errors"), std::string::npos) << first.out;
    // Status 0 from compare means the destination matches the source.
    EXPECT_EQ(tool({"compare", "/Volumes/Src", "/Volumes/Dst"}).status, 0);

    // top is rewritten with a different length and f is removed, so the second run has one file to
    // copy and one to delete.
    write("/Volumes/Src/top", "changed");
    fs::remove("/Volumes/Src/a/b/f");
    auto second = tool({"clone", "--title", "Job", "/Volumes/Src", "/Volumes/Dst"});
    ASSERT_EQ(second.status, 0) << second.err;
    // The log file is named by the title Job, which both runs share.
    const std::string log = contents(logOf("Job"));
    EXPECT_NE(log.find("Copy /Volumes/Dst/top"), std::string::npos) << log;
    EXPECT_NE(log.find("Delete /Volumes/Dst/a/b/f"), std::string::npos) << log;
    // The folder that held the deleted file gets no line of its own.
    EXPECT_EQ(log.find("/Volumes/Dst/a/b\n"), std::string::npos) << "unchanged folder left alone";
    // The clone's own Time Machine marker stays where it is: no deletion at every run.
    EXPECT_TRUE(fs::exists("/Volumes/Dst/.com.apple.timemachine.donotpresent"));
    EXPECT_EQ(log.find("Delete /Volumes/Dst/.com.apple.timemachine"), std::string::npos) << log;
    EXPECT_NE(log.find("Copy terminated"), std::string::npos);
    // The summary on standard output mentions deletions.
    EXPECT_NE(second.out.find(" deleted"), std::string::npos) << second.out;
    EXPECT_EQ(tool({"compare", "/Volumes/Src", "/Volumes/Dst"}).status, 0);
}

// A first clone logs only its folders unless every item is asked for.
TEST_F(HeadlessClone, LogAllLogsTheFilesOfAFirstCloneToo) {
    auto plain = tool({"clone", "--quiet", "--title", "Plain", "/Volumes/Src", "/Volumes/Dst"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Without --log-all a first clone's log leaves out the file top.
    EXPECT_EQ(contents(logOf("Plain")).find("/Volumes/Dst/top"), std::string::npos);

    // Dst is remounted empty, so the next run is a first clone too.
    ASSERT_EQ(::umount2("/Volumes/Dst", MNT_DETACH), 0);
    ASSERT_EQ(::mount("Dst", "/Volumes/Dst", "tmpfs", 0, "mode=0755"), 0);
    auto all =
        tool({"clone", "--quiet", "--log-all", "--title", "All", "/Volumes/Src", "/Volumes/Dst"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::string log = contents(logOf("All"));
    EXPECT_NE(log.find("/Volumes/Dst/top"), std::string::npos) << log;
    EXPECT_NE(log.find("/Volumes/Dst/a/b/f"), std::string::npos) << log;
}

TEST_F(HeadlessClone, AMiniSystemLeavesOutTheFixedFiltersItems) {
    // A user's file, a Developer folder and a cache, items the mini system's fixed filters act on.
    fs::create_directories("/Volumes/Src/Users/someone");
    write("/Volumes/Src/Users/someone/doc", "private");
    fs::create_directories("/Volumes/Src/Developer/Tools");
    fs::create_directories("/Volumes/Src/Library/Caches/x");
    write("/Volumes/Src/Library/Caches/x/c", "cache");
    auto run = tool({"clone", "--mini-system", "--quiet", "/Volumes/Src", "/Volumes/Dst"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Users is kept as an empty folder, Developer is not created, Caches is kept but emptied, and
    // ordinary items are still copied.
    EXPECT_TRUE(fs::is_directory("/Volumes/Dst/Users")) << "kept, empty";
    EXPECT_TRUE(fs::is_empty("/Volumes/Dst/Users"));
    EXPECT_FALSE(fs::exists("/Volumes/Dst/Developer")) << "not created";
    EXPECT_TRUE(fs::is_empty("/Volumes/Dst/Library/Caches"));
    EXPECT_TRUE(fs::exists("/Volumes/Dst/a/b/f"));
    EXPECT_TRUE(run.out.empty()) << "--quiet: " << run.out;
}

TEST_F(HeadlessClone, RefusedStartsSayWhyAndExitWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each refusal must exit with 2 and give its reason on standard error: a missing destination,
    // the boot volume, source equal to destination, a missing argument, an unknown option.
    for (const Case& c : std::vector<Case>{
             {{"clone", "/Volumes/Src", "/Volumes/Gone"}, "volume is missing"},
             {{"clone", "/Volumes/Src", "/"}, "boot volume"},
             {{"clone", "/Volumes/Src", "/Volumes/Src"}, "are the same"},
             {{"clone", "/Volumes/Src"}, "a source and a destination"},
             {{"clone", "--bogus", "/Volumes/Src", "/Volumes/Dst"}, "unknown option"},
         }) {
        auto run = tool(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    testsupport::ScratchFolder out;
    // The same clone run under a non-root user and group, with standard error sent to a file, must
    // be refused for lacking root.
    const std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                std::string(OSTREL_CLI_PATH) +
                                "' clone /Volumes/Src /Volumes/Dst 2>" + out.path() + "/err";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(contents(out.path() + "/err").find("needs root"), std::string::npos);
    // Checked after every refused start, so none of them wrote anything to the destination.
    EXPECT_TRUE(fs::is_empty("/Volumes/Dst")) << "nothing was written by a refused start";
}

// SIGINT (Ctrl-C) and SIGTERM (log-out, shutdown) stop a run as a confirmed cancel does.
void HeadlessClone::expectStopAsCancel(int signal) {
    // Enough items that the copy is still running when the signal arrives.
    makeManyItems();
    testsupport::ScratchFolder streams;
    // The child runs the tool directly, so the parent holds its pid and can signal it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("PKEXEC_UID", "65531", 1);
        // Standard error goes to a file so it can be shown if the status is wrong.
        const int err = ::open((streams.path() + "/err").c_str(), O_WRONLY | O_CREAT, 0600);
        ::dup2(err, STDERR_FILENO);
        ::execl(OSTREL_CLI_PATH, OSTREL_CLI_PATH, "clone", "--title", "Stopped", "/Volumes/Src",
                "/Volumes/Dst", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the log exists the copy runs.
    for (int i = 0; i < 400 && !fs::exists(logOf("Stopped")); ++i) {
        // Polls up to 400 times at 10 ms, about 4 s, for the log to appear, then gives the copy
        // 100 ms more before signalling.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 0 means the copy finished before the signal, so there was no stop to check.
    if (WEXITSTATUS(status) == 0) {
        GTEST_SKIP() << "the copy ended before the signal";
    }
    // A stop by signal must exit with 5, the same status as a confirmed cancel.
    EXPECT_EQ(WEXITSTATUS(status), 5) << contents(streams.path() + "/err");
    const std::string log = contents(logOf("Stopped"));
    EXPECT_NE(log.find("User canceled the copy"), std::string::npos) << log;
    // The log's last line must be "Copy terminated", so the stopped run still closes its log.
    EXPECT_EQ(log.rfind("Copy terminated\n"), log.size() - std::string("Copy terminated\n").size())
        << "the log is ended";
    // No destination folder is left with a flag lifted or a mode opened up.
    for (const auto& entry : fs::recursive_directory_iterator("/Volumes/Dst")) {
        // No destination folder may be left writable by others after the stop.
        if (entry.is_directory()) {
            EXPECT_EQ(entry.status().permissions() & fs::perms::others_write, fs::perms::none)
                << entry.path();
        }
    }
    // A second run finishes the job.
    ASSERT_EQ(
        tool({"clone", "--quiet", "--title", "Stopped", "/Volumes/Src", "/Volumes/Dst"}).status, 0);
    // A second run over the partial destination finishes it, and compare then finds no difference.
    EXPECT_EQ(tool({"compare", "/Volumes/Src", "/Volumes/Dst"}).status, 0);
}

TEST_F(HeadlessClone, SigtermStopsTheCopyAsACancelDoes) {
    // SIGTERM is sent on log-out and shutdown.
    expectStopAsCancel(SIGTERM);
}

TEST_F(HeadlessClone, SigintStopsTheCopyAsACancelDoes) {
    expectStopAsCancel(SIGINT);
}

// A destination without room for the source ends the run with status 8.
TEST_F(HeadlessClone, AFullDestinationEndsWithEight) {
    ASSERT_EQ(::umount2("/Volumes/Dst", MNT_DETACH), 0);
    ASSERT_EQ(::mount("Dst", "/Volumes/Dst", "tmpfs", 0, "mode=0755,size=256k"), 0);
    // 2 << 20 is 2,097,152 bytes, eight times the 256 KiB destination, so the copy runs out of
    // space.
    write("/Volumes/Src/big", std::string(2 << 20, 'b'));
    auto run = tool({"clone", "--quiet", "/Volumes/Src", "/Volumes/Dst"});
    EXPECT_EQ(run.status, 8) << run.err;
}

// The destination unmounted (lazily, as a pulled disk looks) mid-run ends it with status 6.
TEST_F(HeadlessClone, ADestinationLostMidRunEndsWithSix) {
    // The child's output goes to /dev/null; only its exit status is checked.
    makeManyItems();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("PKEXEC_UID", "65531", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execl(OSTREL_CLI_PATH, OSTREL_CLI_PATH, "clone", "--title", "Lost", "/Volumes/Src",
                "/Volumes/Dst", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits up to 400 times 5 ms, about 2 s, for the copy to create "many" at the destination,
    // then lazily unmounts Dst while the run goes on.
    for (int i = 0; i < 400 && !fs::exists("/Volumes/Dst/many"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(::umount2("/Volumes/Dst", MNT_DETACH), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 0 means the copy ended before the unmount, so there was no loss to check.
    if (WEXITSTATUS(status) == 0) {
        GTEST_SKIP() << "the copy ended before the volume went";
    }
    EXPECT_EQ(WEXITSTATUS(status), 6);
}

TEST_F(HeadlessClone, RunCarriesOutActionsOfEveryType) {
    testsupport::ScratchFolder folder;
    // A clone action saved to a file, as the run command reads it, with the source's permissions
    // left unrepaired.
    model::OstrelAction clone;
    clone.setType(model::OstrelAction::kTypeClone);
    clone.setTitle(std::string("Saved"));
    clone.setSourceVolumePath(std::string("/Volumes/Src"));
    clone.setDestinationVolumePath(std::string("/Volumes/Dst"));
    clone.setRepairSourcePermissions(false);
    const std::string cloneFile = folder.path() + "/clone.osl4actions";
    ASSERT_TRUE(model::ActionFile::write(clone, cloneFile));
    auto cloned = tool({"run", cloneFile});
    ASSERT_EQ(cloned.status, 0) << cloned.err;
    EXPECT_TRUE(fs::exists("/Volumes/Dst/a/b/f"));

    // The same volumes as a mini system action carrying the fixed filters.
    model::OstrelAction mini = clone;
    mini.setType(model::OstrelAction::kTypeMiniSystem);
    // As the wizard writes it: the mini system's fixed filters in the action.
    mini.setFilters(setup::MiniSystemFilters::fixedList());
    fs::create_directories("/Volumes/Src/Library/Caches/x");
    write("/Volumes/Src/Library/Caches/x/c", "cache");
    const std::string miniFile = folder.path() + "/mini.osl4actions";
    ASSERT_TRUE(model::ActionFile::write(mini, miniFile));
    auto minimal = tool({"run", miniFile});
    ASSERT_EQ(minimal.status, 0) << minimal.err;
    EXPECT_TRUE(fs::is_empty("/Volumes/Dst/Library/Caches")) << "the fixed filters hold";
    // Removing the source's Library and cloning again removes it at the destination too, so the
    // comparison below can differ only at /top.
    fs::remove_all("/Volumes/Src/Library");
    ASSERT_EQ(tool({"run", cloneFile}).status, 0);

    write("/Volumes/Src/top", "different");
    model::OstrelAction comparison = clone;
    comparison.setType(model::OstrelAction::kTypeComparison);
    const std::string comparisonFile = folder.path() + "/compare.osl4actions";
    ASSERT_TRUE(model::ActionFile::write(comparison, comparisonFile));
    // A comparison action must behave as the compare command on the same volumes: identical output
    // and status 1 for a difference.
    auto compared = tool({"run", comparisonFile});
    auto direct = tool({"compare", "/Volumes/Src", "/Volumes/Dst"});
    EXPECT_EQ(compared.status, 1) << compared.err;
    EXPECT_EQ(compared.out, direct.out);
    EXPECT_NE(compared.out.find("~ /top"), std::string::npos) << compared.out;
}

TEST_F(HeadlessClone, TheProgressLineIsDrawnOnlyOnATerminal) {
    // With standard error piped, the progress line is never redrawn, so no carriage return
    // appears.
    auto piped = tool({"clone", "/Volumes/Src", "/Volumes/Dst"});
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << "no line redrawn into a file";

    // 3000 more files lengthen the copy, giving a redraw a chance to happen.
    for (int file = 0; file < 3000; ++file) {
        write("/Volumes/Src/f" + std::to_string(file), "x");
    }
    int terminal = -1;
    // forkpty gives the child a terminal for its standard streams, so the tool sees a terminal;
    // the parent reads everything it writes through `terminal`.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("PKEXEC_UID", "65531", 1);
        ::execl(OSTREL_CLI_PATH, OSTREL_CLI_PATH, "clone", "/Volumes/Src", "/Volumes/Dst",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string seen;
    char buffer[4096];
    // Reads until read returns 0 or fails, which happens once the child has closed its side of the
    // terminal.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_NE(seen.find("items examined"), std::string::npos) << seen;
    // The summary is always there; the redrawn line only when the copy outlived a redraw.
    if (seen.find(" items, ") != std::string::npos) {
        // A redraw returns to the line's start and erases it with a carriage return and the ANSI
        // erase-to-end-of-line sequence.
        EXPECT_NE(seen.find("\r\033[K"), std::string::npos);
    }
}

}  // namespace

#ifdef OSTREL_RUNNER_PATH
// The command line carries out an action as the runner does: the same destination, item for
// item, and the same log lines.
TEST_F(HeadlessClone, TheRunnerAndTheCommandLineCloneAlike) {
    // Every kind of item the support code makes, so both programs meet the same variety.
    testsupport::makeEveryKindOfItem("/Volumes/Src");
    // Pipes and sockets are reported, not copied: this comparison is of clean runs.
    fs::remove("/Volumes/Src/docs/pipe");
    fs::remove("/Volumes/Src/docs/socket");
    testsupport::ScratchFolder folder;
    model::OstrelAction action =
        testsupport::wholeCloneAction("/Volumes/Src", "/Volumes/Dst", "Alike");
    const std::string file = folder.path() + "/alike.osl4actions";
    ASSERT_TRUE(model::ActionFile::write(action, file));
    // Messages without their time.
    auto messages = [this] {
        std::vector<std::string> lines;
        std::istringstream log(contents(logOf("Alike")));
        for (std::string line; std::getline(log, line);) {
            const std::size_t at = line.find(": ", 20);
            lines.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return lines;
    };

    testsupport::ProgramOutcome byRunner = testsupport::runProgram(
        {OSTREL_RUNNER_PATH, "3", file, "-AppleLanguages", "(en)"}, 120, user.environment());
    ASSERT_TRUE(byRunner.exited && byRunner.status == 0) << byRunner.errors;
    const auto runnerTree = testsupport::TreeSnapshot::take("/Volumes/Dst");
    const std::vector<std::string> runnerLog = messages();
    // The log is removed and Dst remounted empty, so the tool's run starts from the same state and
    // writes a fresh log.
    fs::remove(logOf("Alike"));
    ASSERT_EQ(::umount2("/Volumes/Dst", MNT_DETACH), 0);
    ASSERT_EQ(::mount("Dst", "/Volumes/Dst", "tmpfs", 0, "mode=0755"), 0);

    auto byTool = tool({"run", file});
    ASSERT_EQ(byTool.status, 0) << byTool.err;
    const auto toolTree = testsupport::TreeSnapshot::take("/Volumes/Dst");
    // The two destination trees must show no differences when compared in kClone mode, and the log
    // messages must match line for line.
    EXPECT_EQ(testsupport::TreeSnapshot::differences(runnerTree, toolTree,
                                                     testsupport::TreeSnapshot::kClone),
              std::vector<std::string>{});
    EXPECT_EQ(messages(), runnerLog);
    // More than two lines, so the equality above is not between two nearly empty logs.
    EXPECT_GT(runnerLog.size(), 2u);
}
#endif

namespace {

// Whether a JSON parser reads `json` and the Python expression `check` about it (the document
// is `d`) holds.
bool jsonHolds(const std::string& json, const std::string& check) {
    // Writes the document to a file and runs python3 on it; the script exits 0 only when the check
    // holds, and a parse error or a false check both give false.
    testsupport::ScratchFolder folder;
    const std::string file = folder.path() + "/document.json";
    std::ofstream(file) << json;
    const testsupport::ProgramOutcome run = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import json, sys\nd = json.load(open(sys.argv[1]))\nsys.exit(0 if (" + check +
             ") else 1)",
         file},
        30);
    return run.exited && run.status == 0;
}

}  // namespace

// Each --json output is one document a parser reads, carrying the facts of the run.
TEST_F(HeadlessClone, JsonOutputsParseBackWithTheirFacts) {
    ::mkfifo("/Volumes/Src/pipe", 0644);  // reported, never copied: the run has an error
    // The FIFO in the source is reported and not copied, so the clone ends with status 1; --save
    // stores the action so the actions listing can show it.
    auto cloned =
        tool({"clone", "--quiet", "--save", "--title", "Json", "/Volumes/Src", "/Volumes/Dst"});
    EXPECT_EQ(cloned.status, 1) << cloned.err;

    auto volumes = tool({"volumes", "--json"});
    // The volumes listing must give tmpfs as the file system of the Src mount.
    EXPECT_TRUE(jsonHolds(volumes.out,
                          "[v['fileSystem'] for v in d['volumes'] "
                          "if v['mountPoint'] == '/Volumes/Src'] == ['tmpfs']"))
        << volumes.out;
    auto actions = tool({"actions", "--json"});
    EXPECT_TRUE(jsonHolds(actions.out, "[a['title'] for a in d['actions']] == ['Json']"))
        << actions.out;
    auto errors = tool({"errors", "--json"});
    // The errors report from that clone must name the pipe somewhere in its records.
    EXPECT_TRUE(jsonHolds(errors.out,
                          "any('/Volumes/Src/pipe' in json.dumps(e) "
                          "for e in d['errors'])"))
        << errors.out;
    // top is rewritten with a different length, so compare must list it on both sides with a size
    // difference.
    write("/Volumes/Src/top", "changed");
    auto compared = tool({"compare", "--json", "/Volumes/Src", "/Volumes/Dst"});
    EXPECT_EQ(compared.status, 1);
    EXPECT_TRUE(jsonHolds(compared.out,
                          "d['complete'] and ['/top'] == [i['path'] for i in "
                          "d['items'] if i['on'] == 'both' and 'size' in "
                          "i['differences']]"))
        << compared.out;
}
