#pragma once

#include <QObject>
#include <memory>
#include <mutex>

#include "model/OstrelAction.h"

class QWidget;

namespace setup {

class WizardHost;

// One page of the wizard: its view, the action it edits while it is on screen, and its two
// neighbours. The forward and backward steps hand the action from page to page; pages
// override the entry hook and the two steps, writing their controls into the action before
// calling the base step.
class ZRViewManager : public QObject {
    Q_OBJECT
  public:
    using Action = std::shared_ptr<model::OstrelAction>;

    explicit ZRViewManager(WizardHost& host, QObject* parent = nullptr);
    // Clears the view, the action and both links; the neighbours are not owned.
    ~ZRViewManager() override;

    QWidget* view() const { return _view; }

    // The action being edited; empty while the page is off screen. Safe from any thread.
    Action options() const;
    void setOptions(Action action);

    ZRViewManager* nextViewManager() const { return _nextViewManager; }
    void setNextViewManager(ZRViewManager* page) { _nextViewManager = page; }
    ZRViewManager* previousViewManager() const { return _previousViewManager; }
    void setPreviousViewManager(ZRViewManager* page) { _previousViewManager = page; }

    // Entry hook, run once each time the page comes on screen; empty here.
    virtual void willBeDisplayed() {}
    // With no next page: a beep and nothing else. Otherwise the next page gets the action,
    // runs its entry hook and replaces this page on screen; this page lets go of the action.
    virtual void nextButtonAction();
    // With no previous page: back to the tool chooser, keeping the action. Otherwise as the
    // forward step, toward the previous page.
    virtual void previousButtonAction();

    // Replaces one view by another in the window (animated, top edge fixed).
    void switchFromView(QWidget* from, QWidget* to);

    WizardHost& host() const { return _host; }

  protected:
    // Pages set their view once, when their form is loaded.
    void setView(QWidget* view) { _view = view; }
    // Links a page this one owns as its next page (and this one as the page's previous).
    void linkNext(ZRViewManager* page);

  private:
    void stepTo(ZRViewManager* page);

    WizardHost& _host;
    QWidget* _view = nullptr;
    mutable std::mutex _optionsLock;
    Action _options;
    ZRViewManager* _nextViewManager = nullptr;
    ZRViewManager* _previousViewManager = nullptr;
};

}  // namespace setup
