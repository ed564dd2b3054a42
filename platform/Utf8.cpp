/*
 * Decodes one UTF-8 sequence at an offset. It checks the lead byte, the continuation bytes, the
 * length and the code-point range, and gives the length or 0.
 */
#include "platform/Utf8.h"

namespace platform {

std::size_t Utf8::sequenceAt(std::string_view text, std::size_t i, char32_t* codePoint) {
    if (i >= text.size()) {
        return 0;
    }
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte's high bits give the length: 0xC3 (110xxxxx) gives 2. A continuation byte such
    // as 0x80, or any byte from 0xF8 up, gives 0.
    const std::size_t n = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    if (n == 0 || n > text.size() - i) {
        return 0;
    }
    // This strips the length marker. For n=2 the mask is 0x1F, so 0xC3 0xA9 decodes to
    // (0x03<<6)|0x29 = U+00E9.
    char32_t value = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Each length has its smallest legal value, so overlong forms are refused: 0xC0 0x80 decodes
    // to 0, which is below 0x80.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[n] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return 0;
    }
    if (codePoint != nullptr) {
        *codePoint = value;
    }
    return n;
}

}  // namespace platform
