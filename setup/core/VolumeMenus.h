#pragma once

#include <optional>
#include <string>
#include <vector>

#include "setup/core/VolumeDescription.h"
#include "setup/core/VolumeMenuEntry.h"

namespace setup {

// The source and destination menus of a page that chooses two volumes, as plain values: the
// entries, in menu order, with their labels, enabled states and badges. Built from volume
// descriptions by the rules of each page; no system call is made here.
class VolumeMenus {
  public:
    // Localisation keys of the label suffixes.
    static constexpr const char* kBootCampSuffix = " (Boot Camp Not Supported)";
    static constexpr const char* kNotGuidSuffix = " (not a GUID Disk!)";
    static constexpr const char* kTimeMachineSuffix = " (Time Machine Volume)";
    static constexpr const char* kNetworkSuffix = " (Network Volume)";
    static constexpr const char* kNotHfsSuffix = " (not a HFS volume!)";
    static constexpr const char* kInvalidNameSuffix = " (invalid volume name!)";
    static constexpr const char* kBootSuffix = " (Boot)";

    // The first tag of the network entries of the clone settings page's destination menu.
    static constexpr int kNetworkTagBase = 1000;
    // A mini-system destination must hold at least this many gigabytes (10^9 bytes).
    static constexpr unsigned long long kMiniSystemMinimumGigabytes = 10;

    // The clone settings page: every local volume in both menus (tag = index); disabled are
    // "/" as destination, a Time Machine volume in both menus, a Boot Camp volume as source.
    // Each network volume follows in the destination menu only, tag 1000 + its index,
    // labelled with its name and the network suffix.
    static VolumeMenus forCloneSettings(const std::vector<VolumeDescription>& local,
                                        const std::vector<VolumeDescription>& network);
    // The mini-system page: every volume in both menus; disabled are a volume holding no
    // system as source, "/" as destination, and a destination smaller than 10 GB.
    static VolumeMenus forMiniSystem(const std::vector<VolumeDescription>& local);
    // The comparison page: every volume in both menus, none disabled, no boot suffix.
    static VolumeMenus forComparison(const std::vector<VolumeDescription>& local);

    const std::vector<VolumeMenuEntry>& source() const { return _source; }
    const std::vector<VolumeMenuEntry>& destination() const { return _destination; }

    // The entry with the tag; null when there is none.
    const VolumeMenuEntry* sourceWithTag(int tag) const;
    const VolumeMenuEntry* destinationWithTag(int tag) const;
    // The tag of the entry whose path equals `path` (literal comparison); nothing when none.
    // networkOnly looks among the destination's network entries only, else among its local
    // ones only.
    std::optional<int> sourceTagOfPath(const std::string& path) const;
    std::optional<int> destinationTagOfPath(const std::string& path, bool networkOnly) const;

  private:
    std::vector<VolumeMenuEntry> _source;
    std::vector<VolumeMenuEntry> _destination;
};

}  // namespace setup
