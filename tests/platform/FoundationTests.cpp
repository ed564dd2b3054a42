/*
 * Tests three small helpers: the text forms of Date, SystemVersion parsing, and fresh UUID
 * strings. Date counts seconds from the reference moment that Date(0) describes, and fromUnixTime
 * converts from Unix seconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "platform/Date.h"
#include "platform/SystemVersion.h"
#include "platform/Uuid.h"

using platform::Date;
using platform::SystemVersion;

TEST(Date, DescribesMomentsLikeThePlatform) {
    EXPECT_EQ(Date(0).description(), "2001-01-01 00:00:00 +0000");
    Date d = Date::fromUnixTime(1796644323.75);  // 2026-12-07 11:52:03.75 UTC
    // description drops the fractional second while iso8601 keeps milliseconds, and negative
    // seconds fall before the reference moment.
    EXPECT_EQ(d.description(), "2026-12-07 11:52:03 +0000");
    EXPECT_EQ(d.iso8601(), "2026-12-07T11:52:03.750Z");
    EXPECT_EQ(Date(-1).description(), "2000-12-31 23:59:59 +0000");
    // NaN and infinity give fixed texts rather than a formatted moment.
    EXPECT_EQ(Date(std::nan("")).description(), "(invalid date)");
    EXPECT_EQ(Date(std::numeric_limits<double>::infinity()).iso8601(), "invalid");
}

TEST(SystemVersion, ParsesPlainDottedVersions) {
    auto v = SystemVersion::parse("10.7.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 10);
    EXPECT_EQ(v->minor, 7);
    EXPECT_EQ(v->bugFix, 5);
    auto two = SystemVersion::parse("10.10");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->bugFix, 0);
    // Refused inputs include a missing minor, a trailing dot, non-digits, four parts, trailing
    // text, a sign and an oversized major.
    for (const char* bad :
         {"", "10", "10.", "ten.seven", "10.7.5.1", "10.7x", "-10.7", "99999.1"}) {
        EXPECT_FALSE(SystemVersion::parse(bad)) << bad;
    }
}

TEST(Uuid, IsFreshAndUpperCase) {
    std::string a = platform::Uuid::makeString();
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    // Two calls must give different strings.
    EXPECT_NE(a, platform::Uuid::makeString());
}
