#pragma once

#include <QIcon>
#include <vector>

#include "setup/core/VolumeMenuEntry.h"

class QComboBox;
class QLabel;

namespace setup {

// Shows the core's volume menus in combo boxes: each entry's label with its translated
// suffixes, its tag as item data, its enabled state and its 30×16 image (the volume's icon
// at x = 10, with the caution badge over it when the entry has one).
class VolumeMenuView {
  public:
    VolumeMenuView() = delete;

    static constexpr int kTagRole = Qt::UserRole + 1;

    // Empties the menu and fills it with the entries; selects the entry with selectedTag
    // (nothing when it is -1). Filling sends no selection signal.
    static void fill(QComboBox* menu, const std::vector<VolumeMenuEntry>& entries, int selectedTag);
    // Selects the entry with the tag without sending a selection signal.
    static void selectTag(QComboBox* menu, int tag);
    // The tag of the selected entry; -1 for an empty menu.
    static int selectedTag(const QComboBox* menu);
    // The entry's label: its name followed by its translated suffixes.
    static QString label(const VolumeMenuEntry& entry);
    // The icon of a volume (network or local), with or without the caution badge, at 32×32
    // for the icon wells.
    static QIcon volumeIcon(bool network, bool caution);
    // Shows the icon of the entry in a well; clears it without an entry.
    static void showIcon(QLabel* well, const VolumeMenuEntry* entry);
    // Whether the item of the menu at index can be chosen.
    static bool isEnabled(const QComboBox* menu, int index);
};

}  // namespace setup
