/*
 * Renders decoded archive values as indented plain text for terminals. write walks arrays and
 * dictionaries, giving each entry a one-line scalar summary and recursing into nested values.
 * Every string and key passes through printable, so control bytes and bytes that aren't UTF-8 show
 * as \xNN escapes.
 */
#include "cli/TextWriter.h"

#include <cstdio>

#include "platform/Utf8.h"

namespace cli {

namespace {

bool isNested(const platform::Value& v) {
    return v.asArray() != nullptr || v.asDictionary() != nullptr || v.asObject() != nullptr;
}

std::string pad(int indent) {
    return std::string(static_cast<std::size_t>(indent) * 2, ' ');
}

}  // namespace

std::string TextWriter::printable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Valid multi-byte sequences are copied whole, and i skips their continuation bytes. Any
        // single byte outside printable ASCII becomes an escape: a tab shows as \x09 and a stray
        // 0xFF as \xFF.
        const std::size_t n = platform::Utf8::sequenceAt(text, i);
        if (n > 1) {
            out.append(text, i, n);
            i += n - 1;
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string TextWriter::scalar(const platform::Value& value) {
    using Kind = platform::Value::Kind;
    switch (value.kind()) {
        case Kind::Null:
            return "(none)";
        case Kind::Bool:
            return *value.asBool() ? "yes" : "no";
        case Kind::Integer:
            return std::to_string(*value.asInteger());
        case Kind::Real: {
            char text[32];
            std::snprintf(text, sizeof text, "%g", *value.asReal());
            return text;
        }
        case Kind::String:
            return printable(*value.asString());
        case Kind::Data:
            // Byte data is summarised by its length and never printed.
            return "<" + std::to_string(value.asData()->size()) + " bytes>";
        case Kind::Date:
            return value.asDate()->description();
        case Kind::Uid:
            return "<reference " + std::to_string(value.asUid()->index) + ">";
        case Kind::Array:
            return "(" + std::to_string(value.asArray()->size()) + " items)";
        case Kind::Dictionary:
            return "(" + std::to_string(value.asDictionary()->size()) + " entries)";
        case Kind::Object:
            // An object's one-line form is its class name; write lists its fields on the lines
            // below.
            return value.asObject()->className();
    }
    return {};
}

std::string TextWriter::write(const platform::Value& value, int indent) {
    std::string out;
    if (const platform::Array* items = value.asArray()) {
        std::size_t n = 0;
        for (const platform::Value& item : *items) {
            // Array items are numbered from 1. Their children are indented two levels, so they sit
            // under the text after the "N. " rather than under the number.
            out += pad(indent) + std::to_string(++n) + ". " + scalar(item) + "\n";
            if (isNested(item)) {
                out += write(item, indent + 2);
            }
        }
        return out;
    }
    const platform::Dictionary* entries = value.asDictionary();
    // An object is walked through its fields like a dictionary. At the top level only the fields
    // are printed; the class name appears only when the object is an entry of a parent.
    if (const platform::ArchivedObject* object = value.asObject()) {
        entries = &object->fields();
    }
    if (entries == nullptr) {
        return pad(indent) + scalar(value) + "\n";
    }
    for (const auto& [key, field] : *entries) {
        out += pad(indent) + printable(key) + ": " + scalar(field) + "\n";
        if (isNested(field)) {
            out += write(field, indent + 1);
        }
    }
    return out;
}

}  // namespace cli
