#pragma once

#include <string>

#include "platform/Value.h"

namespace cli {

// Renders decoded archive values for people: one entry a line, nested values indented,
// archived objects headed by their class name, dates in the platform's description form.
// Control characters and bytes that are not UTF-8 are shown as \xNN escapes.
class TextWriter {
  public:
    static std::string write(const platform::Value& value, int indent = 0);
    // One line's worth of a scalar value (nested values are summarised by their size).
    static std::string scalar(const platform::Value& value);
    static std::string printable(const std::string& text);
};

}  // namespace cli
