/*
 * Carries out `ostrel volumes`. read takes one snapshot of local and network volumes and builds
 * the clone-settings menus from that same snapshot, so menu tags match snapshot positions. For
 * each volume, read adds the file system from the mount table, free space, the system version and
 * whether the menus enable it as source or destination. format renders the listing as aligned text
 * or as JSON through JsonWriter.
 */
#include "cli/VolumesCommand.h"

#include <sys/statvfs.h>

#include <cstdio>

#include "cli/EnglishTexts.h"
#include "cli/JsonWriter.h"
#include "cli/TextWriter.h"
#include "platform/Value.h"
#include "services/MountTable.h"
#include "services/ZRUtils.h"
#include "setup/core/VolumeMenus.h"
#include "setup/core/VolumeSnapshot.h"

namespace cli {

namespace {

using platform::Value;

// What an ordinary user can still write; 0 when the volume can't be asked.
std::uint64_t freeBytesOf(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    // Available blocks times the fragment size gives the free space that isn't reserved for root.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string labelOf(const setup::VolumeMenuEntry& entry) {
    std::string label = entry.name;
    // The label is the menu entry's name followed by each suffix text looked up by its key, in
    // order.
    for (const std::string& key : entry.suffixKeys) {
        label += EnglishTexts::text(key);
    }
    return label;
}

const setup::VolumeMenuEntry* entryWithTag(const std::vector<setup::VolumeMenuEntry>& entries,
                                           int tag) {
    for (const auto& entry : entries) {
        if (entry.tag == tag) {
            return &entry;
        }
    }
    return nullptr;
}

// "12.3 GB (12345678901 bytes)": decimal units, as disk sizes are sold and shown.
std::string sizeText(std::uint64_t bytes) {
    // Divides by 1000 while the value is at least 1000, stopping at PB. For example,
    // 12,345,678,901 becomes 12.3 GB with the exact count in parentheses. Values under 1000 show
    // only the exact bytes.
    static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(kUnits)) {
        value /= 1000;
        ++unit;
    }
    if (unit == 0) {
        return std::to_string(bytes) + " bytes";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s (%llu bytes)", value, kUnits[unit],
                  static_cast<unsigned long long>(bytes));
    return text;
}

std::string row(const std::string& label, const std::string& value) {
    std::string line = "    " + label;
    // Values line up at column 26 below the four-space indent of the volume's heading line.
    line.resize(std::max<std::size_t>(line.size() + 1, 26), ' ');
    return line + value + "\n";
}

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string choices(const VolumesCommand::Volume& v) {
    if (v.sourceChoice && v.destinationChoice) {
        return "source or destination";
    }
    if (v.sourceChoice) {
        return "source only";
    }
    // A volume that appears in neither menu, or is disabled in both, is still listed here.
    return v.destinationChoice ? "destination only" : "neither (listed, disabled)";
}

std::string text(const VolumesCommand::Listing& listing) {
    std::string out = "Volumes: " + std::to_string(listing.volumes.size()) + "\n";
    for (const auto& v : listing.volumes) {
        const setup::VolumeDescription& d = v.description;
        out += "  " + TextWriter::printable(v.label) + "\n";
        out += row("Mount point", TextWriter::printable(d.path));
        out += row("File system",
                   v.fileSystem.empty() ? "(unknown)" : TextWriter::printable(v.fileSystem));
        out += row("Full POSIX metadata", yesNo(d.hfs));
        out += row("Connection", d.server ? "network" : "local");
        out += row("Time Machine", yesNo(d.timeMachine));
        out += row("Bootable destination", yesNo(d.bootable));
        out += row("System version",
                   v.systemVersion ? TextWriter::printable(*v.systemVersion) : "(none)");
        out += row("Free", sizeText(v.freeBytes));
        out += row("Total", sizeText(d.totalBytes));
        out += row("Valid name", yesNo(d.validName));
        out += row("Can be chosen as", choices(v));
    }
    out += "Ghost folders in /Volumes: " + std::to_string(listing.ghostFolders.size()) + "\n";
    for (const auto& folder : listing.ghostFolders) {
        out += "  " + TextWriter::printable(folder) + "\n";
    }
    return out;
}

Value json(const VolumesCommand::Listing& listing) {
    platform::Array volumes;
    for (const auto& v : listing.volumes) {
        const setup::VolumeDescription& d = v.description;
        volumes.push_back(platform::Dictionary{
            {"name", d.name},
            {"label", v.label},
            {"mountPoint", d.path},
            {"fileSystem", v.fileSystem.empty() ? Value() : Value(v.fileSystem)},
            {"fullPosixMetadata", d.hfs},
            {"network", d.server},
            {"timeMachine", d.timeMachine},
            {"bootCamp", d.isBootCamp},
            {"startupVolume", d.isBoot},
            {"bootableDestination", d.bootable},
            {"containsSystem", d.containsSystem},
            {"systemVersion", v.systemVersion ? Value(*v.systemVersion) : Value()},
            {"validName", d.validName},
            {"freeBytes", static_cast<std::int64_t>(v.freeBytes)},
            {"totalBytes", static_cast<std::int64_t>(d.totalBytes)},
            {"source", v.sourceChoice},
            {"destination", v.destinationChoice},
        });
    }
    platform::Array ghosts;
    for (const auto& folder : listing.ghostFolders) {
        ghosts.push_back(folder);
    }
    return platform::Dictionary{{"volumes", std::move(volumes)},
                                {"ghostFolders", std::move(ghosts)}};
}

}  // namespace

VolumesCommand::Listing VolumesCommand::read() {
    const setup::VolumeSnapshot snapshot = setup::VolumeSnapshot::readForCloneSettings();
    const setup::VolumeMenus menus =
        setup::VolumeMenus::forCloneSettings(snapshot.local, snapshot.network);
    const std::vector<services::MountEntry> table = services::MountTable::current();

    Listing listing;
    auto add = [&](const setup::VolumeDescription& d, int tag) {
        Volume v;
        v.description = d;
        const setup::VolumeMenuEntry* source = entryWithTag(menus.source(), tag);
        const setup::VolumeMenuEntry* destination = entryWithTag(menus.destination(), tag);
        // The label is taken from the destination menu entry when there is one, and otherwise from
        // the bare volume name.
        v.label = destination != nullptr ? labelOf(*destination) : d.name;
        // A volume counts as a choice only if its menu entry exists and is enabled.
        v.sourceChoice = source != nullptr && source->enabled;
        v.destinationChoice = destination != nullptr && destination->enabled;
        // With no mount entry holding the path, fileSystem stays empty; it is shown as "(unknown)"
        // or null.
        if (auto entry = services::MountTable::entryHoldingPath(table, d.path)) {
            v.fileSystem = entry->fsType;
        }
        v.freeBytes = freeBytesOf(d.path);
        v.systemVersion = services::ZRUtils::versionOfOSOnVolumeHuman(d.path);
        listing.volumes.push_back(std::move(v));
    };
    for (std::size_t i = 0; i < snapshot.local.size(); ++i) {
        add(snapshot.local[i], static_cast<int>(i));
    }
    for (std::size_t j = 0; j < snapshot.network.size(); ++j) {
        add(snapshot.network[j], setup::VolumeMenus::kNetworkTagBase + static_cast<int>(j));
    }
    listing.ghostFolders =
        services::ZRUtils::reportBadItemsInVolumesFolder().value_or(std::vector<std::string>{});
    return listing;
}

std::string VolumesCommand::format(const Listing& listing, bool asJson) {
    return asJson ? JsonWriter::write(json(listing)) : text(listing);
}

CommandOutcome VolumesCommand::run(bool asJson) {
    // Listing volumes always exits with status 0; the results of unreadable volumes only show as
    // zero free bytes or missing fields.
    return {0, format(read(), asJson), {}};
}

}  // namespace cli
