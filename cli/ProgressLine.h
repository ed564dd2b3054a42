#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// The one line a headless clone redraws on a terminal, and the texts it is made of.
class ProgressLine {
  public:
    struct State {
        std::uint64_t itemsDone = 0;
        std::uint64_t sourceItems = 0;  // 0 when unknown
        std::uint64_t bytesWritten = 0;
        double elapsedSeconds = 0;
        std::optional<double> secondsLeft;  // the runner's estimate, when it has one
        std::string item;                   // the display path of the item being copied
    };

    // "12,345/67,890 items, 1.20 GB, 25.00 MB/s, about 4 min left: /Volumes/Src/a/…/f", cut to
    // `width` characters; the item is shortened first, in its middle, so that the counts stay.
    static std::string format(const State& state, std::size_t width);
    // The text cut in its middle with "…" to at most `width` characters (counted as UTF-8
    // characters); unchanged when it fits.
    static std::string shortened(const std::string& text, std::size_t width);
    // A byte count in decimal units with two decimals: "999 B", "1.00 kB", "2.50 GB".
    static std::string bytes(std::uint64_t count);
    // A count with thousands separators: "1,234,567".
    static std::string count(std::uint64_t n);
    // A duration as "1:02:03" or "2:03".
    static std::string duration(double seconds);
    // Characters of UTF-8 text (bytes that do not start a sequence are not counted).
    static std::size_t characters(const std::string& text);
};

}  // namespace cli
