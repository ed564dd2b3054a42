/*
 * Decodes a binary property list into a Value tree. run checks the header and the 32-byte trailer,
 * then converts the top object through object. object looks up an object's offset in the offset
 * table and hands it to convert, which decodes one object by its marker byte and calls back into
 * object for each container member. Each object number is converted at most once: _state marks it
 * fresh, in progress or done, _converted keeps its value and _extents its size and height, so a
 * shared object is copied out rather than decoded again. Any failure anywhere yields nothing for
 * the whole file.
 */
#include "platform/BinaryPropertyListReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/DecodeBudget.h"

namespace platform {

namespace {

// The file starts with the eight bytes "bplist00" and ends with a fixed 32-byte trailer; the
// objects and the offset table lie between them.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Folds width bytes, most significant first, into one value, so the bytes 01 2C give 300; callers
// pass at most eight bytes.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// Encodes one code point in one to four UTF-8 bytes chosen by its range; U+00E9 gives C3 A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Big-endian UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const std::uint8_t* p, std::size_t units) {
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        // Each unit is two big-endian bytes; convert has already checked that all units lie inside
        // the file.
        char32_t c = static_cast<char32_t>(readBigEndian(p + 2 * i, 2));
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            char32_t low = static_cast<char32_t>(readBigEndian(p + 2 * (i + 1), 2));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A high surrogate followed by a low one forms one code point and both units are
                // consumed: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
    }
    return out;
}

using Extent = DecodeBudget::Extent;

// Holds the state of one parse. It refers to the caller's bytes, which must outlive it, and its
// three per-object vectors are indexed by object number.
class Reader {
  public:
    Reader(const Data& bytes, int maxDepth)
        : _bytes(bytes), _maxDepth(maxDepth), _budget(bytes.size()) {}

    std::optional<Value> run();

  private:
    enum class State : unsigned char { Fresh, InProgress, Done };

    // Also adds the object's extent to its container's; nothing once that is past the budget.
    std::optional<Value> object(std::uint64_t index, int depth, Extent& container);
    std::optional<Value> convert(std::size_t offset, int depth, Extent& extent);
    // The length of a data, string or container object, and where its contents begin.
    bool length(std::size_t offset, std::uint8_t low, std::uint64_t& count,
                std::size_t& start) const;
    // Whether count items of width bytes from start end at or before the offset table, so object
    // contents never run into it. Comparing against a division avoids overflowing count * width:
    // with limit 100, start 90 and width 2, up to 5 items fit. A zero width is refused before
    // dividing.
    bool fits(std::size_t start, std::uint64_t count, std::uint64_t width) const {
        std::size_t limit = _tableOffset;
        return start <= limit && width != 0 && count <= (limit - start) / width;
    }
    // Reads a reference _refSize bytes wide; a reference to an object number at or past the object
    // count gives nothing.
    std::optional<std::uint64_t> ref(std::size_t at) const {
        std::uint64_t r = readBigEndian(_bytes.data() + at, _refSize);
        return r < _count ? std::optional(r) : std::nullopt;
    }

    const Data& _bytes;
    int _maxDepth;
    DecodeBudget _budget;
    std::size_t _offsetSize = 0;
    std::size_t _refSize = 0;
    std::uint64_t _count = 0;
    std::size_t _tableOffset = 0;
    std::vector<Value> _converted;
    std::vector<Extent> _extents;
    std::vector<State> _state;
};

std::optional<Value> Reader::run() {
    // The file must be at least as long as header plus trailer and must start with the magic
    // bytes.
    if (_bytes.size() < kHeaderSize + kTrailerSize ||
        std::memcmp(_bytes.data(), "bplist00", kHeaderSize) != 0) {
        return std::nullopt;
    }
    const std::uint8_t* trailer = _bytes.data() + _bytes.size() - kTrailerSize;
    // Trailer bytes 6 and 7 give the widths of an offset-table entry and of a reference; bytes 8
    // to 15 give the object count, 16 to 23 the top object's number and 24 to 31 where the offset
    // table begins.
    _offsetSize = trailer[6];
    _refSize = trailer[7];
    _count = readBigEndian(trailer + 8, 8);
    std::uint64_t top = readBigEndian(trailer + 16, 8);
    std::uint64_t table = readBigEndian(trailer + 24, 8);
    std::size_t tableEnd = _bytes.size() - kTrailerSize;
    // Widths must be 1 to 8, the top object must exist, and the table must start after the header
    // and hold _count entries before the trailer. The division keeps _count * _offsetSize from
    // overflowing and also bounds the vectors sized below by the file length.
    if (_offsetSize < 1 || _offsetSize > 8 || _refSize < 1 || _refSize > 8 || _count == 0 ||
        top >= _count || table < kHeaderSize || table > tableEnd ||
        _count > (tableEnd - table) / _offsetSize) {
        return std::nullopt;
    }
    _tableOffset = static_cast<std::size_t>(table);
    _converted.resize(static_cast<std::size_t>(_count));
    _extents.resize(static_cast<std::size_t>(_count));
    _state.assign(static_cast<std::size_t>(_count), State::Fresh);
    // The root has no container; this extent only receives what object adds to it.
    Extent whole;
    return object(top, 0, whole);
}

std::optional<Value> Reader::object(std::uint64_t index, int depth, Extent& container) {
    if (depth > _maxDepth) {
        return std::nullopt;
    }
    auto i = static_cast<std::size_t>(index);
    // An object met again while its own conversion is still running is a container that holds
    // itself.
    if (_state[i] == State::InProgress) {
        return std::nullopt;
    }
    if (_state[i] == State::Fresh) {
        // The table entry gives the object's byte offset, which must lie after the header and
        // before the table.
        std::uint64_t offset =
            readBigEndian(_bytes.data() + _tableOffset + i * _offsetSize, _offsetSize);
        if (offset < kHeaderSize || offset >= _tableOffset) {
            return std::nullopt;
        }
        // Marked before converting so that a path back to this object is caught. On failure the
        // mark stays, but every failure ends the whole parse, so it is never looked at again.
        _state[i] = State::InProgress;
        auto value = convert(static_cast<std::size_t>(offset), depth, _extents[i]);
        if (!value) {
            return std::nullopt;
        }
        _converted[i] = std::move(*value);
        _state[i] = State::Done;
    }
    // An object converted first in a shallow place may be referred to from a deep one: the
    // nesting limit holds for the value as it is shared, not only along the first path.
    const Extent& own = _extents[i];
    // This also runs for an object already done. For example, an object of height 2 first reached
    // at depth 1 fails when it is referred to again at depth maxDepth - 1.
    if (depth + own.height > _maxDepth || !_budget.contain(container, own)) {
        return std::nullopt;
    }
    return _converted[i];
}

bool Reader::length(std::size_t offset, std::uint8_t low, std::uint64_t& count,
                    std::size_t& start) const {
    // The low nibble holds the count itself when it is 0 to 14, and the contents start right after
    // the marker.
    if (low != 0x0F) {
        count = low;
        start = offset + 1;
        return true;
    }
    // A longer count follows as an integer object.
    std::size_t at = offset + 1;
    // The count's integer marker must lie before the offset table and have high nibble 1.
    if (at >= _tableOffset || (_bytes[at] >> 4) != 0x1) {
        return false;
    }
    // Its low nibble gives the width as a power of two, 1 to 8 bytes, so 0x11 means a two-byte
    // count.
    std::size_t width = std::size_t{1} << (_bytes[at] & 0x0F);
    if (width > 8 || !fits(at + 1, 1, width)) {
        return false;
    }
    count = readBigEndian(_bytes.data() + at + 1, width);
    start = at + 1 + width;
    return true;
}

std::optional<Value> Reader::convert(std::size_t offset, int depth, Extent& extent) {
    // Reset first, because _extents[i] is passed in here and only data, strings and containers set
    // anything in it.
    extent = Extent{};
    std::uint8_t marker = _bytes[offset];
    std::uint8_t high = marker >> 4;
    std::uint8_t low = marker & 0x0F;
    const std::uint8_t* at = _bytes.data() + offset + 1;
    // The marker's high nibble chooses the type and its low nibble holds a size or a count.
    switch (high) {
        case 0x0:
            // In the zero group only 0x08 (false) and 0x09 (true) are accepted; every other marker
            // there gives nothing.
            if (marker == 0x08 || marker == 0x09) {
                return Value(marker == 0x09);
            }
            return std::nullopt;
        case 0x1: {
            // The width is 2 raised to the low nibble, so 0x10 to 0x13 give 1 to 8 bytes and 0x14
            // gives 16. An eight-byte value cast to int64 keeps its sign, so eight FF bytes give
            // -1.
            std::size_t width = std::size_t{1} << low;
            if (width > 16 || !fits(offset + 1, 1, width)) {
                return std::nullopt;
            }
            // Sixteen-byte integers keep their low eight bytes, which hold every value the
            // format's writers produce.
            std::size_t skip = width == 16 ? 8 : 0;
            return Value(static_cast<std::int64_t>(readBigEndian(at + skip, width - skip)));
        }
        case 0x2: {
            // 0x22 is a four-byte float, widened to double, and 0x23 is an eight-byte double;
            // other sizes give nothing.
            if (low == 2 && fits(offset + 1, 1, 4)) {
                return Value(static_cast<double>(
                    std::bit_cast<float>(static_cast<std::uint32_t>(readBigEndian(at, 4)))));
            }
            if (low == 3 && fits(offset + 1, 1, 8)) {
                return Value(std::bit_cast<double>(readBigEndian(at, 8)));
            }
            return std::nullopt;
        }
        case 0x3:
            // Only 0x33 is a date: an eight-byte double counting seconds from the reference date
            // that Date keeps.
            if (marker == 0x33 && fits(offset + 1, 1, 8)) {
                return Value(Date(std::bit_cast<double>(readBigEndian(at, 8))));
            }
            return std::nullopt;
        case 0x4:
        case 0x5:
        case 0x6: {
            std::uint64_t count = 0;
            std::size_t start = 0;
            // 0x4 is bytes, 0x5 single-byte text and 0x6 UTF-16 text. The count is in items, so a
            // UTF-16 count of 3 covers six bytes.
            std::uint64_t width = high == 0x6 ? 2 : 1;
            if (!length(offset, low, count, start) || (count > 0 && !fits(start, count, width))) {
                return std::nullopt;
            }
            const std::uint8_t* p = _bytes.data() + start;
            auto n = static_cast<std::size_t>(count);
            if (high == 0x4) {
                extent.size = DecodeBudget::leaf(n);
                return Value(Data(p, p + n));
            }
            // Single-byte text is copied as its bytes, unchecked; UTF-16 is turned into UTF-8, and
            // the extent is measured on the converted length.
            std::string text =
                high == 0x5 ? std::string(reinterpret_cast<const char*>(p), n) : utf16ToUtf8(p, n);
            extent.size = DecodeBudget::leaf(text.size());
            return Value(std::move(text));
        }
        case 0x8: {
            // A UID's width is the low nibble plus one, 1 to 8 bytes, so 0x81 has two.
            std::size_t width = std::size_t{low} + 1;
            if (width > 8 || !fits(offset + 1, 1, width)) {
                return std::nullopt;
            }
            return Value(Uid{readBigEndian(at, width)});
        }
        case 0xA:
        case 0xC:
        case 0xD: {
            std::uint64_t count = 0;
            std::size_t start = 0;
            // 0xA arrays and 0xC sets are both read as arrays. A 0xD dictionary holds count key
            // references followed by count value references, so it takes two references per entry.
            std::uint64_t refs = high == 0xD ? 2 : 1;
            // Checking against the maximum keeps count * refs from wrapping before fits sees it.
            if (!length(offset, low, count, start) ||
                (count > 0 && (count > std::numeric_limits<std::uint64_t>::max() / refs ||
                               !fits(start, count * refs, _refSize)))) {
                return std::nullopt;
            }
            auto n = static_cast<std::size_t>(count);
            if (high != 0xD) {
                Array items;
                items.reserve(n);
                for (std::size_t k = 0; k < n; ++k) {
                    auto r = ref(start + k * _refSize);
                    // Each member is converted one level deeper, and its extent is added into this
                    // array's.
                    auto item = r ? object(*r, depth + 1, extent) : std::nullopt;
                    if (!item) {
                        return std::nullopt;
                    }
                    items.push_back(std::move(*item));
                }
                return Value(std::move(items));
            }
            Dictionary entries;
            for (std::size_t k = 0; k < n; ++k) {
                auto keyRef = ref(start + k * _refSize);
                // Key k's reference sits at slot k and its value's reference at slot n + k.
                auto valueRef = ref(start + (n + k) * _refSize);
                // A key is copied into each dictionary that uses it: counted each time.
                Extent keyExtent;
                auto key = keyRef ? object(*keyRef, depth + 1, keyExtent) : std::nullopt;
                auto value = valueRef ? object(*valueRef, depth + 1, extent) : std::nullopt;
                // Keys must be strings. A key's length is charged to this dictionary's size
                // through the budget, instead of the key's extent being contained.
                if (!key || !value || key->asString() == nullptr ||
                    !_budget.add(extent.size, key->asString()->size())) {
                    return std::nullopt;
                }
                entries.append(*key->asString(), std::move(*value));
            }
            return Value(std::move(entries));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

// Each call builds a fresh Reader, so no state is kept from one parse to the next.
std::optional<Value> BinaryPropertyListReader::parse(const Data& bytes, int maxDepth) {
    return Reader(bytes, maxDepth).run();
}

}  // namespace platform
