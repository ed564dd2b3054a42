/*
 * Loads one dictionary of preferences from a property-list file at construction. Reads and writes
 * of it go through a mutex, and synchronize() writes it back as XML. The file is reached through
 * NoFollowPath below a base folder. The single-path constructor splits its path into folder and
 * file name and asks for the folder to be made. A file that is missing, too large or malformed, or
 * whose root is not a dictionary, leaves the domain empty.
 */
#include "platform/UserDefaults.h"

#include <system_error>

#include "platform/PropertyList.h"

namespace platform {

UserDefaults::UserDefaults(std::filesystem::path file)
    : UserDefaults(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path(),
                   file.filename()) {
    _makeBase = true;
}

UserDefaults::UserDefaults(std::filesystem::path base, std::filesystem::path relativePath,
                           std::optional<NoFollowPath::Owner> owner)
    : _base(std::move(base)), _relative(std::move(relativePath)), _owner(owner) {
    // With no readable folder the domain stays empty; synchronize() can still create the folder
    // later.
    UniqueFd folder = NoFollowPath::openFolder(_base, _relative.parent_path());
    if (!folder) {
        return;
    }
    auto bytes = NoFollowPath::readRegularFile(folder.get(), _relative.filename().string(),
                                               PropertyList::kMaxFileSize);
    auto stored = bytes ? PropertyList::parse(*bytes) : std::nullopt;
    if (stored && stored->asDictionary() != nullptr) {
        _values = *stored->asDictionary();
    }
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard guard(_lock);
    // A missing key gives a null Value.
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
    // A null Value removes the key instead of storing it. Null has no property-list form, so
    // storing it would make every later synchronize() fail.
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
        // Copying under the lock lets serialising and writing the file run without holding it, so
        // readers and writers are not blocked by disk work.
        snapshot = _values;
    }
    auto bytes = PropertyList::serialize(Value(std::move(snapshot)), PropertyList::Format::Xml);
    if (!bytes) {
        return false;
    }
    if (_makeBase) {
        std::error_code ignored;
        // Errors are ignored here: a folder that still cannot be made shows up as a failed
        // openFolder below.
        std::filesystem::create_directories(_base, ignored);
    }
    // Without an owner the folders are made as the process, the way the platform makes them.
    UniqueFd folder = NoFollowPath::openFolder(
        _base, _relative.parent_path(),
        _owner.value_or(NoFollowPath::Owner{static_cast<uid_t>(-1), static_cast<gid_t>(-1)}),
        _owner ? 0700 : 0755);
    // The file is replaced only when its folder opened; the file gets mode 0600 and the owner,
    // when one is given.
    return folder && NoFollowPath::replaceFile(folder.get(), _relative.filename().string(), *bytes,
                                               0600, _owner);
}

}  // namespace platform
