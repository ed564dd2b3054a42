#pragma once

#include <string>
#include <string_view>

namespace platform {

// The system console: diagnostics go to standard error, one line per message, so that the
// journal of the desktop session keeps them. Each message is written with a single call, so
// lines of different threads never interleave.
class Console {
  public:
    Console() = delete;

    // Writes the line and a newline (the line's own trailing newline, if any, is kept as is).
    static void log(std::string_view line);
    // Writes "text: <system error text>" for the error number.
    static void logSystemError(std::string_view text, int errorNumber);
    // The system's text for an error number.
    static std::string errorText(int errorNumber);
};

}  // namespace platform
