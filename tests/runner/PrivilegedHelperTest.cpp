// The privileged helper as the window's side meets it: the real "Ostrel Action" in its helper
// mode, started with its standard input and output on pipes (as pkexec starts it), on real
// volumes in a private mount namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ComparisonVolumes.h"
#include "FakeRunnerDisplay.h"
#include "engine/CloneVolumes.h"
#include "model/ActionFile.h"
#include "runner/HelperClient.h"
#include "runner/HelperProtocol.h"
#include "runner/RunnerCommandLine.h"
#include "runner/StepMachine.h"
#include "support/ScratchFolder.h"
#include "support/TreeComparison.h"

namespace {

namespace fs = std::filesystem;
using enginetest::CloneVolumes;
using runner::HelperMessage;
using runner::HelperProtocol;

constexpr const char* kTitle = "Helper run";

class PrivilegedHelperRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        if (auto why = volumes.mount(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // Root's logs land in a tmpfs of the namespace, not in the machine's /root.
        ASSERT_EQ(::mount("home", "/root", "tmpfs", 0, "mode=0700"), 0);
        _homeMounted = true;
    }
    void TearDown() override {
        if (_homeMounted) {
            ::umount2("/root", MNT_DETACH);
        }
    }

    std::string actionFile() {
        model::OstrelAction action = volumes.action(kTitle);
        const std::string file = _files.path() + "/helper-test.osl4actions";
        EXPECT_TRUE(model::ActionFile::write(action, file));
        return file;
    }

    static fs::path logFile() {
        return fs::path("/root/Library/Application Support/Ostrel 4/Logs") /
               (std::string(kTitle) + ".log");
    }

    // Many files, so that a run lasts long enough to be interrupted.
    static void makeLargeTree(const std::string& root) {
        for (int folder = 0; folder < 80; ++folder) {
            const std::string path = root + "/folder" + std::to_string(folder);
            fs::create_directory(path);
            for (int file = 0; file < 250; ++file) {
                std::ofstream(path + "/file" + std::to_string(file)) << std::string(2000, 'x');
            }
        }
    }

    // The copy engine of the helper is at work: its log has begun.
    static bool copyRunning() {
        std::ifstream in(logFile());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("Start copy") != std::string::npos;
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds most) {
        const auto end = std::chrono::steady_clock::now() + most;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    CloneVolumes volumes;
    testsupport::ScratchFolder _files;  // tests run side by side: each its own action file
    bool _homeMounted = false;
};

std::vector<std::string> helperCommand() {
    return {OSTREL_RUNNER_PATH, std::to_string(runner::RunnerCommandLine::kHelperMode)};
}

// polkit's message quotes the helper's command line, whose last argument names the action: it
// must read as one line of text, and only the helper mode takes it.
TEST(HelperCommandLine, TheTitleArgumentIsOneShortLineAndOnlyTheHelperTakesIt) {
    using runner::RunnerCommandLine;
    EXPECT_EQ(RunnerCommandLine::helperTitleArgument("Weekly\nbackup\t", "/a/b.osl4actions"),
              "Weekly backup ");
    EXPECT_EQ(RunnerCommandLine::helperTitleArgument(std::nullopt, "/a/B1.osl4actions"),
              "B1.osl4actions");
    std::string accents = "a";  // then 2-byte characters: byte 80 starts none
    for (int i = 0; i < 60; ++i) {
        accents += "\xC3\xA9";  // é, two bytes each
    }
    std::string cut = RunnerCommandLine::helperTitleArgument(accents, "/a/b.osl4actions");
    EXPECT_EQ(cut, accents.substr(0, 79));

    int calls = 0;
    auto count = [&calls](int, char**) { return ++calls, 7; };
    std::vector<std::string> helperWithout{"x", "4", "/a/b.osl4actions", "-AppleLanguages", "(en)"};
    std::vector<std::string> windowWith{"x",    "1",    "/a/b.osl4actions", "-AppleLanguages",
                                        "(en)", "title"};
    for (auto* arguments : {&helperWithout, &windowWith}) {
        std::vector<char*> argv;
        for (std::string& argument : *arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(
            RunnerCommandLine::main(static_cast<int>(arguments->size()), argv.data(), count, count),
            0);
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(PrivilegedHelperRun, ClonesForTheWindowAndEndsWithIt) {
    fs::create_directories(std::string(CloneVolumes::kSource) + "/docs");
    std::ofstream(std::string(CloneVolumes::kSource) + "/docs/letter") << "Dear reader";
    FakeRunnerDisplay display;
    {
        runner::HelperClient client(display, helperCommand(), {"-AppleLanguages", "(en)"});
        client.launchActionFromFile(actionFile());
        ASSERT_TRUE(waitFor([&] { return display.saw("terminate"); }, std::chrono::seconds(60)));
        EXPECT_TRUE(client.helperAnswered());
        EXPECT_EQ(client.exitStatus(), 0);
        EXPECT_TRUE(client.copyStart().has_value());
        // The statistics' counts come from the helper's engine: a file and a folder.
        auto counts = client.engineCounts();
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(counts->files, 1u);
        EXPECT_EQ(counts->folders, 1u);
    }
    EXPECT_EQ(
        testsupport::TreeComparison::differences(CloneVolumes::kSource, CloneVolumes::kDestination),
        std::vector<std::string>{});
    EXPECT_TRUE(display.saw("status Copying"));
    EXPECT_TRUE(display.saw("status Copy Terminated"));
    EXPECT_TRUE(display.saw("can quit"));
}

// A comparison through the helper: the window gets the tree (more nodes than one message
// holds), reads the details of a row through it, and closes it once it has ended.
TEST_F(PrivilegedHelperRun, ComparesForTheWindowAndAnswersDetails) {
    const std::string source = CloneVolumes::kSource;
    const std::string destination = CloneVolumes::kDestination;
    for (const std::string& side : {source, destination}) {
        fs::create_directories(side + "/docs");
    }
    std::ofstream(source + "/docs/changed") << "short";
    std::ofstream(destination + "/docs/changed") << "longer text";
    for (const char* relative : {"/docs/changed", "/docs"}) {
        fs::last_write_time(destination + relative, fs::last_write_time(source + relative));
    }
    fs::create_directories(source + "/bulk");
    for (int file = 0; file < 4500; ++file) {
        std::ofstream(source + "/bulk/file" + std::to_string(file)) << "x";
    }
    model::OstrelAction action = volumes.action(kTitle);
    action.setType(model::OstrelAction::kTypeComparison);
    const std::string file = _files.path() + "/compare-test.osl4actions";
    ASSERT_TRUE(model::ActionFile::write(action, file));

    FakeRunnerDisplay display;
    {
        runner::HelperClient client(display, helperCommand(), {"-AppleLanguages", "(en)"});
        client.launchActionFromFile(file);
        ASSERT_TRUE(
            waitFor([&] { return display.saw("comparison ends"); }, std::chrono::seconds(60)));
        EXPECT_TRUE(display.saw("comparison starts"));
        const auto calls = display.calls();
        ASSERT_EQ(std::count(calls.begin(), calls.end(), "comparison tree 4503"), 1);
        const std::vector<std::string> lines = runnertest::treeLines(display.trees().back());
        ASSERT_EQ(lines.size(), 4503u);
        EXPECT_EQ(lines[0], "/bulk 1 0");
        EXPECT_EQ(lines[1], "/bulk/file0 1 0");
        EXPECT_EQ(lines[4501], "/docs 4 0");
        EXPECT_EQ(lines[4502], "/docs/changed 4 0x10");

        client.requestComparisonDetails("/docs/changed");
        ASSERT_TRUE(waitFor([&] { return !display.details().empty(); }, std::chrono::seconds(30)));
        const runner::ComparisonDetails details = display.details().front();
        EXPECT_EQ(details.sourcePath, source + "/docs/changed");
        EXPECT_TRUE(details.sourceExists && details.destinationExists);
        ASSERT_FALSE(details.lines.empty());
        EXPECT_EQ(details.lines.front(),
                  (runner::ComparisonDetailLine{runner::ComparisonDetails::kSizeKey, "5", "11"}));

        // The comparison has ended: its button quits without asking.
        client.cancelButtonAction(runner::StepMachine::kComparisonButtonTag);
        ASSERT_TRUE(waitFor([&] { return display.saw("terminate"); }, std::chrono::seconds(30)));
        EXPECT_FALSE(display.saw("alert comparison"));
        EXPECT_TRUE(display.canQuit());
        EXPECT_EQ(client.exitStatus(), 0);
    }
    // A comparison changes nothing.
    EXPECT_EQ(fs::file_size(destination + "/docs/changed"), 11u);
    EXPECT_FALSE(fs::exists(destination + "/bulk"));
}

// Root reads no file for the window but one its user could have written.
TEST_F(PrivilegedHelperRun, AnActionFileOfAnotherUserIsNotRead) {
    std::ofstream(std::string(CloneVolumes::kSource) + "/file") << "data";
    const std::string file = actionFile();
    ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
    FakeRunnerDisplay display;
    {
        runner::HelperClient client(display, helperCommand(), {"-AppleLanguages", "(en)"});
        client.launchActionFromFile(file);
        ASSERT_TRUE(waitFor([&] { return display.saw("terminate after 5 allowing"); },
                            std::chrono::seconds(30)));
    }
    EXPECT_TRUE(display.saw("error Error Loading Label"));
    EXPECT_TRUE(fs::is_empty(CloneVolumes::kDestination));
}

// The window going away (its pipes closed) stops the run as a cancel does: log ended, report
// saved, the helper gone; what it had lifted at the destination is put back.
TEST_F(PrivilegedHelperRun, WindowGoneMidRunCancelsCleanly) {
    makeLargeTree(CloneVolumes::kSource);
    FakeRunnerDisplay display;
    {
        runner::HelperClient client(display, helperCommand(), {"-AppleLanguages", "(en)"});
        client.launchActionFromFile(actionFile());
        ASSERT_TRUE(waitFor(copyRunning, std::chrono::seconds(60)));
        // The client goes: its pipes close and its destructor waits for the helper to end.
    }
    std::ifstream in(logFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u) << "no run log";
    bool cancelled = false;
    for (const std::string& line : lines) {
        cancelled = cancelled || line.find("User canceled the copy") != std::string::npos;
    }
    EXPECT_TRUE(cancelled);
    EXPECT_NE(lines.back().find("Copy terminated"), std::string::npos) << lines.back();
    EXPECT_TRUE(fs::exists(logFile().parent_path() / "LatestErrors.osl4errors"));
    // Nothing under a temporary name, and the destination root is no more open than before.
    for (const auto& entry : fs::recursive_directory_iterator(CloneVolumes::kDestination)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".ostrel-", 0), std::string::npos)
            << entry.path();
    }
    EXPECT_EQ(fs::status(CloneVolumes::kDestination).permissions(),
              fs::status(CloneVolumes::kSource).permissions());
}

// The helper trusts nothing it reads: a damaged request ends its run as a cancel does, and it
// says so before it exits.
TEST_F(PrivilegedHelperRun, DamagedRequestEndsTheRunCleanly) {
    makeLargeTree(CloneVolumes::kSource);
    int toHelper[2];
    int fromHelper[2];
    ASSERT_EQ(::pipe2(toHelper, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromHelper, O_CLOEXEC), 0);
    const std::string file = actionFile();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(toHelper[0], STDIN_FILENO);
        ::dup2(fromHelper[1], STDOUT_FILENO);
        ::execl(OSTREL_RUNNER_PATH, OSTREL_RUNNER_PATH, "4", file.c_str(), "-AppleLanguages",
                "(en)", "Damaged request", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    ASSERT_TRUE(HelperProtocol::send(
        toHelper[1],
        HelperMessage{HelperProtocol::kHello, {{"version", HelperProtocol::kVersion}}}));
    ASSERT_TRUE(HelperProtocol::send(toHelper[1], HelperMessage{HelperProtocol::kStart, {}}));
    bool copying = false;
    HelperMessage event;
    while (!copying &&
           HelperProtocol::receive(fromHelper[0], &event) == HelperProtocol::Received::Message) {
        const platform::Value* a = event.fields.find("a");
        copying = event.kind == HelperProtocol::kDisplay && a != nullptr && a->asString() &&
                  *a->asString() == "Copying";
    }
    ASSERT_TRUE(copying);
    ASSERT_TRUE(waitFor(copyRunning, std::chrono::seconds(60)));
    const unsigned char damaged[] = {0, 0, 0, 5, 'j', 'u', 'n', 'k', '!'};
    ASSERT_EQ(::write(toHelper[1], damaged, sizeof damaged), static_cast<ssize_t>(sizeof damaged));
    bool finished = false;
    while (!finished &&
           HelperProtocol::receive(fromHelper[0], &event) == HelperProtocol::Received::Message) {
        finished = event.kind == HelperProtocol::kFinished;
    }
    EXPECT_TRUE(finished) << "the helper ended without saying so";
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(toHelper[1]);
    ::close(fromHelper[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(logFile());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("User canceled the copy"), std::string::npos) << text;
}

}  // namespace
