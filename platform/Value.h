#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Date.h"

namespace platform {

class Value;
class ArchivedObject;

using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
class Dictionary;

// A reference between the entries of a keyed archive; appears only in raw property lists.
struct Uid {
    std::uint64_t index = 0;
    bool operator==(const Uid&) const = default;
};

// A dynamic value for what crosses a file or process boundary: property lists, keyed
// archives, the user info of errors. Strings, data and compound values share their contents,
// so copies are cheap and a decoded file that refers to one object from many places holds it
// once.
class Value {
  public:
    enum class Kind {
        Null,
        Bool,
        Integer,
        Real,
        String,
        Data,
        Date,
        Uid,
        Array,
        Dictionary,
        Object
    };

    Value() = default;
    Value(bool b) : _v(b) {}
    Value(int i) : _v(std::int64_t{i}) {}
    Value(std::int64_t i) : _v(i) {}
    Value(double d) : _v(d) {}
    Value(const char* s) : _v(std::make_shared<const std::string>(s)) {}
    Value(std::string s) : _v(std::make_shared<const std::string>(std::move(s))) {}
    Value(platform::Data d) : _v(std::make_shared<const platform::Data>(std::move(d))) {}
    Value(platform::Date d) : _v(d) {}
    Value(platform::Uid u) : _v(u) {}
    Value(platform::Array a) : _v(std::make_shared<const platform::Array>(std::move(a))) {}
    Value(platform::Dictionary d);
    Value(ArchivedObject o);
    Value(std::shared_ptr<const ArchivedObject> o) : _v(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(_v.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor answers nothing (nullptr) when the value is of another kind.
    const bool* asBool() const { return std::get_if<bool>(&_v); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&_v); }
    const double* asReal() const { return std::get_if<double>(&_v); }
    const std::string* asString() const { return shared<std::string>(); }
    const platform::Data* asData() const { return shared<platform::Data>(); }
    const platform::Date* asDate() const { return std::get_if<platform::Date>(&_v); }
    const platform::Uid* asUid() const { return std::get_if<platform::Uid>(&_v); }
    const platform::Array* asArray() const { return shared<platform::Array>(); }
    const platform::Dictionary* asDictionary() const { return shared<platform::Dictionary>(); }
    const ArchivedObject* asObject() const { return shared<ArchivedObject>(); }

    // Structural equality; reals compare by value, shared contents by their contents.
    bool operator==(const Value& other) const;

  private:
    template <typename T>
    const T* shared() const {
        auto* p = std::get_if<std::shared_ptr<const T>>(&_v);
        return p ? p->get() : nullptr;
    }

    std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<const std::string>,
                 std::shared_ptr<const platform::Data>, platform::Date, platform::Uid,
                 std::shared_ptr<const platform::Array>,
                 std::shared_ptr<const platform::Dictionary>, std::shared_ptr<const ArchivedObject>>
        _v;
};

// String-keyed entries in the order they were added, the order a property list is written
// in. Setting a key that exists replaces its value in place. Lookups are linear: these
// dictionaries are small (object fields, user info, preferences).
class Dictionary {
  public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    const Value* find(std::string_view key) const;
    void set(std::string_view key, Value value);
    // Adds without looking for the key first; for readers of formats whose keys are unique.
    void append(std::string key, Value value);
    bool remove(std::string_view key);

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    // Same keys with equal values, in any order.
    bool operator==(const Dictionary& other) const;

  private:
    std::vector<Entry> _entries;
};

// One object of a keyed archive: its class chain (most derived first, ending in the root
// class) and its keyed fields in the order they were encoded. Classes of ours encode into it
// and decode from it; classes the unarchiver does not know arrive in this form too.
class ArchivedObject {
  public:
    explicit ArchivedObject(std::vector<std::string> classChain);
    // For readers that give many objects one chain: an empty or missing chain reads as
    // "NSObject".
    explicit ArchivedObject(std::shared_ptr<const std::vector<std::string>> classChain);

    const std::string& className() const { return _classes->front(); }
    const std::vector<std::string>& classChain() const { return *_classes; }
    // Whether the class or one of its ancestors has this name.
    bool isKindOfClass(std::string_view name) const;
    const Dictionary& fields() const { return _fields; }

    // Encoding. An object value that is null is recorded as a reference to nothing, the way
    // the platform's archiver records nil; callers that want the key left out skip the call.
    void encodeObject(std::string_view key, Value object);
    void encodeInt64(std::string_view key, std::int64_t value);
    void encodeBool(std::string_view key, bool value);
    void encodeDouble(std::string_view key, double value);

    // Decoding. A missing key gives null, 0 or false. Numbers and booleans convert into each
    // other the way the platform's unarchiver converts them.
    bool containsValueForKey(std::string_view key) const { return find(key) != nullptr; }
    Value decodeObject(std::string_view key) const;
    std::int64_t decodeInt64(std::string_view key) const;
    bool decodeBool(std::string_view key) const;
    double decodeDouble(std::string_view key) const;

    // Same class chain and fields.
    bool operator==(const ArchivedObject& other) const;

  private:
    const Value* find(std::string_view key) const { return _fields.find(key); }

    std::shared_ptr<const std::vector<std::string>> _classes;
    Dictionary _fields;
};

}  // namespace platform
