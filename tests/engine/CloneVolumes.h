#pragma once

// Two volumes for clone runs, in the test process's own mount namespace: by default tmpfs
// volumes "/Volumes/Src" and "/Volumes/Dst" on a private tmpfs over "/Volumes"; or an ext4
// image as the destination; or both under "/media/<user>" as a desktop mounts removable disks.
// And the helpers to run one clone between them, bounded in time.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/CloneCopyUtil.h"
#include "model/OstrelAction.h"
#include "support/ScratchVolume.h"

namespace enginetest {

class RecordingDelegate : public engine::CopyEngineDelegate {
  public:
    void setProgress(const engine::CopyProgress& progress) override {
        std::lock_guard guard(_lock);
        progresses.push_back(progress);
    }
    void copyDidEnd(engine::CloneCopyUtil&) override { ++ends; }
    void copyDidCancel(engine::CloneCopyUtil&) override { ++cancels; }
    void terminateApplication() override { ++terminations; }

    std::mutex _lock;
    std::vector<engine::CopyProgress> progresses;
    std::atomic<int> ends{0};
    std::atomic<int> cancels{0};
    std::atomic<int> terminations{0};
};

class CloneVolumes {
  public:
    static constexpr const char* kSource = "/Volumes/Src";
    static constexpr const char* kDestination = "/Volumes/Dst";
    // Longer than any run of the suite takes; a run still going then is taken as hung.
    static constexpr std::chrono::seconds kRunLimit{90};

    // The two volume paths the actions name.
    std::string source = kSource;
    std::string destination = kDestination;

    // Empty on success, else why it can't be done here. destinationOptions are tmpfs options.
    std::string mount(const std::string& destinationOptions = "mode=0755") {
        if (auto why = mountVolumesFolder(); !why.empty()) {
            return why;
        }
        return mountTmpfs("src", kSource, "mode=0755") +
               mountTmpfs("dst", kDestination, destinationOptions);
    }

    // The source a tmpfs, the destination a loop-mounted ext4 image made with the options.
    std::string mountWithExt4Destination(const testsupport::Ext4Options& options) {
        if (auto why = mountVolumesFolder(); !why.empty()) {
            return why;
        }
        if (auto why = mountTmpfs("src", kSource, "mode=0755"); !why.empty()) {
            return why;
        }
        ::mkdir(kDestination, 0755);
        if (auto why =
                testsupport::mountExt4Image(_images.path() + "/dst.img", kDestination, options);
            !why.empty()) {
            return why;
        }
        _mounts.push_back(kDestination);
        return {};
    }

    // Both volumes under "/media/<user>", on a private tmpfs over "/media".
    std::string mountUnderMedia(const std::string& user) {
        if (auto why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
            return why;
        }
        if (!std::filesystem::is_directory("/media")) {
            return "no /media folder to mount over";
        }
        if (auto why = mountTmpfs("media", "/media", "mode=0755"); !why.empty()) {
            return why;
        }
        ::mkdir(("/media/" + user).c_str(), 0750);
        source = "/media/" + user + "/Src";
        destination = "/media/" + user + "/Dst";
        return mountTmpfs("src", source, "mode=0755") + mountTmpfs("dst", destination, "mode=0755");
    }

    ~CloneVolumes() {
        for (auto it = _mounts.rbegin(); it != _mounts.rend(); ++it) {
            if (*it != "/Volumes" && *it != "/media" && std::filesystem::exists(*it)) {
                testsupport::unlockTree(*it);
            }
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    model::OstrelAction action(const std::string& title = "Clone test") const {
        model::OstrelAction action;
        action.setType(model::OstrelAction::kTypeClone);
        action.setTitle(title);
        action.setSourceVolumePath(source);
        action.setDestinationVolumePath(destination);
        action.setCopyUsers(true);
        action.setCopyAllLanguages(true);
        action.setFilters(std::vector<model::OSLFilter>{});
        action.setUserHomePath(home.path().string());
        return action;
    }

    engine::CloneCopyUtil::Environment environment() const {
        engine::CloneCopyUtil::Environment environment;
        environment.sleep = [](double) {};
        environment.notificationFolder = home.path() / "notifications";
        // The volumes folder is a tmpfs of its own here: folders left in it are ghosts.
        environment.startupVolume = "/Volumes";
        return environment;
    }

    // Runs one clone to its end. A run that outlives kRunLimit fails the test and is
    // cancelled; one that ignores the cancel too ends the test program, since nothing can
    // be trusted after it.
    void run(const model::OstrelAction& action, RecordingDelegate* delegate = nullptr) const {
        engine::CloneCopyUtil session(action, delegate, environment());
        session.startCopy();
        if (!finishesWithin(session, kRunLimit)) {
            ADD_FAILURE() << "the clone run did not end within " << kRunLimit.count()
                          << " s; cancelling it";
            session.cancelAction();
            if (!finishesWithin(session, std::chrono::seconds(10))) {
                std::fprintf(stderr, "the clone run ignores its cancel: giving up\n");
                std::_Exit(3);
            }
        }
        session.waitUntilFinished();
    }

    // For a forked child: one clone run, its outcome left in the files; 0 once it ended.
    int runInChild(const model::OstrelAction& action) const {
        engine::CloneCopyUtil session(action, nullptr, environment());
        session.startCopy();
        session.waitUntilFinished();
        return 0;
    }

    std::filesystem::path logPath(const std::string& title = "Clone test") const {
        return home.logs() / (title + ".log");
    }
    std::vector<std::string> logLines(const std::string& title = "Clone test") const {
        return linesOf(readText(logPath(title)));
    }
    std::filesystem::path reportPath() const { return home.logs() / "LatestErrors.osl4errors"; }

    TemporaryHome home;

  private:
    static bool finishesWithin(const engine::CloneCopyUtil& session, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (session.isRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::string mountVolumesFolder() {
        if (auto why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
            return why;
        }
        if (!std::filesystem::is_directory("/Volumes")) {
            return "no /Volumes folder to mount over";
        }
        return mountTmpfs("volumes", "/Volumes", "mode=0755");
    }

    std::string mountTmpfs(const char* name, const std::string& at, const std::string& options) {
        ::mkdir(at.c_str(), 0755);
        if (::mount(name, at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return "cannot mount a tmpfs at " + at;
        }
        _mounts.push_back(at);
        return {};
    }

    testsupport::ScratchFolder _images;
    std::vector<std::string> _mounts;  // in the order they were made
};

// The text of a log line after its date ("2026-12-07 11:52:03 +0000: ").
inline std::string messageOf(const std::string& line) {
    std::string::size_type at = line.find(": ");
    return at == std::string::npos ? line : line.substr(at + 2);
}

}  // namespace enginetest
