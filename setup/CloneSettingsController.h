#pragma once

#include <memory>

#include "setup/VolumePairPage.h"
#include "setup/core/CloneSettings.h"
#include "setup/core/PreviousActions.h"

namespace Ui {
class MainMenu;
}

namespace setup {

class CloneOptionsController;

// The first page of the clone tool: source and destination volumes, and the menu of previous
// clone actions that brings one back. Its view belongs to the main form.
class CloneSettingsController : public VolumePairPage {
    Q_OBJECT
  public:
    CloneSettingsController(WizardHost& host, VolumeWatcher& watcher, Ui::MainMenu& form,
                            QObject* parent = nullptr);
    ~CloneSettingsController() override;

    void willBeDisplayed() override;
    // An action file opened from the desktop: the page takes it as it takes a previous
    // action from its menu.
    void openAction(model::OstrelAction action);

    CloneSettings& settings() { return _settings; }
    CloneOptionsController* cloneOptions() const { return _cloneOptions.get(); }
    Ui::MainMenu& form() const { return _form; }

  protected:
    VolumeChoice& choice() override { return _settings.choice(); }
    VolumeReader volumeReader() const override { return &VolumeSnapshot::readForCloneSettings; }
    bool nextAllowed() const override { return _settings.nextEnabled(); }
    bool applyChoice(model::OstrelAction& action) override { return _settings.applyTo(action); }
    ZRViewManager& stepOn() override;
    void destinationChosen(int tag) override;
    void volumesInstalled() override;

  private:
    void loadPreviousActions();
    void showPreviousActions();
    void previousActionMenuChanged(int index);
    // Shows the page's action in the menus and says whether its volumes are there.
    void loadAction();
    void setStatus(const QString& text, CloneSettings::StatusColour colour);

    Ui::MainMenu& _form;
    CloneSettings _settings;
    PreviousActions _previous;
    std::unique_ptr<CloneOptionsController> _cloneOptions;
    // What a finished volume read is for: selecting the action (entry) or loading it.
    enum class AfterRead { Select, Load } _afterRead = AfterRead::Select;
};

}  // namespace setup
