/*
 * Stores the filter list in the setup user's filters folder, as a keyed archive of a dictionary
 * holding the encoded filters and the source volume path. It reads the list back only for the same
 * volume. save builds the root with archiveRoot; load unarchives the file and passes the root to
 * filtersFromRoot. All file access goes through a folder descriptor and NoFollowPath, with a size
 * bound on reading.
 */
#include "setup/core/DefaultFiltersFile.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NoFollowPath.h"

namespace setup {

DefaultFiltersFile::DefaultFiltersFile(SetupUserFolder folder) : _folder(std::move(folder)) {}

platform::Value DefaultFiltersFile::archiveRoot(const std::vector<model::OSLFilter>& filters,
                                                const std::string& sourceVolumePath) {
    platform::Array list;
    list.reserve(filters.size());
    for (const model::OSLFilter& filter : filters) {
        list.emplace_back(filter.encodeWithCoder());
    }
    platform::Dictionary root;
    root.set(kFiltersKey, platform::Value(std::move(list)));
    root.set(kSourceVolumeKey, sourceVolumePath);
    return platform::Value(std::move(root));
}

std::vector<model::OSLFilter> DefaultFiltersFile::filtersFromRoot(
    const platform::Value& root, const std::optional<std::string>& sourceVolumePath) {
    // A root that is a bare array is taken as the filter list with no volume check; a dictionary
    // is used only when its volume string equals the requested path.
    const platform::Array* list = root.asArray();
    if (const platform::Dictionary* dictionary = root.asDictionary()) {
        const platform::Value* volume = dictionary->find(kSourceVolumeKey);
        const platform::Value* filters = dictionary->find(kFiltersKey);
        // A missing or non-string volume, no requested path, a different volume or no filters
        // entry all give an empty list.
        if (volume == nullptr || volume->asString() == nullptr || !sourceVolumePath ||
            *volume->asString() != *sourceVolumePath || filters == nullptr) {
            return {};
        }
        // A filters value that isn't an array leaves list null, and so an empty result.
        list = filters->asArray();
    }
    std::vector<model::OSLFilter> result;
    if (list == nullptr) {
        return result;
    }
    for (const platform::Value& entry : *list) {
        // Entries that don't decode are dropped one by one; the rest keep their order.
        if (auto filter = model::OSLFilter::initWithCoder(entry)) {
            result.push_back(std::move(*filter));
        }
    }
    return result;
}

std::vector<model::OSLFilter> DefaultFiltersFile::load(
    const std::optional<std::string>& sourceVolumePath) const {
    platform::UniqueFd folder = _folder.openFolder(SetupUserFolder::kFiltersFolder, false);
    // A missing folder or file, a file over kMaxFileBytes, or bytes that don't unarchive all load
    // as no filters.
    if (!folder) {
        return {};
    }
    auto bytes = platform::NoFollowPath::readRegularFile(folder.get(), kFileName, kMaxFileBytes);
    if (!bytes) {
        return {};
    }
    auto root = platform::KeyedUnarchiver::unarchive(*bytes);
    if (!root) {
        return {};
    }
    return filtersFromRoot(*root, sourceVolumePath);
}

SaveOutcome DefaultFiltersFile::save(const std::vector<model::OSLFilter>& filters,
                                     const std::string& sourceVolumePath) const {
    // The path only serves the messages; the folder itself is reached through its descriptor.
    const std::filesystem::path folderPath = _folder.pathOf(SetupUserFolder::kFiltersFolder);
    platform::UniqueFd folder = _folder.openFolder(SetupUserFolder::kFiltersFolder, true);
    if (!folder) {
        return {false, "The folder \"" + folderPath.string() +
                           "\" can't be made or opened: a part of it is missing, is not a "
                           "folder, is a link, or may not be written."};
    }
    auto bytes = platform::KeyedArchiver::archivedData(archiveRoot(filters, sourceVolumePath));
    if (!bytes) {
        return {false, "The filter list can't be archived."};
    }
    // Written relative to the folder descriptor with kFileMode; the message still names the full
    // path for the user.
    if (!platform::NoFollowPath::replaceFile(folder.get(), kFileName, *bytes, kFileMode)) {
        return {false, "The file \"" + (folderPath / kFileName).string() +
                           "\" can't be written (no space, or no permission)."};
    }
    return {true, {}};
}

}  // namespace setup
