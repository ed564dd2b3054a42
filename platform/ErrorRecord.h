#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace platform {

// An error as the system records it: a domain, an integer code and a user-info dictionary.
// Archived as the platform's "NSError" ("NSDomain", "NSCode", "NSUserInfo"), so that reports
// written here read as error objects elsewhere and the other way round.
struct ErrorRecord {
    std::string domain;
    std::int64_t code = 0;
    Dictionary userInfo;

    ArchivedObject archived() const;
    // Nothing unless the value is an archived NSError (or subclass) with a string domain.
    static std::optional<ErrorRecord> fromArchived(const Value& value);

    bool operator==(const ErrorRecord&) const = default;
};

}  // namespace platform
