/*
 * Carries the two-volume choice shared by several pages. On entry, the page starts a background
 * read of the volumes and follows mount notifications. Each finished read that the choice accepts
 * refills both menus and icons and resets the next button. A user's menu pick updates the choice,
 * and the subclass's hooks decide whether next is allowed and how the choice goes into the action.
 * Leaving the page by either button stops the mount subscription.
 */
#include "setup/VolumePairPage.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "setup/BackgroundTask.h"
#include "setup/VolumeMenuView.h"
#include "setup/VolumeWatcher.h"
#include "setup/WizardHost.h"

namespace setup {

VolumePairPage::VolumePairPage(WizardHost& host, VolumeWatcher& watcher, QObject* parent)
    : ZRViewManager(host, parent), _watcher(watcher) {}

VolumePairPage::~VolumePairPage() {
    // The watcher outlives the page, so the connection is dropped here.
    unsubscribe();
}

void VolumePairPage::willBeDisplayed() {
    // The button stays off until a read finishes and showMenus asks nextAllowed.
    _next->setEnabled(false);
    rebuildVolumes();
    subscribe();
}

void VolumePairPage::nextButtonAction() {
    Action action = options();
    // An empty action, or a choice the action refuses, keeps the page and its subscription.
    if (!action || !applyChoice(*action)) {
        host().beep();
        return;
    }
    // The subscription is stopped first, so mounts no longer rebuild a page that is off screen.
    unsubscribe();
    // stepOn is called only after the choice has been applied, as its contract requires.
    linkNext(&stepOn());
    ZRViewManager::nextButtonAction();
}

void VolumePairPage::previousButtonAction() {
    unsubscribe();
    ZRViewManager::previousButtonAction();
}

void VolumePairPage::setControls(QComboBox* source, QComboBox* destination, QLabel* sourceIcon,
                                 QLabel* destinationIcon, QPushButton* next,
                                 QPushButton* previous) {
    _source = source;
    _destination = destination;
    _sourceIcon = sourceIcon;
    _destinationIcon = destinationIcon;
    _next = next;
    // Assistive tools announce a combo box by the entry it shows, not by its name, so what
    // each menu is for also goes into its description.
    for (QComboBox* menu : {source, destination}) {
        menu->setAccessibleDescription(menu->accessibleName());
    }
    // activated fires only on a user's pick, so fill and selectTag do not reach menuChanged.
    connect(source, &QComboBox::activated, this, [this](int index) { menuChanged(true, index); });
    connect(destination, &QComboBox::activated, this,
            [this](int index) { menuChanged(false, index); });
    connect(next, &QPushButton::clicked, this, [this] { nextButtonAction(); });
    connect(previous, &QPushButton::clicked, this, [this] { previousButtonAction(); });
}

void VolumePairPage::destinationChosen(int tag) {
    choice().selectDestination(tag);
}

void VolumePairPage::rebuildVolumes() {
    // The counter goes up once per read started and down once per read finished, so overlapping
    // reads keep isRebuilding true until the last one ends.
    ++_pendingReads;
    const VolumeReader read = volumeReader();
    // Only the function pointer is captured for the worker, so no page pointer is used off the
    // interface thread.
    BackgroundTask::run(
        this, [read] { return read(); },
        [this](VolumeSnapshot snapshot) {
            --_pendingReads;
            // A read that ends after a later one is refused by the choice.
            if (choice().install(std::move(snapshot))) {
                volumesInstalled();
                showMenus();
            }
            // The signal is sent after every finished read, whether or not the choice accepted it.
            emit volumesShown();
        });
}

void VolumePairPage::showMenus() {
    VolumeChoice& current = choice();
    VolumeMenuView::fill(_source, current.menus().source(), current.sourceTag());
    VolumeMenuView::fill(_destination, current.menus().destination(), current.destinationTag());
    VolumeMenuView::showIcon(_sourceIcon, current.selectedSource());
    VolumeMenuView::showIcon(_destinationIcon, current.selectedDestination());
    // The menus are turned on once a read has filled them.
    _source->setEnabled(true);
    _destination->setEnabled(true);
    updateNextButton();
}

void VolumePairPage::updateNextButton() {
    _next->setEnabled(nextAllowed());
}

void VolumePairPage::menuChanged(bool source, int index) {
    // A negative index or a disabled item leaves the choice, icons and next button unchanged.
    if (index < 0 || !VolumeMenuView::isEnabled(source ? _source : _destination, index)) {
        return;
    }
    QComboBox* menu = source ? _source : _destination;
    // The tag is the one that VolumeMenuView::fill stored under kTagRole.
    const int tag = menu->itemData(index, VolumeMenuView::kTagRole).toInt();
    if (source) {
        choice().selectSource(tag);
        VolumeMenuView::showIcon(_sourceIcon, choice().selectedSource());
    } else {
        // Destination picks go through the virtual hook, so a subclass can react to them. Source
        // picks go straight to the choice.
        destinationChosen(tag);
        VolumeMenuView::showIcon(_destinationIcon, choice().selectedDestination());
    }
    updateNextButton();
}

void VolumePairPage::subscribe() {
    // The guard stops a second willBeDisplayed from connecting twice, which would start two reads
    // per mount.
    if (!_subscription) {
        _subscription = connect(&_watcher, &VolumeWatcher::diskMountUnmountNotification, this,
                                [this] { rebuildVolumes(); });
    }
}

void VolumePairPage::unsubscribe() {
    if (_subscription) {
        disconnect(_subscription);
        // Resetting the connection makes isSubscribed false and lets subscribe connect again.
        _subscription = {};
    }
}

}  // namespace setup
