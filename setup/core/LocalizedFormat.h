#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// The wizard's texts are fetched by localisation key; the core builds them through a
// Localizer so that it never needs the GUI's translator. A Localizer answers the text for a
// key, or the key itself when it knows none.
using Localizer = std::function<std::string(std::string_view key)>;

// Fills the platform's printf-like formats that the localisation tables hold.
class LocalizedFormat {
  public:
    LocalizedFormat() = delete;

    // The localizer that answers every key with itself (tests, and a GUI without tables).
    static Localizer identity();

    // Replaces, left to right, each "%@", "%ld", "%lu", "%d", "%i", "%u" and "%s" by the next
    // argument, "%N$@" (and the other conversions with a position) by argument N (1-based),
    // and "%%" by "%". A conversion without its argument becomes the empty text; any other
    // "%" sequence is kept as it is. Arguments are inserted literally, never read as formats.
    static std::string format(std::string_view format, const std::vector<std::string>& arguments);
};

}  // namespace setup
