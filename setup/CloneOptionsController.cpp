/*
 * Second clone page. On display, CloneOptions::boxesOnEntry sets the states and enabled flags of
 * three checkboxes for the current action. On next, the checked states go back through
 * CloneOptions::apply, which also picks the following page: languages or summary. Each of these
 * pages is made on first need, kept, and linked before the base class advances.
 */
#include "setup/CloneOptionsController.h"

#include "setup/ActionSummary.h"
#include "setup/LanguageViewController.h"
#include "setup/ViewWithHeader.h"
#include "setup/WizardHost.h"
#include "setup/core/CloneOptions.h"
#include "ui_CloneOptionsView.h"

namespace setup {

CloneOptionsController::CloneOptionsController(WizardHost& host, QObject* parent)
    : ZRViewManager(host, parent), _form(std::make_unique<Ui::CloneOptionsView>()) {
    auto* view = new ViewWithHeader();
    _form->setupUi(view);
    setView(view);
    connect(_form->nextButton, &QPushButton::clicked, this, [this] { nextButtonAction(); });
    connect(_form->previousButton, &QPushButton::clicked, this, [this] { previousButtonAction(); });
}

CloneOptionsController::~CloneOptionsController() {
    delete view();
}

void CloneOptionsController::willBeDisplayed() {
    Action action = options();
    if (!action) {
        return;
    }
    const CloneOptions::Boxes boxes = CloneOptions::boxesOnEntry(*action);
    _form->repairPermCB->setChecked(boxes.repairPermissions);
    _form->UsersCopyCB->setChecked(boxes.copyUsers);
    _form->languagesCopyCB->setChecked(boxes.copyAllLanguages);
    _form->repairPermCB->setEnabled(boxes.repairEnabled);
    _form->UsersCopyCB->setEnabled(boxes.usersEnabled);
    // languagesEnabled is optional; when it is empty, the languages box keeps its enabled state.
    if (boxes.languagesEnabled) {
        _form->languagesCopyCB->setEnabled(*boxes.languagesEnabled);
    }
}

void CloneOptionsController::nextButtonAction() {
    Action action = options();
    if (!action) {
        host().beep();
        return;
    }
    // Only the three checked states are set; the other fields keep their default values.
    CloneOptions::Boxes boxes;
    boxes.repairPermissions = _form->repairPermCB->isChecked();
    boxes.copyUsers = _form->UsersCopyCB->isChecked();
    boxes.copyAllLanguages = _form->languagesCopyCB->isChecked();
    if (CloneOptions::apply(boxes, *action) == CloneOptions::NextPage::Languages) {
        if (!_languageController) {
            _languageController = std::make_unique<LanguageViewController>(host());
        }
        // Linked on every press, so a changed choice on a later visit sends the user to the other
        // page.
        linkNext(_languageController.get());
    } else {
        if (!_actionSummaryController) {
            _actionSummaryController = std::make_unique<ActionSummary>(host());
        }
        linkNext(_actionSummaryController.get());
    }
    ZRViewManager::nextButtonAction();
}

}  // namespace setup
