#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandOutcome.h"
#include "setup/core/VolumeDescription.h"

namespace cli {

// `ostrel volumes [--json]`: the volumes the wizard offers on its clone settings page, with
// what the wizard knows of each (the label its menus show and whether it can be chosen as
// source or destination), and the ghost folders left in "/Volumes" by volumes that went
// away.
class VolumesCommand {
  public:
    struct Volume {
        setup::VolumeDescription description;
        // The wizard's menu label: the name followed by its remarks, in English.
        std::string label;
        std::string fileSystem;  // the mount table's type name; empty when not found
        std::uint64_t freeBytes = 0;
        std::optional<std::string> systemVersion;  // of the system installed on it
        bool sourceChoice = false;
        bool destinationChoice = false;
    };
    struct Listing {
        std::vector<Volume> volumes;  // local volumes in menu order ("/" first), then network
        std::vector<std::string> ghostFolders;
    };

    // Reads the volumes and the ghost folders from the system. A server volume whose host is
    // gone may make this wait on the network.
    static Listing read();
    // The listing as text, or as one JSON document.
    static std::string format(const Listing& listing, bool json);
    // read() then format(); always status 0.
    static CommandOutcome run(bool json);
};

}  // namespace cli
