#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/OSLFilter.h"
#include "platform/Value.h"
#include "setup/core/SetupUserFolder.h"

namespace setup {

// The user's own filter list, "Filters/DefaultFilters.osl4filters" in the wizard's folder:
// a keyed archive of {"FiltersKey": [OSLFilter], "SourceVolumeKey": source volume path},
// tied to the source volume it was made for. An archive whose root is an array of filters
// (an older form) is read as the list, whatever the volume.
class DefaultFiltersFile {
  public:
    static constexpr const char* kFileName = "DefaultFilters.osl4filters";
    static constexpr const char* kFiltersKey = "FiltersKey";
    static constexpr const char* kSourceVolumeKey = "SourceVolumeKey";
    static constexpr std::uintmax_t kMaxFileBytes = 16u * 1024 * 1024;
    static constexpr unsigned kFileMode = 0600;

    explicit DefaultFiltersFile(SetupUserFolder folder = SetupUserFolder());

    // The list saved for this source volume. Empty when the file is missing, is not a
    // regular file (a link there is not followed), can't be read, is damaged, or was saved
    // for another volume. Entries that are not filters are left out.
    std::vector<model::OSLFilter> load(const std::optional<std::string>& sourceVolumePath) const;

    // Makes the "Filters" folder when missing and replaces the file atomically with the list
    // for that volume. A link or other item in the place of a folder or of the file is never
    // written through: the save fails, saying where.
    SaveOutcome save(const std::vector<model::OSLFilter>& filters,
                     const std::string& sourceVolumePath) const;

    // The archive's root value and its reading back, for tests and tools.
    static platform::Value archiveRoot(const std::vector<model::OSLFilter>& filters,
                                       const std::string& sourceVolumePath);
    static std::vector<model::OSLFilter> filtersFromRoot(
        const platform::Value& root, const std::optional<std::string>& sourceVolumePath);

  private:
    SetupUserFolder _folder;
};

}  // namespace setup
