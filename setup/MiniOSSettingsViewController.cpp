/*
 * Builds the mini-system page on top of VolumePairPage. Its form is laid onto a ViewWithHeader
 * that the page owns, and the form's two menus, icon wells and buttons are handed to the shared
 * volume-pair logic. After each accepted volume read, the settings select what the current action
 * names. Stepping on leads to a FiltersViewController that is made once and then kept.
 */
#include "setup/MiniOSSettingsViewController.h"

#include "setup/FiltersViewController.h"
#include "setup/ViewWithHeader.h"
#include "setup/WizardHost.h"
#include "ui_MiniOSSettingsView.h"

namespace setup {

MiniOSSettingsViewController::MiniOSSettingsViewController(WizardHost& host, VolumeWatcher& watcher,
                                                           QObject* parent)
    : VolumePairPage(host, watcher, parent), _form(std::make_unique<Ui::MiniOSSettingsView>()) {
    auto* view = new ViewWithHeader();
    _form->setupUi(view);
    setView(view);
    setControls(_form->srcVolumeButton, _form->dstVolumeButton, _form->srcIcon, _form->dstIcon,
                _form->nextButton, _form->previousButton);
}

MiniOSSettingsViewController::~MiniOSSettingsViewController() {
    // The view was given no parent when it was made, so the page deletes it itself.
    delete view();
}

void MiniOSSettingsViewController::volumesInstalled() {
    if (Action action = options()) {
        _settings.selectAction(*action);
    }
}

ZRViewManager& MiniOSSettingsViewController::stepOn() {
    if (!_filterController) {
        _filterController = std::make_unique<FiltersViewController>(host());
    }
    // The status text is cleared each time the page is left forward.
    _form->statusTF->clear();
    return *_filterController;
}

}  // namespace setup
