// Times the copy engine against `cp -a` and `rsync -aHAXx --delete` on tmpfs volumes: a first
// clone, a pass with nothing changed and a pass after 1 % of the files changed.
//
//   clone_bench [--files N] [--seed S] [--tree-script PATH] [--strace]
//
// Root only. The tree comes from the shared benchmark script make_tree.py, found through
// --tree-script or the environment variable OSTREL_MAKE_TREE. Everything is mounted in a
// private mount namespace, so nothing shows outside the program. With --strace a first clone
// into an empty volume and the nothing-changed pass of the engine are also run under
// `strace -c -f` to count their system calls per entry.

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/CloneCopyUtil.h"
#include "model/OstrelAction.h"
#include "platform/Task.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kSource = "/Volumes/BenchSrc";
const std::string kEngine = "/Volumes/BenchEngine";
const std::string kRsync = "/Volumes/BenchRsync";
const std::string kCp = "/Volumes/BenchCp";
const std::string kTraced = "/Volumes/BenchTraced";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(const std::string& program, const std::vector<std::string>& arguments) {
    auto result = platform::Task::run({program, arguments});
    if (!result.exitedNormally || result.exitStatus != 0) {
        std::cerr << program << " failed\n";
        return false;
    }
    return true;
}

double timed(const std::string& program, const std::vector<std::string>& arguments) {
    auto start = Clock::now();
    run(program, arguments);
    return secondsSince(start);
}

// One clone pass of the engine in this process; its logs go to a folder of their own.
double enginePass(const std::string& source, const std::string& destination) {
    static const std::string home = [] {
        char pattern[] = "/tmp/ostrel-bench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    model::OstrelAction action;
    action.setType(model::OstrelAction::kTypeClone);
    action.setTitle("Benchmark");
    action.setSourceVolumePath(source);
    action.setDestinationVolumePath(destination);
    action.setCopyUsers(true);
    action.setCopyAllLanguages(true);
    action.setFilters(std::vector<model::OSLFilter>{});
    action.setUserHomePath(home);
    engine::CloneCopyUtil::Environment environment;
    environment.notificationFolder = home + "/notifications";
    auto start = Clock::now();
    engine::CloneCopyUtil session(action, nullptr, environment);
    session.startCopy();
    session.waitUntilFinished();
    double seconds = secondsSince(start);
    if (!session.errors().records().empty()) {
        std::cerr << "engine pass reported " << session.errors().records().size() << " records\n";
    }
    return seconds;
}

long peakMemoryKiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool mountVolumes() {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::cerr << "cannot make a private mount namespace (root needed)\n";
        return false;
    }
    fs::create_directories("/Volumes");
    if (::mount("benchvolumes", "/Volumes", "tmpfs", 0, "mode=0755") != 0) {
        std::cerr << "cannot mount /Volumes\n";
        return false;
    }
    for (const std::string& volume : {kSource, kEngine, kRsync, kCp, kTraced}) {
        ::mkdir(volume.c_str(), 0755);
        if (::mount("bench", volume.c_str(), "tmpfs", 0, "mode=0755,size=8g") != 0) {
            std::cerr << "cannot mount " << volume << "\n";
            return false;
        }
    }
    return true;
}

std::uint64_t entriesBelow(const std::string& root) {
    return engine::CloneCopyUtil::scanDirectory(root);
}

// "total" line of an strace -c summary: the number of calls.
std::uint64_t straceTotal(const std::string& file) {
    std::ifstream in(file);
    std::uint64_t total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("total") != std::string::npos) {
            std::istringstream fields(line);
            std::vector<std::string> words;
            for (std::string w; fields >> w;) {
                words.push_back(w);
            }
            // % time, seconds, usecs/call?, calls, errors?, "total"
            if (words.size() >= 4) {
                total = std::stoull(words[3]);
            }
        }
    }
    return total;
}

// One engine pass in a child process under `strace -c -f`: its calls per entry and table.
void tracedPass(const char* name, const std::string& source, const std::string& destination,
                std::uint64_t entries) {
    const std::string summary = "/tmp/ostrel-bench-strace.txt";
    run("/usr/bin/strace", {"-c", "-f", "-o", summary, fs::read_symlink("/proc/self/exe").string(),
                            "--engine-pass", source, destination});
    std::uint64_t calls = straceTotal(summary);
    std::printf("%s under strace: %llu system calls, %.1f per entry\n", name,
                static_cast<unsigned long long>(calls),
                entries ? static_cast<double>(calls) / static_cast<double>(entries) : 0.0);
    std::ifstream in(summary);
    std::cout << in.rdbuf() << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    std::string files = "20000";
    std::string seed = "1";
    std::string script = std::getenv("OSTREL_MAKE_TREE") ? std::getenv("OSTREL_MAKE_TREE") : "";
    bool withStrace = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--engine-pass" && i + 2 < argc) {
            enginePass(argv[i + 1], argv[i + 2]);  // the child run under strace
            return 0;
        }
        if (argument == "--files" && i + 1 < argc) {
            files = argv[++i];
        } else if (argument == "--seed" && i + 1 < argc) {
            seed = argv[++i];
        } else if (argument == "--tree-script" && i + 1 < argc) {
            script = argv[++i];
        } else if (argument == "--strace") {
            withStrace = true;
        }
    }
    if (script.empty() || !fs::exists(script)) {
        std::cerr << "give make_tree.py with --tree-script or OSTREL_MAKE_TREE\n";
        return 2;
    }
    if (!mountVolumes()) {
        return 1;
    }
    std::cout << "generating " << files << " files (seed " << seed << ")" << std::endl;
    run("/usr/bin/python3", {script, "gen", kSource, "--seed", seed, "--files", files});
    const std::uint64_t entries = entriesBelow(kSource);
    std::cout << "entries: " << entries << std::endl;

    const double engineFirst = enginePass(kSource, kEngine);
    const long memoryAfterFirst = peakMemoryKiB();
    const double cpFirst = timed("/bin/cp", {"-a", kSource + "/.", kCp + "/"});
    const std::vector<std::string> rsyncArguments = {"-aHAXx", "--delete", kSource + "/",
                                                     kRsync + "/"};
    const double rsyncFirst = timed("/usr/bin/rsync", rsyncArguments);

    const double engineSame = enginePass(kSource, kEngine);
    const double rsyncSame = timed("/usr/bin/rsync", rsyncArguments);

    run("/usr/bin/python3",
        {script, "mutate", kSource, "--seed", seed, "--round", "1", "--percent", "1"});
    const double engineChanged = enginePass(kSource, kEngine);
    const double rsyncChanged = timed("/usr/bin/rsync", rsyncArguments);

    std::printf("\n%-28s %10s %10s %10s %14s %14s\n", "pass", "engine s", "rsync s", "cp -a s",
                "engine/rsync", "engine/cp -a");
    std::printf("%-28s %10.2f %10.2f %10.2f %14.2f %14.2f\n", "first clone", engineFirst,
                rsyncFirst, cpFirst, engineFirst / rsyncFirst, engineFirst / cpFirst);
    std::printf("%-28s %10.2f %10.2f %10s %14.2f %14s\n", "nothing changed", engineSame, rsyncSame,
                "-", engineSame / rsyncSame, "-");
    std::printf("%-28s %10.2f %10.2f %10s %14.2f %14s\n", "after 1 % changed", engineChanged,
                rsyncChanged, "-", engineChanged / rsyncChanged, "-");
    std::printf("engine peak memory: %ld KiB after the first clone, %ld KiB at the end\n",
                memoryAfterFirst, peakMemoryKiB());

    if (withStrace) {
        // A first clone into an empty volume of its own, then the nothing-changed pass.
        tracedPass("first clone", kSource, kTraced, entries);
        tracedPass("nothing-changed pass", kSource, kEngine, entries);
    }
    return 0;
}
