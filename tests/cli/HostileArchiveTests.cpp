// A small file that refers to one large object from very many places must be answered like
// any damaged file, by the program itself: one line, status 1, nothing on standard output,
// without the program first expanding the file into memory or into its JSON output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "model/ActionFile.h"
#include "model/OSLFilter.h"
#include "model/OstrelAction.h"
#include "platform/ErrorRecord.h"
#include "platform/FileContents.h"
#include "platform/KeyedArchiver.h"
#include "platform/PropertyList.h"
#include "support/ScratchFolder.h"

using platform::Array;
using platform::Dictionary;
using testsupport::ScratchFolder;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTREL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTREL_TEST_SANITIZED 1
#endif

struct Ended {
    bool exited = false;  // false: killed when its generous time ran out, or by a signal
    int status = -1;
    std::string output;
    std::string error;
};

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the tool with its output in files. The child's address space is bounded so that a
// tool expanding the file fails at once instead of filling the machine's memory, and a tool
// still running after two minutes is killed.
Ended runTool(const std::vector<std::string>& arguments, const ScratchFolder& folder) {
    const std::filesystem::path out = folder / "stdout";
    const std::filesystem::path err = folder / "stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (o < 0 || e < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(e, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
#ifndef OSTREL_TEST_SANITIZED
        rlimit space{std::uint64_t{2} << 30, std::uint64_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &space);
#endif
        std::vector<std::string> args{OSTREL_CLI_PATH};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Ended ended;
    if (pid < 0) {
        return ended;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
    }
    ended.exited = done != 0 && WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : -1;
    ended.output = contents(out);
    ended.error = contents(err);
    return ended;
}

// The archive at the path with every one-element list (an NSArray's "NS.objects" without
// "NS.keys") made to hold its one reference `copies` times: the file grows by a few bytes a
// copy, what it describes by the whole element a copy.
platform::Data withListsFannedOut(const std::filesystem::path& path, std::size_t copies) {
    auto archive = platform::PropertyList::readFile(path);
    if (!archive || !archive->asDictionary() || !archive->asDictionary()->find("$objects")) {
        return {};
    }
    Dictionary top = *archive->asDictionary();
    Array objects = *top.find("$objects")->asArray();
    for (platform::Value& object : objects) {
        const Dictionary* entry = object.asDictionary();
        const platform::Value* items = entry ? entry->find("NS.objects") : nullptr;
        if (items && items->asArray() && items->asArray()->size() == 1 && !entry->find("NS.keys")) {
            Dictionary changed = *entry;
            changed.set("NS.objects", Array(copies, items->asArray()->front()));
            object = platform::Value(std::move(changed));
        }
    }
    top.set("$objects", std::move(objects));
    return platform::PropertyList::serialize(platform::Value(std::move(top)),
                                             platform::PropertyList::Format::Binary)
        .value_or(platform::Data{});
}

}  // namespace

// Each kind of file the tool shows, valid in every part, holding one list whose one element
// (a filter or an error with a 1 MiB path) is referred to 300,000 times: some 300 GB once
// copied out, as the text or JSON forms would print it, from a file of a few MB.
TEST(OstrelTool, ShowAnswersAHostileSharedReferenceFileAsDamaged) {
    ScratchFolder folder;
    const std::string large = "/" + std::string((1 << 20) - 1, 'x');
    const platform::Value filter(model::OSLFilter::filterWithType(13, large).encodeWithCoder());

    model::OstrelAction action;
    action.setTitle("Backup");
    action.setType(model::OstrelAction::kTypeClone);
    action.setFilters(std::vector<model::OSLFilter>{model::OSLFilter::filterWithType(13, large)});
    ASSERT_TRUE(model::ActionFile::write(action, folder / "one.osl4actions"));
    platform::ErrorRecord error{"CloneCopyUtilErrorDomain", 6,
                                Dictionary{{"srcPath", large}, {"dstPath", "/b"}}};
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(Array{platform::Value(error.archived())},
                                                           folder / "one.osl4errors"));
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(
        Dictionary{{"FiltersKey", Array{filter}}, {"SourceVolumeKey", "/Volumes/Mac"}},
        folder / "one.osl4filters"));

    const std::vector<std::pair<std::string, std::string>> kinds = {
        {".osl4actions", "damaged or not an action file"},
        {".osl4errors", "damaged or not an error report"},
        {".osl4filters", "damaged or not a filters file"}};
    for (const auto& [extension, why] : kinds) {
        // A few copies are an ordinary file that the tool shows: the hostile one differs
        // from it only in how often the element is referred to.
        const std::filesystem::path few = folder / ("few" + extension);
        const std::filesystem::path hostile = folder / ("hostile" + extension);
        const platform::Data fewBytes = withListsFannedOut(folder / ("one" + extension), 3);
        const platform::Data hostileBytes =
            withListsFannedOut(folder / ("one" + extension), 300'000);
        ASSERT_FALSE(fewBytes.empty()) << extension;
        ASSERT_LT(hostileBytes.size(), 4u << 20) << extension;
        ASSERT_TRUE(platform::FileContents::writeAtomically(few, fewBytes));
        ASSERT_TRUE(platform::FileContents::writeAtomically(hostile, hostileBytes));

        for (bool json : {false, true}) {
            const std::string label = extension + (json ? " --json" : "");
            std::vector<std::string> arguments{"show"};
            if (json) {
                arguments.push_back("--json");
            }
            arguments.push_back(few.string());
            const Ended shown = runTool(arguments, folder);
            ASSERT_TRUE(shown.exited) << label;
            EXPECT_EQ(shown.status, 0) << label << ": " << shown.error;
            EXPECT_GT(shown.output.size(), 3u << 20) << label << ": three copies are printed";

            arguments.back() = hostile.string();
            const Ended ended = runTool(arguments, folder);
            ASSERT_TRUE(ended.exited) << label << ": the tool did not end by itself";
            EXPECT_EQ(ended.status, 1) << label;
            EXPECT_TRUE(ended.output.empty()) << label << ": " << ended.output.size() << " bytes";
            EXPECT_EQ(ended.error, "ostrel: " + hostile.string() + ": " + why + "\n") << label;
        }
    }
}
