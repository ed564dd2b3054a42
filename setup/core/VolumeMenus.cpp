/*
 * Turns volume descriptions into source and destination entry lists for three pages. Each page
 * chooses the suffix keys that label an entry and the side on which it is enabled. entryFor copies
 * the fields every page shares, a suffix builder adds the page's remarks, and each page then
 * copies the entry once per menu, so the two sides differ only in their enabled state. Lookups by
 * tag or path scan in menu order and return the first match.
 */
#include "setup/core/VolumeMenus.h"

namespace setup {

namespace {

// enabled keeps its default of true until a page sets it for one side.
VolumeMenuEntry entryFor(const VolumeDescription& volume, int tag) {
    VolumeMenuEntry entry;
    entry.tag = tag;
    entry.path = volume.path;
    entry.name = volume.name;
    entry.caution = volume.caution();
    return entry;
}

// The clone settings page's suffixes: Boot Camp alone, or the disk, kind, file-system and
// name remarks; the boot mark last.
std::vector<std::string> cloneSuffixes(const VolumeDescription& v) {
    std::vector<std::string> keys;
    // A Boot Camp volume gets no disk, kind, file-system or name remarks. A Boot Camp volume at
    // "/" would read " (Boot Camp Not Supported)" then " (Boot)".
    if (v.isBootCamp) {
        keys.push_back(VolumeMenus::kBootCampSuffix);
    } else {
        // bootable is always false for a server volume, because it is never examined, so the
        // not-GUID remark is withheld for servers.
        if (!v.bootable && !v.server) {
            keys.push_back(VolumeMenus::kNotGuidSuffix);
        }
        // A Time Machine volume on a server shows only the Time Machine remark, never the network
        // one.
        if (v.timeMachine) {
            keys.push_back(VolumeMenus::kTimeMachineSuffix);
        } else if (v.server) {
            keys.push_back(VolumeMenus::kNetworkSuffix);
        }
        if (!v.hfs) {
            keys.push_back(VolumeMenus::kNotHfsSuffix);
        }
        if (!v.validName) {
            keys.push_back(VolumeMenus::kInvalidNameSuffix);
        }
    }
    if (v.isBoot) {
        keys.push_back(VolumeMenus::kBootSuffix);
    }
    return keys;
}

// The mini-system and comparison pages' suffixes; the boot mark comes first where shown.
std::vector<std::string> plainSuffixes(const VolumeDescription& v, bool markBoot) {
    std::vector<std::string> keys;
    if (markBoot && v.isBoot) {
        keys.push_back(VolumeMenus::kBootSuffix);
    }
    // As on the clone page, a server's unexamined bootable flag must not produce the not-GUID
    // remark.
    if (!v.bootable && !v.server) {
        keys.push_back(VolumeMenus::kNotGuidSuffix);
    }
    if (!v.hfs) {
        // For a non-HFS server the network remark takes the place of the not-HFS one. A server
        // that is not HFS and has a valid name is labelled " (Network Volume)" alone.
        keys.push_back(v.server ? VolumeMenus::kNetworkSuffix : VolumeMenus::kNotHfsSuffix);
    }
    if (!v.validName) {
        keys.push_back(VolumeMenus::kInvalidNameSuffix);
    }
    return keys;
}

// The pointer points into the vector, so it is valid only until the menus are replaced.
const VolumeMenuEntry* withTag(const std::vector<VolumeMenuEntry>& entries, int tag) {
    for (const VolumeMenuEntry& e : entries) {
        if (e.tag == tag) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

VolumeMenus VolumeMenus::forCloneSettings(const std::vector<VolumeDescription>& local,
                                          const std::vector<VolumeDescription>& network) {
    VolumeMenus menus;
    for (std::size_t i = 0; i < local.size(); ++i) {
        const VolumeDescription& v = local[i];
        VolumeMenuEntry entry = entryFor(v, static_cast<int>(i));
        entry.suffixKeys = cloneSuffixes(v);
        VolumeMenuEntry source = entry;
        // A Time Machine volume is disabled on both sides, Boot Camp only as a source, and "/"
        // only as a destination.
        source.enabled = !v.timeMachine && !v.isBootCamp;
        VolumeMenuEntry destination = entry;
        destination.enabled = !v.timeMachine && !v.isBoot;
        menus._source.push_back(std::move(source));
        menus._destination.push_back(std::move(destination));
    }
    for (std::size_t j = 0; j < network.size(); ++j) {
        // Tags 1000 + j stay clear of the local indices as long as there are fewer than 1000 local
        // volumes.
        VolumeMenuEntry entry = entryFor(network[j], kNetworkTagBase + static_cast<int>(j));
        entry.suffixKeys = {kNetworkSuffix};
        entry.network = true;
        // No disk, file-system or name test is made for them: no badge either.
        entry.caution = false;
        menus._destination.push_back(std::move(entry));
    }
    return menus;
}

VolumeMenus VolumeMenus::forMiniSystem(const std::vector<VolumeDescription>& local) {
    VolumeMenus menus;
    for (std::size_t i = 0; i < local.size(); ++i) {
        const VolumeDescription& v = local[i];
        VolumeMenuEntry entry = entryFor(v, static_cast<int>(i));
        entry.suffixKeys = plainSuffixes(v, true);
        VolumeMenuEntry source = entry;
        source.enabled = v.containsSystem;
        VolumeMenuEntry destination = entry;
        // Integer division truncates: 9,999,999,999 bytes counts as 9 GB, so the volume is
        // disabled. An unreadable size of 0 is disabled too.
        destination.enabled =
            !v.isBoot && v.totalBytes / 1'000'000'000ull >= kMiniSystemMinimumGigabytes;
        menus._source.push_back(std::move(source));
        menus._destination.push_back(std::move(destination));
    }
    return menus;
}

VolumeMenus VolumeMenus::forComparison(const std::vector<VolumeDescription>& local) {
    VolumeMenus menus;
    for (std::size_t i = 0; i < local.size(); ++i) {
        VolumeMenuEntry entry = entryFor(local[i], static_cast<int>(i));
        entry.suffixKeys = plainSuffixes(local[i], false);
        // The source gets a copy and the destination gets the moved original, so both entries are
        // identical, all enabled.
        menus._source.push_back(entry);
        menus._destination.push_back(std::move(entry));
    }
    return menus;
}

const VolumeMenuEntry* VolumeMenus::sourceWithTag(int tag) const {
    return withTag(_source, tag);
}

const VolumeMenuEntry* VolumeMenus::destinationWithTag(int tag) const {
    return withTag(_destination, tag);
}

std::optional<int> VolumeMenus::sourceTagOfPath(const std::string& path) const {
    for (const VolumeMenuEntry& e : _source) {
        if (e.path == path) {
            return e.tag;
        }
    }
    return std::nullopt;
}

std::optional<int> VolumeMenus::destinationTagOfPath(const std::string& path,
                                                     bool networkOnly) const {
    for (const VolumeMenuEntry& e : _destination) {
        // The network flag must match exactly, so with networkOnly false a network entry with the
        // same path is never returned, and the reverse holds for true.
        if (e.network == networkOnly && e.path == path) {
            return e.tag;
        }
    }
    return std::nullopt;
}

}  // namespace setup
