#pragma once

#include <functional>
#include <thread>

#include "setup/core/VolumeMenus.h"
#include "setup/core/VolumeSnapshot.h"

namespace setup {

// The two volume menus of one page and what is selected in them, owned by one thread (the
// thread that made the object: the interface thread). Volumes may be read anywhere
// (VolumeSnapshot); only the owner installs them and rebuilds the menus, so the menus are
// never read while another thread changes them. Calls from any other thread are refused.
class VolumeChoice {
  public:
    using MenuBuilder = std::function<VolumeMenus(const VolumeSnapshot&)>;

    // No volumes read yet: both menus are empty and nothing is selected (tag -1).
    explicit VolumeChoice(MenuBuilder builder);

    // Rebuilds the menus from the snapshot. Each menu's selection falls back to its first
    // entry (-1 for an empty menu). False, and nothing changed, when called from another
    // thread than the owner or when the snapshot is older than the one installed (a slow
    // read finishing after a later one).
    bool install(VolumeSnapshot snapshot);
    // Whether volumes have been installed at all.
    bool hasVolumes() const { return _volumes.serial != 0; }
    const VolumeSnapshot& volumes() const { return _volumes; }
    const VolumeMenus& menus() const { return _menus; }

    // The selected tags; -1 when the menu is empty.
    int sourceTag() const { return _sourceTag; }
    int destinationTag() const { return _destinationTag; }
    // Selects the entry with the tag, enabled or not (a page selects what an action names;
    // the user's own choices come only from enabled items). False when the menu has no such
    // entry or the caller is not the owner; the selection is then unchanged.
    bool selectSource(int tag);
    bool selectDestination(int tag);
    // The selected entries; null when nothing is selected.
    const VolumeMenuEntry* selectedSource() const;
    const VolumeMenuEntry* selectedDestination() const;
    // Both menus have a selection and their tags differ.
    bool tagsDiffer() const;
    // The tags differ and both selected entries are enabled: a volume the page refuses can't
    // be carried on, even when a loaded action or a rebuild selected it.
    bool canGoNext() const;

    bool isOwnerThread() const { return std::this_thread::get_id() == _owner; }

  private:
    MenuBuilder _builder;
    std::thread::id _owner;
    VolumeSnapshot _volumes;
    VolumeMenus _menus;
    int _sourceTag = -1;
    int _destinationTag = -1;
};

}  // namespace setup
