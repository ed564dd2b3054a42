// Times `ostrel compare` (text and JSON output) against `rsync -n -aHAXi --delete` and
// `diff -rq` on two tmpfs volumes: first two identical trees, then after 1 % of the source's
// files changed.
//
//   compare_bench [--files N] [--seed S] [--repeat R] [--tree-script PATH] [--ostrel PATH]
//
// Root only. Both trees come from the shared benchmark script make_tree.py (found through
// --tree-script or the environment variable OSTREL_MAKE_TREE), generated twice from the same
// seed, so they are identical to the last inode flag without any copier in between; the
// change is the script's first mutation round on the source. Everything is mounted in a
// private mount namespace, so nothing shows outside the program.
//
// Each program runs R times per tree (default 3), its output to /dev/null; the median wall
// time is shown with that run's processor seconds (user and system, every thread). The
// peak memory of `ostrel compare` is the largest resident set of its process over the runs:
// the figure to watch for memory that grows with the differences rather than the volume.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = "/Volumes/CompareSrc";
const std::string kDestination = "/Volumes/CompareDst";
const std::string kOutput = "/tmp/ostrel-compare-bench-output.txt";

struct Tool {
    const char* name;
    std::vector<std::string> command;
    // Where its error stream goes; empty for this program's. diff names every dangling link.
    std::string errors;
};

struct Figures {
    double seconds = 0;
    double processorSeconds = 0;
    long peakMemoryKiB = 0;
    int exitStatus = -1;
};

// The run with the median wall time (its processor time with it), and the largest peak.
Figures measure(const Tool& tool, int repeat) {
    std::vector<bench::ChildRun> runs;
    for (int i = 0; i < repeat; ++i) {
        runs.push_back(bench::runMeasured(tool.command, {}, tool.errors));
        if (!runs.back().started) {
            std::cerr << tool.name << " could not be run\n";
            return {};
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    const bench::ChildRun& median = runs[runs.size() / 2];
    Figures figures{median.seconds, median.processorSeconds, 0, median.exitStatus};
    for (const auto& run : runs) {
        figures.peakMemoryKiB = std::max(figures.peakMemoryKiB, run.peakMemoryKiB);
    }
    return figures;
}

long linesIn(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

// Runs a program once, untimed, to count what it reports; it also warms the caches the timed
// runs then find warm for every program alike.
long reportedLines(const Tool& tool, int* status) {
    const bench::ChildRun outcome = bench::runMeasured(tool.command, kOutput, tool.errors);
    *status = outcome.exitStatus;
    return linesIn(kOutput);
}

void compareTrees(const char* title, const std::vector<Tool>& tools, int repeat) {
    std::printf("\n%s\n", title);
    for (const Tool& tool : tools) {
        int status = 0;
        const long lines = reportedLines(tool, &status);
        std::printf("  %-22s %8ld output lines, exit status %d\n", tool.name, lines, status);
    }
    std::vector<Figures> figures;
    for (const Tool& tool : tools) {
        figures.push_back(measure(tool, repeat));
    }
    // rsync -n is the reference, the first tool after the two runs of ostrel compare.
    const Figures& rsync = figures[2];
    std::printf("  %-22s %9s %11s %12s %14s %12s\n", "program", "wall s", "processor s",
                "wall/rsync", "processor/rsync", "peak KiB");
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Figures& f = figures[i];
        std::printf("  %-22s %9.3f %11.3f %12.2f %14.2f %12ld\n", tools[i].name, f.seconds,
                    f.processorSeconds, rsync.seconds > 0 ? f.seconds / rsync.seconds : 0.0,
                    rsync.processorSeconds > 0 ? f.processorSeconds / rsync.processorSeconds : 0.0,
                    f.peakMemoryKiB);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string files = "100000";
    std::string seed = "1";
    int repeat = 3;
    std::string script = std::getenv("OSTREL_MAKE_TREE") ? std::getenv("OSTREL_MAKE_TREE") : "";
    std::string ostrel = OSTREL_CLI_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--files" && i + 1 < argc) {
            files = argv[++i];
        } else if (argument == "--seed" && i + 1 < argc) {
            seed = argv[++i];
        } else if (argument == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--tree-script" && i + 1 < argc) {
            script = argv[++i];
        } else if (argument == "--ostrel" && i + 1 < argc) {
            ostrel = argv[++i];
        } else {
            std::cerr << "usage: compare_bench [--files N] [--seed S] [--repeat R] "
                         "[--tree-script PATH] [--ostrel PATH]\n";
            return 2;
        }
    }
    if (script.empty() || !fs::exists(script)) {
        std::cerr << "give make_tree.py with --tree-script or OSTREL_MAKE_TREE\n";
        return 2;
    }
    if (!fs::exists(ostrel)) {
        std::cerr << "no ostrel program at " << ostrel << " (give --ostrel)\n";
        return 2;
    }
    if (!bench::enterPrivateVolumes() || !bench::mountVolume(kSource) ||
        !bench::mountVolume(kDestination)) {
        return 1;
    }
    std::cout << "generating two trees of " << files << " files (seed " << seed << ")" << std::endl;
    for (const std::string& volume : {kSource, kDestination}) {
        if (!bench::run("python3", {script, "gen", volume, "--seed", seed, "--files", files})) {
            return 1;
        }
    }

    const std::vector<Tool> tools = {
        {"ostrel compare", {ostrel, "compare", kSource, kDestination}, {}},
        {"ostrel compare --json", {ostrel, "compare", "--json", kSource, kDestination}, {}},
        {"rsync -n -aHAXi",
         {"rsync", "-n", "-aHAXi", "--delete", kSource + "/", kDestination + "/"},
         {}},
        {"diff -rq", {"diff", "-rq", kSource, kDestination}, "/dev/null"},
    };
    compareTrees("identical trees", tools, repeat);
    if (!bench::run("python3", {script, "mutate", kSource, "--seed", seed, "--round", "1",
                                "--percent", "1"})) {
        return 1;
    }
    compareTrees("after 1 % of the source's files changed", tools, repeat);
    std::error_code ignored;
    fs::remove(kOutput, ignored);
    return 0;
}
