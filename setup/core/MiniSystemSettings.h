#pragma once

#include "setup/core/VolumePairSettings.h"

namespace setup {

// The mini-system settings page without its widgets: both menus list the local volumes
// (neither server nor Time Machine volumes); a source must hold a system, a destination must
// not be "/" and must hold at least 10 GB.
class MiniSystemSettings : public VolumePairSettings {
  public:
    MiniSystemSettings();
};

}  // namespace setup
