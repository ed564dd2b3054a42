/*
 * Implements equality for Value, Dictionary and ArchivedObject, and the rest of the Dictionary and
 * ArchivedObject members. Dictionary keeps its entries in a vector in insertion order and finds
 * keys by linear scan. ArchivedObject holds a shared class chain, which these constructors never
 * leave empty, and a Dictionary of fields. Its encode methods write those fields and its decode
 * methods read them back, converting among booleans, integers and reals. A missing key, or a key
 * holding another kind, gives zero or false.
 */
#include "platform/Value.h"

#include <cmath>

namespace platform {

Value::Value(Dictionary d) : _v(std::make_shared<const Dictionary>(std::move(d))) {}

Value::Value(ArchivedObject o) : _v(std::make_shared<const ArchivedObject>(std::move(o))) {}

bool Value::operator==(const Value& other) const {
    // Values of different kinds never compare equal, so integer 1 and real 1.0 differ.
    if (kind() != other.kind()) {
        return false;
    }
    switch (kind()) {
        case Kind::Null:
            return true;
        case Kind::Bool:
            return *asBool() == *other.asBool();
        case Kind::Integer:
            return *asInteger() == *other.asInteger();
        case Kind::Real:
            // Plain == on doubles, so a NaN real is unequal even to itself.
            return *asReal() == *other.asReal();
        case Kind::String:
            // Pointer equality comes first: two Values sharing one stored string are equal without
            // comparing the text.
            return asString() == other.asString() || *asString() == *other.asString();
        case Kind::Data:
            return asData() == other.asData() || *asData() == *other.asData();
        case Kind::Date:
            return *asDate() == *other.asDate();
        case Kind::Uid:
            return *asUid() == *other.asUid();
        case Kind::Array:
            return asArray() == other.asArray() || *asArray() == *other.asArray();
        case Kind::Dictionary:
            return asDictionary() == other.asDictionary() ||
                   *asDictionary() == *other.asDictionary();
        case Kind::Object:
            return asObject() == other.asObject() || *asObject() == *other.asObject();
    }
    return false;
}

ArchivedObject::ArchivedObject(std::vector<std::string> classChain) {
    if (classChain.empty()) {
        // An empty chain becomes {"NSObject"}, so isKindOfClass("NSObject") holds for such an
        // object.
        classChain.emplace_back("NSObject");
    }
    _classes = std::make_shared<const std::vector<std::string>>(std::move(classChain));
}

ArchivedObject::ArchivedObject(std::shared_ptr<const std::vector<std::string>> classChain)
    : _classes(std::move(classChain)) {
    if (_classes == nullptr || _classes->empty()) {
        _classes =
            std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"NSObject"});
    }
}

bool ArchivedObject::operator==(const ArchivedObject& other) const {
    // Chains match by shared pointer or by contents, and fields match by Dictionary equality,
    // which ignores order.
    return (_classes == other._classes || *_classes == *other._classes) && _fields == other._fields;
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) {
        set(key, value);
    }
}

const Value* Dictionary::find(std::string_view key) const {
    for (const auto& [name, value] : _entries) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

void Dictionary::set(std::string_view key, Value value) {
    for (auto& [name, existing] : _entries) {
        if (name == key) {
            existing = std::move(value);
            return;
        }
    }
    // A new key goes at the end, so entries keep insertion order; each set scans all entries
    // first.
    _entries.emplace_back(std::string(key), std::move(value));
}

void Dictionary::append(std::string key, Value value) {
    // Unlike set, append does not look for the key. With a duplicate key, find, set and remove
    // reach only the first entry.
    _entries.emplace_back(std::move(key), std::move(value));
}

bool Dictionary::remove(std::string_view key) {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        // Only the first entry with this key is removed, and the order of the rest is kept.
        if (it->first == key) {
            _entries.erase(it);
            return true;
        }
    }
    return false;
}

bool Dictionary::operator==(const Dictionary& other) const {
    // The sizes must match, and each key must be found in the other dictionary with an equal
    // value. Order does not matter: {a:1, b:2} equals {b:2, a:1}.
    if (size() != other.size()) {
        return false;
    }
    for (const auto& [key, value] : _entries) {
        const Value* theirs = other.find(key);
        if (theirs == nullptr || !(*theirs == value)) {
            return false;
        }
    }
    return true;
}

bool ArchivedObject::isKindOfClass(std::string_view name) const {
    // A linear scan of the chain with exact, case-sensitive matching.
    for (const std::string& c : *_classes) {
        if (c == name) {
            return true;
        }
    }
    return false;
}

void ArchivedObject::encodeObject(std::string_view key, Value object) {
    // An existing key keeps its place and gets the new value, as Dictionary::set does.
    _fields.set(key, std::move(object));
}

void ArchivedObject::encodeInt64(std::string_view key, std::int64_t value) {
    _fields.set(key, Value(value));
}

void ArchivedObject::encodeBool(std::string_view key, bool value) {
    _fields.set(key, Value(value));
}

void ArchivedObject::encodeDouble(std::string_view key, double value) {
    _fields.set(key, Value(value));
}

Value ArchivedObject::decodeObject(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value();
}

std::int64_t ArchivedObject::decodeInt64(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr) {
        return 0;
    }
    if (auto* i = v->asInteger()) {
        return *i;
    }
    if (auto* b = v->asBool()) {
        return *b ? 1 : 0;
    }
    if (auto* r = v->asReal()) {
        // Out-of-range reals would make the conversion undefined; they read as 0.
        if (std::isfinite(*r) && std::fabs(*r) < 9.2e18) {
            // Truncates toward zero: 2.9 reads as 2 and -2.9 as -2.
            return static_cast<std::int64_t>(*r);
        }
    }
    // Strings, data, dates and other kinds read as 0.
    return 0;
}

bool ArchivedObject::decodeBool(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr) {
        return false;
    }
    if (auto* b = v->asBool()) {
        return *b;
    }
    if (auto* i = v->asInteger()) {
        return *i != 0;
    }
    if (auto* r = v->asReal()) {
        return *r != 0.0;
    }
    return false;
}

double ArchivedObject::decodeDouble(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr) {
        return 0;
    }
    if (auto* r = v->asReal()) {
        return *r;
    }
    if (auto* i = v->asInteger()) {
        // Integers past 2^53 may round: 2^53+1 reads as 2^53.
        return static_cast<double>(*i);
    }
    if (auto* b = v->asBool()) {
        return *b ? 1.0 : 0.0;
    }
    return 0;
}

}  // namespace platform
