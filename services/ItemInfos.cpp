#include "services/ItemInfos.h"

#include <grp.h>

#include <cerrno>
#include <vector>

#include "platform/UserAccount.h"

namespace services {

std::optional<std::string> ItemAttributes::ownerAccountName() const {
    return platform::UserAccount::nameOf(ownerAccountID);
}

std::optional<std::string> ItemAttributes::groupOwnerAccountName() const {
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

platform::Date ItemAttributes::toDate(const FileTimestamp& t) {
    return platform::Date::fromUnixTime(static_cast<double>(t.seconds) +
                                        static_cast<double>(t.nanoseconds) / 1e9);
}

}  // namespace services
