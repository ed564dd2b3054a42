#pragma once

#include <memory>

#include "setup/ZRViewManager.h"

namespace Ui {
class SummaryView;
}

namespace setup {

// The last page of every tool: what the action will do, the save panel, and the run, which
// writes the action file, starts `Ostrel Action` on it and returns to the tool chooser once
// that runner has ended.
class ActionSummary : public ZRViewManager {
    Q_OBJECT
  public:
    explicit ActionSummary(WizardHost& host, QObject* parent = nullptr);
    ~ActionSummary() override;

    void willBeDisplayed() override;
    // The run button.
    void nextButtonAction() override;

    // Run without a user save: a temporary action titled after its two volumes.
    void executeButton();
    // Opens the save panel over the page.
    void saveOptions();
    // Closes the save panel; save saves under the typed title first, then runs.
    void saveOptionsButtons(bool save);
    bool isSavePanelShown() const;

    Ui::SummaryView& form() const { return *_form; }
    // Whether the page waits for a runner it started.
    bool isWaitingForRunner() const { return _waiting; }

  signals:
    // The runner started here has ended (or could not be started) and the window is back on
    // the tool chooser.
    void actionEnded();

  private:
    void launchActionInFile(const std::string& path);
    void showSaveFailure(int error);

    std::unique_ptr<Ui::SummaryView> _form;
    bool _waiting = false;
};

}  // namespace setup
