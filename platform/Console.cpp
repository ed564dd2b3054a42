#include "platform/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

void Console::log(std::string_view line) {
    std::string text(line);
    if (text.empty() || text.back() != '\n') {
        text.push_back('\n');
    }
    const char* cursor = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, cursor, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere else to report a broken console
        }
        cursor += written;
        left -= static_cast<std::size_t>(written);
    }
}

void Console::logSystemError(std::string_view text, int errorNumber) {
    std::string line(text);
    line += ": ";
    line += errorText(errorNumber);
    log(line);
}

std::string Console::errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that need not be the buffer.
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace platform
