/*
 * Builds the one-line progress display of a headless copy from a State, plus the helpers that
 * format its parts. Widths are counted in UTF-8 characters, not bytes: characters counts lead
 * bytes, and bytesOfFirst turns a character count into a byte offset so that cuts never split a
 * sequence. format puts together the counts, size, rate and estimate, and then gives the item path
 * whatever width is left.
 */
#include "cli/ProgressLine.h"

#include <cmath>
#include <cstdio>

#include "runner/TimeEstimate.h"

namespace cli {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

bool startsCharacter(unsigned char byte) {
    return (byte & 0xC0) != 0x80;
}

// The first `n` characters of the text, as bytes.
std::size_t bytesOfFirst(const std::string& text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsCharacter(static_cast<unsigned char>(text[i]))) {
            // Gives the byte offset where character number n starts; for example n=2 in "aéb" is
            // 3. When the text has n characters or fewer, the result is its full size.
            if (seen == n) {
                return i;
            }
            ++seen;
        }
    }
    return text.size();
}

}  // namespace

std::size_t ProgressLine::characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char byte : text) {
        n += startsCharacter(byte) ? 1 : 0;
    }
    return n;
}

std::string ProgressLine::shortened(const std::string& text, std::size_t width) {
    const std::size_t length = characters(text);
    if (length <= width) {
        return text;
    }
    if (width == 0) {
        return {};
    }
    // The end of a path names the item, so it gets the larger half.
    const std::size_t head = (width - 1) / 2;
    const std::size_t tail = width - 1 - head;
    return text.substr(0, bytesOfFirst(text, head)) + kEllipsis +
           text.substr(bytesOfFirst(text, length - tail));
}

std::string ProgressLine::bytes(std::uint64_t count) {
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
    // Counts up to 1000 stay in bytes. Above that the value is divided by 1000 until it is 1000 or
    // less, stopping at TB. For example, 2,500,000,000 divides three times to 2.50 GB.
    if (count <= 1000) {
        return std::to_string(count) + " B";
    }
    double value = static_cast<double>(count);
    int unit = -1;
    while (value > 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
    return text;
}

std::string ProgressLine::count(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Inserting from the right end leaves the earlier positions unchanged: "1234567" becomes
    // "1234,567" at 4, then "1,234,567" at 1.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), ",");
    }
    return digits;
}

std::string ProgressLine::duration(double seconds) {
    // Negative or zero input shows as 0:00. For example, 3723 seconds becomes 1:02:03 and 123
    // becomes 2:03.
    const long long total = seconds > 0 ? std::llround(seconds) : 0;
    char text[40];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string ProgressLine::format(const State& state, std::size_t width) {
    std::string line = count(state.itemsDone);
    if (state.sourceItems > 0) {
        line += "/" + count(state.sourceItems);
    }
    line += " items, " + bytes(state.bytesWritten);
    // The rate waits for one full second, so it isn't computed from a tiny elapsed time.
    if (state.elapsedSeconds >= 1) {
        line += ", " +
                bytes(static_cast<std::uint64_t>(static_cast<double>(state.bytesWritten) /
                                                 state.elapsedSeconds)) +
                "/s";
    }
    if (state.secondsLeft && *state.secondsLeft > 0) {
        line += ", about " +
                std::to_string(runner::TimeEstimate::minutesShown(*state.secondsLeft)) +
                " min left";
    }
    const std::size_t used = characters(line);
    // When the counts alone fill the width, they are cut to width characters and no item is shown.
    if (used >= width) {
        return line.substr(0, bytesOfFirst(line, width));
    }
    // The item is added only if at least five characters fit after the ": ". It is shortened so
    // that the whole line comes to exactly width.
    if (!state.item.empty() && width - used > 2 + 4) {
        line += ": " + shortened(state.item, width - used - 2);
    }
    return line;
}

}  // namespace cli
