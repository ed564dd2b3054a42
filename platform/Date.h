#pragma once

#include <optional>
#include <string>

namespace platform {

// A moment as the platform's date object keeps it: seconds since 2001-01-01 00:00:00 UTC.
class Date {
  public:
    constexpr Date() = default;
    constexpr explicit Date(double sinceReferenceDate) : _seconds(sinceReferenceDate) {}

    static Date now();
    static Date fromUnixTime(double secondsSince1970);

    double timeIntervalSinceReferenceDate() const { return _seconds; }
    double timeIntervalSince1970() const { return _seconds + kReferenceToUnix; }

    // "2026-12-07 11:52:03 +0000", the platform's default description.
    std::string description() const;
    // "2026-12-07T11:52:03Z", with fractional seconds when the moment has them.
    std::string iso8601() const;

    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;

    static constexpr double kReferenceToUnix = 978307200.0;

  private:
    double _seconds = 0;
};

}  // namespace platform
