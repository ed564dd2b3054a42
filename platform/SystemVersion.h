#pragma once

#include <optional>

namespace platform {

// The system level Ostrel behaves as. Linux has no such number: the platform reports 10.9.5,
// so every version-gated behaviour takes its modern branch; the environment variable
// OSTREL_SYSTEM_VERSION ("10.6.8") overrides it for tests and for users.
struct SystemVersion {
    int major = 0;
    int minor = 0;
    int bugFix = 0;

    // Nothing when the override is set but is not "major.minor[.bugfix]" in plain decimals.
    static std::optional<SystemVersion> running();
    static std::optional<SystemVersion> parse(const char* text);
};

}  // namespace platform
