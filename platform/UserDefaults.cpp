#include "platform/UserDefaults.h"

#include <system_error>

#include "platform/PropertyList.h"

namespace platform {

UserDefaults::UserDefaults(std::filesystem::path file) : _file(std::move(file)) {
    auto stored = PropertyList::readFile(_file);
    if (stored && stored->asDictionary() != nullptr) {
        _values = *stored->asDictionary();
    }
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard guard(_lock);
    const Value* value = _values.find(key);
    return value ? *value : Value();
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value value = objectForKey(key);
    if (const bool* b = value.asBool()) {
        return *b;
    }
    if (const std::int64_t* i = value.asInteger()) {
        return *i != 0;
    }
    if (const double* r = value.asReal()) {
        return *r != 0.0;
    }
    return false;
}

void UserDefaults::setObject(std::string_view key, Value value) {
    std::lock_guard guard(_lock);
    if (value.isNull()) {
        _values.remove(key);
    } else {
        _values.set(key, std::move(value));
    }
}

void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard guard(_lock);
    _values.remove(key);
}

bool UserDefaults::synchronize() const {
    Dictionary snapshot;
    {
        std::lock_guard guard(_lock);
        snapshot = _values;
    }
    std::error_code ignored;
    std::filesystem::create_directories(_file.parent_path(), ignored);
    return PropertyList::writeFile(_file, Value(std::move(snapshot)), PropertyList::Format::Xml);
}

}  // namespace platform
