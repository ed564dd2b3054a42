#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/OSLFilter.h"
#include "platform/Date.h"
#include "platform/Value.h"

namespace model {

// One entry of an action's language list: an "lproj" folder name and whether to keep it.
struct LanguageChoice {
    std::string lprojFolderName;
    bool copyLanguage = false;

    bool operator==(const LanguageChoice&) const = default;
};

// The complete description of one job, shared by the setup program and the runner through
// the action file.
class OstrelAction {
  public:
    static constexpr std::int32_t kTypeNone = 0;
    static constexpr std::int32_t kTypeClone = 1;
    static constexpr std::int32_t kTypeMiniSystem = 2;
    static constexpr std::int32_t kTypeComparison = 3;
    static constexpr std::int64_t kStatusTemporary = 0;
    static constexpr std::int64_t kStatusSaved = 1;

    static constexpr const char* kClassName = "OstrelAction";
    static constexpr const char* kFileExtension = "osl4actions";

    // A new action with the defaults: type 0, status 0, all languages, permission repair and
    // users on, no remote copy, the running user's home folder and the default filter list
    // read from the running system.
    OstrelAction();

    // The localisation key of a tool's label ("Volume Cloning" for a clone); empty for a type
    // without a tool.
    static const char* typeLabelKey(std::int32_t type);

    // The default filter list as it is built from the system whose root is systemRoot, for a
    // running system of the given encoded version (100700 for 10.7).
    static std::vector<OSLFilter> defaultFilterList(const std::filesystem::path& systemRoot,
                                                    int osVersion);

    const std::optional<std::string>& title() const { return _title; }
    void setTitle(std::optional<std::string> v) { _title = std::move(v); }
    std::int32_t type() const { return _type; }
    void setType(std::int32_t v) { _type = v; }
    const std::optional<std::string>& sourceVolumePath() const { return _sourceVolumePath; }
    void setSourceVolumePath(std::optional<std::string> v) { _sourceVolumePath = std::move(v); }
    const std::optional<std::string>& destinationVolumePath() const {
        return _destinationVolumePath;
    }
    void setDestinationVolumePath(std::optional<std::string> v) {
        _destinationVolumePath = std::move(v);
    }
    const std::optional<platform::Date>& lastExecution() const { return _lastExecution; }
    void setLastExecution(std::optional<platform::Date> v) { _lastExecution = v; }
    bool copyAllLanguages() const { return _copyAllLanguages; }
    void setCopyAllLanguages(bool v) { _copyAllLanguages = v; }
    bool repairSourcePermissions() const { return _repairSourcePermissions; }
    void setRepairSourcePermissions(bool v) { _repairSourcePermissions = v; }
    bool copyUsers() const { return _copyUsers; }
    void setCopyUsers(bool v) { _copyUsers = v; }
    bool isRemoteCopy() const { return _isRemoteCopy; }
    void setIsRemoteCopy(bool v) { _isRemoteCopy = v; }
    const std::optional<std::string>& destinationRemotePath() const {
        return _destinationRemotePath;
    }
    void setDestinationRemotePath(std::optional<std::string> v) {
        _destinationRemotePath = std::move(v);
    }
    const std::optional<std::vector<LanguageChoice>>& languagesToCopy() const {
        return _languagesToCopy;
    }
    void setLanguages(std::optional<std::vector<LanguageChoice>> v) {
        _languagesToCopy = std::move(v);
    }
    const std::optional<std::vector<OSLFilter>>& filters() const { return _filters; }
    void setFilters(std::optional<std::vector<OSLFilter>> v) { _filters = std::move(v); }
    const std::optional<std::string>& UUID() const { return _UUID; }
    void setUUID(std::optional<std::string> v) { _UUID = std::move(v); }
    std::int64_t status() const { return _status; }
    void setStatus(std::int64_t v) { _status = v; }
    const std::optional<std::string>& userHomePath() const { return _userHomePath; }
    void setUserHomePath(std::optional<std::string> v) { _userHomePath = std::move(v); }

    // Equal type, volumes, last execution, option flags, status, UUID, filters (as sets of
    // equal filters of one size) and number of languages; the title, the remote copy fields
    // and the home folder take no part.
    bool isEqualTo(const OstrelAction& other) const;

    // Whether a filter's path equals the item's volume-relative path; the first such filter
    // decides the two other questions, which are false when no filter matches.
    bool isItemFiltered(const std::string& itemPath) const;
    bool isItemCreationAllowed(const std::string& itemPath) const;
    bool isItemContentIgnored(const std::string& itemPath) const;
    // The same three for a path already relative to its volume ("/Users/ann"), as a walk of
    // the volume knows it.
    bool isVolumeItemFiltered(const std::string& relativePath) const;
    bool isVolumeItemCreationAllowed(const std::string& relativePath) const;
    bool isVolumeItemContentIgnored(const std::string& relativePath) const;
    // Whether a filter names an item right inside the folder at `folderRelativePath` ("/" for
    // the root): a walk needs the paths of a folder's items for the filters only then.
    bool filtersAnItemIn(std::string_view folderRelativePath) const;

    platform::ArchivedObject encodeWithCoder() const;
    // Starts from a bare record: missing keys give absent objects, false and 0, and no
    // default filters. Nothing unless the value is an archived OstrelAction whose fields have
    // the kinds they are written with.
    static std::optional<OstrelAction> initWithCoder(const platform::Value& archived);

  private:
    struct Bare {};
    explicit OstrelAction(Bare) {}

    const OSLFilter* decidingFilter(const std::string& relativePath) const;

    std::optional<std::string> _title;
    std::int32_t _type = 0;
    std::optional<std::string> _sourceVolumePath;
    std::optional<std::string> _destinationVolumePath;
    std::optional<platform::Date> _lastExecution;
    bool _copyAllLanguages = false;
    bool _repairSourcePermissions = false;
    bool _copyUsers = false;
    bool _isRemoteCopy = false;
    std::optional<std::string> _destinationRemotePath;
    std::optional<std::vector<LanguageChoice>> _languagesToCopy;
    std::optional<std::vector<OSLFilter>> _filters;
    std::optional<std::string> _UUID;
    std::int64_t _status = 0;
    std::optional<std::string> _userHomePath;
};

}  // namespace model
