#pragma once

#include <string>

#include "platform/Value.h"

namespace cli {

// Renders decoded archive values as JSON: archived objects as objects with their class name
// under "$class", dates in ISO 8601 UTC, byte data in base64, null as null. Text that is not
// valid UTF-8 (a file name, say) has its stray bytes replaced by U+FFFD so the output stays JSON.
class JsonWriter {
  public:
    static std::string write(const platform::Value& value);
    // One string as a JSON string literal, quotes included, under the same rules.
    static std::string quoted(const std::string& text);

  private:
    static void append(std::string& out, const platform::Value& value, int indent);
    static void appendString(std::string& out, const std::string& text);
};

}  // namespace cli
