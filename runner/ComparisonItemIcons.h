#pragma once

#include <QIcon>

#include "services/ItemInfos.h"

namespace runner {

// Icons of compared items by their kind. They come from the desktop's icon theme, or the
// style's standard icons, never from the items themselves: the comparison runs as root and
// the person looking may not be allowed to read what it lists.
class ComparisonItemIcons {
  public:
    ComparisonItemIcons() = delete;

    // A folder, a file, a symbolic link or one of the other kinds (devices, sockets, pipes).
    // Main thread only.
    static QIcon iconFor(services::ItemType type);
};

}  // namespace runner
