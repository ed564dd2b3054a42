#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runner {

// One attribute of a compared item as the details pane lists it: the localisation key of its
// name and its text form on each side ("?" for a side that lacks the item).
struct ComparisonDetailLine {
    std::string labelKey;
    std::string sourceText;
    std::string destinationText;

    bool operator==(const ComparisonDetailLine&) const = default;
};

// What the details pane shows for one row of the comparison outline. It is read where the
// comparison runs (as root: the user who looks may not be allowed to read the items), and
// only texts travel to the window, which styles and translates them.
struct ComparisonDetails {
    // Label keys of the attribute lines, in the order the lines are given.
    static constexpr const char* kTypeKey = "NSFileType";
    static constexpr const char* kSizeKey = "NSFileSize";
    static constexpr const char* kModificationDateKey = "NSFileModificationDate";
    static constexpr const char* kCreationDateKey = "NSFileCreationDate";
    static constexpr const char* kOwnerNameKey = "NSFileOwnerAccountName";
    static constexpr const char* kOwnerIdKey = "NSFileOwnerAccountID";
    static constexpr const char* kGroupNameKey = "NSFileGroupOwnerAccountName";
    static constexpr const char* kGroupIdKey = "NSFileGroupOwnerAccountID";
    static constexpr const char* kPermissionsKey = "NSFilePosixPermissions";
    static constexpr const char* kReferenceCountKey = "NSFileReferenceCount";
    static constexpr const char* kImmutableKey = "NSFileImmutable";
    static constexpr const char* kFlagsKey = "OSLFileFlags";

    // The relative path of the row, and the two full paths shown as its first two lines.
    std::string relativePath;
    std::string sourcePath;
    std::string destinationPath;
    bool sourceExists = false;
    bool destinationExists = false;
    // Both sides present: the attributes whose texts differ. One side only: every attribute
    // of that side, "?" on the other. Neither: nothing.
    std::vector<ComparisonDetailLine> lines;
    // Each side's extended attribute names, sorted in descending order and joined with "\n"
    // ("?" for a side without any); only when the two lists differ.
    std::optional<std::pair<std::string, std::string>> extendedAttributes;
    // Exactly one of the two items has an access-control list.
    bool aclDifferent = false;

    bool operator==(const ComparisonDetails&) const = default;
};

}  // namespace runner
