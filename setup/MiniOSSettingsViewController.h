#pragma once

#include <memory>

#include "setup/VolumePairPage.h"
#include "setup/core/MiniSystemSettings.h"

namespace Ui {
class MiniOSSettingsView;
}

namespace setup {

class FiltersViewController;

// The first page of the mini-system tool: a source holding a system and a destination of
// at least 10 GB other than the start-up volume.
class MiniOSSettingsViewController : public VolumePairPage {
    Q_OBJECT
  public:
    MiniOSSettingsViewController(WizardHost& host, VolumeWatcher& watcher,
                                 QObject* parent = nullptr);
    ~MiniOSSettingsViewController() override;

    Ui::MiniOSSettingsView& form() const { return *_form; }
    FiltersViewController* filterController() const { return _filterController.get(); }

  protected:
    VolumeChoice& choice() override { return _settings.choice(); }
    VolumeReader volumeReader() const override { return &VolumeSnapshot::readLocalVolumes; }
    bool nextAllowed() const override { return _settings.nextEnabled(); }
    bool applyChoice(model::OstrelAction& action) override { return _settings.applyTo(action); }
    ZRViewManager& stepOn() override;
    void volumesInstalled() override;

  private:
    std::unique_ptr<Ui::MiniOSSettingsView> _form;
    MiniSystemSettings _settings;
    std::unique_ptr<FiltersViewController> _filterController;
};

}  // namespace setup
