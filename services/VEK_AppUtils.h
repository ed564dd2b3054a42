#pragma once

namespace services {

// Facts about the running system and its programs.
class VEK_AppUtils {
  public:
    VEK_AppUtils() = delete;

    // Packed version of the running system, hexadecimal digits 0xMMmb (0x1068 for 10.6.8);
    // minor and bug-fix numbers above 9 are packed as 9, the way the platform packs them.
    // 0 when the version cannot be read.
    static int getOSVersion();
};

}  // namespace services
