/*
 * Turns the mount watch's descriptor into a Qt signal. A read notifier on the event loop calls
 * readChanges, which emits diskMountUnmountNotification only when the watch reports a change.
 */
#include "setup/VolumeWatcher.h"

#include <QSocketNotifier>

#include "setup/core/MountWatch.h"

namespace setup {

VolumeWatcher::VolumeWatcher(QObject* parent)
    : QObject(parent), _watch(std::make_unique<MountWatch>()) {
    // With an invalid watch no notifier is made, so isWatching stays false and the signal never
    // fires.
    if (!_watch->isValid()) {
        return;
    }
    _notifier = new QSocketNotifier(_watch->fd(), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &VolumeWatcher::readChanges);
}

VolumeWatcher::~VolumeWatcher() {
    // The notifier goes before the descriptor it watches.
    delete _notifier;
    _notifier = nullptr;
}

bool VolumeWatcher::isWatching() const {
    return _notifier != nullptr;
}

void VolumeWatcher::readChanges() {
    if (_watch->changed()) {
        emit diskMountUnmountNotification();
    }
}

}  // namespace setup
