#include <string>

#include "platform/SystemVersion.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

std::string twoDigits(int n) {
    return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

}  // namespace

int ZRUtils::OSXVersion() {
    auto version = platform::SystemVersion::running();
    if (!version) {
        return 0;
    }
    // A major below 10 is written as "0", as the system has always done.
    std::string major = version->major < 10 ? "0" : std::to_string(version->major);
    std::string text = major + twoDigits(version->minor) + twoDigits(version->bugFix);
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return 0;  // out of range for the integer
    }
}

}  // namespace services
