/*
 * Tests the errors command, which prints a saved error report as text or as JSON. Reports are
 * written for real through engine::ErrorList or archived directly with KeyedArchiver, then read
 * either in-process through ErrorsCommand::run, with the clock fixed to kNow, or through the built
 * program with clitest::runTool. The cases cover the latest report of a run, a report longer than
 * the viewer shows, damaged or odd report files, and finding the latest report in a scratch user's
 * home without following links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "cli/ErrorsCommand.h"
#include "engine/ErrorList.h"
#include "platform/FileOperations.h"
#include "platform/KeyedArchiver.h"
#include "tests/cli/ToolRun.h"

namespace fs = std::filesystem;
using cli::ErrorsCommand;
using platform::ErrorRecord;

namespace {

// A fixed current time handed to the command through its options, so the header line's date text
// can be predicted.
const platform::Date kNow(800000000.0);

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A run's report as the copy engine writes it under `home`: the run's header record, an
// unreadable item, a cancel, then the destination lost.
void writeRunReport(const std::string& home) {
    // The list is saved in the logs folder under `home`, with the source and destination volumes
    // in its header record.
    engine::ErrorList errors(engine::LogsFolder(home), "/Volumes/Src", "/Volumes/Dst", nullptr);
    errors.reportError(platform::FileOperations::posixError(EACCES, "/Volumes/Src/a\xff"),
                       "copy data");
    // Domain codes 5 and 6 are the cancel and the lost destination that the expected text below
    // prints as lines of their own.
    errors.reportError(ErrorRecord{engine::ErrorList::kErrorDomain, 5, {}}, std::nullopt);
    errors.reportError(ErrorRecord{engine::ErrorList::kErrorDomain, 6, {}}, std::nullopt);
    ASSERT_TRUE(errors.saveErrors());
}

// Builds the command's options; a home or file left as std::nullopt stays unset, and the clock is
// always kNow.
ErrorsCommand::Options options(std::optional<std::string> home, std::optional<fs::path> file,
                               bool json) {
    ErrorsCommand::Options o;
    o.home = std::move(home);
    o.file = std::move(file);
    o.json = json;
    o.now = kNow;
    return o;
}

TEST(ErrorsCommand, TheLatestReportReadsAsTheViewerShowsIt) {
    testsupport::ScratchFolder home;
    writeRunReport(home.path());
    auto text = ErrorsCommand::run(options(home.path(), std::nullopt, false));
    ASSERT_EQ(text.status, 0) << text.error;
    // The error record's own time is unknown to the test, so the first 25 characters of the second
    // line, its time stamp, are copied from the output and only the rest is checked.
    const std::string timePrefix = text.output.substr(text.output.find('\n') + 1, 25);
    // The header line begins with kNow's description; in the text form the path's odd byte is
    // escaped as \xFF.
    EXPECT_EQ(text.output, kNow.description() +
                               " Error while copying /Volumes/Src to /Volumes/Dst\n" + timePrefix +
                               ": Permission denied (/Volumes/Src/a\\xFF) (copy data)\n" +
                               "The copy was cancelled.\n" +
                               "The destination volume was disconnected: the copy stopped.\n");

    auto json = ErrorsCommand::run(options(home.path(), std::nullopt, true));
    ASSERT_EQ(json.status, 0) << json.error;
    // In JSON the path's invalid byte becomes a different byte sequence instead of an escape, and
    // the lost destination shows as "stopped": true.
    for (const char* part :
         {"\"message\": \"Error while copying /Volumes/Src to /Volumes/Dst\"",
          "\"domain\": \"NSPOSIXErrorDomain\",\n      \"code\": 13,\n      \"time\": \"20",
          "\"path\": \"/Volumes/Src/a\xEF\xBF\xBD\"", "\"message\": \"Permission denied\"",
          "\"moreInfo\": \"copy data\"", "\"message\": \"The copy was cancelled.\"",
          "\"stopped\": true"}) {
        EXPECT_TRUE(has(json.output, part)) << part << " in " << json.output;
    }
}

TEST(ErrorsCommand, JsonListsEveryErrorBeyondTheViewersThreeHundred) {
    testsupport::ScratchFolder folder;
    platform::Array errors;
    // 302 copies of one record, two more than the viewer shows.
    for (int i = 0; i < 302; ++i) {
        errors.push_back(platform::FileOperations::posixError(ENOENT, "/f").archived());
    }
    const fs::path file = folder / "Many.osl4errors";
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(platform::Value(errors), file));
    const std::string json = ErrorsCommand::run(options(std::nullopt, file, true)).output;
    std::size_t records = 0;
    // Counts the records by their "domain" keys; ++at moves past each hit so the next find does
    // not return it again.
    for (std::size_t at = 0; (at = json.find("\"domain\": ", at)) != std::string::npos; ++at) {
        ++records;
    }
    EXPECT_EQ(records, 302u);
    // All 302 records are still listed, while the document says the viewer would show 300 and hide
    // 2.
    EXPECT_TRUE(has(json, "\"shown\": 300,\n    \"hidden\": 2")) << json;
}

// Through the program: whatever is wrong with the file, a message and status 2, nothing on
// standard output, and no wait on a FIFO.
TEST(ErrorsCommand, DamagedMissingOrOddFilesAreTroubleNeverACrash) {
    testsupport::ScratchFolder folder;
    const std::string dir = folder.path();
    const platform::Data good = *platform::KeyedArchiver::archivedData(platform::Value(
        platform::Array{platform::FileOperations::posixError(EIO, "/x").archived()}));
    // Writes only the first `size` bytes, so the cut report below is the first half of the good
    // one.
    auto write = [](const std::string& path, const platform::Data& bytes, std::size_t size) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(size));
    };
    write(dir + "/good.osl4errors", good, good.size());
    write(dir + "/cut.osl4errors", good, good.size() / 2);
    // A well-formed archive whose root is a string instead of a list, which must also be called
    // damaged.
    const auto text = *platform::KeyedArchiver::archivedData(platform::Value("no list"));
    write(dir + "/string.osl4errors", text, text.size());
    // Begins like a binary property list but holds none.
    std::ofstream(dir + "/junk.osl4errors") << "bplist00 this is not a report";
    // Opening a FIFO for reading would block until a writer appears, so the command must refuse it
    // as not a file instead of waiting.
    ASSERT_EQ(::mkfifo((dir + "/fifo.osl4errors").c_str(), 0600), 0);

    const std::pair<std::string, std::string> cases[] = {{"none", "no such file"},
                                                         {"junk", "damaged"},
                                                         {"cut", "damaged"},
                                                         {"string", "damaged"},
                                                         {"fifo", "not a file"}};
    for (const auto& [name, complaint] : cases) {
        // Each case runs once with --json and once with "--" before the path, and both must end
        // the same way.
        for (const char* json : {"--json", "--"}) {
            const auto run = clitest::runTool({"errors", json, dir + "/" + name + ".osl4errors"});
            EXPECT_EQ(run.status, 2) << name;
            EXPECT_EQ(run.out, "") << name;
            EXPECT_TRUE(has(run.err, complaint)) << name << ": " << run.err;
        }
    }
    // A link to a report is followed, as when the file manager opens one.
    fs::create_symlink(dir + "/good.osl4errors", dir + "/link.osl4errors");
    const auto linked = clitest::runTool({"errors", dir + "/link.osl4errors"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(has(linked.out, "Input/output error (/x)")) << linked.out;
}

// Without a file: the latest report of the user the tool runs for, reached without following
// links.
TEST(ErrorsCommand, WithoutAFileTheUsersLatestReportIsShown) {
    // ScratchUser gives the tool a home of its own through environment(); ready() is false without
    // root and a private mount namespace.
    clitest::ScratchUser user;
    if (!user.ready()) {
        GTEST_SKIP() << "needs root and a private mount namespace: " << user.why;
    }
    const auto none = clitest::runTool({"errors"}, user.environment());
    EXPECT_EQ(none.status, 2);
    // The fresh home holds no report yet, so there is nothing to show and the status is 2.
    EXPECT_TRUE(has(none.err, "No error report: The latest clone ended without")) << none.err;

    writeRunReport(user.home().string());
    const auto shown = clitest::runTool({"errors"}, user.environment());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(has(shown.out, "The destination volume was disconnected")) << shown.out;

    const fs::path logs = user.home() / "Library/Application Support/Ostrel 4/Logs";
    // The latest report is swapped for a link to the same contents; the default path is opened
    // without following links, so it is refused, unlike the explicit link above.
    fs::rename(logs / "LatestErrors.osl4errors", logs / "elsewhere");
    fs::create_symlink(logs / "elsewhere", logs / "LatestErrors.osl4errors");
    const auto planted = clitest::runTool({"errors", "--json"}, user.environment());
    EXPECT_EQ(planted.status, 2);
    EXPECT_EQ(planted.out, "");
    EXPECT_TRUE(has(planted.err, "cannot be read")) << planted.err;
}

}  // namespace
