/*
 * Tests the actions command against an ActionStore in a scratch home. The listing must order
 * actions by last execution, newest first with the never-run one last, in both text and JSON
 * output. Listing must not create folders or add or remove files, even with a junk file among the
 * actions. A second test runs the built program as a scratch user. It checks that the program
 * lists that user's store and rejects an extra argument with status 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/ActionsCommand.h"
#include "tests/cli/ToolRun.h"

namespace fs = std::filesystem;
using model::OstrelAction;
using setup::ActionStore;

namespace {

// Four actions as the wizard saves them, out of order; "Compare" was never run.
void saveFour(const ActionStore& store) {
    // Expected order by execution time: 5000, 4000, 3000, then the one with no execution.
    const std::tuple<std::int32_t, std::int64_t, double, const char*> actions[] = {
        {OstrelAction::kTypeClone, OstrelAction::kStatusSaved, 3000, "Nightly"},
        {OstrelAction::kTypeClone, OstrelAction::kStatusTemporary, 5000, "Quick run"},
        {OstrelAction::kTypeMiniSystem, OstrelAction::kStatusTemporary, 4000, "Mini"},
        {OstrelAction::kTypeComparison, OstrelAction::kStatusSaved, 0, "Compare"}};
    for (const auto& [type, status, when, title] : actions) {
        OstrelAction action;
        action.setType(type);
        action.setStatus(status);
        action.setTitle(title);
        action.setSourceVolumePath("/");
        // 0 here means the last execution is left unset.
        if (when != 0) {
            action.setLastExecution(platform::Date(when));
        }
        // A fatal failure here returns only from this helper, so the calling test goes on after
        // it.
        ASSERT_TRUE(store.saveAction(action).saved()) << title;
    }
}

// Whether the titles appear in this order, newest first.
bool newestFirst(const std::string& out) {
    // Each search starts where the previous title was found, so all four titles must appear in
    // this order.
    std::size_t at = 0;
    for (const char* title : {"Quick run", "Mini", "Nightly", "Compare"}) {
        if ((at = out.find(title, at)) == std::string::npos) {
            return false;
        }
    }
    return true;
}

std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    // Folders are listed as well as files, so a folder created by the listing changes the result.
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

TEST(ActionsCommand, ListsBothFoldersNewestFirstAndChangesNothing) {
    testsupport::ScratchFolder home;
    const ActionStore store{fs::path(home.path())};
    // With an empty store the count is 0, and the listing must not create the store's folders.
    EXPECT_EQ(cli::ActionsCommand::run(store, false).output, "Actions: 0\n");
    EXPECT_FALSE(fs::exists(home / "Library")) << "listing made folders";

    saveFour(store);
    // A file with the actions extension but unreadable content must be skipped without being
    // removed: the count below is still 4.
    std::ofstream(store.folderPath(ActionStore::Folder::Saved) / "junk.osl4actions") << "junk";
    // The listing is taken after the junk file is written, so the comparison at the end also
    // covers it.
    const std::vector<fs::path> before = filesBelow(store.applicationFolder());

    const std::string text = cli::ActionsCommand::run(store, false).output;
    EXPECT_TRUE(newestFirst(text)) << text;
    const std::string temporary = store.folderPath(ActionStore::Folder::Temporary).string();
    for (const std::string& part :
         {std::string("Actions: 4\n  Quick run\n    Type                Volume Cloning\n"),
          "    Status              0 (temporary)\n    File                " + temporary + "/",
          // The wizard's menu drops temporary actions of its other tools.
          std::string("    Wizard menu         removed at its next visit\n"),
          std::string("    Last execution      (never)\n")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    const std::string json = cli::ActionsCommand::run(store, true).output;
    EXPECT_TRUE(newestFirst(json)) << json;
    // The expected timestamp is Quick run's 5000 seconds, which is 01:23:20, counted from the
    // start of 2001 in UTC.
    for (const char* part :
         {"\"lastExecution\": \"2001-01-01T01:23:20Z\"", "\"wizardMenuTag\": 1000,",
          "\"wizardMenuTag\": 100,", "\"removedByWizard\": true"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
    EXPECT_EQ(filesBelow(store.applicationFolder()), before) << "listing removed or made files";
}

// Through the program, for the user it runs for (as the wizard started by pkexec would).
TEST(ActionsCommand, TheProgramListsTheActionsOfTheUserItRunsFor) {
    // The test is skipped, not failed, where a scratch user can't be set up.
    clitest::ScratchUser user;
    if (!user.ready()) {
        GTEST_SKIP() << "needs root and a private mount namespace: " << user.why;
    }
    saveFour(ActionStore(user.home()));
    const clitest::ToolRun run = clitest::runTool({"actions"}, user.environment());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(newestFirst(run.out)) << run.out;
    // The listed files must lie under the scratch user's home, not the runner's.
    EXPECT_NE(run.out.find(user.home().string() + "/Library/Application Support/Ostrel 4/"),
              std::string::npos)
        << run.out;
    // An unexpected extra argument is a usage error with status 2, and it needs no scratch
    // environment.
    EXPECT_EQ(clitest::runTool({"actions", "extra"}).status, 2);
}

}  // namespace
