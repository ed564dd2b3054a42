// A clone made by the real `Ostrel Action` is compared by the real `ostrel compare`: the two
// programs must agree that nothing differs, and after a few deliberate changes the comparison
// must name exactly the changed items, each with exactly its own differences.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/ActionFile.h"
#include "model/OstrelAction.h"
#include "support/CloneAction.h"
#include "support/EveryKindOfItem.h"
#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

#ifdef OSTREL_RUNNER_PATH

namespace {

struct Comparison {
    int status = -1;
    std::string json;
    std::vector<std::string> items;  // the item lines of the document, sorted
};

// `ostrel compare --json`; its items are one to a line in the document.
Comparison compareVolumes(const std::string& source, const std::string& destination) {
    const std::string command = std::string("'") + OSTREL_CLI_PATH + "' compare --json '" + source +
                                "' '" + destination + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    Comparison out;
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.json.append(buffer.data(), n);
    }
    int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(out.json);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    {", 0) == 0) {
            if (line.back() == ',') {
                line.pop_back();
            }
            out.items.push_back(line.substr(4));
        }
    }
    std::sort(out.items.begin(), out.items.end());
    return out;
}

std::string item(const std::string& path, const std::string& on, const std::string& kind,
                 const std::string& differences) {
    return "{\"path\": \"" + path + "\", \"on\": \"" + on + "\", \"kind\": \"" + kind +
           "\", \"differences\": [" + differences + "]}";
}

struct timespec modificationOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mtim;
}

}  // namespace

TEST(CloneThenCompare, AFreshCloneIsIdenticalAndDeliberateChangesAreReportedExactly) {
    std::string why;
    if (::geteuid() != 0 || !testsupport::enterPrivateMountNamespace(&why) ||
        !fs::is_directory("/Volumes")) {
        GTEST_SKIP() << "needs root, a private mount namespace and /Volumes " << why;
    }
    testsupport::ScratchFolder folder;
    // The runner writes its log in the invoking user's home: a scratch user, known only to a
    // private copy of the account database, so that nothing lands in a real home.
    constexpr uid_t kUser = 65533;
    fs::permissions(folder.path(), fs::perms::all);
    fs::path home;
    ASSERT_EQ(testsupport::bindScratchUser(folder.path(), kUser, &home), "");
    ASSERT_EQ(::mount("volumes", "/Volumes", "tmpfs", 0, "mode=0755"), 0);
    const std::string source = "/Volumes/CompareSrc";
    const std::string destination = "/Volumes/CompareDst";
    for (const std::string& volume : {source, destination}) {
        fs::create_directories(volume);
        ASSERT_EQ(::mount("tmpfs", volume.c_str(), "tmpfs", 0, "mode=0755"), 0);
    }
    struct Unmount {
        std::vector<std::string> volumes;
        ~Unmount() {
            for (const std::string& volume : volumes) {
                testsupport::unlockTree(volume);
                ::umount2(volume.c_str(), MNT_DETACH);
            }
            ::umount2("/Volumes", MNT_DETACH);
            ::umount2("/etc/passwd", MNT_DETACH);
        }
    } unmount{{source, destination}};

    testsupport::makeEveryKindOfItem(source);
    ASSERT_TRUE(fs::exists(source + "/docs/socket")) << "the tree was not made";
    // Pipes and sockets are not copied, by design; the clone is to be complete.
    fs::remove(source + "/docs/pipe");
    fs::remove(source + "/docs/socket");

    model::OstrelAction action =
        testsupport::wholeCloneAction(source, destination, "Clone then compare");
    action.setUserHomePath(home.string());
    const std::string file = folder.path() + "/clone.osl4actions";
    ASSERT_TRUE(model::ActionFile::write(action, file));

    // The runner quits about ten seconds after the copy ends.
    testsupport::ProgramOutcome clone =
        testsupport::runProgram({OSTREL_RUNNER_PATH, "3", file, "-AppleLanguages", "(en)"}, 120,
                                {"PKEXEC_UID=" + std::to_string(kUser)});
    ASSERT_TRUE(clone.exited) << clone.errors;
    ASSERT_EQ(clone.status, 0) << clone.errors;

    // The Time Machine marker that the clone writes at the destination's root is the clone's
    // own and must not make a fresh clone differ.
    ASSERT_TRUE(fs::exists(destination + "/.com.apple.timemachine.donotpresent"));
    Comparison fresh = compareVolumes(source, destination);
    EXPECT_EQ(fresh.status, 0) << fresh.json;
    EXPECT_EQ(fresh.items, std::vector<std::string>{}) << fresh.json;
    EXPECT_NE(fresh.json.find("\"complete\": true"), std::string::npos) << fresh.json;

    // Deliberate changes, each to its own item, with the folder's date kept so that only the
    // changed items differ.
    const std::string docs = source + "/docs";
    const struct timespec docsDate = modificationOf(docs);
    testsupport::writeFile(docs + "/letter.txt", "Dear writer,\n");  // same size
    testsupport::setTime(docs + "/letter.txt", 1800000000, 42);
    ASSERT_EQ(::chmod((docs + "/owned").c_str(), 0600), 0);
    ASSERT_EQ(::lsetxattr((docs + "/tagged").c_str(), "user.colour", "pink", 4, 0), 0);
    ASSERT_EQ(::lsetxattr((docs + "/sparse").c_str(), "user.added", "1", 1, 0), 0);
    testsupport::writeFile(docs + "/new-note", "fresh");
    ASSERT_TRUE(fs::remove(docs + "/empty"));
    testsupport::setTime(docs, docsDate.tv_sec, docsDate.tv_nsec);

    Comparison changed = compareVolumes(source, destination);
    EXPECT_EQ(changed.status, 1) << changed.json;
    // Attributes are compared by name, never by value: "tagged", whose attribute only took a
    // new value, is not listed, while "sparse", which gained one, is. "docs" is listed as the
    // folder that holds the differing items, with no difference of its own.
    std::vector<std::string> expected{
        item("/docs", "both", "folder", ""),
        item("/docs/letter.txt", "both", "file", "\"dates\""),
        item("/docs/owned", "both", "file", "\"permissions\""),
        item("/docs/sparse", "both", "file", "\"xattrs\""),
        item("/docs/new-note", "source", "file", ""),
        item("/docs/empty", "destination", "file", ""),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed.items, expected) << changed.json;
}

#else

TEST(CloneThenCompare, AFreshCloneIsIdenticalAndDeliberateChangesAreReportedExactly) {
    GTEST_SKIP() << "needs `Ostrel Action`, built only with the GUI";
}

#endif
