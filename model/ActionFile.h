#pragma once

#include <filesystem>
#include <optional>

#include "model/OstrelAction.h"

namespace model {

// The action file ("*.osl4actions"): a keyed archive whose root object is one OstrelAction,
// the contract between the setup program and the runner.
class ActionFile {
  public:
    ActionFile() = delete;

    // Writes a binary keyed archive atomically. False when the file cannot be written.
    static bool write(const OstrelAction& action, const std::filesystem::path& file);
    // Nothing when the file is missing, unreadable, damaged, or holds no action.
    static std::optional<OstrelAction> read(const std::filesystem::path& file);
};

}  // namespace model
