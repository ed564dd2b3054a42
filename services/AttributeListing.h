#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace services {

// How a raw attribute-name listing turns into names; kept apart so that the rules for a
// saturated buffer can be exercised without a file system able to produce one.
struct AttributeListing {
    // Names of a NUL-separated listing of `length` bytes, in order, empty names and the
    // access-control lists left out (they are lists, not attributes).
    static std::vector<std::string> split(const char* buffer, std::size_t length);
    // The same with the access-control lists kept.
    static std::vector<std::string> splitAll(const char* buffer, std::size_t length);

    // The names of a listing call's result: nothing when the call failed (length < 0) or
    // listed nothing; nothing and a "<operation>: <path>: WARNING: Buffer saturation !!!!!!!"
    // line when the listing filled the buffer.
    static std::optional<std::vector<std::string>> interpret(std::string_view operation,
                                                             const std::string& path,
                                                             const char* buffer, ssize_t length,
                                                             std::size_t bufferSize);
};

}  // namespace services
