/*
 * Decides how one filter answers a walk's questions about an item and how the filter is stored in
 * a keyed archive. Matching works on path text only: the two helpers take the last component and
 * its extension without touching the disk, and canCreateItem compares the part of the path that
 * the filter's type looks at. encodeWithCoder and initWithCoder share the same three keys, so a
 * filter written by one is read back by the other with its type, path and visibility.
 */
#include "model/OSLFilter.h"

#include <string_view>

namespace model {

namespace {

constexpr const char* kTypeKey = "OSLFilter_typeKey";
constexpr const char* kPathKey = "OSLFilter_pathKey";
constexpr const char* kUserVisibleKey = "OSLFilter_userVisibleKey";

// Trailing slashes are stripped, but at least one character is kept, so "/" stays "/". For
// example, "/a/b.txt/" becomes "/a/b.txt" and yields "b.txt", and a text without any slash is
// returned whole.
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) {
        return path;
    }
    return path.substr(slash + 1);
}

// The text after the last dot of the last component; a leading dot starts no extension.
std::string_view pathExtension(std::string_view path) {
    std::string_view name = lastPathComponent(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    // Only the last dot counts, so "x.tar.gz" gives "gz".
    return name.substr(dot + 1);
}

}  // namespace

std::string OSLFilter::typeLabelKey(std::int32_t type) {
    switch (type) {
        case kSuffixFilter:
            return "Suffix";
        case kFullNameFilter:
            return "Full Name";
        case kFullPathFilter:
            return "Full Path";
        case kNoCreationFolderFilter:
            return "Folder, No creation";
        case kEmptyFolderFilter:
            return "Folder, empty";
        default:
            return std::string();
    }
}

OSLFilter OSLFilter::filterWithType(std::int32_t type, std::string path) {
    // Only one slash is removed, so "/a//" becomes "/a/".
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    OSLFilter filter;
    filter._type = type;
    filter._path = std::move(path);
    return filter;
}

bool OSLFilter::isEqualTo(const OSLFilter& other) const {
    return _type == other._type && _path == other._path;
}

bool OSLFilter::canCreateItem(const std::string& itemPath) const {
    // A filter without a path compares as the empty text.
    std::string_view mine = _path ? std::string_view(*_path) : std::string_view();
    switch (_type) {
        case kSuffixFilter:
            // Creation is refused only when the extensions are equal, so a filter on "/x.log"
            // refuses "/var/a.log". Two names without an extension both give empty text, so they
            // match as well.
            return pathExtension(mine) != pathExtension(itemPath);
        case kFullNameFilter:
            return lastPathComponent(mine) != lastPathComponent(itemPath);
        case kFullPathFilter:
        case kNoCreationFolderFilter:
            return mine != itemPath;
        // Empty-folder filters and unknown types let the item be created.
        default:
            return true;
    }
}

// The item path plays no part here: the answer depends on the filter's type alone, and only
// suffix, full-name and unknown types let content through.
bool OSLFilter::canCopyContent(const std::string& /*itemPath*/) const {
    switch (_type) {
        case kFullPathFilter:
        case kNoCreationFolderFilter:
        case kEmptyFolderFilter:
            return false;
        default:
            return true;
    }
}

platform::ArchivedObject OSLFilter::encodeWithCoder() const {
    // The class chain names the record OSLFilter, which is the name that the isKindOfClass check
    // in initWithCoder looks for.
    platform::ArchivedObject coder({kClassName, "NSObject"});
    coder.encodeInt64(kTypeKey, _type);
    // An absent path writes no key, and initWithCoder reads that missing key back as an absent
    // path.
    if (_path) {
        coder.encodeObject(kPathKey, *_path);
    }
    coder.encodeBool(kUserVisibleKey, _isUserVisible);
    return coder;
}

std::optional<OSLFilter> OSLFilter::initWithCoder(const platform::Value& archived) {
    const platform::ArchivedObject* coder = archived.asObject();
    if (coder == nullptr || !coder->isKindOfClass(kClassName)) {
        return std::nullopt;
    }
    OSLFilter filter;
    filter._path.reset();
    platform::Value path = coder->decodeObject(kPathKey);
    // A string becomes the path and a null leaves the path absent. Any other kind refuses the
    // whole filter.
    if (path.asString() != nullptr) {
        filter._path = *path.asString();
    } else if (!path.isNull()) {
        return std::nullopt;
    }
    // Narrowed to 32 bits the way the stored 64-bit integer has always been read.
    filter._type = static_cast<std::int32_t>(coder->decodeInt64(kTypeKey));
    filter._isUserVisible = coder->decodeBool(kUserVisibleKey);
    return filter;
}

}  // namespace model
