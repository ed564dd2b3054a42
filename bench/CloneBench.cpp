// Times the copy engine and the whole runner program against `cp -a` and
// `rsync -aHAXx --delete` on tmpfs volumes: a first clone, a pass with nothing changed and a
// pass after 1 % of the files changed.
//
//   clone_bench [--files N] [--seed S] [--tree-script PATH] [--runner PATH] [--no-runner]
//               [--strace] [--rounds N] [--shrink-data K]
//   clone_bench --engine-pass SOURCE DESTINATION    (one pass of the engine)
//   clone_bench --program-pass SOURCE DESTINATION   (one pass of the runner)
//
// Each first clone is made with no other copy in memory beside the source; the copies the
// later passes start from are made again, untimed, once all first clones are timed.
//
// Root only. The tree comes from the shared benchmark script make_tree.py, found through
// --tree-script or the environment variable OSTREL_MAKE_TREE. Everything is mounted in a
// private mount namespace, so nothing shows outside the program. The nothing-changed and 1 %
// passes are run --rounds times (3 by default), each round changing another 1 %, and their
// medians shown. --shrink-data K divides every file size of the tree by K (the tree is otherwise
// the same), for trees whose copies would not fit in memory at full size. With --strace a first
// clone into an empty volume and the nothing-changed pass of the engine (and of the runner) are
// also run under `strace -c -f` to count their system calls per entry.
//
// The runner ("Ostrel Action", the one built beside this program unless --runner names
// another) runs as root in one process (mode 3), offscreen, on an action file written here, for
// a user of its own whose home holds the run log. Its clock runs from its start to the run
// log's "Copy terminated": the ten seconds the program waits before it quits are not counted,
// the program is killed then. Its peak memory is its own maximum resident set.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/CloneCopyUtil.h"
#include "engine/RunLog.h"
#include "model/ActionFile.h"
#include "model/OstrelAction.h"
#include "platform/UniqueFd.h"
#include "tests/support/CloneAction.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::processorSeconds;
using bench::run;
using bench::secondsSince;

const std::string kSource = "/Volumes/BenchSrc";
const std::string kEngine = "/Volumes/BenchEngine";
const std::string kRsync = "/Volumes/BenchRsync";
const std::string kCp = "/Volumes/BenchCp";
const std::string kTraced = "/Volumes/BenchTraced";
const std::string kProgram = "/Volumes/BenchProgram";
// The user the runner runs for: the owner of its logs.
constexpr uid_t kBenchUser = 65531;
const char* const kProgramTitle = "Benchmark program";

// The processor time (user and system, every thread) of the last timed run: on a machine
// shared with other work it shows what a program costs better than the wall clock does.
double lastProcessorSeconds = 0;

double timed(const std::string& program, const std::vector<std::string>& arguments) {
    const double processor = processorSeconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    run(program, arguments);
    const double seconds = secondsSince(start);
    lastProcessorSeconds = processorSeconds(RUSAGE_CHILDREN) - processor;
    return seconds;
}

// One clone pass of the engine in this process; its logs go to a folder of their own.
const std::string& benchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/ostrel-bench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    return folder;
}

double enginePass(const std::string& source, const std::string& destination) {
    const std::string& home = benchFolder();
    model::OstrelAction action = testsupport::wholeCloneAction(source, destination, "Benchmark");
    action.setUserHomePath(home);
    engine::CloneCopyUtil::Environment environment;
    environment.notificationFolder = home + "/notifications";
    const double processor = processorSeconds(RUSAGE_SELF);
    auto start = Clock::now();
    engine::CloneCopyUtil session(action, nullptr, environment);
    session.startCopy();
    session.waitUntilFinished();
    double seconds = secondsSince(start);
    lastProcessorSeconds = processorSeconds(RUSAGE_SELF) - processor;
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

// The runner's user: an account of its own (a copy of the account database bound over the
// real one, in this program's mount namespace) whose home is a folder of the benchmark's.
std::string prepareRunnerUser() {
    const std::string home = benchFolder() + "/runner-home";
    fs::create_directories(home);
    if (::chown(home.c_str(), kBenchUser, kBenchUser) != 0) {
        return {};
    }
    const std::string passwd = benchFolder() + "/passwd";
    fs::copy_file("/etc/passwd", passwd, fs::copy_options::overwrite_existing);
    std::ofstream(passwd, std::ios::app)
        << "ostrelbench:x:" << kBenchUser << ':' << kBenchUser << "::" << home << ":/bin/false\n";
    if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        return {};
    }
    return home;
}

// The action file the runner is given: the engine passes' action, to another destination.
std::string writeRunnerAction(const std::string& source, const std::string& destination) {
    model::OstrelAction action = testsupport::wholeCloneAction(source, destination, kProgramTitle);
    action.setUserHomePath(benchFolder());
    const std::string file =
        benchFolder() + "/" + fs::path(destination).filename().string() + ".osl4actions";
    return model::ActionFile::write(action, file) ? file : std::string();
}

struct ProgramRun {
    bool ok = false;
    double seconds = 0;
    double processorSeconds = 0;
    long peakMemoryKiB = 0;
};

bool logTerminated(const std::string& log) {
    std::ifstream in(log, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 512);
    in.seekg(size - tail);
    std::string text(static_cast<std::size_t>(tail), '\0');
    in.read(text.data(), tail);
    return text.find("Copy terminated") != std::string::npos;
}

// One run of the runner program on an action file, timed from its start to the end of its
// copy as its run log says; the program is killed then, so its wait before quitting is not
// counted. Its standard error goes to a file beside the action file.
ProgramRun programPass(const std::string& runner, const std::string& home,
                       const std::string& actionFile) {
    const std::string logs = home + "/Library/Application Support/Ostrel 4/Logs";
    const std::string log =
        logs + "/" + engine::RunLog::fileNameForTitle(std::string(kProgramTitle));
    std::error_code ignored;
    fs::remove(log, ignored);
    // The log's folder is watched rather than read every few milliseconds: this program's
    // wake-ups would take the processors the runner is timed on. Made beforehand, as the
    // runner makes it, so that the first run is watched too.
    fs::create_directories(logs, ignored);
    for (fs::path folder = logs; folder.string().size() > home.size(); folder = folder.parent_path()) {
        if (::chown(folder.c_str(), kBenchUser, kBenchUser) != 0) {
            break;
        }
    }
    platform::UniqueFd watch(::inotify_init1(IN_CLOEXEC));
    if (watch && ::inotify_add_watch(watch.get(), logs.c_str(),
                                     IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
        watch.reset();
    }
    const std::string errors = actionFile + ".stderr";
    ProgramRun outcome;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(errorFile >= 0 ? errorFile : devnull, STDERR_FILENO);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("PKEXEC_UID", std::to_string(kBenchUser).c_str(), 1);
        std::vector<std::string> args = {runner, "3", actionFile, "-AppleLanguages", "(en)"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        return outcome;
    }
    int status = 0;
    struct rusage usage {};
    bool exited = false;
    while (!(outcome.ok = logTerminated(log))) {
        if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
            exited = true;
            break;
        }
        if (!watch) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // A quiet log is looked at again now and then, for the runner's end.
        struct pollfd ready {watch.get(), POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char events[4096];
            (void)::read(watch.get(), events, sizeof events);
        }
    }
    outcome.seconds = secondsSince(start);
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
    }
    outcome.peakMemoryKiB = usage.ru_maxrss;
    outcome.processorSeconds =
        static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 +
        static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    if (!outcome.ok) {
        std::cerr << "the runner ended without finishing its copy; see " << errors << "\n";
    }
    const std::string report =
        home + "/Library/Application Support/Ostrel 4/Logs/LatestErrors.osl4errors";
    if (fs::exists(report, ignored)) {
        std::cerr << "the runner left an error report: " << report << "\n";
        fs::remove(report, ignored);
    }
    return outcome;
}

bool mountVolume(const std::string& volume) {
    return bench::mountVolume(volume, "8g");
}

bool mountVolumes() {
    if (!bench::enterPrivateVolumes()) {
        return false;
    }
    for (const std::string& volume : {kSource, kEngine, kRsync, kCp, kTraced, kProgram}) {
        if (!mountVolume(volume)) {
            return false;
        }
    }
    return true;
}

// Throws a volume's copy away: the volume is empty again and its memory free.
bool emptyVolume(const std::string& volume) {
    return ::umount2(volume.c_str(), MNT_DETACH) == 0 && mountVolume(volume);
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

// The runner's pass under `strace -c -f`, run to its natural end (the wait before it quits
// makes no calls that matter).
void tracedProgramPass(const char* name, const std::string& runner, const std::string& actionFile,
                       std::uint64_t entries) {
    const std::string summary = "/tmp/ostrel-bench-strace-runner.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("PKEXEC_UID", std::to_string(kBenchUser).c_str(), 1);
        std::vector<std::string> args = {"/usr/bin/strace", "-c",   "-f", "-o",
                                         summary,           runner, "3",  actionFile,
                                         "-AppleLanguages", "(en)"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    std::uint64_t calls = straceTotal(summary);
    std::printf("runner %s under strace: %llu system calls, %.1f per entry\n", name,
                static_cast<unsigned long long>(calls),
                entries ? static_cast<double>(calls) / static_cast<double>(entries) : 0.0);
    std::ifstream in(summary);
    std::cout << in.rdbuf() << std::flush;
}

// The tree script, its file sizes divided by `shrink` when above 1: the same names, kinds,
// owners, modes, dates, attributes, access lists, flags and links, with less data, so that a
// tree of a million files and its copies fit in memory.
void runTreeScript(const std::string& script, int shrink, std::vector<std::string> arguments) {
    if (shrink <= 1) {
        arguments.insert(arguments.begin(), script);
        run("/usr/bin/python3", arguments);
        return;
    }
    // The script is loaded as a module of its own name, so that its main part does not run
    // before its size table is changed.
    static const char* const kShrinking = R"(import sys, types
path, shrink = sys.argv[1], int(sys.argv[2])
tree = types.ModuleType("make_tree")
tree.__file__ = path
with open(path) as source:
    exec(compile(source.read(), path, "exec"), tree.__dict__)
tree.SIZE_BUCKETS = [(p, max(1, lo // shrink) if lo else 0, max(1, hi // shrink) if hi else 0)
                     for p, lo, hi in tree.SIZE_BUCKETS]
sys.argv = [path] + sys.argv[3:]
tree.main()
)";
    arguments.insert(arguments.begin(), {"-c", kShrinking, script, std::to_string(shrink)});
    run("/usr/bin/python3", arguments);
}

// One run of the runner between two volumes mounted by the caller, for profiling it: the
// volumes stay visible (a private mount namespace, nothing mounted over /Volumes).
int programPassAlone(const std::string& runner, const std::string& source,
                     const std::string& destination) {
    if (!bench::enterPrivateMountNamespace()) {
        return 1;
    }
    const std::string home = prepareRunnerUser();
    const std::string actionFile = writeRunnerAction(source, destination);
    if (home.empty() || actionFile.empty()) {
        std::cerr << "cannot prepare the runner's user or action\n";
        return 1;
    }
    const ProgramRun outcome = programPass(runner, home, actionFile);
    std::printf("runner %.2f s, %.2f processor s, %ld KiB\n", outcome.seconds,
                outcome.processorSeconds, outcome.peakMemoryKiB);
    return outcome.ok ? 0 : 1;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The rounds of one kind of pass.
struct PassSeries {
    std::vector<double> engine;
    std::vector<double> engineProcessor;
    std::vector<double> rsync;
    std::vector<double> rsyncProcessor;
    std::vector<ProgramRun> program;

    // The runner's median round by its time (all rounds must have finished).
    ProgramRun programMedian() const {
        ProgramRun result;
        std::vector<double> seconds;
        std::vector<double> processor;
        for (const ProgramRun& run : program) {
            if (!run.ok) {
                return result;
            }
            seconds.push_back(run.seconds);
            processor.push_back(run.processorSeconds);
        }
        result.ok = !program.empty();
        result.seconds = median(seconds);
        result.processorSeconds = median(processor);
        result.peakMemoryKiB = programPeakMemory();
        return result;
    }
    long programPeakMemory() const {
        long most = 0;
        for (const ProgramRun& run : program) {
            most = std::max(most, run.peakMemoryKiB);
        }
        return most;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string files = "20000";
    std::string seed = "1";
    std::string script = std::getenv("OSTREL_MAKE_TREE") ? std::getenv("OSTREL_MAKE_TREE") : "";
#ifdef OSTREL_RUNNER_PATH
    std::string runner = OSTREL_RUNNER_PATH;
#else
    std::string runner;
#endif
    bool withStrace = false;
    int rounds = 3;
    int shrink = 1;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--engine-pass" && i + 2 < argc) {
            enginePass(argv[i + 1], argv[i + 2]);  // the child run under strace
            return 0;
        }
        if (argument == "--program-pass" && i + 2 < argc) {
            return programPassAlone(runner, argv[i + 1], argv[i + 2]);
        }
        if (argument == "--files" && i + 1 < argc) {
            files = argv[++i];
        } else if (argument == "--seed" && i + 1 < argc) {
            seed = argv[++i];
        } else if (argument == "--tree-script" && i + 1 < argc) {
            script = argv[++i];
        } else if (argument == "--runner" && i + 1 < argc) {
            runner = argv[++i];
        } else if (argument == "--no-runner") {
            runner.clear();
        } else if (argument == "--shrink-data" && i + 1 < argc) {
            shrink = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--strace") {
            withStrace = true;
        }
    }
    if (script.empty() || !fs::exists(script)) {
        std::cerr << "give make_tree.py with --tree-script or OSTREL_MAKE_TREE\n";
        return 2;
    }
    if (!runner.empty() && !fs::exists(runner)) {
        std::cerr << "no runner program at " << runner << " (give --runner or --no-runner)\n";
        return 2;
    }
    if (!mountVolumes()) {
        return 1;
    }
    std::string home;
    std::string actionFile;
    if (!runner.empty()) {
        home = prepareRunnerUser();
        actionFile = writeRunnerAction(kSource, kProgram);
        if (home.empty() || actionFile.empty()) {
            std::cerr << "cannot prepare the runner's user and action file\n";
            return 1;
        }
    }
    std::cout << "generating " << files << " files (seed " << seed << ")";
    if (shrink > 1) {
        std::cout << ", file sizes divided by " << shrink;
    }
    std::cout << std::endl;
    runTreeScript(script, shrink, {"gen", kSource, "--seed", seed, "--files", files});
    const std::uint64_t entries = entriesBelow(kSource);
    std::cout << "entries: " << entries << std::endl;

    std::vector<ProgramRun> program(3);
    auto programRun = [&](int pass) {
        if (!runner.empty()) {
            program[pass] = programPass(runner, home, actionFile);
        }
    };

    // Processor seconds per pass: runner, engine, rsync, cp -a.
    double processor[3][4] = {};
    // Every first clone runs beside the source alone: each copy but the last one's is thrown
    // away once timed. Writing a tmpfs can cost several times more once much memory is in use
    // already (in a virtual machine, past what its host keeps at hand), so a copy made beside
    // the others' would be timed for their memory, not for its own work. The copies the later
    // passes start from are made again afterwards, untimed.
    // Fresh memory costs a virtual machine more the first time it is written: one untimed copy
    // first, thrown away, so that the first timed clone is not the one that pays for it.
    run("/bin/cp", {"-a", kSource + "/.", kEngine + "/"});
    emptyVolume(kEngine);
    const double engineFirst = enginePass(kSource, kEngine);
    processor[0][1] = lastProcessorSeconds;
    const long memoryAfterFirst = peakMemoryKiB();
    emptyVolume(kEngine);
    const double cpFirst = timed("/bin/cp", {"-a", kSource + "/.", kCp + "/"});
    processor[0][3] = lastProcessorSeconds;
    // cp has no other pass.
    ::umount2(kCp.c_str(), MNT_DETACH);
    const std::vector<std::string> rsyncArguments = {"-aHAXx", "--delete", kSource + "/",
                                                     kRsync + "/"};
    const double rsyncFirst = timed("/usr/bin/rsync", rsyncArguments);
    processor[0][2] = lastProcessorSeconds;
    if (!runner.empty()) {
        emptyVolume(kRsync);
        programRun(0);
        run("/usr/bin/rsync", rsyncArguments);
    }
    enginePass(kSource, kEngine);

    // The later passes are short and a shared machine's noise is not: each is run `rounds`
    // times, the 1 % change being a new one each round, and the median is shown.
    PassSeries same;
    PassSeries changed;
    auto pass = [&](PassSeries& series, int programPass) {
        series.engine.push_back(enginePass(kSource, kEngine));
        series.engineProcessor.push_back(lastProcessorSeconds);
        series.rsync.push_back(timed("/usr/bin/rsync", rsyncArguments));
        series.rsyncProcessor.push_back(lastProcessorSeconds);
        if (!runner.empty()) {
            programRun(programPass);
            series.program.push_back(program[programPass]);
        }
    };
    for (int round = 1; round <= rounds; ++round) {
        pass(same, 1);
        runTreeScript(script, shrink,
                      {"mutate", kSource, "--seed", seed, "--round", std::to_string(round),
                       "--percent", "1"});
        pass(changed, 2);
    }
    processor[0][0] = program[0].processorSeconds;
    for (auto [series, index] : {std::pair{&same, 1}, std::pair{&changed, 2}}) {
        program[index] = series->programMedian();
        processor[index][0] = program[index].processorSeconds;
        processor[index][1] = median(series->engineProcessor);
        processor[index][2] = median(series->rsyncProcessor);
    }
    const double engineSame = median(same.engine);
    const double rsyncSame = median(same.rsync);
    const double engineChanged = median(changed.engine);
    const double rsyncChanged = median(changed.rsync);

    std::printf("\nlater passes: medians of %d rounds\n", rounds);
    std::printf("%-20s %9s %9s %9s %9s %13s %13s %13s\n", "pass", "runner s", "engine s", "rsync s",
                "cp -a s", "runner/rsync", "engine/rsync", "runner/cp -a");
    auto row = [&](const char* name, int pass, double engine, double rsync, double cp) {
        const bool ran = program[pass].ok;
        const double seconds = program[pass].seconds;
        char runnerText[16] = "-";
        char runnerRsync[16] = "-";
        char runnerCp[16] = "-";
        if (ran) {
            std::snprintf(runnerText, sizeof runnerText, "%.2f", seconds);
            std::snprintf(runnerRsync, sizeof runnerRsync, "%.2f", seconds / rsync);
            if (cp > 0) {
                std::snprintf(runnerCp, sizeof runnerCp, "%.2f", seconds / cp);
            }
        }
        char cpText[16] = "-";
        if (cp > 0) {
            std::snprintf(cpText, sizeof cpText, "%.2f", cp);
        }
        std::printf("%-20s %9s %9.2f %9.2f %9s %13s %13.2f %13s\n", name, runnerText, engine, rsync,
                    cpText, runnerRsync, engine / rsync, runnerCp);
    };
    row("first clone", 0, engineFirst, rsyncFirst, cpFirst);
    row("nothing changed", 1, engineSame, rsyncSame, 0);
    row("after 1 % changed", 2, engineChanged, rsyncChanged, 0);
    std::printf("engine/cp -a on the first clone: %.2f\n", engineFirst / cpFirst);
    std::printf("\nprocessor seconds (user + system)\n%-20s %9s %9s %9s %9s\n", "pass", "runner",
                "engine", "rsync", "cp -a");
    const char* passNames[] = {"first clone", "nothing changed", "after 1 % changed"};
    for (int pass = 0; pass < 3; ++pass) {
        std::printf("%-20s %9.2f %9.2f %9.2f %9.2f\n", passNames[pass], processor[pass][0],
                    processor[pass][1], processor[pass][2], processor[pass][3]);
    }
    std::printf("engine peak memory: %ld KiB after the first clone, %ld KiB at the end\n",
                memoryAfterFirst, peakMemoryKiB());
    if (!runner.empty()) {
        std::printf(
            "runner peak memory: %ld KiB first clone, %ld KiB nothing changed, %ld KiB "
            "after 1 %% changed (the most of any round)\n",
            program[0].peakMemoryKiB, same.programPeakMemory(), changed.programPeakMemory());
    }

    if (withStrace) {
        // A first clone into an empty volume of its own, then the nothing-changed pass.
        tracedPass("first clone", kSource, kTraced, entries);
        tracedPass("nothing-changed pass", kSource, kEngine, entries);
        if (!runner.empty()) {
            tracedProgramPass("nothing-changed pass", runner, actionFile, entries);
        }
    }
    return 0;
}
