#pragma once

#include <optional>
#include <string>

#include "services/ItemInfos.h"

// The file manager's existence test for the copy engine, where a symbolic link counts as
// present whether or not it leads anywhere.
namespace ZRAdditions {

bool itemExistsAtPath(const std::string& path);
// Uses attributes already read for the path; no attributes means no item.
bool itemExistsAtPath(const std::string& path,
                      const std::optional<services::ItemAttributes>& attributes);

}  // namespace ZRAdditions
