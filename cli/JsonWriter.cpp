/*
 * Turns decoded archive values into indented JSON text. write starts the recursive append at depth
 * 0 and adds a final newline. append sends every string, class name, date text and base64 of byte
 * data through appendString. appendString copies valid UTF-8 sequences unchanged and escapes
 * single bytes. Archived objects are first copied into a dictionary headed by "$class", so they
 * and plain dictionaries go through the same output loop.
 */
#include "cli/JsonWriter.h"

#include <cmath>
#include <cstdio>

#include "platform/Utf8.h"

namespace cli {

namespace {

// Takes whole 3-byte groups into four 6-bit indexes. A tail of 1 or 2 bytes is zero-padded to 24
// bits and filled out with "=" to four characters. For example, 4 bytes give one full group plus
// "xx==", so 8 characters.
std::string base64(const platform::Data& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
                kAlphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        unsigned n = bytes[i] << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// Each nesting level indents by two spaces; depth 2 puts four spaces after the newline.
void newline(std::string& out, int indent) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

}  // namespace

std::string JsonWriter::write(const platform::Value& value) {
    std::string out;
    append(out, value, 0);
    out.push_back('\n');
    return out;
}

std::string JsonWriter::quoted(const std::string& text) {
    std::string out;
    appendString(out, text);
    return out;
}

void JsonWriter::appendString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = platform::Utf8::sequenceAt(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
        } else if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
        i += n;
    }
    out.push_back('"');
}

void JsonWriter::append(std::string& out, const platform::Value& value, int indent) {
    using Kind = platform::Value::Kind;
    switch (value.kind()) {
        case Kind::Null:
            out += "null";
            return;
        case Kind::Bool:
            out += *value.asBool() ? "true" : "false";
            return;
        case Kind::Integer:
            out += std::to_string(*value.asInteger());
            return;
        case Kind::Real: {
            double d = *value.asReal();
            // Infinities and NaN can't be written as JSON numbers, so null keeps the output
            // parseable.
            if (!std::isfinite(d)) {
                out += "null";  // JSON has no infinities
                return;
            }
            char text[32];
            // Seventeen significant digits let any double be read back to the same value.
            std::snprintf(text, sizeof text, "%.17g", d);
            out += text;
            return;
        }
        case Kind::String:
            appendString(out, *value.asString());
            return;
        case Kind::Data:
            appendString(out, base64(*value.asData()));
            return;
        case Kind::Date:
            appendString(out, value.asDate()->iso8601());
            return;
        case Kind::Uid:
            // A reference is written as its bare index number, not as an object.
            out += std::to_string(value.asUid()->index);
            return;
        case Kind::Array: {
            const platform::Array& items = *value.asArray();
            // Empty containers stay on one line; otherwise each element gets its own line one
            // level deeper, and the closing bracket goes back to the parent's depth.
            if (items.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
                newline(out, indent + 1);
                append(out, items[i], indent + 1);
                if (i + 1 < items.size()) {
                    out.push_back(',');
                }
            }
            newline(out, indent);
            out.push_back(']');
            return;
        }
        case Kind::Dictionary:
        case Kind::Object: {
            platform::Dictionary entries;
            // "$class" is added first so it heads the object, followed by the archived fields.
            if (const platform::ArchivedObject* object = value.asObject()) {
                entries.append("$class", object->className());
                for (const auto& [key, field] : object->fields()) {
                    entries.append(key, field);
                }
            } else {
                entries = *value.asDictionary();
            }
            if (entries.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            std::size_t i = 0;
            for (const auto& [key, field] : entries) {
                newline(out, indent + 1);
                appendString(out, key);
                out += ": ";
                append(out, field, indent + 1);
                // The counter comes before the comparison, so every entry except the last gets a
                // comma.
                if (++i < entries.size()) {
                    out.push_back(',');
                }
            }
            newline(out, indent);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace cli
