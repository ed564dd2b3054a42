/*
 * Looks users up by id in the password database through one retrying helper, and derives from it
 * the home folder, the name, and the user a root process acts for. An id taken from the
 * environment is used only when it is plain decimal and the database knows it.
 */
#include "platform/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Looks one user up with a buffer that grows while the database asks for more room.
template <typename Field>
std::optional<std::string> lookUp(uid_t uid, Field field) {
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles from 1 KiB through 128 KiB over
        // eight tries, and a lookup that still does not fit gives nothing.
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user, a failed lookup and a null field all give nothing.
        if (error != 0 || found == nullptr || field(entry) == nullptr) {
            return std::nullopt;
        }
        return std::string(field(entry));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> UserAccount::homeFolderOf(uid_t uid) {
    return lookUp(uid, [](const passwd& p) { return p.pw_dir; });
}

std::optional<std::string> UserAccount::nameOf(uid_t uid) {
    return lookUp(uid, [](const passwd& p) { return p.pw_name; });
}

std::string UserAccount::currentHomeFolder() {
    // An empty or relative HOME is passed over in favour of the database.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    return homeFolderOf(getuid()).value_or("/");
}

std::optional<uid_t> UserAccount::knownUserNamed(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    const char* end = text + std::strlen(text);
    std::uint32_t value = 0;
    auto [stop, error] = std::from_chars(text, end, value);
    // Parsing into uint32 refuses signs, leading spaces, trailing text such as "1000x", and values
    // above 4294967295. The value 0xFFFFFFFF is refused too, and a number the database does not
    // know gives nothing.
    if (error != std::errc() || stop != end || value == 0xFFFFFFFFu ||
        !nameOf(static_cast<uid_t>(value))) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

uid_t UserAccount::invokingUser() {
    // An unset, malformed or unknown PKEXEC_UID falls back to the real user id.
    if (auto uid = knownUserNamed(std::getenv("PKEXEC_UID"))) {
        return *uid;
    }
    return ::getuid();
}

}  // namespace platform
