#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace setup {

class MountWatch;

// Announces mounts and unmounts on the interface thread: the core's mount-table watch read
// by a socket notifier of the event loop. One per window; pages connect while on screen.
class VolumeWatcher : public QObject {
    Q_OBJECT
  public:
    explicit VolumeWatcher(QObject* parent = nullptr);
    ~VolumeWatcher() override;

    // False when the system's mount table can't be watched (the menus then only change when
    // a page is entered again).
    bool isWatching() const;

  signals:
    // A volume was mounted or unmounted (a burst of changes is announced once).
    void diskMountUnmountNotification();

  private:
    void readChanges();

    std::unique_ptr<MountWatch> _watch;
    QSocketNotifier* _notifier = nullptr;
};

}  // namespace setup
