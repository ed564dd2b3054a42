/*
 * Serialises a Value tree as a binary property list in two passes. collect walks the tree depth
 * first and fills _entries, placing each container before its members so the root is always object
 * 0. Equal strings, dictionary keys and string values alike, are stored once through _strings. run
 * then writes every entry in that order while recording its offset, and ends with the offset table
 * and a 32-byte trailer whose widths come from the final sizes. Members are written as entry
 * numbers, so a container needs nothing of its members' offsets.
 */
#include "platform/BinaryPropertyListWriter.h"

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace platform {

namespace {

// Bytes needed for an unsigned value: 1, 2, 4 or 8.
std::size_t widthFor(std::uint64_t value) {
    // For example, 255 needs 1 byte, 256 needs 2 and 70000 needs 4.
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
}

void putBigEndian(Data& out, std::uint64_t value, std::size_t width) {
    // Writes the most significant byte first, so 300 in width 2 gives 01 2C; bytes above width are
    // dropped.
    for (std::size_t i = width; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// UTF-16 code units of valid UTF-8 text; nothing when the text is not valid UTF-8.
std::optional<std::vector<char16_t>> utf16(const std::string& text) {
    std::vector<char16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = Utf8::sequenceAt(text, i, &cp);
        if (n == 0) {
            return std::nullopt;
        }
        // Code points above the basic plane become a surrogate pair, so U+1F600 gives D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return units;
}

class Writer {
  public:
    explicit Writer(int maxDepth) : _maxDepth(maxDepth) {}

    std::optional<Data> run(const Value& root);

  private:
    // One object of the file: a scalar, or a container with the indices of its members.
    struct Entry {
        // Points into the tree given to run, which must outlive the writer; it is null for key
        // strings.
        const Value* value = nullptr;
        std::string key;  // for dictionary keys, which are not Values of their own
        bool isKey = false;
        // Entry numbers of the members; a dictionary lists all its keys first, then all its values
        // in the same order.
        std::vector<std::size_t> members;
    };

    std::optional<std::size_t> collect(const Value& value, int depth);
    std::size_t collectString(const std::string& text);
    void writeHeader(Data& out, std::uint8_t high, std::uint64_t count);
    void writeString(Data& out, const std::string& text);
    void writeEntry(Data& out, const Entry& entry, std::size_t refSize);

    int _maxDepth;
    std::vector<Entry> _entries;
    std::map<std::string, std::size_t> _strings;
};

std::size_t Writer::collectString(const std::string& text) {
    // An equal string collected earlier gives its existing entry, so each distinct text is written
    // once.
    auto found = _strings.find(text);
    if (found != _strings.end()) {
        return found->second;
    }
    _entries.push_back(Entry{nullptr, text, true, {}});
    _strings.emplace(text, _entries.size() - 1);
    return _entries.size() - 1;
}

std::optional<std::size_t> Writer::collect(const Value& value, int depth) {
    // Depth counts container levels from the root at 0; dictionary keys are collected without a
    // depth check.
    if (depth > _maxDepth) {
        return std::nullopt;
    }
    switch (value.kind()) {
        // Null and archived objects have no encoding here, so the whole write fails.
        case Value::Kind::Null:
        case Value::Kind::Object:
            return std::nullopt;
        case Value::Kind::String:
            return collectString(*value.asString());
        case Value::Kind::Array: {
            // The container's entry is pushed before its members so that its number is smaller
            // than theirs. The members are stored through the index afterwards because the
            // recursive pushes may move the vector.
            std::size_t index = _entries.size();
            _entries.push_back(Entry{&value, {}, false, {}});
            std::vector<std::size_t> members;
            for (const Value& item : *value.asArray()) {
                auto member = collect(item, depth + 1);
                if (!member) {
                    return std::nullopt;
                }
                members.push_back(*member);
            }
            _entries[index].members = std::move(members);
            return index;
        }
        case Value::Kind::Dictionary: {
            std::size_t index = _entries.size();
            _entries.push_back(Entry{&value, {}, false, {}});
            std::vector<std::size_t> keys;
            std::vector<std::size_t> values;
            for (const auto& [key, item] : *value.asDictionary()) {
                keys.push_back(collectString(key));
                auto member = collect(item, depth + 1);
                if (!member) {
                    return std::nullopt;
                }
                values.push_back(*member);
            }
            // Keys then values, the layout the reader expects of a dictionary object.
            keys.insert(keys.end(), values.begin(), values.end());
            _entries[index].members = std::move(keys);
            return index;
        }
        default:
            // The remaining kinds are scalars, written whole from the Value by writeEntry.
            _entries.push_back(Entry{&value, {}, false, {}});
            return _entries.size() - 1;
    }
}

void Writer::writeHeader(Data& out, std::uint8_t high, std::uint64_t count) {
    // Counts 0 to 14 fit in the marker's low nibble. Larger counts set it to 0x0F and follow it
    // with an integer object, so a count of 300 gives the marker, then 0x11, then 01 2C.
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>((high << 4) | count));
        return;
    }
    out.push_back(static_cast<std::uint8_t>((high << 4) | 0x0F));
    std::size_t width = widthFor(count);
    out.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(width)));
    putBigEndian(out, count, width);
}

void Writer::writeString(Data& out, const std::string& text) {
    bool ascii = true;
    for (char c : text) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    // Non-ASCII text that is valid UTF-8 is written as UTF-16; "é", as C3 A9, becomes 0x61 then 00
    // E9. Text that is not valid UTF-8 falls through and, like ASCII, is written as its bytes
    // unchanged with marker 0x5.
    auto units = ascii ? std::nullopt : utf16(text);
    if (units) {
        writeHeader(out, 0x6, units->size());
        for (char16_t unit : *units) {
            putBigEndian(out, unit, 2);
        }
        return;
    }
    writeHeader(out, 0x5, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void Writer::writeEntry(Data& out, const Entry& entry, std::size_t refSize) {
    if (entry.isKey) {
        writeString(out, entry.key);
        return;
    }
    const Value& v = *entry.value;
    switch (v.kind()) {
        case Value::Kind::Bool:
            out.push_back(*v.asBool() ? 0x09 : 0x08);
            return;
        case Value::Kind::Integer: {
            std::int64_t i = *v.asInteger();
            // Negative integers are always eight bytes wide in this format.
            std::size_t width = i < 0 ? 8 : widthFor(static_cast<std::uint64_t>(i));
            out.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(width)));
            putBigEndian(out, static_cast<std::uint64_t>(i), width);
            return;
        }
        case Value::Kind::Real:
            // Reals are always written as eight-byte doubles under marker 0x23.
            out.push_back(0x23);
            putBigEndian(out, std::bit_cast<std::uint64_t>(*v.asReal()), 8);
            return;
        case Value::Kind::Date:
            out.push_back(0x33);
            putBigEndian(
                out, std::bit_cast<std::uint64_t>(v.asDate()->timeIntervalSinceReferenceDate()), 8);
            return;
        case Value::Kind::Data:
            writeHeader(out, 0x4, v.asData()->size());
            out.insert(out.end(), v.asData()->begin(), v.asData()->end());
            return;
        case Value::Kind::Uid: {
            std::uint64_t index = v.asUid()->index;
            std::size_t width = widthFor(index);
            // The marker's low nibble is the width minus one, giving 0x80, 0x81, 0x83 or 0x87.
            out.push_back(static_cast<std::uint8_t>(0x80 | (width - 1)));
            putBigEndian(out, index, width);
            return;
        }
        case Value::Kind::Array:
        case Value::Kind::Dictionary: {
            bool isArray = v.kind() == Value::Kind::Array;
            // A dictionary's count is its number of entries, which is half its member list.
            writeHeader(out, isArray ? 0xA : 0xD,
                        isArray ? entry.members.size() : entry.members.size() / 2);
            for (std::size_t member : entry.members) {
                putBigEndian(out, member, refSize);
            }
            return;
        }
        default:
            return;
    }
}

std::optional<Data> Writer::run(const Value& root) {
    if (!collect(root, 0)) {
        return std::nullopt;
    }
    // The widest reference is the largest entry number, which is below the entry count.
    std::size_t refSize = widthFor(_entries.size());
    Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    offsets.reserve(_entries.size());
    for (const Entry& entry : _entries) {
        offsets.push_back(out.size());
        writeEntry(out, entry, refSize);
    }
    std::uint64_t tableOffset = out.size();
    // Every object offset is below the table's own offset, so this width holds all of them.
    std::size_t offsetSize = widthFor(tableOffset);
    for (std::uint64_t offset : offsets) {
        putBigEndian(out, offset, offsetSize);
    }
    // The trailer holds six zero bytes, the two widths, the object count, the top object number
    // and the table offset, 32 bytes in all.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    putBigEndian(out, _entries.size(), 8);
    putBigEndian(out, 0, 8);  // the root is the first object
    putBigEndian(out, tableOffset, 8);
    return out;
}

}  // namespace

std::optional<Data> BinaryPropertyListWriter::write(const Value& root, int maxDepth) {
    return Writer(maxDepth).run(root);
}

}  // namespace platform
