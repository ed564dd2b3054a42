#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Reading UTF-8 where names may not be UTF-8 at all (file names are byte strings).
class Utf8 {
  public:
    Utf8() = delete;

    // The length (1 to 4) of the well-formed sequence that starts at text[i], its code point in
    // *codePoint when given; 0 when the bytes there are none (a stray or cut-off byte, an
    // overlong form, a surrogate, a value past U+10FFFF).
    static std::size_t sequenceAt(std::string_view text, std::size_t i,
                                  char32_t* codePoint = nullptr);
};

}  // namespace platform
