/*
 * Drives StepMachine through a fake display and an injected environment: a copy-engine factory, a
 * compare tool, a permissions-repair hook and a sleep that only records its delay. Each test
 * starts an action, then checks the display's recorded calls, the fake engines' flags and the
 * recorded sleeps. Later fixtures add action files written to a per-process temp folder, tmpfs
 * volumes mounted in a private mount namespace, and the real comparison engine on real folders.
 * Repair and comparison run off the test thread, so those tests wait by polling, on promises or on
 * the engine's own wait before they check anything.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "ComparisonVolumes.h"
#include "FakeRunnerDisplay.h"
#include "model/ActionFile.h"
#include "platform/KeyedArchiver.h"
#include "runner/OSLCompareEngine.h"
#include "runner/StepMachine.h"
#include "support/MountNamespace.h"

using model::OstrelAction;
using runner::StepMachine;

namespace {

// Records whether the copy was started or cancelled; cancelAction calls the delegate's
// copyDidCancel before it returns, so the machine hears of the cancel inside its own call.
class FakeCopyEngine : public runner::CopyEngine {
  public:
    explicit FakeCopyEngine(runner::CopyEngineDelegate& delegate) : _delegate(delegate) {}
    void startCopy() override { started = true; }
    void cancelAction() override {
        cancelled = true;
        _delegate.copyDidCancel(*this);
    }
    bool started = false;
    bool cancelled = false;

  private:
    // Held by reference, so the delegate handed to the factory must outlive this engine.
    runner::CopyEngineDelegate& _delegate;
};

// Joins source and destination with '|' so one string checks both paths; compareItem always
// accepts and never calls the delegate, and snapshot is an empty initial tree.
class FakeCompareEngine : public runner::CompareEngine {
  public:
    bool compareItem(const std::string& s, const std::string& d,
                     runner::CompareEngineDelegate&) override {
        compared = s + "|" + d;
        return true;
    }
    void cancelAction() override { cancelled = true; }
    void waitUntilFinished() override {}
    compare::ZRTreeItemsComparable::Node snapshot() const override {
        return compare::ZRTreeItemsComparable::init();
    }
    std::string compared;
    bool cancelled = false;
};

// The default paths /tmp and /var give the labels "tmp" and "var" that the label checks expect.
OstrelAction action(std::int32_t type, bool repair, std::string src = "/tmp",
                    std::string dst = "/var") {
    OstrelAction a;
    a.setType(type);
    a.setRepairSourcePermissions(repair);
    a.setSourceVolumePath(std::move(src));
    a.setDestinationVolumePath(std::move(dst));
    return a;
}

class StepMachineTest : public ::testing::Test {
  protected:
    // Every lambda captures this, so the returned environment must not outlive the fixture.
    runner::StepMachineEnvironment environment() {
        runner::StepMachineEnvironment env;
        // The machine owns the returned engine; lastEngine is a raw view of it and is valid only
        // while that machine keeps the engine.
        env.makeCopyEngine = [this](const OstrelAction&, runner::CopyEngineDelegate& d) {
            ++enginesMade;
            auto engine = std::make_unique<FakeCopyEngine>(d);
            lastEngine = engine.get();
            return engine;
        };
        env.defaultCompareTool = [this]() -> runner::CompareEngine& { return compare; };
        // Records the volume, reports one progress at 0.5, and when holdRepair is set blocks on
        // releaseRepair until the test sets it, which keeps the machine inside the repair step.
        env.repairPermissions = [this](const std::string& volume, const auto& sink) {
            repairedVolume = volume;
            sink(runner::ProgressUpdate{"Repairing Permissions", 0.5});
            if (holdRepair) {
                releaseRepair.get_future().wait();
            }
        };
        // Never waits: it records each delay so tests can check values such as 0.2, 0.5 or 10
        // seconds.
        env.sleep = [this](double s) { sleeps.push_back(s); };
        return env;
    }

    // Waits until the repair thread has started the copy.
    bool waitForEngine() {
        // Polls up to 500 times at 2 ms, about one second, because the copy is started from the
        // repair thread.
        for (int i = 0; i < 500 && enginesMade == 0; ++i) {
            ::usleep(2000);
        }
        return enginesMade > 0;
    }

    FakeRunnerDisplay display;
    FakeCompareEngine compare;
    // Atomic because the factory may run on the repair thread while the test thread reads it.
    std::atomic<int> enginesMade{0};
    FakeCopyEngine* lastEngine = nullptr;
    std::string repairedVolume;
    // Must be set before startAction, since the repair hook reads it when the repair runs.
    bool holdRepair = false;
    // A promise can be set only once, so at most one held repair can be released per test.
    std::promise<void> releaseRepair;
    std::vector<double> sleeps;
};

// With no repair the copy is made and started inside startAction itself, so no waiting is needed.
TEST_F(StepMachineTest, CloneWithoutRepairReachesTheCopyInOneStepperCall) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeClone, false));
    EXPECT_EQ(machine.currentStep(), StepMachine::kStepCopying);
    ASSERT_EQ(enginesMade, 1);
    EXPECT_TRUE(lastEngine->started);
    EXPECT_TRUE(machine.copyStart().has_value());
    EXPECT_TRUE(repairedVolume.empty());
    EXPECT_TRUE(display.saw("status Copying"));
    // The label joins the action kind with the last path components of source and destination.
    EXPECT_TRUE(display.saw("label Volume Cloning|tmp|var"));
    EXPECT_TRUE(display.saw("stats timer"));
}

// The repair flag is set here, yet no repair hook runs and the copy starts directly.
TEST_F(StepMachineTest, MiniSystemNeverRepairsEvenWhenAsked) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeMiniSystem, true));
    EXPECT_EQ(machine.currentStep(), StepMachine::kStepCopying);
    EXPECT_EQ(enginesMade, 1);
    EXPECT_TRUE(repairedVolume.empty());
    EXPECT_FALSE(display.saw("status Repairing Permissions"));
}

// With repair the copy starts later on the repair thread, so the test waits for the engine before
// checking.
TEST_F(StepMachineTest, RepairRunsOnItsThreadThenStartsTheCopy) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeClone, true));
    ASSERT_TRUE(waitForEngine());
    EXPECT_EQ(repairedVolume, "/tmp");
    EXPECT_EQ(machine.currentStep(), StepMachine::kStepCopying);
    auto calls = display.calls();
    // Gives the index of the first matching call, or calls.size() for a call that never happened.
    auto at = [&](const std::string& c) {
        return std::find(calls.begin(), calls.end(), c) - calls.begin();
    };
    // The repair's progress shows the fixed status and its fraction, then is cleared before
    // the copy starts.
    EXPECT_LT(at("status Repairing Permissions"), at("bar determinate 0.500000"));
    EXPECT_LT(at("bar determinate 0.500000"), at("bar indeterminate"));
    EXPECT_LT(at("bar indeterminate"), at("status Copying"));
}

// The repair flag is set, yet a comparison makes no copy engine and runs no repair.
TEST_F(StepMachineTest, ComparisonUsesTheComparisonEngineOnly) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeComparison, true));
    EXPECT_EQ(machine.currentStep(), StepMachine::kStepComparing);
    EXPECT_EQ(enginesMade, 0);
    EXPECT_TRUE(repairedVolume.empty());
    EXPECT_EQ(compare.compared, "/tmp|/var");
    EXPECT_TRUE(display.saw("status Comparing Volumes"));

    // The comparison button's tag leads to a confirmation alert rather than an immediate cancel.
    machine.cancelButtonAction(StepMachine::kComparisonButtonTag);
    EXPECT_TRUE(display.saw("alert comparison"));
    // Answering true keeps the comparison running: no cancel, no terminate.
    machine.alertCancelComparisonDidEnd(true);
    EXPECT_FALSE(compare.cancelled);
    EXPECT_FALSE(display.saw("terminate"));
    // Answering false cancels the engine, allows quitting, and terminates after one recorded 0.2 s
    // sleep.
    machine.alertCancelComparisonDidEnd(false);
    EXPECT_TRUE(compare.cancelled);
    EXPECT_TRUE(display.canQuit());
    EXPECT_EQ(sleeps, std::vector<double>{0.2});
    EXPECT_TRUE(display.saw("terminate"));
}

// Once the comparison has ended nothing is lost by leaving: the button quits without the alert.
TEST_F(StepMachineTest, AFinishedComparisonsButtonQuitsWithoutAsking) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeComparison, true));
    machine.compareToolDidEnd(compare);
    EXPECT_TRUE(display.saw("comparison ends"));
    EXPECT_TRUE(display.canQuit());
    machine.cancelButtonAction(StepMachine::kComparisonButtonTag);
    EXPECT_FALSE(display.saw("alert comparison"));
    EXPECT_TRUE(display.saw("terminate"));
}

// A tree is shown only when at least 15 s have passed since the last one and the percentage rose
// at least ten points; the baseline is time zero and 0 percent.
TEST_F(StepMachineTest, ComparisonTreeReachesTheDisplayAtMostEveryFifteenSeconds) {
    const auto start = std::chrono::steady_clock::now();
    auto clock = start;
    auto env = environment();
    // The machine reads time through this lambda, which captures clock by reference, so moving
    // clock moves the machine's time.
    env.now = [&clock] { return clock; };
    StepMachine machine(display, std::move(env));
    machine.startAction(action(OstrelAction::kTypeComparison, false));
    // Called by the test because the fake engine never calls its delegate; it sets the starting
    // time of the throttle.
    machine.compareToolStarts(compare);
    auto treesShown = [this] {
        auto calls = display.calls();
        // The fake's empty snapshot appears as "comparison tree 0".
        return std::count(calls.begin(), calls.end(), "comparison tree 0");
    };
    auto report = [&](int seconds, double maximum, double current) {
        clock = start + std::chrono::seconds(seconds);
        machine.compareToolProgressUpdate(compare, runner::ComparisonProgress{maximum, current});
    };
    report(5, 100, 10);  // ten points, but too soon
    EXPECT_EQ(treesShown(), 0);
    // At 16 s and 20 percent both limits are passed: the first tree.
    report(16, 100, 20);
    EXPECT_EQ(treesShown(), 1);
    // 24 s since the last tree but only 0.5 points above 20: no tree.
    report(40, 100, 20.5);  // long enough, but not a point more
    EXPECT_EQ(treesShown(), 1);
    // 25 s and 30 percent, ten points above 20: the second tree.
    report(41, 100, 30);
    EXPECT_EQ(treesShown(), 2);
    report(50, 100, 40);  // nine seconds after the last
    EXPECT_EQ(treesShown(), 2);
    // A maximum of 0 gives no percentage, so no tree even 39 s after the last.
    report(80, 0, 60);  // no item count: no percentage
    EXPECT_EQ(treesShown(), 2);
    auto calls = display.calls();
    // Each report reaches the progress display whether or not a tree is shown: six reports, six
    // calls.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "comparison progress"), 6);

    // The end always shows the whole tree, then ends.
    machine.compareToolDidEnd(compare);
    calls = display.calls();
    ASSERT_GE(calls.size(), 2u);
    // The end shows the tree and then ends, regardless of the throttle.
    EXPECT_EQ(calls[calls.size() - 2], "comparison tree 0");
    EXPECT_EQ(calls.back(), "comparison ends");
}

// Details are asked for before any action and again during a clone; neither reaches the display.
TEST_F(StepMachineTest, DetailsAreReadOnlyForAComparison) {
    StepMachine machine(display, environment());
    machine.requestComparisonDetails("/a");
    machine.startAction(action(OstrelAction::kTypeClone, false));
    machine.requestComparisonDetails("/a");
    EXPECT_TRUE(display.details().empty());
}

TEST_F(StepMachineTest, ConfirmedCancelDuringRepairQuitsAtOnce) {
    holdRepair = true;
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeClone, true));
    // Tag 0 is the copy button, so the copy alert is shown even though the repair is still
    // running.
    machine.cancelButtonAction(0);
    EXPECT_TRUE(display.saw("alert copy"));
    // Confirming quits at once, while the repair hook is still blocked.
    machine.alertCancelCopyDidEnd(false);
    EXPECT_TRUE(display.canQuit());
    EXPECT_TRUE(display.saw("terminate"));
    // Lets the repair hook return; the 100 ms pause gives the repair thread time to start a copy
    // if it were going to.
    releaseRepair.set_value();
    // The repair ending afterwards starts no copy: the user cancelled the whole action.
    ::usleep(100000);
    EXPECT_EQ(enginesMade, 0);
}

TEST_F(StepMachineTest, CancelledCopyEndsAfterHalfASecond) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeClone, false));
    // Answering true keeps copying; false cancels the engine and marks the user's cancel.
    machine.alertCancelCopyDidEnd(true);
    EXPECT_FALSE(lastEngine->cancelled);
    machine.alertCancelCopyDidEnd(false);
    EXPECT_TRUE(lastEngine->cancelled);
    EXPECT_TRUE(machine.userCancels());
    EXPECT_TRUE(display.saw("status Canceling Copy"));
    EXPECT_TRUE(display.saw("button disabled"));
    EXPECT_FALSE(display.saw("terminate"));

    // Progress after the cancel is dropped: its text never reaches the display.
    machine.setProgress(runner::ProgressUpdate{"/late/item", 0.9});
    EXPECT_FALSE(display.saw("text /late/item"));

    // The end of a cancelled copy waits 0.5 s, then terminates.
    machine.copyDidEnd(*lastEngine);
    EXPECT_EQ(sleeps, std::vector<double>{0.5});
    EXPECT_TRUE(display.saw("terminate"));
}

TEST_F(StepMachineTest, FinishedCopyQuitsAfterTenSecondsOrAtTheButton) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeClone, false));
    // A copy that ends by itself leaves the window open: the button turns to quit and a 10 s sleep
    // is recorded before the timed quit.
    machine.copyDidEnd(*lastEngine);
    EXPECT_TRUE(machine.copyTerminated());
    EXPECT_TRUE(display.canQuit());
    EXPECT_TRUE(display.saw("status Copy Terminated"));
    EXPECT_TRUE(display.saw("button quit"));
    EXPECT_TRUE(machine.takeStopTimer());
    EXPECT_EQ(sleeps, std::vector<double>{10.0});

    auto before = display.calls().size();
    // Exactly one new call, terminate, with no alert.
    machine.cancelButtonAction(0);
    auto calls = display.calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), "terminate");
}

TEST_F(StepMachineTest, CopyProgressNeverMovesBackwards) {
    StepMachine machine(display, environment());
    machine.startAction(action(OstrelAction::kTypeClone, false));
    auto before = display.calls().size();
    // A fraction of 0.0 does not rise above the current 0, so only the item text is shown.
    machine.setProgress(runner::ProgressUpdate{"/a", 0.0});
    EXPECT_EQ(machine.curProgress(), 0.0);
    EXPECT_EQ(display.calls().size(), before + 1);  // the status line only
    machine.setProgress(runner::ProgressUpdate{"/b", 0.4});
    EXPECT_DOUBLE_EQ(machine.curProgress(), 0.4);
    // A lower fraction keeps 0.4 and shows no bar, but its text still appears.
    machine.setProgress(runner::ProgressUpdate{"/c", 0.2});
    EXPECT_DOUBLE_EQ(machine.curProgress(), 0.4);
    EXPECT_FALSE(display.saw("bar determinate 0.200000"));
    EXPECT_TRUE(display.saw("text /c"));
    // An update with neither text nor fraction clears the text to an empty string.
    machine.setProgress(runner::ProgressUpdate{std::nullopt, std::nullopt});
    EXPECT_EQ(display.calls().back(), "text ");
    // No update at all makes the bar indeterminate.
    machine.setProgress(std::nullopt);
    EXPECT_EQ(display.calls().back(), "bar indeterminate");
}

// The checks of an action file before anything runs.
class LaunchChecks : public StepMachineTest {
  protected:
    // The folder name holds the process id, so test processes running side by side use separate
    // folders; TearDown removes it whole.
    void SetUp() override {
        _folder = std::filesystem::temp_directory_path() /
                  ("ostrel-launch-" + std::to_string(::getpid()));
        std::filesystem::create_directories(_folder);
    }
    void TearDown() override { std::filesystem::remove_all(_folder); }

    std::string write(const OstrelAction& a, const std::string& name) {
        std::string path = (_folder / name).string();
        // EXPECT rather than ASSERT, so a failed archive is recorded and the path is still
        // returned.
        EXPECT_TRUE(platform::KeyedArchiver::archiveRootObject(a.encodeWithCoder(), path));
        return path;
    }

    std::filesystem::path _folder;
};

// A missing file and a wrong suffix show an error but leave the runner open: no terminate call, no
// quit allowed.
TEST_F(LaunchChecks, MissingFileOrWrongExtensionKeepsTheRunnerOpen) {
    StepMachine machine(display, environment());
    machine.launchActionFromFile((_folder / "absent.osl4actions").string());
    EXPECT_TRUE(display.saw("error Error action file does not exists"));
    std::string wrong = write(action(OstrelAction::kTypeClone, false), "a.plist");
    machine.launchActionFromFile(wrong);
    EXPECT_TRUE(display.saw("error Error action file bad suffix"));
    for (const auto& c : display.calls()) {
        // rfind at position 0 tests a prefix, so "terminate after" calls count as well.
        EXPECT_EQ(c.rfind("terminate", 0), std::string::npos) << c;
    }
    EXPECT_FALSE(display.canQuit());
}

TEST_F(LaunchChecks, DamagedFileQuitsAfterFiveSeconds) {
    std::string path = (_folder / "damaged.osl4actions").string();
    // The bytes start like a binary property list but are not one, so the file exists and has the
    // right suffix yet fails to load.
    std::ofstream(path) << "bplist00 but not really";
    StepMachine machine(display, environment());
    machine.launchActionFromFile(path);
    EXPECT_TRUE(display.saw("error Error Loading Label"));
    EXPECT_TRUE(display.canQuit());
    EXPECT_TRUE(display.saw("terminate after 5"));
}

// A mini-system file is deleted even when its destination volume is missing, and the runner quits
// after 1 s.
TEST_F(LaunchChecks, MiniSystemFileIsDeletedEvenWhenItsVolumeIsMissing) {
    std::string path = write(action(OstrelAction::kTypeMiniSystem, false, "/", "/Volumes/Gone"),
                             "mini.osl4actions");
    StepMachine machine(display, environment());
    machine.launchActionFromFile(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(
        display.saw("log -[MainController launchActionFromFile:] the source or detination volume "
                    "is missing !"));
    EXPECT_TRUE(display.saw("terminate after 1 allowing"));
    EXPECT_EQ(enginesMade, 0);
}

TEST_F(LaunchChecks, SameVolumesAreRefusedForEveryType) {
    // Each type gets a fresh display and machine; the same file name is rewritten on each pass.
    for (std::int32_t type : {OstrelAction::kTypeClone, OstrelAction::kTypeComparison}) {
        FakeRunnerDisplay fresh;
        StepMachine machine(fresh, environment());
        machine.launchActionFromFile(write(action(type, false, "/", "/"), "same.osl4actions"));
        EXPECT_TRUE(fresh.saw("error ERROR: Source and Destination volumes are the same!"));
        EXPECT_TRUE(fresh.saw("terminate after 5 allowing"));
    }
    // The counters belong to the fixture and are shared by both machines, so this covers both
    // passes.
    EXPECT_EQ(enginesMade, 0);
    EXPECT_TRUE(compare.compared.empty());
}

// The volume checks, on tmpfs volumes under private tmpfs volumes folders.
class VolumeChecks : public LaunchChecks {
  protected:
    // The mounts are made in a private mount namespace so they never reach the host; without one
    // the test is skipped.
    void SetUp() override {
        LaunchChecks::SetUp();
        std::string why;
        if (!testsupport::enterPrivateMountNamespace(&why)) {
            GTEST_SKIP() << "real mounts unavailable: " << why;
        }
        for (const char* folder : {"/Volumes", "/media"}) {
            if (!std::filesystem::is_directory(folder)) {
                GTEST_SKIP() << "no " << folder << " folder to mount over";
            }
            // tmpfs over /Volumes and /media gives empty folders of the test's own; the source
            // name "folder" is ignored by tmpfs.
            ASSERT_EQ(::mount("folder", folder, "tmpfs", 0, "mode=0755"), 0) << folder;
            _folders.push_back(folder);
        }
        // Each volume is its own tmpfs mount, while inner, part and Plain below are plain folders
        // inside a mount or beside them.
        for (const char* volume : {"/Volumes/Src", "/Volumes/Dst", "/media/ann/Backup"}) {
            std::filesystem::create_directories(volume);
            ASSERT_EQ(::mount("vol", volume, "tmpfs", 0, "mode=0755"), 0) << volume;
        }
        std::filesystem::create_directories("/Volumes/Src/inner");
        std::filesystem::create_directories("/Volumes/Dst/part");
        std::filesystem::create_directories("/Volumes/Plain");
    }

    void TearDown() override {
        // Lazily detaches the two folder mounts, and with them the volume mounts made below them.
        for (auto it = _folders.rbegin(); it != _folders.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
        LaunchChecks::TearDown();
    }

    // A bind mount shows the same filesystem at a second path, giving one volume two spellings or
    // one volume inside another.
    void bind(const std::string& from, const std::string& to) {
        std::filesystem::create_directories(to);
        ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << to;
    }

    // Launches a clone between the two paths on a fresh display; true when it was accepted.
    bool launch(const std::string& source, const std::string& destination, FakeRunnerDisplay& shown,
                std::int32_t type = OstrelAction::kTypeClone) {
        // The machine is destroyed when this returns, so whatever it held, such as a destination
        // lock, is released.
        StepMachine machine(shown, environment());
        machine.launchActionFromFile(
            write(action(type, false, source, destination), "volumes.osl4actions"));
        return machine.action() != nullptr;
    }

    // Every refusal must show that exact error and quit after 5 s with quitting allowed.
    void expectRefused(const std::string& source, const std::string& destination,
                       const std::string& error) {
        FakeRunnerDisplay shown;
        EXPECT_FALSE(launch(source, destination, shown)) << source << " " << destination;
        EXPECT_TRUE(shown.saw("error " + error)) << source << " " << destination;
        EXPECT_TRUE(shown.saw("terminate after 5 allowing"));
    }

    std::vector<std::string> _folders;
};

TEST_F(VolumeChecks, OneVolumeUnderAnotherSpellingIsTheSameVolume) {
    const std::string same = "ERROR: Source and Destination volumes are the same!";
    // A trailing slash on either side still names the same volume.
    expectRefused("/Volumes/Src", "/Volumes/Src/", same);
    expectRefused("/Volumes/Src/", "/Volumes/Src", same);
    bind("/Volumes/Src", "/Volumes/Other");
    // Different paths, yet one filesystem through the bind mount.
    expectRefused("/Volumes/Src", "/Volumes/Other", same);
    EXPECT_EQ(enginesMade, 0);
}

TEST_F(VolumeChecks, AVolumeInsideTheOtherIsRefusedBothWays) {
    // /Volumes/Inner is a folder inside Src shown as its own volume, so Src contains it.
    bind("/Volumes/Src/inner", "/Volumes/Inner");
    expectRefused("/Volumes/Src", "/Volumes/Inner", StepMachine::kNestedVolumesError);
    bind("/Volumes/Dst/part", "/Volumes/Part");
    // The same nesting with the source inside the destination.
    expectRefused("/Volumes/Part", "/Volumes/Dst", StepMachine::kNestedVolumesError);
    EXPECT_EQ(enginesMade, 0);
}

TEST_F(VolumeChecks, PathsThatNameNoVolumeAreRefused) {
    // A path with ".." is refused even when it resolves to a real volume.
    expectRefused("/Volumes/Src", "/Volumes/Src/../Src", StepMachine::kNotAVolumeError);
    expectRefused("/Volumes/Src", "/Volumes/../tmp/x", StepMachine::kNotAVolumeError);
    // inner is a plain folder inside a volume, not a volume root.
    expectRefused("/Volumes/Src/inner", "/Volumes/Dst", StepMachine::kNotAVolumeError);

    // Length 20 keeps what follows the NUL: 12 characters of "/Volumes/Dst", the NUL, and 7 of
    // "/../Src".
    const std::string withNul("/Volumes/Dst\0/../Src", 20);
    std::string file =
        write(action(OstrelAction::kTypeClone, false, "/Volumes/Src", withNul), "nul.osl4actions");
    // The file round-trips the whole string, so the machine's check sees the NUL and what follows
    // it.
    ASSERT_EQ(model::ActionFile::read(file)->destinationVolumePath(), withNul);
    expectRefused("/Volumes/Src", withNul, StepMachine::kNotAVolumeError);

    // A folder in the volumes folder is a volume that went away.
    FakeRunnerDisplay shown;
    // Plain is not a mount, so it counts as a missing volume and quits after 1 s, like the
    // mini-system case.
    EXPECT_FALSE(launch("/Volumes/Src", "/Volumes/Plain", shown));
    EXPECT_TRUE(shown.saw("terminate after 1 allowing"));
    EXPECT_EQ(enginesMade, 0);
}

TEST_F(VolumeChecks, DesktopVolumesAreAcceptedAndShownByName) {
    FakeRunnerDisplay shown;
    StepMachine machine(shown, environment());
    machine.launchActionFromFile(
        write(action(OstrelAction::kTypeClone, false, "/Volumes/Src", "/media/ann/Backup/"),
              "desktop.osl4actions"));
    ASSERT_NE(machine.action(), nullptr);
    // The destination's trailing slash is dropped from the stored path.
    EXPECT_EQ(machine.action()->destinationVolumePath(), "/media/ann/Backup");
    // The label shows the last path components, the volume names.
    EXPECT_TRUE(shown.saw("label Volume Cloning|Src|Backup"));
    EXPECT_TRUE(machine.holdsDestinationLock());
    EXPECT_EQ(enginesMade, 1);
}

TEST_F(VolumeChecks, ASecondRunOntoTheSameDestinationIsRefused) {
    std::string file =
        write(action(OstrelAction::kTypeClone, false, "/Volumes/Src", "/Volumes/Dst"),
              "first.osl4actions");
    // Held in a unique_ptr so the first machine can be destroyed partway through to release its
    // lock.
    auto first = std::make_unique<StepMachine>(display, environment());
    first->launchActionFromFile(file);
    ASSERT_TRUE(first->holdsDestinationLock());
    ASSERT_EQ(enginesMade, 1);

    FakeRunnerDisplay secondDisplay;
    StepMachine second(secondDisplay, environment());
    second.launchActionFromFile(file);
    // While the first machine holds the lock, a second clone onto that destination is refused with
    // its own exit status and makes no engine.
    EXPECT_TRUE(secondDisplay.saw(std::string("error ") + StepMachine::kDestinationInUseError));
    EXPECT_TRUE(secondDisplay.saw("terminate after 5 allowing"));
    EXPECT_EQ(second.exitStatus(), StepMachine::kExitDestinationInUse);
    EXPECT_EQ(enginesMade, 1);
    EXPECT_EQ(first->exitStatus(), 0);

    // A comparison only reads the volume it compares with.
    FakeRunnerDisplay comparing;
    // A comparison takes no lock, so it is accepted alongside the first clone.
    EXPECT_TRUE(launch("/Volumes/Src", "/Volumes/Dst", comparing, OstrelAction::kTypeComparison));

    // Destroying the first machine releases the lock, and a third clone is accepted, making the
    // second engine.
    first.reset();
    FakeRunnerDisplay third;
    EXPECT_TRUE(launch("/Volumes/Src", "/Volumes/Dst", third));
    EXPECT_EQ(enginesMade, 2);
}

// The real engine, telling the test when it is asked to stop.
class ObservedCompareEngine : public runner::CompareEngine {
  public:
    // Forwards everything to an OSLCompareEngine built on the tool; cancelAction runs onCancel
    // only after the real cancel, letting a test act at exactly that moment.
    explicit ObservedCompareEngine(compare::OSLCompareTool& tool) : _engine(tool) {}
    bool compareItem(const std::string& s, const std::string& d,
                     runner::CompareEngineDelegate& delegate) override {
        return _engine.compareItem(s, d, delegate);
    }
    void cancelAction() override {
        _engine.cancelAction();
        if (onCancel) {
            onCancel();
        }
    }
    void waitUntilFinished() override { _engine.waitUntilFinished(); }
    compare::ZRTreeItemsComparable::Node snapshot() const override { return _engine.snapshot(); }

    // Empty unless a test sets it, and then cancelAction skips the call.
    std::function<void()> onCancel;

  private:
    runner::OSLCompareEngine _engine;
};

// The comparison step with the real engine, on real volumes.
class ComparisonRun : public runnertest::ComparisonVolumes {
  protected:
    runner::StepMachineEnvironment environment() {
        runner::StepMachineEnvironment env;
        // A comparison must never ask for a copy engine; any call fails the test and returns an
        // empty pointer.
        env.makeCopyEngine = [](const OstrelAction&, runner::CopyEngineDelegate&) {
            ADD_FAILURE() << "a comparison makes no copy engine";
            return std::unique_ptr<runner::CopyEngine>();
        };
        env.defaultCompareTool = [this]() -> runner::CompareEngine& { return engine; };
        env.repairPermissions = [](const std::string&, const auto&) {};
        // Sleeps do nothing, so a terminate is never delayed.
        env.sleep = [](double) {};
        return env;
    }

    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    // The second item gets the first's modification date.
    static void sameDate(const std::string& from, const std::string& to) {
        std::filesystem::last_write_time(to, std::filesystem::last_write_time(from));
    }

    // Declared before engine, so it is built first and is alive when engine takes its reference.
    compare::OSLCompareTool tool{0};
    ObservedCompareEngine engine{tool};
};

TEST_F(ComparisonRun, TheDisplayEndsWithExactlyTheDifferencesMade) {
    // Both sides get the same folder and the same file; the other items differ in content, or
    // exist on one side only.
    for (const char* side : {kSource, kDestination}) {
        std::filesystem::create_directories(std::string(side) + "/docs");
        write(std::string(side) + "/docs/same", "same text");
    }
    write(src("/docs/changed"), "short");
    write(dst("/docs/changed"), "longer text");
    write(src("/only-src"), "source");
    std::filesystem::create_directories(dst("/only-dst"));
    write(dst("/only-dst/inner"), "destination");
    for (const char* relative : {"/docs/same", "/docs/changed", "/docs"}) {
        sameDate(src(relative), dst(relative));
    }

    FakeRunnerDisplay shown;
    StepMachine machine(shown, environment());
    machine.startAction(action(OstrelAction::kTypeComparison, false, kSource, kDestination));
    // The walk runs on the tool's thread, so the test waits for it before reading the display.
    tool.waitUntilFinished();

    // The comparison's own calls, in order; the window's other calls may come between them.
    std::vector<std::string> comparing;
    for (const std::string& call : shown.calls()) {
        // Progress calls come at varying counts, so they are left out of the ordered list.
        if (call.rfind("comparison ", 0) == 0 && call != "comparison progress") {
            comparing.push_back(call);
        }
    }
    ASSERT_GE(comparing.size(), 4u);
    EXPECT_EQ(comparing[0], "comparison view Src|Dst");
    EXPECT_EQ(comparing[1], "comparison starts");
    // Five differing items, matching the five tree lines below; the identical file does not
    // appear.
    EXPECT_EQ(comparing[comparing.size() - 2], "comparison tree 5");
    EXPECT_EQ(comparing.back(), "comparison ends");
    EXPECT_EQ(runnertest::treeLines(shown.trees().back()),
              (std::vector<std::string>{"/docs 4 0", "/docs/changed 4 0x10", "/only-dst 2 0",
                                        "/only-dst/inner 2 0", "/only-src 1 0"}));

    // Details for the changed file report one size line, source 5 ("short") against destination 11
    // ("longer text").
    machine.requestComparisonDetails("/docs/changed");
    ASSERT_EQ(shown.details().size(), 1u);
    const runner::ComparisonDetails details = shown.details().back();
    EXPECT_EQ(details.sourcePath, src("/docs/changed"));
    EXPECT_EQ(details.destinationPath, dst("/docs/changed"));
    ASSERT_EQ(details.lines.size(), 1u);
    EXPECT_EQ(details.lines[0],
              (runner::ComparisonDetailLine{runner::ComparisonDetails::kSizeKey, "5", "11"}));
}

// Stops the comparison thread at its first progress report until released.
class HeldDisplay : public FakeRunnerDisplay {
  public:
    // Runs on the comparison thread; exchange returns false only for the first call, which signals
    // reached and blocks until release is set, while later calls pass straight through.
    void comparisonProgress(double maximum, double current) override {
        FakeRunnerDisplay::comparisonProgress(maximum, current);
        if (!_held.exchange(true)) {
            reached.set_value();
            released.wait();
        }
    }
    std::promise<void> reached;
    std::promise<void> release;
    // Built from release, which is declared above, so release exists by then; being shared, it can
    // be waited on more than once.
    std::shared_future<void> released = release.get_future().share();

  private:
    std::atomic<bool> _held{false};
};

// 20 folders of 50 files give 1000 files and 20 folders on one side, far more than the 100 tree
// lines the cancel test allows.
void makeManyFiles(const std::string& root) {
    for (int folder = 0; folder < 20; ++folder) {
        const std::string path = root + "/folder" + std::to_string(folder);
        std::filesystem::create_directory(path);
        for (int file = 0; file < 50; ++file) {
            std::ofstream(path + "/file" + std::to_string(file)) << "x";
        }
    }
}

TEST_F(ComparisonRun, ConfirmedCancelStopsTheWalkWhichStillEnds) {
    makeManyFiles(kSource);
    HeldDisplay shown;
    StepMachine machine(shown, environment());
    machine.startAction(action(OstrelAction::kTypeComparison, false, kSource, kDestination));
    // Waits until the walk is parked in its first progress report, so the cancel lands mid-walk.
    shown.reached.get_future().wait();
    machine.cancelButtonAction(StepMachine::kComparisonButtonTag);
    EXPECT_TRUE(shown.saw("alert comparison"));
    machine.alertCancelComparisonDidEnd(false);
    EXPECT_TRUE(shown.canQuit());
    EXPECT_TRUE(shown.saw("terminate"));
    // Released only after terminate; the walk resumes, sees the stop, and still ends with
    // "comparison ends".
    shown.release.set_value();
    tool.waitUntilFinished();

    EXPECT_TRUE(tool.wasStopped());
    EXPECT_EQ(shown.calls().back(), "comparison ends");
    // Fewer than 100 lines shows the walk stopped well before its 1020 items.
    EXPECT_LT(runnertest::treeLines(shown.trees().back()).size(), 100u);
}

// The comparison thread reports to the machine: a machine that goes while it runs stops it and
// waits for it, and the display hears nothing more.
TEST_F(ComparisonRun, MachineGoingAwayStopsTheComparisonFirst) {
    makeManyFiles(kSource);
    HeldDisplay shown;
    auto machine = std::make_unique<StepMachine>(shown, environment());
    machine->startAction(action(OstrelAction::kTypeComparison, false, kSource, kDestination));
    shown.reached.get_future().wait();
    // The walk goes on only once the machine has asked it to stop.
    engine.onCancel = [&shown] { shown.release.set_value(); };
    // Destroying the machine must cancel and wait for the walk: afterwards the tool is not
    // running, it was stopped, and "comparison ends" never reached the display.
    machine.reset();
    EXPECT_FALSE(tool.isRunning());
    EXPECT_TRUE(tool.wasStopped());
    EXPECT_FALSE(shown.saw("comparison ends"));
}

}  // namespace
