/*
 * Prepares a source volume before a copy. repairPermissions runs the disk utility through the
 * injected launcher and turns each chunk it writes into a progress update for the caller's sink.
 * checkFileVaultPresenceOnDisk lists home folders kept as disk images. The launcher, the sleep and
 * the tool path are all injected, so a run can be driven without the real tool.
 */
#include "runner/PermissionRepair.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "platform/PropertyList.h"

namespace runner {

namespace fs = std::filesystem;

PermissionRepair::PermissionRepair(ToolLauncher launcher, std::function<void(double)> sleep,
                                   std::string toolPath)
    : _launcher(std::move(launcher)), _sleep(std::move(sleep)), _toolPath(std::move(toolPath)) {}

void PermissionRepair::repairPermissions(
    const std::string& volumePath, const std::function<void(const ProgressUpdate&)>& sink) const {
    if (::access(_toolPath.c_str(), X_OK) != 0) {
        std::cerr << "-[MainController repairPermissions:] " << _toolPath
                  << " is not on this system, permission repair skipped" << std::endl;
        return;
    }
    std::unique_ptr<ToolProcess> tool =
        _launcher(_toolPath, {"repairPermissions", "-plist", volumePath});
    // When the launcher could not start the tool it returns null, and the sink then gets nothing.
    if (!tool) {
        return;
    }
    _sleep(0.2);
    // Reading stops at the first empty chunk, which is taken as the end of the tool's output; each
    // non-empty chunk gives the sink exactly one update.
    for (platform::Data chunk = tool->readAvailableData(); !chunk.empty();
         chunk = tool->readAvailableData()) {
        sink(processDiskUtilOutput(chunk));
    }
}

ProgressUpdate PermissionRepair::processDiskUtilOutput(const platform::Data& chunk) {
    ProgressUpdate progress;
    // The label is set on every return path, so even an unparsable chunk still updates the status
    // line.
    progress.label = kRepairingPermissionsKey;
    // The XML reader stops at the first closing tag; a chunk holding more than one list (the
    // tool writes them back to back) must not pass for the first one.
    std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (auto end = text.find("</plist>"); end != std::string_view::npos) {
        // 8 is the length of "</plist>", and only whitespace may follow it: "<plist>…</plist>\n"
        // is parsed, while two lists in one chunk return with no fraction.
        std::string_view rest = text.substr(end + 8);
        if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            return progress;
        }
    }
    auto plist = platform::PropertyList::parse(chunk);
    if (!plist) {
        return progress;
    }
    const platform::Dictionary* dict = plist->asDictionary();
    const platform::Value* percent = dict ? dict->find("PercentComplete") : nullptr;
    if (!percent) {
        return progress;
    }
    // An integer or real percentage becomes a fraction, so 42 gives 0.42; a value of any other
    // type leaves the fraction empty.
    if (const std::int64_t* i = percent->asInteger()) {
        progress.value = static_cast<double>(*i) / 100.0;
    } else if (const double* d = percent->asReal()) {
        progress.value = *d / 100.0;
    }
    return progress;
}

std::optional<std::vector<std::string>> PermissionRepair::checkFileVaultPresenceOnDisk(
    const std::string& volumePath) {
    fs::path users = fs::path(volumePath) / "Users";
    std::error_code ec;
    if (!fs::exists(users, ec)) {
        return std::nullopt;
    }
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(users, ec)) {
        entries.push_back(e.path().filename().string());
    }
    std::vector<std::string> found;
    // When listing the directory fails, the error code leaves the entries empty, and the result is
    // then an empty vector rather than nothing.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string& e = *it;
        if (e.size() < 2 || e.front() != '.' || !fs::is_directory(users / e, ec)) {
            continue;
        }
        std::string name = e.substr(1);
        if (fs::exists(users / e / (name + ".sparseimage"), ec) ||
            fs::exists(users / e / (name + ".sparsebundle"), ec)) {
            found.push_back((users / name).string());
        }
    }
    return found;
}

}  // namespace runner
