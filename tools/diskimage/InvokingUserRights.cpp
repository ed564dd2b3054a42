#include "tools/diskimage/InvokingUserRights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace diskimage {

InvokingUserRights::InvokingUserRights(std::optional<uid_t> user) {
    if (!user || *user == 0) {
        return;
    }
    const passwd* account = ::getpwuid(*user);
    if (!account) {
        _taken = false;
        return;
    }
    int count = ::getgroups(0, nullptr);
    _groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count < 0 || ::getgroups(count, _groups.data()) != count) {
        _taken = false;
        return;
    }
    // The user's own groups, as a login would give them.
    int userCount = 64;
    std::vector<gid_t> userGroups(static_cast<std::size_t>(userCount));
    if (::getgrouplist(account->pw_name, account->pw_gid, userGroups.data(), &userCount) < 0) {
        userGroups.resize(static_cast<std::size_t>(userCount));
        ::getgrouplist(account->pw_name, account->pw_gid, userGroups.data(), &userCount);
    }
    userGroups.resize(static_cast<std::size_t>(userCount));
    _switched = true;
    bool groupsSet = ::setgroups(userGroups.size(), userGroups.data()) == 0;
    ::setfsgid(account->pw_gid);
    ::setfsuid(*user);
    // Each call answers the previous id; asking again with an impossible id tells the
    // current one without changing it.
    _taken = groupsSet && static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == *user &&
             static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == account->pw_gid;
}

InvokingUserRights::~InvokingUserRights() {
    if (_switched) {
        ::setfsuid(0);
        ::setfsgid(0);
        ::setgroups(_groups.size(), _groups.data());
    }
}

}  // namespace diskimage
