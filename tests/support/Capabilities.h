#pragma once

// Dropping root's capabilities in a test process (a forked child), so that the code under
// test meets what root alone can't do: unreadable folders, refused owner changes.
// Capabilities are per thread; threads made afterwards inherit the reduced sets.

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

namespace testsupport {

// Removes each capability from the calling thread's effective, permitted and inheritable sets
// and from the bounding set, so that it can't come back. Empty on success, else why not.
inline std::string dropCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return std::string("capget: ") + std::strerror(errno);
    }
    for (int capability : capabilities) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
            return std::string("PR_CAPBSET_DROP: ") + std::strerror(errno);
        }
        const unsigned word = static_cast<unsigned>(capability) / 32;
        const unsigned bit = 1u << (static_cast<unsigned>(capability) % 32);
        data[word].effective &= ~bit;
        data[word].permitted &= ~bit;
        data[word].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0) {
        return std::string("capset: ") + std::strerror(errno);
    }
    return {};
}

// Takes the identity of an ordinary user for good: groups, then group, then user.
inline bool becomeUser(uid_t user, gid_t group) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(group, group, group) == 0 &&
           ::setresuid(user, user, user) == 0;
}

}  // namespace testsupport
