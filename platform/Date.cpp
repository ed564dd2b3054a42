/*
 * Converts between the reference-date seconds a Date keeps and Unix time, and formats a moment as
 * UTC text through gmtime_r.
 */
#include "platform/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

// Breaks a moment into UTC calendar fields; nothing for moments no calendar can show
// (not a number, or beyond the years a struct tm holds).
std::optional<std::tm> utcFields(double unixSeconds, double* fraction) {
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 1e15) {
        return std::nullopt;
    }
    // floor rounds toward minus infinity, so -0.25 gives whole -1 and fraction 0.75, which shows
    // as 23:59:59 of the previous day plus .750.
    double whole = std::floor(unixSeconds);
    *fraction = unixSeconds - whole;
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm fields{};
    if (gmtime_r(&t, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace

Date Date::now() {
    using namespace std::chrono;
    auto since = duration_cast<duration<double>>(system_clock::now().time_since_epoch());
    // Unix seconds from the system clock, with the fraction of a second kept.
    return fromUnixTime(since.count());
}

Date Date::fromUnixTime(double secondsSince1970) {
    // The constant is the number of seconds from 1970 to the reference date, so a Unix time of
    // 978307200 gives a Date of 0.
    return Date(secondsSince1970 - kReferenceToUnix);
}

std::string Date::description() const {
    double fraction = 0;
    auto fields = utcFields(timeIntervalSince1970(), &fraction);
    if (!fields) {
        return "(invalid date)";
    }
    char text[64];
    // This form never shows fractions of a second.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", fields->tm_year + 1900,
                  fields->tm_mon + 1, fields->tm_mday, fields->tm_hour, fields->tm_min,
                  fields->tm_sec);
    return text;
}

std::string Date::iso8601() const {
    double fraction = 0;
    auto fields = utcFields(timeIntervalSince1970(), &fraction);
    if (!fields) {
        return "invalid";
    }
    char text[80];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d",
                          fields->tm_year + 1900, fields->tm_mon + 1, fields->tm_mday,
                          fields->tm_hour, fields->tm_min, fields->tm_sec);
    // The fraction in whole milliseconds is appended at n, right after the seconds. A fraction
    // under half a millisecond rounds to 0 and leaves just "Z".
    int millis = static_cast<int>(std::lround(fraction * 1000.0));
    if (millis > 0 && millis < 1000) {
        std::snprintf(text + n, sizeof text - n, ".%03dZ", millis);
    } else {
        std::snprintf(text + n, sizeof text - n, "Z");
    }
    return text;
}

}  // namespace platform
