/*
 * Parses version texts of the form "major.minor[.bugfix]" in plain decimals into a SystemVersion.
 * It also picks the running level: the environment override when that is set, otherwise a fixed
 * 10.9.5.
 */
#include "platform/SystemVersion.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Reads one decimal number of at most four digits and moves past it.
std::optional<int> number(const char*& p, const char* end) {
    // std::from_chars for int would accept a leading minus sign, so a digit is required first;
    // "-1.0" is refused.
    if (p == end || *p < '0' || *p > '9') {
        return std::nullopt;
    }
    int value = 0;
    auto [next, error] = std::from_chars(p, end, value);
    // A part longer than four digits is refused, so "12345.0" gives nothing; from_chars also fails
    // on values past int.
    if (error != std::errc() || next == p || next - p > 4) {
        return std::nullopt;
    }
    p = next;
    return value;
}

}  // namespace

std::optional<SystemVersion> SystemVersion::parse(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const char* p = text;
    const char* end = text + std::strlen(text);
    SystemVersion v;
    auto major = number(p, end);
    // A lone major such as "10" is refused; "10.6" leaves bugFix at 0.
    if (!major || p == end || *p != '.') {
        return std::nullopt;
    }
    ++p;
    auto minor = number(p, end);
    if (!minor) {
        return std::nullopt;
    }
    v.major = *major;
    v.minor = *minor;
    if (p != end) {
        if (*p != '.') {
            return std::nullopt;
        }
        ++p;
        auto bugFix = number(p, end);
        if (!bugFix || p != end) {
            return std::nullopt;
        }
        v.bugFix = *bugFix;
    }
    return v;
}

std::optional<SystemVersion> SystemVersion::running() {
    if (const char* forced = std::getenv("OSTREL_SYSTEM_VERSION")) {
        // A malformed override gives nothing rather than falling back to 10.9.5.
        return parse(forced);
    }
    return SystemVersion{10, 9, 5};
}

}  // namespace platform
