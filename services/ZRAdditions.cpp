/*
 * Answers whether an item is present, judging a symbolic link by its own status.
 */
#include "services/ZRAdditions.h"

#include "platform/FileStatus.h"
#include "services/ZRUtils.h"

namespace ZRAdditions {

bool itemExistsAtPath(const std::string& path) {
    return itemExistsAtPath(path, services::ZRUtils::attributesOfItemAtPath(path));
}

bool itemExistsAtPath(const std::string& path,
                      const std::optional<services::ItemAttributes>& attributes) {
    if (!attributes) {
        return false;
    }
    // A link needs only its own status, so a dangling link counts as present; any other item must
    // pass the accessibility test.
    if (attributes->type == services::ItemType::SymbolicLink) {
        return platform::FileStat::ofItem(path).has_value();
    }
    return platform::FileStat::accessible(path);
}

}  // namespace ZRAdditions
