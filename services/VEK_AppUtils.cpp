/*
 * Packs the running system's version into the platform's hexadecimal form.
 */
#include "services/VEK_AppUtils.h"

#include <algorithm>

#include "platform/SystemVersion.h"

namespace services {

int VEK_AppUtils::getOSVersion() {
    auto version = platform::SystemVersion::running();
    if (!version || version->major > 99) {
        return 0;
    }
    // Major 10 becomes 0x10 in BCD, so 10.6.8 gives 0x1068.
    int majorBcd = (version->major / 10) * 16 + version->major % 10;
    return (majorBcd << 8) | (std::min(version->minor, 9) << 4) | std::min(version->bugFix, 9);
}

}  // namespace services
