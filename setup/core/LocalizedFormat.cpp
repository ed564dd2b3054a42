/*
 * Expands printf-like localisation formats by splicing in string arguments. format walks the text
 * once, copying plain bytes and replacing each recognised conversion; identity is the localizer
 * that changes nothing.
 */
#include "setup/core/LocalizedFormat.h"

#include <cctype>
#include <optional>

namespace setup {

Localizer LocalizedFormat::identity() {
    return [](std::string_view key) { return std::string(key); };
}

namespace {

// The conversions a table's format may hold, after any "l" length letters.
bool isConversion(char c) {
    return c == '@' || c == 'd' || c == 'i' || c == 'u' || c == 's';
}

}  // namespace

std::string LocalizedFormat::format(std::string_view format,
                                    const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        // A lone "%" at the very end is copied as it is.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            ++i;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        std::optional<std::size_t> position;
        std::size_t digits = j;
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits]))) {
            ++digits;
        }
        // Digits count as a position only when "$" follows them; in "%5d" no "$" follows, so the
        // "%" is kept and "5d" is then copied as plain text.
        if (digits > j && digits < format.size() && format[digits] == '$') {
            position = std::stoul(std::string(format.substr(j, digits - j)));
            j = digits + 1;
        }
        while (j < format.size() && format[j] == 'l') {
            ++j;
        }
        if (j >= format.size() || !isConversion(format[j])) {
            out += c;  // not a conversion of ours: kept as written
            ++i;
            continue;
        }
        // Positional conversions don't advance next: with {"a","b"}, "%2$@ %@" gives "b a".
        // Position 0 maps past the end and so inserts nothing.
        std::size_t index = position ? (*position == 0 ? arguments.size() : *position - 1) : next++;
        if (index < arguments.size()) {
            out += arguments[index];
        }
        i = j + 1;
    }
    return out;
}

}  // namespace setup
