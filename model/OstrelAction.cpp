/*
 * Holds one job's settings and answers, for each item a walk meets, whether a filter names that
 * item and what the filter allows. The item questions first turn a full path into a
 * volume-relative one through VolumePaths. They then take the first filter whose path equals it
 * and ask that filter about creation and content. The public constructor builds the filter list
 * from the running system, whereas initWithCoder starts from a bare record, so a loaded file
 * brings only its own filters. Encoding and decoding share one set of keys, and decoding checks
 * the kind of every object field before it reads any scalar.
 */
#include "model/OstrelAction.h"

#include <algorithm>
#include <system_error>

#include "model/VolumePaths.h"
#include "platform/UserAccount.h"
#include "services/ZRUtils.h"

namespace model {

namespace {

// These key texts are the stored file format: renaming one makes existing action files lose that
// field on reading.
constexpr const char* kTitleKey = "OSLAction_titleKey";
constexpr const char* kTypeKey = "OSLAction_typeKey";
constexpr const char* kSourceKey = "OSLAction_sourceVolKey";
constexpr const char* kDestinationKey = "OSLAction_destinationVolKey";
constexpr const char* kLastExecutionKey = "OSLAction_lastExecutionKey";
constexpr const char* kLanguagesKey = "OSLAction_languageListKey";
constexpr const char* kFiltersKey = "OSLAction_filtersKey";
constexpr const char* kAllLanguagesKey = "OSLAction_languageKey";
constexpr const char* kPermissionsKey = "OSLAction_permissionsKey";
constexpr const char* kUsersKey = "OSLAction_usersKey";
constexpr const char* kRemoteCopyKey = "OSLAction_remotecopyKey";
constexpr const char* kRemoteVolumeKey = "OSLAction_remoteVolKey";
constexpr const char* kStatusKey = "OSLAction_statusKey";
constexpr const char* kUuidKey = "OSLAction_uuidKey";
constexpr const char* kHomePathKey = "OSLAction_homePathKey";

// These two keys belong inside each language dictionary, not on the action record itself.
constexpr const char* kLprojFolderNameKey = "lprojFolderNameKey";
constexpr const char* kCopyLanguageKey = "copyLanguageKey";

// The encoded system version compared against osVersion in defaultFilterList; at or above it,
// extra filters are added.
constexpr int kLionVersion = 100700;

// An absent string becomes a null value, so the key is still written and reads back as absent.
platform::Value optionalString(const std::optional<std::string>& s) {
    return s ? platform::Value(*s) : platform::Value();
}

// Reads an optional string field; false when the field holds something else.
bool decodeString(const platform::ArchivedObject& coder, const char* key,
                  std::optional<std::string>& out) {
    platform::Value v = coder.decodeObject(key);
    if (const std::string* s = v.asString()) {
        out = *s;
        return true;
    }
    // A null or missing value leaves out untouched and still counts as well-formed.
    return v.isNull();
}

// A null value leaves the list absent. An array must hold only dictionaries, or the whole list is
// refused.
bool decodeLanguages(const platform::Value& v, std::optional<std::vector<LanguageChoice>>& out) {
    if (v.isNull()) {
        return true;
    }
    const platform::Array* items = v.asArray();
    if (items == nullptr) {
        return false;
    }
    std::vector<LanguageChoice> languages;
    for (const platform::Value& item : *items) {
        const platform::Dictionary* entry = item.asDictionary();
        if (entry == nullptr) {
            return false;
        }
        LanguageChoice choice;
        // A missing or non-string name leaves the folder name empty instead of refusing the entry.
        if (const platform::Value* name = entry->find(kLprojFolderNameKey);
            name && name->asString()) {
            choice.lprojFolderName = *name->asString();
        }
        if (const platform::Value* keep = entry->find(kCopyLanguageKey)) {
            // The flag accepts either a stored bool or a nonzero integer, so 1 reads as true. Any
            // other kind, or a missing key, leaves it false.
            choice.copyLanguage = (keep->asBool() && *keep->asBool()) ||
                                  (keep->asInteger() && *keep->asInteger() != 0);
        }
        languages.push_back(std::move(choice));
    }
    out = std::move(languages);
    return true;
}

bool decodeFilters(const platform::Value& v, std::optional<std::vector<OSLFilter>>& out) {
    if (v.isNull()) {
        return true;
    }
    const platform::Array* items = v.asArray();
    if (items == nullptr) {
        return false;
    }
    std::vector<OSLFilter> filters;
    filters.reserve(items->size());
    for (const platform::Value& item : *items) {
        // A list with a foreign entry is refused whole: dropping the entry would copy what
        // the user meant to leave out.
        auto filter = OSLFilter::initWithCoder(item);
        if (!filter) {
            return false;
        }
        filters.push_back(std::move(*filter));
    }
    out = std::move(filters);
    return true;
}

// Entries of a folder in listing order; nothing for a folder that cannot be listed.
std::vector<std::filesystem::directory_entry> listing(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // The error code keeps failures from throwing. Iteration stops at the first error, so a folder
    // that fails partway gives the entries read before the failure.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        entries.push_back(*it);
    }
    return entries;
}

}  // namespace

// defaultFilterList scans the live root "/" with the running system's version, so building a new
// action reads the disk.
OstrelAction::OstrelAction()
    : _copyAllLanguages(true),
      _repairSourcePermissions(true),
      _copyUsers(true),
      _filters(defaultFilterList("/", services::ZRUtils::OSXVersion())),
      _userHomePath(platform::UserAccount::currentHomeFolder()) {}

const char* OstrelAction::typeLabelKey(std::int32_t type) {
    switch (type) {
        case kTypeClone:
            return "Volume Cloning";
        case kTypeMiniSystem:
            return "Minimal Volume Copy";
        case kTypeComparison:
            return "Volume Data Comparison";
        default:
            return "";
    }
}

std::vector<OSLFilter> OstrelAction::defaultFilterList(const std::filesystem::path& systemRoot,
                                                       int osVersion) {
    std::vector<OSLFilter> filters;
    // Every default goes through filterWithType, so none of the default filters is user-visible.
    auto add = [&filters](std::int32_t type, std::string path) {
        filters.push_back(OSLFilter::filterWithType(type, std::move(path)));
    };
    // These eleven paths are added for any version as empty-folder filters: each folder may be
    // created, but none of its content is copied.
    for (const char* path :
         {"/Volumes", "/automount", "/dev", "/private/tmp", "/.vol", "/Network", "/home", "/net",
          "/private/var/vm", "/private/var/tmp", "/.Spotlight-V100/Store-V1"}) {
        add(OSLFilter::kEmptyFolderFilter, path);
    }
    if (osVersion >= kLionVersion) {
        add(OSLFilter::kEmptyFolderFilter, "/.Spotlight-V100/Store-V2");
        add(OSLFilter::kEmptyFolderFilter, "/private/var/folders");
        // Each folder in Users except Shared gets filters for its Caches and Saved Application
        // State folders; for example, /Users/x gives "/Users/x/Library/Caches". A Users folder
        // that is missing or cannot be listed adds nothing.
        for (const auto& entry : listing(systemRoot / "Users")) {
            std::string name = entry.path().filename().string();
            std::error_code error;
            // A failed type check counts as "not a folder", so that entry is skipped.
            if (name == "Shared" || !entry.is_directory(error)) {
                continue;
            }
            add(OSLFilter::kEmptyFolderFilter, "/Users/" + name + "/Library/Caches");
            add(OSLFilter::kEmptyFolderFilter,
                "/Users/" + name + "/Library/Saved Application State");
        }
    }
    // For the exact paths named here, full-path and no-creation-folder filters both refuse
    // creation and content.
    add(OSLFilter::kFullPathFilter, "/.hotfiles.btree");
    add(OSLFilter::kNoCreationFolderFilter, "/.DocumentRevisions-V100");
    add(OSLFilter::kNoCreationFolderFilter, "/.MobileBackups");
    // Each regular file directly inside the dyld folder gets its own full-path filter. The symlink
    // test also skips a link that points to a regular file, because is_regular_file follows links.
    for (const auto& entry : listing(systemRoot / "private/var/db/dyld")) {
        std::error_code error;
        if (entry.is_regular_file(error) && !entry.is_symlink(error)) {
            add(OSLFilter::kFullPathFilter,
                "/private/var/db/dyld/" + entry.path().filename().string());
        }
    }
    return filters;
}

bool OstrelAction::isEqualTo(const OstrelAction& other) const {
    if (_type != other._type || _sourceVolumePath != other._sourceVolumePath ||
        _destinationVolumePath != other._destinationVolumePath ||
        _lastExecution != other._lastExecution || _copyAllLanguages != other._copyAllLanguages ||
        _repairSourcePermissions != other._repairSourcePermissions ||
        _copyUsers != other._copyUsers || _status != other._status || _UUID != other._UUID) {
        return false;
    }
    // An absent list counts as an empty one, the way a missing list answers a count of zero.
    static const std::vector<OSLFilter> kNoFilters;
    const auto& mine = _filters ? *_filters : kNoFilters;
    const auto& theirs = other._filters ? *other._filters : kNoFilters;
    if (mine.size() != theirs.size()) {
        return false;
    }
    // Order does not matter: each filter of this list only needs to appear somewhere in the other
    // list.
    for (const OSLFilter& filter : mine) {
        if (std::find(theirs.begin(), theirs.end(), filter) == theirs.end()) {
            return false;
        }
    }
    // Only the count is compared, not the folder names or the flags.
    auto languageCount = [](const OstrelAction& a) {
        return a._languagesToCopy ? a._languagesToCopy->size() : 0;
    };
    return languageCount(*this) == languageCount(other);
}

// A linear scan in list order: the first filter whose path equals the text exactly wins, and
// filters without a path never match. Nothing is normalised, so "/a/" does not match a filter on
// "/a".
const OSLFilter* OstrelAction::decidingFilter(const std::string& relativePath) const {
    if (!_filters) {
        return nullptr;
    }
    for (const OSLFilter& filter : *_filters) {
        if (filter.path() && *filter.path() == relativePath) {
            return &filter;
        }
    }
    return nullptr;
}

bool OstrelAction::isItemFiltered(const std::string& itemPath) const {
    // The full path is made volume-relative first, so that it can meet the filters'
    // volume-relative paths.
    return isVolumeItemFiltered(VolumePaths::volumeRelativePath(itemPath));
}

bool OstrelAction::isItemCreationAllowed(const std::string& itemPath) const {
    return isVolumeItemCreationAllowed(VolumePaths::volumeRelativePath(itemPath));
}

bool OstrelAction::isItemContentIgnored(const std::string& itemPath) const {
    return isVolumeItemContentIgnored(VolumePaths::volumeRelativePath(itemPath));
}

// Cuts each filter path at its last slash to get the parent folder, and a top-level path takes "/"
// as its parent. For example, "/private/var/vm" gives "/private/var", and "/dev" gives "/".
bool OstrelAction::filtersAnItemIn(std::string_view folderRelativePath) const {
    if (!_filters) {
        return false;
    }
    for (const OSLFilter& filter : *_filters) {
        const std::optional<std::string>& path = filter.path();
        const std::size_t slash = path ? path->rfind('/') : std::string::npos;
        if (slash == std::string::npos || slash + 1 == path->size()) {
            continue;  // names no item a walk can meet: its paths start with "/" and end in a name
        }
        const std::string_view parent =
            slash == 0 ? std::string_view("/") : std::string_view(*path).substr(0, slash);
        if (parent == folderRelativePath) {
            return true;
        }
    }
    return false;
}

bool OstrelAction::isVolumeItemFiltered(const std::string& relativePath) const {
    return decidingFilter(relativePath) != nullptr;
}

bool OstrelAction::isVolumeItemCreationAllowed(const std::string& relativePath) const {
    const OSLFilter* filter = decidingFilter(relativePath);
    // This is false both when no filter matches and when the matching filter refuses, so only
    // isVolumeItemFiltered tells those two cases apart.
    return filter != nullptr && filter->canCreateItem(relativePath);
}

bool OstrelAction::isVolumeItemContentIgnored(const std::string& relativePath) const {
    const OSLFilter* filter = decidingFilter(relativePath);
    return filter != nullptr && !filter->canCopyContent(relativePath);
}

platform::ArchivedObject OstrelAction::encodeWithCoder() const {
    // The class chain names the record OstrelAction, which is what the isKindOfClass check in
    // initWithCoder requires.
    platform::ArchivedObject coder({kClassName, "NSObject"});
    if (_title) {
        coder.encodeObject(kTitleKey, *_title);
    }
    // The 32-bit type is stored zero-extended, as it has always been written.
    coder.encodeInt64(kTypeKey, static_cast<std::int64_t>(static_cast<std::uint32_t>(_type)));
    // Unlike the title, absent volume paths still write their key, with a null value.
    coder.encodeObject(kSourceKey, optionalString(_sourceVolumePath));
    coder.encodeObject(kDestinationKey, optionalString(_destinationVolumePath));
    coder.encodeObject(kLastExecutionKey,
                       _lastExecution ? platform::Value(*_lastExecution) : platform::Value());
    // An absent language list writes no key, while an empty one writes an empty array;
    // decodeLanguages keeps that difference on reading.
    if (_languagesToCopy) {
        platform::Array languages;
        for (const LanguageChoice& choice : *_languagesToCopy) {
            languages.emplace_back(
                platform::Dictionary{{kLprojFolderNameKey, choice.lprojFolderName},
                                     {kCopyLanguageKey, choice.copyLanguage}});
        }
        coder.encodeObject(kLanguagesKey, std::move(languages));
    }
    if (_filters) {
        platform::Array filters;
        for (const OSLFilter& filter : *_filters) {
            // Each filter carries its own class chain, so decodeFilters accepts it on reading.
            filters.emplace_back(filter.encodeWithCoder());
        }
        coder.encodeObject(kFiltersKey, std::move(filters));
    }
    coder.encodeBool(kAllLanguagesKey, _copyAllLanguages);
    coder.encodeBool(kPermissionsKey, _repairSourcePermissions);
    coder.encodeBool(kUsersKey, _copyUsers);
    coder.encodeBool(kRemoteCopyKey, _isRemoteCopy);
    coder.encodeObject(kRemoteVolumeKey, optionalString(_destinationRemotePath));
    coder.encodeInt64(kStatusKey, _status);
    coder.encodeObject(kUuidKey, optionalString(_UUID));
    coder.encodeObject(kHomePathKey, optionalString(_userHomePath));
    return coder;
}

std::optional<OstrelAction> OstrelAction::initWithCoder(const platform::Value& archived) {
    const platform::ArchivedObject* coder = archived.asObject();
    if (coder == nullptr || !coder->isKindOfClass(kClassName)) {
        return std::nullopt;
    }
    // The Bare constructor skips the disk scan and the home folder lookup, so decoding never reads
    // the filesystem.
    OstrelAction action{Bare{}};
    // The value is decoded ahead of the check chain so that its kind can be tested inside the
    // chain and the date kept afterwards.
    platform::Value lastExecution = coder->decodeObject(kLastExecutionKey);
    // The && chain stops at the first field of the wrong kind. Fields read before it may already
    // be set on the local action, but that action is then dropped.
    bool wellFormed =
        decodeString(*coder, kTitleKey, action._title) &&
        decodeString(*coder, kSourceKey, action._sourceVolumePath) &&
        decodeString(*coder, kDestinationKey, action._destinationVolumePath) &&
        decodeLanguages(coder->decodeObject(kLanguagesKey), action._languagesToCopy) &&
        decodeFilters(coder->decodeObject(kFiltersKey), action._filters) &&
        (lastExecution.isNull() || lastExecution.asDate() != nullptr) &&
        decodeString(*coder, kUuidKey, action._UUID) &&
        decodeString(*coder, kHomePathKey, action._userHomePath) &&
        decodeString(*coder, kRemoteVolumeKey, action._destinationRemotePath);
    if (!wellFormed) {
        return std::nullopt;
    }
    if (const platform::Date* date = lastExecution.asDate()) {
        action._lastExecution = *date;
    }
    // Scalars are read only after every object field has passed its check.
    action._type = static_cast<std::int32_t>(coder->decodeInt64(kTypeKey));
    action._copyAllLanguages = coder->decodeBool(kAllLanguagesKey);
    action._repairSourcePermissions = coder->decodeBool(kPermissionsKey);
    action._copyUsers = coder->decodeBool(kUsersKey);
    action._isRemoteCopy = coder->decodeBool(kRemoteCopyKey);
    action._status = coder->decodeInt64(kStatusKey);
    return action;
}

}  // namespace model
