/*
 * Reads and writes property lists in the binary and XML formats, converting to and from the
 * program's Value tree. Binary data goes to separate reader and writer classes that are given the
 * depth limit; XML goes through libplist. Before an XML document is parsed, a text scan bounds its
 * nesting depth; its node tree is then converted by XmlConversion, which charges each node against
 * a budget set from the input size. Writing builds a libplist tree through toNode and asks
 * libplist for its XML text; file calls wrap parse and serialize around FileContents.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/BinaryPropertyListReader.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/DecodeBudget.h"
#include "platform/FileContents.h"

namespace platform {

namespace {

// Lets a unique_ptr free a whole libplist tree; a null holder never calls the deleter.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

// What converting one XML document has used of its budget. The format has no references, so
// nothing is shared and the count is simply what has been made.
class XmlConversion {
  public:
    // One object per document, since the budget is sized from that document's byte count.
    explicit XmlConversion(std::size_t inputSize) : _budget(inputSize) {}

    std::optional<Value> fromNode(plist_t node, int depth);

  private:
    std::optional<Value> arrayFromNode(plist_t node, int depth);
    std::optional<Value> dictionaryFromNode(plist_t node, int depth);
    // Charges size to the running total through _budget; a false result ends the conversion with
    // nothing.
    bool use(std::uint64_t size) { return _budget.add(_used, size); }

    DecodeBudget _budget;
    std::uint64_t _used = 0;
};

std::optional<Value> XmlConversion::arrayFromNode(plist_t node, int depth) {
    Array items;
    // Children are converted one level deeper, so depth grows with nesting and fromNode refuses
    // past kMaxDepth.
    uint32_t count = plist_array_get_size(node);
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return Value(std::move(items));
}

// The XML format has no reference type: references are written as {"CF$UID": n}.
Value uidOrDictionary(Dictionary entries) {
    // Only a dictionary whose single key is "CF$UID" with a non-negative integer becomes a
    // reference: {"CF$UID": 3} gives Uid 3, while {"CF$UID": -1} or a second key keeps it a
    // dictionary.
    if (entries.size() == 1) {
        const Value* index = entries.find("CF$UID");
        if (index != nullptr && index->asInteger() != nullptr && *index->asInteger() >= 0) {
            return Value(Uid{static_cast<std::uint64_t>(*index->asInteger())});
        }
    }
    return Value(std::move(entries));
}

std::optional<Value> XmlConversion::dictionaryFromNode(plist_t node, int depth) {
    Dictionary entries;
    plist_dict_iter it = nullptr;
    // A null iterator means libplist could not iterate the node, which gives nothing rather than
    // an empty dictionary.
    plist_dict_new_iter(node, &it);
    if (it == nullptr) {
        return std::nullopt;
    }
    std::optional<Value> result;
    for (;;) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &key, &child);
        if (key == nullptr) {
            // A null key marks the end of the entries; only this path sets result, so any failing
            // child leaves it empty.
            result = uidOrDictionary(std::move(entries));
            break;
        }
        std::string name(key);
        // libplist hands over its own copy of each key, which is freed once it is copied into
        // name.
        std::free(key);
        // Each key's length is charged to the budget before its value is converted.
        auto value = child && use(name.size()) ? fromNode(child, depth + 1) : std::nullopt;
        if (!value) {
            break;
        }
        entries.append(std::move(name), std::move(*value));
    }
    // The iterator is freed on both the success and the failure path, since both leave the loop by
    // break.
    std::free(it);
    return result;
}

std::optional<Value> XmlConversion::fromNode(plist_t node, int depth) {
    if (node == nullptr || depth > PropertyList::kMaxDepth) {
        return std::nullopt;
    }
    plist_type type = plist_get_node_type(node);
    uint64_t length = 0;
    const char* payload = nullptr;
    if (type == PLIST_STRING || type == PLIST_KEY) {
        payload = plist_get_string_ptr(node, &length);
    } else if (type == PLIST_DATA) {
        payload = plist_get_data_ptr(node, &length);
    }
    // Every node is charged before its value is built, containers included; strings, keys and data
    // add their byte length through DecodeBudget::leaf.
    if (!use(DecodeBudget::leaf(payload ? length : 0))) {
        return std::nullopt;
    }
    switch (type) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // The format's integers are signed 64-bit; libplist hands them over unsigned.
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY:
            return Value(payload ? std::string(payload, length) : std::string());
        case PLIST_DATA: {
            const auto* begin = reinterpret_cast<const std::uint8_t*>(payload);
            return Value(payload ? Data(begin, begin + length) : Data());
        }
        case PLIST_DATE: {
            int32_t sec = 0;
            int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Seconds and microseconds are combined into one number: 10 seconds and 500000
            // microseconds give 10.5.
            return Value(Date(static_cast<double>(sec) + static_cast<double>(usec) / 1e6));
        }
        case PLIST_UID: {
            uint64_t index = 0;
            plist_get_uid_val(node, &index);
            return Value(Uid{index});
        }
        case PLIST_ARRAY:
            return arrayFromNode(node, depth);
        case PLIST_DICT:
            return dictionaryFromNode(node, depth);
        // Any other node type has no Value form and fails the whole conversion.
        default:
            return std::nullopt;
    }
}

// Compares only as much of text as remains, so a prefix running past the end is simply not a
// match.
bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// libplist frees its nodes recursively, so a document nested a few hundred thousand levels
// deep would overflow the stack before our own limit is checked. This counts open array and
// dict elements in the text first; comments, CDATA sections and processing instructions are
// skipped, and a count that is off for some odd but valid file only refuses that file.
bool xmlNestsWithin(std::string_view text, int limit) {
    // Open containers not yet closed; the count only tracks nesting, not whether the tags match.
    int open = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        std::string_view end;
        if (startsWith(text, at, "<!--")) {
            end = "-->";
        } else if (startsWith(text, at, "<![CDATA[")) {
            end = "]]>";
        } else if (startsWith(text, at, "<?")) {
            end = "?>";
        }
        if (!end.empty()) {
            // Skips to the terminator, so a tag-like text inside a comment, CDATA section or
            // processing instruction is never counted.
            at = text.find(end, at);
            if (at == std::string_view::npos) {
                return true;  // unterminated: libplist refuses it
            }
            continue;
        }
        bool closing = startsWith(text, at, "</");
        std::size_t name = at + (closing ? 2 : 1);
        // Only the element names array and dict matter; every other tag is ignored.
        std::size_t nameLength = startsWith(text, name, "array")  ? 5
                                 : startsWith(text, name, "dict") ? 4
                                                                  : 0;
        // A following letter or digit means a longer name such as "dictionary"; a name that ends
        // the text has no following character and is skipped.
        if (nameLength == 0 || name + nameLength >= text.size() ||
            std::isalnum(static_cast<unsigned char>(text[name + nameLength])) != 0) {
            continue;
        }
        std::size_t close = text.find('>', name);
        if (close == std::string_view::npos) {
            return true;
        }
        if (closing) {
            // A stray closing tag never takes the count below zero.
            open = std::max(open - 1, 0);
        } else if (text[close - 1] != '/' && ++open > limit) {
            return false;
        }
    }
    return true;
}

// Builds a libplist node for the XML writer, or nothing for a value that has no
// property-list form.
PlistHolder toNode(const Value& value, int depth) {
    if (depth > PropertyList::kMaxDepth) {
        return nullptr;
    }
    switch (value.kind()) {
        case Value::Kind::Bool:
            return PlistHolder(plist_new_bool(*value.asBool() ? 1 : 0));
        case Value::Kind::Integer:
            // Integers are stored as their 64-bit pattern in an unsigned node, matching the
            // reading side, which casts the unsigned value back to signed.
            return PlistHolder(plist_new_uint(static_cast<uint64_t>(*value.asInteger())));
        case Value::Kind::Real:
            return PlistHolder(plist_new_real(*value.asReal()));
        case Value::Kind::String:
            return PlistHolder(plist_new_string(value.asString()->c_str()));
        case Value::Kind::Data: {
            const Data& bytes = *value.asData();
            return PlistHolder(
                plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case Value::Kind::Date: {
            // libplist keeps dates in 32-bit seconds; XML shows whole seconds anyway.
            double seconds = value.asDate()->timeIntervalSinceReferenceDate();
            // Floor keeps the fraction positive for dates before the reference date: -1.25 seconds
            // gives whole -2 and usec 750000.
            double whole = std::floor(seconds);
            // Values outside the 32-bit second range, infinities and NaN have no form libplist can
            // hold, so the whole conversion gives nothing.
            if (!std::isfinite(seconds) || whole < std::numeric_limits<int32_t>::min() ||
                whole > std::numeric_limits<int32_t>::max()) {
                return nullptr;
            }
            auto usec = static_cast<int32_t>(std::lround((seconds - whole) * 1e6));
            return PlistHolder(plist_new_date(static_cast<int32_t>(whole), usec));
        }
        case Value::Kind::Uid:
            return PlistHolder(plist_new_uid(value.asUid()->index));
        case Value::Kind::Array: {
            PlistHolder array(plist_new_array());
            for (const Value& item : *value.asArray()) {
                PlistHolder child = toNode(item, depth + 1);
                if (!child) {
                    return nullptr;
                }
                // Ownership of the child passes to the array once appended, hence release.
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case Value::Kind::Dictionary: {
            PlistHolder dict(plist_new_dict());
            for (const auto& [key, item] : *value.asDictionary()) {
                PlistHolder child = toNode(item, depth + 1);
                if (!child) {
                    return nullptr;
                }
                // Ownership of the child passes to the dictionary, as with arrays.
                plist_dict_set_item(dict.get(), key.c_str(), child.release());
            }
            return dict;
        }
        case Value::Kind::Null:
        case Value::Kind::Object:
            // Null and Object values have no property-list form, so any tree holding one fails to
            // serialize.
            return nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<Value> PropertyList::parse(const Data& bytes) {
    // An empty input and anything above kMaxFileSize are refused before any format detection.
    if (bytes.empty() || bytes.size() > kMaxFileSize) {
        return std::nullopt;
    }
    const char* text = reinterpret_cast<const char*>(bytes.data());
    auto length = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(text, length)) {
        // Binary data bypasses the XML nesting scan; the reader is given the same depth limit.
        return BinaryPropertyListReader::parse(bytes, kMaxDepth);
    }
    // The outermost container sits at depth 0: one more container than the depth limit.
    if (!xmlNestsWithin(std::string_view(text, bytes.size()), kMaxDepth + 1)) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    // When libplist can't parse the text, root stays null, and fromNode gives nothing for a null
    // node.
    plist_from_xml(text, length, &root);
    PlistHolder holder(root);
    return XmlConversion(bytes.size()).fromNode(holder.get(), 0);
}

std::optional<Data> PropertyList::serialize(const Value& root, Format format) {
    if (format == Format::Binary) {
        return BinaryPropertyListWriter::write(root, kMaxDepth);
    }
    PlistHolder node = toNode(root, 0);
    if (!node) {
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t length = 0;
    // A null output buffer after the call is taken as failure.
    plist_to_xml(node.get(), &out, &length);
    if (out == nullptr) {
        return std::nullopt;
    }
    // The text is copied into a Data, so libplist's buffer can be freed right after.
    Data bytes(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + length);
    plist_to_xml_free(out);
    return bytes;
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path) {
    auto bytes = FileContents::read(path, kMaxFileSize);
    if (!bytes) {
        return std::nullopt;
    }
    return parse(*bytes);
}

bool PropertyList::writeFile(const std::filesystem::path& path, const Value& root, Format format) {
    auto bytes = serialize(root, format);
    // Nothing is written when serialization fails, so an unconvertible value leaves the existing
    // file untouched.
    return bytes && FileContents::writeAtomically(path, *bytes);
}

}  // namespace platform
