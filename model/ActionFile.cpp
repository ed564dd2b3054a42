/*
 * Saves an action by archiving its encoded record as the archive's root object, and loads one by
 * unarchiving the file and rebuilding the action from that root.
 */
#include "model/ActionFile.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace model {

bool ActionFile::write(const OstrelAction& action, const std::filesystem::path& file) {
    return platform::KeyedArchiver::archiveRootObject(action.encodeWithCoder(), file);
}

std::optional<OstrelAction> ActionFile::read(const std::filesystem::path& file) {
    auto root = platform::KeyedUnarchiver::unarchiveFile(file);
    if (!root) {
        return std::nullopt;
    }
    return OstrelAction::initWithCoder(*root);
}

}  // namespace model
