/*
 * Builds the comparison page on VolumePairPage. Its form is laid onto a ViewWithHeader owned by
 * the page, and the form's controls are handed to the shared menu logic. After each accepted read,
 * the page's ComparisonSettings select what the action names. Stepping on leads to an
 * ActionSummary that is created on first use and then reused.
 */
#include "setup/VolumeComparisonController.h"

#include "setup/ActionSummary.h"
#include "setup/ViewWithHeader.h"
#include "setup/WizardHost.h"
#include "ui_VolComparisonSettingsView.h"

namespace setup {

VolumeComparisonController::VolumeComparisonController(WizardHost& host, VolumeWatcher& watcher,
                                                       QObject* parent)
    : VolumePairPage(host, watcher, parent),
      _form(std::make_unique<Ui::VolComparisonSettingsView>()) {
    auto* view = new ViewWithHeader();
    _form->setupUi(view);
    setView(view);
    setControls(_form->srcVolumeButton, _form->dstVolumeButton, _form->srcIcon, _form->dstIcon,
                _form->nextButton, _form->previousButton);
}

VolumeComparisonController::~VolumeComparisonController() {
    // The view was made without a parent, so the page must delete it.
    delete view();
}

void VolumeComparisonController::volumesInstalled() {
    // An empty Action leaves the settings' current selection as it is.
    if (Action action = options()) {
        _settings.selectAction(*action);
    }
}

ZRViewManager& VolumeComparisonController::stepOn() {
    if (!_actionSummaryController) {
        // The summary page is created once, so returning to it later keeps its state.
        _actionSummaryController = std::make_unique<ActionSummary>(host());
    }
    return *_actionSummaryController;
}

}  // namespace setup
