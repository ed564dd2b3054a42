/*
 * Holds one installed volume snapshot, the menus built from it, and one selected tag per menu.
 * Only the thread that made the object may change them. install replaces the menus and resets both
 * selections to each menu's first entry. The select calls then move a selection only within the
 * current menus. The queries look entries up by tag on every call rather than keeping pointers,
 * which a rebuild would leave pointing into replaced vectors.
 */
#include "setup/core/VolumeChoice.h"

namespace setup {

namespace {

// -1 stands for "nothing selected" when the menu is empty.
int firstTag(const std::vector<VolumeMenuEntry>& entries) {
    return entries.empty() ? -1 : entries.front().tag;
}

}  // namespace

VolumeChoice::VolumeChoice(MenuBuilder builder)
    : _builder(std::move(builder)), _owner(std::this_thread::get_id()) {}

bool VolumeChoice::install(VolumeSnapshot snapshot) {
    // An equal serial is accepted, so installing the same read again rebuilds the menus. For
    // example, with 5 installed, 4 is refused while 5 or 6 is taken. Serial 0 is refused because
    // it marks a snapshot that was never read.
    if (!isOwnerThread() || snapshot.serial == 0 || snapshot.serial < _volumes.serial) {
        return false;
    }
    // The menus are built from the argument before it is moved into the member.
    _menus = _builder(snapshot);
    _volumes = std::move(snapshot);
    _sourceTag = firstTag(_menus.source());
    _destinationTag = firstTag(_menus.destination());
    return true;
}

bool VolumeChoice::selectSource(int tag) {
    if (!isOwnerThread() || !_menus.sourceWithTag(tag)) {
        return false;
    }
    _sourceTag = tag;
    return true;
}

bool VolumeChoice::selectDestination(int tag) {
    if (!isOwnerThread() || !_menus.destinationWithTag(tag)) {
        return false;
    }
    _destinationTag = tag;
    return true;
}

const VolumeMenuEntry* VolumeChoice::selectedSource() const {
    return _menus.sourceWithTag(_sourceTag);
}

const VolumeMenuEntry* VolumeChoice::selectedDestination() const {
    return _menus.destinationWithTag(_destinationTag);
}

bool VolumeChoice::tagsDiffer() const {
    return selectedSource() && selectedDestination() && _sourceTag != _destinationTag;
}

bool VolumeChoice::canGoNext() const {
    // Dereferencing the selected entries is only reached after tagsDiffer has found both of them
    // non-null.
    return tagsDiffer() && selectedSource()->enabled && selectedDestination()->enabled;
}

}  // namespace setup
