#pragma once

// Two tmpfs volumes, "/Volumes/Src" and "/Volumes/Dst", on a private tmpfs over "/Volumes"
// in the test process's own mount namespace, and the helpers to run one clone between them.

#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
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

    // Empty on success, else why it can't be done here. destinationOptions are tmpfs options.
    std::string mount(const std::string& destinationOptions = "mode=0755") {
        if (auto why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
            return why;
        }
        if (!std::filesystem::is_directory("/Volumes")) {
            return "no /Volumes folder to mount over";
        }
        if (::mount("volumes", "/Volumes", "tmpfs", 0, "mode=0755") != 0) {
            return "cannot mount a tmpfs over /Volumes";
        }
        _mounted = true;
        ::mkdir(kSource, 0755);
        ::mkdir(kDestination, 0755);
        if (::mount("src", kSource, "tmpfs", 0, "mode=0755") != 0 ||
            ::mount("dst", kDestination, "tmpfs", 0, destinationOptions.c_str()) != 0) {
            return "cannot mount the two volumes";
        }
        return {};
    }

    ~CloneVolumes() {
        if (!_mounted) {
            return;
        }
        for (const char* volume : {kSource, kDestination}) {
            if (std::filesystem::exists(volume)) {
                testsupport::unlockTree(volume);
            }
            ::umount2(volume, MNT_DETACH);
        }
        ::umount2("/Volumes", MNT_DETACH);
    }

    model::OstrelAction action(const std::string& title = "Clone test") const {
        model::OstrelAction action;
        action.setType(model::OstrelAction::kTypeClone);
        action.setTitle(title);
        action.setSourceVolumePath(std::string(kSource));
        action.setDestinationVolumePath(std::string(kDestination));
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

    // Runs one clone to its end.
    void run(const model::OstrelAction& action, RecordingDelegate* delegate = nullptr) const {
        engine::CloneCopyUtil session(action, delegate, environment());
        session.startCopy();
        session.waitUntilFinished();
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
    bool _mounted = false;
};

// The text of a log line after its date ("2026-12-07 11:52:03 +0000: ").
inline std::string messageOf(const std::string& line) {
    std::string::size_type at = line.find(": ");
    return at == std::string::npos ? line : line.substr(at + 2);
}

}  // namespace enginetest
