/*
 * Exercises RunningActionCheck's search of a process table for a runner by its kernel short name,
 * and ToolChains' mapping from tool tags to fresh actions and page sequences. Most cases hand the
 * check a scratch folder laid out like a process table, with one numbered folder per process
 * holding comm and status files. One case instead forks real children, renames them with prctl and
 * scans the system's own table. A match must equal the requested name cut to fifteen characters,
 * letter case included, and needs a readable status file for its UID. A match makes
 * applicationShouldTerminate answer TerminateCancel, while no match, a null name or an unreadable
 * table gives TerminateNow.
 */
#include "setup/core/RunningActionCheck.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "setup/core/ToolChains.h"
#include "support/ScratchFolder.h"

namespace {

using setup::DaemonProcessRecord;
using setup::RunningActionCheck;
using setup::ToolChains;

// A process table of our own making: one folder per process with its comm and status.
void addProcess(const std::string& root, int pid, const std::string& comm, int uid,
                bool withStatus = true) {
    // The numeric folder name is the PID the check reports, so each call needs its own pid within
    // one table; a repeated pid would overwrite the earlier entry's files.
    const std::string folder = root + "/" + std::to_string(pid);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/comm") << comm << "\n";
    // Leaving out status imitates a process that exited between the two reads, and the check then
    // drops it, as PID 124 below shows.
    if (withStatus) {
        // The Uid line repeats one value four times, so whichever field the check reads, the
        // reported UID equals the argument, e.g. 501 for PID 120.
        std::ofstream(folder + "/status") << "Name:\t" << comm << "\nUmask:\t0022\nUid:\t" << uid
                                          << "\t" << uid << "\t" << uid << "\t" << uid << "\n";
    }
}

TEST(RunningActionCheckTest, OnlyTheExactShortNameMatches) {
    testsupport::ScratchFolder proc;
    addProcess(proc.path(), 120, "Ostrel Action", 501);
    addProcess(proc.path(), 121, "Ostrel Actionx", 502);      // goes on past the name
    addProcess(proc.path(), 122, "ostrel action", 503);       // letter case
    addProcess(proc.path(), 123, "Ostrel Actio", 504);        // shorter
    addProcess(proc.path(), 124, "Ostrel Action", 0, false);  // ended while read: no status
    addProcess(proc.path(), 125, "Ostrel Action", 0);
    std::filesystem::create_directories(proc.path() + "/self");  // not a process entry

    // Of the entries only 120 and 125 survive: 121 runs past the name, 122 differs in letter case,
    // 123 is one letter short, 124 has no status file, and the self folder yields nothing.
    auto found =
        RunningActionCheck::processInfoForDaemonNamed(std::string("Ostrel Action"), proc.path());
    ASSERT_TRUE(found);
    // Directory iteration order is unspecified, so the records are sorted by PID before the whole
    // list is compared.
    std::sort(found->begin(), found->end(),
              [](const auto& a, const auto& b) { return a.daemonPID < b.daemonPID; });
    // Records compare as name, UID, PID; the UID 0 entry shows that a root-owned runner still
    // counts.
    EXPECT_EQ(*found, (std::vector<DaemonProcessRecord>{{"Ostrel Action", 501, 120},
                                                        {"Ostrel Action", 0, 125}}));
    EXPECT_TRUE(RunningActionCheck::isActionLaunched(proc.path()));
    // Any found runner turns the quit request into a cancel.
    EXPECT_EQ(RunningActionCheck::applicationShouldTerminate(proc.path()),
              RunningActionCheck::TerminateReply::TerminateCancel);
}

TEST(RunningActionCheckTest, NoRunnerNilNameOrUnreadableTableAllowQuitting) {
    testsupport::ScratchFolder proc;
    addProcess(proc.path(), 7, "Ostrel Actionx", 501);
    EXPECT_FALSE(
        RunningActionCheck::processInfoForDaemonNamed(std::string("Ostrel Action"), proc.path()));
    // A null name finds nothing, even though the table itself is readable.
    EXPECT_FALSE(RunningActionCheck::processInfoForDaemonNamed(std::nullopt, proc.path()));
    EXPECT_EQ(RunningActionCheck::applicationShouldTerminate(proc.path()),
              RunningActionCheck::TerminateReply::TerminateNow);
    // A table root that cannot be read is treated like a table without a runner, so quitting goes
    // ahead.
    EXPECT_EQ(RunningActionCheck::applicationShouldTerminate(proc.path() + "/missing"),
              RunningActionCheck::TerminateReply::TerminateNow);
}

TEST(RunningActionCheckTest, LongNamesAreCutToTheKernelsShortNameLength) {
    EXPECT_EQ(RunningActionCheck::truncatedName("Ostrel Action"), "Ostrel Action");
    // Names keep only their first fifteen characters: "A very long program name" becomes "A very
    // long pro", while shorter names pass unchanged.
    EXPECT_EQ(RunningActionCheck::truncatedName("A very long program name"), "A very long pro");
    EXPECT_TRUE(
        RunningActionCheck::commandNameMatches("A very long pro", "A very long program name"));
    // Fourteen characters cannot match: "A very long program" cuts to the fifteen-character "A
    // very long pro", which the shorter name does not equal.
    EXPECT_FALSE(RunningActionCheck::commandNameMatches("A very long pr", "A very long program"));

    testsupport::ScratchFolder proc;
    addProcess(proc.path(), 9, "A very long pro", 42);
    auto found = RunningActionCheck::processInfoForDaemonNamed(
        std::string("A very long program name"), proc.path());
    ASSERT_TRUE(found);
    // The record carries the short name read from comm, not the full name that was asked for.
    EXPECT_EQ(found->front().daemonName, "A very long pro");
}

// A real process renamed the way the kernel names the runner is found in the real table.
TEST(RunningActionCheckTest, FindsARealProcessByItsShortName) {
    // Forks a child that renames itself, writes one byte to the shared pipe and then sleeps; the
    // parent blocks on that byte, so the scan starts only once both renames are done.
    auto spawnNamed = [](const char* name, int ready[2]) {
        pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        (void)!::read(ready[0], &byte, 1);
        return child;
    };
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t exact = spawnNamed("Ostrel Action", ready);
    // "Ostrel Action2" is fourteen characters and fits the short-name length, so the kernel keeps
    // its extra character and it must not match.
    pid_t other = spawnNamed("Ostrel Action2", ready);

    // With no root given the check scans the system's process table. The children are killed and
    // reaped before any ASSERT, since a failed ASSERT returns early and would leave them paused.
    auto found = RunningActionCheck::processInfoForDaemonNamed(std::string("Ostrel Action"));
    ::kill(exact, SIGKILL);
    ::kill(other, SIGKILL);
    ::waitpid(exact, nullptr, 0);
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    ASSERT_TRUE(found);
    bool sawExact = false;
    // Other processes on the machine may carry the same name, so the loop only checks that the
    // exact child is present and the other child absent, not the full list.
    for (const auto& record : *found) {
        EXPECT_NE(record.daemonPID, other);
        sawExact = sawExact || record.daemonPID == exact;
        if (record.daemonPID == exact) {
            // A forked child keeps the test's real UID, which the record must report.
            EXPECT_EQ(record.daemonUID, ::getuid());
        }
    }
    EXPECT_TRUE(sawExact);
}

// Tag 11 maps to no tool, while 10, 20 and 30 give clone, mini-system and comparison actions of
// types 1, 2 and 3. Clearing copyAllLanguages makes the clone chain detour through Languages, and
// Summary has no next page.
TEST(ToolChainsTest, EachToolStartsAFreshActionAndFollowsItsChain) {
    EXPECT_FALSE(ToolChains::toolForTag(11));
    using Page = ToolChains::Page;

    auto clone = ToolChains::newActionForTool(*ToolChains::toolForTag(10));
    EXPECT_EQ(clone.type(), 1);
    EXPECT_TRUE(clone.copyUsers());
    EXPECT_EQ(ToolChains::firstPage(ToolChains::Tool::Clone), Page::CloneSettings);
    EXPECT_EQ(ToolChains::nextPage(Page::CloneSettings, clone), Page::CloneOptions);
    EXPECT_EQ(ToolChains::nextPage(Page::CloneOptions, clone), Page::Summary);
    clone.setCopyAllLanguages(false);
    EXPECT_EQ(ToolChains::nextPage(Page::CloneOptions, clone), Page::Languages);
    EXPECT_EQ(ToolChains::nextPage(Page::Languages, clone), Page::Summary);
    EXPECT_FALSE(ToolChains::nextPage(Page::Summary, clone));

    auto mini = ToolChains::newActionForTool(*ToolChains::toolForTag(20));
    EXPECT_EQ(mini.type(), 2);
    EXPECT_FALSE(mini.copyUsers());
    EXPECT_EQ(ToolChains::firstPage(ToolChains::Tool::MiniSystem), Page::MiniOSSettings);
    EXPECT_EQ(ToolChains::nextPage(Page::MiniOSSettings, mini), Page::Filters);
    EXPECT_EQ(ToolChains::nextPage(Page::Filters, mini), Page::Summary);
    EXPECT_EQ(ToolChains::interfaceName(Page::Filters), "FiltersView");

    auto comparison = ToolChains::newActionForTool(*ToolChains::toolForTag(30));
    EXPECT_EQ(comparison.type(), 3);
    EXPECT_EQ(ToolChains::nextPage(ToolChains::firstPage(ToolChains::Tool::Comparison), comparison),
              Page::Summary);
    EXPECT_EQ(ToolChains::interfaceName(Page::ComparisonSettings), "VolComparisonSettingsView");
}

}  // namespace
