/*
 * Checks the packaged desktop resources with external tools: desktop-file-validate on the two
 * desktop entries, update-mime-database on the MIME package, and xmllint on the SVG icon and the
 * HTML guide. Each case is skipped when its tool is missing. run forks and executes a fixed
 * argument list with both output streams written to a report file. The case reads that file back,
 * both to require silence and to print it on failure.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// The resource root is given to the build as OSTREL_RESOURCES_DIR.
const fs::path kResources = OSTREL_RESOURCES_DIR;

bool toolExists(const char* name) {
    // Only these three folders are searched, not PATH, even though run uses execvp.
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        if (::access((std::string(folder) + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Runs a fixed command line (no shell); its output goes to the given file.
int run(const std::vector<std::string>& arguments, const fs::path& output) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The report is truncated on each run, so it holds only the latest tool's output; dup2
        // sends both stdout and stderr there.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // If execvp returns, the child exits with 127, the status shells use for a command that
        // cannot be run.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, so it can never pass for a zero exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(DesktopFiles, EntriesAreValid) {
    if (!toolExists("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    }
    testsupport::ScratchFolder scratch;
    for (const char* name : {"ostrel-4.desktop", "ostrel-action.desktop"}) {
        const fs::path report = fs::path(scratch.path()) / "report";
        EXPECT_EQ(run({"desktop-file-validate", (kResources / "desktop" / name).string()}, report),
                  0)
            << name << ": " << contents(report);
        // Hints are not errors, but the entries are meant to be clean.
        EXPECT_EQ(contents(report), "") << name;
    }
    const std::string wizard = contents(kResources / "desktop" / "ostrel-4.desktop");
    // The wizard entry must list the System category and the errors file type.
    EXPECT_NE(wizard.find("Categories=System;"), std::string::npos);
    EXPECT_NE(wizard.find("application/x-ostrel-errors"), std::string::npos);
}

TEST(DesktopFiles, FileTypesBuildIntoAMimeDatabase) {
    if (!toolExists("update-mime-database")) {
        GTEST_SKIP() << "update-mime-database is not installed (package shared-mime-info)";
    }
    testsupport::ScratchFolder scratch;
    fs::create_directories(fs::path(scratch.path()) / "packages");
    fs::copy_file(kResources / "mime" / "ostrel.xml",
                  fs::path(scratch.path()) / "packages" / "ostrel.xml");
    const fs::path report = fs::path(scratch.path()) / "report";
    // update-mime-database builds its database into the scratch folder, and globs2 then maps each
    // extension to its type.
    ASSERT_EQ(run({"update-mime-database", scratch.path()}, report), 0) << contents(report);
    const std::string globs = contents(fs::path(scratch.path()) / "globs2");
    EXPECT_NE(globs.find("application/x-ostrel-actions:*.osl4actions"), std::string::npos);
    EXPECT_NE(globs.find("application/x-ostrel-errors:*.osl4errors"), std::string::npos);
    EXPECT_NE(globs.find("application/x-ostrel-filters:*.osl4filters"), std::string::npos);
}

TEST(DesktopFiles, GuideAndIconAreWellFormed) {
    if (!toolExists("xmllint")) {
        GTEST_SKIP() << "xmllint is not installed (package libxml2-utils)";
    }
    testsupport::ScratchFolder scratch;
    const fs::path report = fs::path(scratch.path()) / "report";
    EXPECT_EQ(run({"xmllint", "--noout", (kResources / "icons" / "ostrel.svg").string()}, report),
              0)
        << contents(report);
    EXPECT_EQ(run({"xmllint", "--noout", "--html", (kResources / "guide" / "index.html").string()},
                  report),
              0)
        << contents(report);
    // The second xmllint run rewrote the report, so this silence check covers only the guide's
    // output.
    EXPECT_EQ(contents(report), "");
}
