/*
 * Tests the compare command two ways: in-process through CompareCommand::run, capturing both of
 * its streams, and as the built program through a shell pipe, capturing its exit status and merged
 * output. The first test builds two folders that differ only by one file's size and by a file
 * present only in the source, then checks the text and JSON forms of the report. The second checks
 * what the command refuses and the usage messages it prints.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "cli/CompareCommand.h"
#include "support/EveryKindOfItem.h"
#include "support/ScratchFolder.h"

using cli::CompareCommand;
using testsupport::ScratchFolder;

namespace {

// One in-process run: the returned status and everything written to standard output and standard
// error.
struct Printed {
    int status;
    std::string out;
    std::string err;
};

// The interrupt flag stays zero throughout, so the comparison is never cut short.
Printed compareFolders(const std::string& source, const std::string& destination, bool json) {
    std::ostringstream out;
    std::ostringstream err;
    const std::atomic<int> notInterrupted{0};
    int status = CompareCommand::run({source, destination, json, false}, out, err, notInterrupted);
    return {status, out.str(), err.str()};
}

// Standard error is folded into standard output, so messages from either stream land in `output`;
// the result is the exit code, or -1 if the program did not exit normally.
int toolStatus(const std::string& arguments, std::string* output) {
    std::string command = std::string("'") + OSTREL_CLI_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output->append(buffer.data(), n);
    }
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Plain folders anywhere, paths printed relative to them; names shown safely in both forms.
TEST(CompareCommand, PrintsPlainFoldersForPeopleAndScripts) {
    ScratchFolder folder;
    const std::string a = folder.path() + "/a";
    const std::string b = folder.path() + "/b/";  // a trailing slash changes nothing
    ::mkdir(a.c_str(), 0755);
    ::mkdir(b.c_str(), 0755);
    for (const std::string& side : {a, b}) {
        testsupport::writeFile(side + "/same", "x");
        // "changed" holds one byte in a and two in b, and both files get the same time below, so
        // size is the only difference the report can give it.
        testsupport::writeFile(side + "/changed", side == a ? "x" : "xy");
        testsupport::setTime(side + "/same", 1700000000, 1);
        testsupport::setTime(side + "/changed", 1700000000, 1);
    }
    // The name holds a byte that is not valid UTF-8 and a newline, and it exists only in a, so it
    // is listed as a source-only item.
    testsupport::writeFile(a + "/odd\xff\nname", "x");

    auto text = compareFolders(a, b, false);
    EXPECT_EQ(text.status, CompareCommand::kDifferent);
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("~ /changed  (size)\n"), std::string::npos) << text.out;
    // The text form writes the odd byte and the newline as \x escapes, which keeps the item on one
    // line.
    EXPECT_NE(text.out.find("< /odd\\xFF\\x0Aname\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("same"), std::string::npos);

    auto json = compareFolders(a, b, true);
    EXPECT_EQ(json.status, CompareCommand::kDifferent);
    // The document begins with both paths exactly as given, the trailing slash of b included, and
    // says the comparison is complete.
    EXPECT_EQ(json.out.rfind("{\n  \"source\": \"" + a + "\",\n  \"destination\": \"" + b +
                                 "\",\n  \"complete\": true,\n  \"items\": [\n",
                             0),
              0u)
        << json.out;
    EXPECT_NE(json.out.find("{\"path\": \"/odd\xEF\xBF\xBD\\nname\", \"on\": \"source\", \"kind\": "
                            "\"file\", \"differences\": []}"),
              std::string::npos)
        << json.out;
    // The last nine characters close the last item, the items array and the document, in that
    // order.
    EXPECT_EQ(json.out.substr(json.out.size() - 9), "]}\n  ]\n}\n");

    // A folder compared with itself gives the kSame status and an empty items array.
    auto same = compareFolders(a, a, true);
    EXPECT_EQ(same.status, CompareCommand::kSame);
    EXPECT_NE(same.out.find("\"items\": []\n}\n"), std::string::npos);
}

TEST(CompareCommand, RefusesWhatItCannotCompare) {
    ScratchFolder folder;
    auto missing = compareFolders(folder.path(), folder.path() + "/none", false);
    EXPECT_EQ(missing.status, CompareCommand::kTrouble);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find(folder.path() + "/none"), std::string::npos);

    std::string output;
    EXPECT_EQ(toolStatus("compare '" + folder.path() + "'", &output), 2);
    EXPECT_NE(output.find("compare takes a source and a destination"), std::string::npos);
    output.clear();
    EXPECT_EQ(toolStatus("compare --fast a b", &output), 2);
    output.clear();
    EXPECT_EQ(toolStatus("--help", &output), 0);
    EXPECT_NE(output.find("ostrel compare [--json] SOURCE DESTINATION"), std::string::npos);
    // `show` is still there.
    output.clear();
    EXPECT_EQ(toolStatus("show", &output), 2);
    EXPECT_NE(output.find("show takes exactly one file"), std::string::npos);
}
