#pragma once

#include <QMetaObject>

#include "setup/ZRViewManager.h"
#include "setup/core/VolumeChoice.h"
#include "setup/core/VolumeSnapshot.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace setup {

class VolumeWatcher;

// The common part of the pages that choose two volumes (clone settings, mini system,
// comparison): the two menus and their icon wells over the page's VolumeChoice, the volume
// read off the interface thread, and the rebuild on every mount or unmount while the page is
// on screen.
class VolumePairPage : public ZRViewManager {
    Q_OBJECT
  public:
    VolumePairPage(WizardHost& host, VolumeWatcher& watcher, QObject* parent = nullptr);
    ~VolumePairPage() override;

    // Entering the page: the next button off until the choice allows it, a fresh read of the
    // volumes, and mounts followed until the page is left.
    void willBeDisplayed() override;
    // The choice goes into the action and the page steps on; a choice the action refuses
    // beeps and stays.
    void nextButtonAction() override;
    void previousButtonAction() override;

    // Whether a volume read is under way (the menus are refreshed when it ends).
    bool isRebuilding() const { return _pendingReads > 0; }
    // Whether the page follows mounts and unmounts (from entry until a step away).
    bool isSubscribed() const { return static_cast<bool>(_subscription); }

  signals:
    // The menus show a new read of the volumes.
    void volumesShown();

  protected:
    // The page's controls, from its form.
    void setControls(QComboBox* source, QComboBox* destination, QLabel* sourceIcon,
                     QLabel* destinationIcon, QPushButton* next, QPushButton* previous);

    virtual VolumeChoice& choice() = 0;
    // The read of the page's volumes (a VolumeSnapshot reader); it runs on a worker thread,
    // so it takes nothing of the page.
    using VolumeReader = VolumeSnapshot (*)();
    virtual VolumeReader volumeReader() const = 0;
    virtual bool nextAllowed() const = 0;
    // Puts the page's choice into the action; false when the choice is not complete.
    virtual bool applyChoice(model::OstrelAction& action) = 0;
    // The page that follows (made on first use), once the choice is in the action; the page
    // clears what it said on its way out.
    virtual ZRViewManager& stepOn() = 0;
    // A destination entry was chosen by the user (the clone page marks network copies).
    virtual void destinationChosen(int tag);
    // The menus were filled from a new read; the page may select what its action names.
    virtual void volumesInstalled() {}

    // Starts a read of the volumes; the menus are filled when it ends.
    void rebuildVolumes();
    // Shows the choice's menus, selections and icons, and sets the next button.
    void showMenus();
    void updateNextButton();
    void subscribe();
    void unsubscribe();

    QComboBox* sourceMenu() const { return _source; }
    QComboBox* destinationMenu() const { return _destination; }
    QPushButton* nextButton() const { return _next; }

  private:
    void menuChanged(bool source, int index);

    VolumeWatcher& _watcher;
    QMetaObject::Connection _subscription;
    int _pendingReads = 0;
    QComboBox* _source = nullptr;
    QComboBox* _destination = nullptr;
    QLabel* _sourceIcon = nullptr;
    QLabel* _destinationIcon = nullptr;
    QPushButton* _next = nullptr;
};

}  // namespace setup
