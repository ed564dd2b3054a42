/*
 * Hands the edited action between linked pages. A step gives the target page this page's action
 * pointer, runs the target's entry hook, has the host swap the views, then clears this page's
 * action. A missing neighbour gives a beep or a return to the tool chooser.
 */
#include "setup/ZRViewManager.h"

#include "setup/WizardHost.h"

namespace setup {

ZRViewManager::ZRViewManager(WizardHost& host, QObject* parent) : QObject(parent), _host(host) {}

// The action is released through setOptions, so it happens under the lock.
ZRViewManager::~ZRViewManager() {
    _view = nullptr;
    setOptions(nullptr);
    _nextViewManager = nullptr;
    _previousViewManager = nullptr;
}

ZRViewManager::Action ZRViewManager::options() const {
    std::lock_guard guard(_optionsLock);
    return _options;
}

void ZRViewManager::setOptions(Action action) {
    std::lock_guard guard(_optionsLock);
    _options = std::move(action);
}

void ZRViewManager::linkNext(ZRViewManager* page) {
    setNextViewManager(page);
    page->setPreviousViewManager(this);
}

void ZRViewManager::stepTo(ZRViewManager* page) {
    // The action is handed over before willBeDisplayed, so the entry hook can read it; this page
    // lets go only after the views are swapped.
    page->setOptions(options());
    page->willBeDisplayed();
    switchFromView(_view, page->view());
    setOptions(nullptr);
}

void ZRViewManager::nextButtonAction() {
    if (_nextViewManager == nullptr) {
        _host.beep();
        return;
    }
    stepTo(_nextViewManager);
}

void ZRViewManager::previousButtonAction() {
    if (_previousViewManager == nullptr) {
        // The first page keeps its action: the tool chooser starts a new one anyway.
        _host.backToMainView(_view);
        return;
    }
    stepTo(_previousViewManager);
}

void ZRViewManager::switchFromView(QWidget* from, QWidget* to) {
    _host.switchFromViewToView(from, to);
}

}  // namespace setup
