/*
 * Checks the show command two ways: in process through ShowCommand::run, whose outcome keeps
 * status, output and error apart, and as the built tool started through a shell, whose standard
 * error is merged into its output. Each test writes archives into a ScratchFolder with the model
 * and platform writers, then reads them back in text and JSON form. Damaged or unknown files must
 * give status 1, no output and one line starting with the tool's name, while bad invocations give
 * status 2.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "cli/JsonWriter.h"
#include "cli/ShowCommand.h"
#include "model/ActionFile.h"
#include "platform/ErrorRecord.h"
#include "platform/FileContents.h"
#include "platform/KeyedArchiver.h"
#include "support/ScratchFolder.h"

using cli::ShowCommand;
using platform::Value;
using testsupport::ScratchFolder;

namespace {

// Exit status, or -1 when the shell did not exit normally; output holds both streams interleaved
// as written.
struct Run {
    int status;
    std::string output;
};

// Runs the installed-to-be command line tool; standard error is folded into the output.
Run runTool(const std::string& arguments) {
    // Only the tool's path is single-quoted, so the shell splits the arguments just as it would on
    // a typed command line.
    std::string command = std::string("'") + OSTREL_CLI_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer{};
    // The pipe is read to its end before pclose, whose wait status is then decoded into the exit
    // code.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), n);
    }
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace

TEST(ShowCommand, PrintsAnActionReadablyAndAsJson) {
    ScratchFolder folder;
    model::OstrelAction action;
    action.setTitle("Back\xffup");  // not UTF-8
    action.setType(model::OstrelAction::kTypeClone);
    action.setDestinationVolumePath("/Volumes/Backup");
    action.setLastExecution(platform::Date::fromUnixTime(1796644323));
    ASSERT_TRUE(model::ActionFile::write(action, folder / "a.osl4actions"));

    auto text = ShowCommand::run(folder / "a.osl4actions", false);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.output.find("Ostrel action: Volume Cloning"), std::string::npos);
    // The byte 0xFF is escaped as \xFF in the text form, while the JSON form below replaces it
    // with U+FFFD, the bytes EF BF BD.
    EXPECT_NE(text.output.find("Back\\xFFup"), std::string::npos);
    EXPECT_NE(text.output.find("2026-12-07 11:52:03 +0000"), std::string::npos);
    EXPECT_NE(text.output.find("Folder, empty        /Volumes"), std::string::npos);

    auto json = ShowCommand::run(folder / "a.osl4actions", true);
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.output.find("\"$class\": \"OstrelAction\""), std::string::npos);
    EXPECT_NE(json.output.find("\"OSLAction_titleKey\": \"Back\xEF\xBF\xBDup\""),
              std::string::npos);
    EXPECT_NE(json.output.find("\"OSLAction_lastExecutionKey\": \"2026-12-07T11:52:03Z\""),
              std::string::npos);
    // An unset remote volume is still listed, as JSON null.
    EXPECT_NE(json.output.find("\"OSLAction_remoteVolKey\": null"), std::string::npos);
}

TEST(ShowCommand, PrintsErrorReportsAndFilterFiles) {
    ScratchFolder folder;
    platform::ErrorRecord error{
        "CloneCopyUtilErrorDomain", 6,
        platform::Dictionary{{"srcPath", "/a"}, {"blob", platform::Data{0xff, 0, 1}}}};
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(platform::Array{Value(error.archived())},
                                                           folder / "LatestErrors.osl4errors"));
    auto report = ShowCommand::run(folder / "LatestErrors.osl4errors", false);
    EXPECT_EQ(report.status, 0);
    EXPECT_NE(report.output.find("1 error"), std::string::npos);
    EXPECT_NE(report.output.find("CloneCopyUtilErrorDomain 6"), std::string::npos);
    EXPECT_NE(report.output.find("srcPath: /a"), std::string::npos);
    auto reportJson = ShowCommand::run(folder / "LatestErrors.osl4errors", true);
    // Data values are printed in JSON as base64: the bytes FF 00 01 give "/wAB".
    EXPECT_NE(reportJson.output.find("\"blob\": \"/wAB\""), std::string::npos);

    platform::Array filters{Value(model::OSLFilter::filterWithType(13, "/x").encodeWithCoder())};
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(
        platform::Dictionary{{"FiltersKey", filters}, {"SourceVolumeKey", "/Volumes/Mac"}},
        folder / "DefaultFilters.osl4filters"));
    auto current = ShowCommand::run(folder / "DefaultFilters.osl4filters", false);
    EXPECT_EQ(current.status, 0);
    EXPECT_NE(current.output.find("Folder, No creation  /x"), std::string::npos);
    EXPECT_NE(current.output.find("/Volumes/Mac"), std::string::npos);
    // The older form: the bare list.
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(filters, folder / "Old.osl4filters"));
    EXPECT_EQ(ShowCommand::run(folder / "Old.osl4filters", false).status, 0);
}

TEST(ShowCommand, RefusesUnknownMissingAndDamagedFilesWithOneLine) {
    ScratchFolder folder;
    // Six bytes that begin like a binary property list and end there; the next two files are valid
    // archives whose root is a string, and missing.osl4actions and a.txt are never created.
    ASSERT_TRUE(platform::FileContents::writeAtomically(folder / "x.osl4actions",
                                                        {'b', 'p', 'l', 'i', 's', 't'}));
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(Value("text"), folder / "y.osl4errors"));
    ASSERT_TRUE(
        platform::KeyedArchiver::archiveRootObject(Value("text"), folder / "z.osl4filters"));
    for (const char* name :
         {"x.osl4actions", "y.osl4errors", "z.osl4filters", "missing.osl4actions", "a.txt"}) {
        auto outcome = ShowCommand::run(folder / name, false);
        EXPECT_EQ(outcome.status, 1) << name;
        EXPECT_TRUE(outcome.output.empty()) << name;
        // The message from ShowCommand::run carries no trailing newline; the tool adds one when
        // printing, as the missing-file check further down expects.
        EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << name;
        EXPECT_EQ(outcome.error.rfind("ostrel: ", 0), 0u) << name;
    }
}

TEST(OstrelTool, AnswersHelpVersionAndBadInvocations) {
    auto help = runTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: ostrel show [--json] FILE"), std::string::npos);
    auto version = runTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("ostrel 4.", 0), 0u);
    // Status 2 is for bad invocations (no command, an unknown command, an unknown option), unlike
    // a missing file, which gives 1.
    EXPECT_EQ(runTool("").status, 2);
    EXPECT_EQ(runTool("frobnicate").status, 2);
    EXPECT_EQ(runTool("show --colour x.osl4actions").status, 2);
    auto missing = runTool("show /nonexistent/file.osl4actions");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "ostrel: /nonexistent/file.osl4actions: no such file\n");
}

TEST(JsonWriter, EscapesAndKeepsOutputValid) {
    EXPECT_EQ(cli::JsonWriter::write(Value(std::string("a\"b\\c\n\x01\xc3\xa9\xe0\x80\x80"))),
              "\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"\n");
    EXPECT_EQ(cli::JsonWriter::write(Value(platform::Data{'a', 'b'})), "\"YWI=\"\n");
    // JSON has no infinity, so non-finite numbers are written as null.
    EXPECT_EQ(cli::JsonWriter::write(Value(std::numeric_limits<double>::infinity())), "null\n");
    EXPECT_EQ(cli::JsonWriter::write(platform::Array{}), "[]\n");
}
