/*
 * Implements ItemAttributes' lookups: account names come from the system's user and group
 * databases, and the extended-attribute questions are answered from the names already listed with
 * the status.
 */
#include "services/ItemInfos.h"

#include <grp.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/UserAccount.h"

namespace services {

std::optional<std::string> ItemAttributes::ownerAccountName() const {
    return platform::UserAccount::nameOf(ownerAccountID);
}

std::optional<std::string> ItemAttributes::groupOwnerAccountName() const {
    // getgrgid_r reports ERANGE when an entry does not fit, so the buffer doubles, trying 1024 up
    // to 131072 bytes over eight attempts before giving up. An unknown id leaves found null and
    // gives nothing.
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        group entry{};
        group* found = nullptr;
        int error = ::getgrgid_r(groupOwnerAccountID, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || entry.gr_name == nullptr) {
            return std::nullopt;
        }
        return std::string(entry.gr_name);
    }
    return std::nullopt;
}

bool ItemAttributes::hasExtendedAttributeNamed(std::string_view name) const {
    return std::find(extendedAttributeNames.begin(), extendedAttributeNames.end(), name) !=
           extendedAttributeNames.end();
}

bool ItemAttributes::hasExtendedAcl() const {
    // A default list only counts on a directory.
    return hasExtendedAttributeNamed(kAccessAclName) ||
           (type == ItemType::Directory && hasExtendedAttributeNamed(kDefaultAclName));
}

std::vector<std::string> ItemAttributes::comparableAttributeNames() const {
    std::vector<std::string> names;
    for (const std::string& name : extendedAttributeNames) {
        if (name != kAccessAclName && name != kDefaultAclName && name != kFinderInfoName) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

platform::Date ItemAttributes::toDate(const FileTimestamp& t) {
    // Seconds and nanoseconds are joined into fractional seconds: 5 s and 500000000 ns give 5.5.
    return platform::Date::fromUnixTime(static_cast<double>(t.seconds) +
                                        static_cast<double>(t.nanoseconds) / 1e9);
}

}  // namespace services
