#pragma once

namespace services {

// Stateless file-system and system utilities; every operation is class-level and may run on
// any thread.
class ZRUtils {
public:
    ZRUtils() = delete;

    // Encoded version of the running system: major, two-digit minor and two-digit bug-fix
    // joined as decimals (10.7.5 gives 100705); 0 when the version cannot be read.
    static int OSXVersion();
};

}  // namespace services
