/*
 * Declares the comparison page. Each of the VolumePairPage hooks is answered from one
 * ComparisonSettings member: the choice, whether next is allowed, and applying the pair to an
 * action. The form is owned through a unique_ptr to a type that is only forward-declared here, so
 * the destructor is defined in the source file.
 */
#pragma once

#include <memory>

#include "setup/VolumePairPage.h"
#include "setup/core/ComparisonSettings.h"

namespace Ui {
class VolComparisonSettingsView;
}

namespace setup {

class ActionSummary;

// The first page of the comparison tool: the two volumes to compare.
class VolumeComparisonController : public VolumePairPage {
    Q_OBJECT
  public:
    VolumeComparisonController(WizardHost& host, VolumeWatcher& watcher, QObject* parent = nullptr);
    ~VolumeComparisonController() override;

    Ui::VolComparisonSettingsView& form() const { return *_form; }
    ActionSummary* actionSummaryController() const { return _actionSummaryController.get(); }

  protected:
    VolumeChoice& choice() override { return _settings.choice(); }
    // The reader is a plain function, so the worker thread holds nothing of the page.
    VolumeReader volumeReader() const override { return &VolumeSnapshot::readLocalVolumes; }
    bool nextAllowed() const override { return _settings.nextEnabled(); }
    // A false result makes the base class beep and stay on the page.
    bool applyChoice(model::OstrelAction& action) override { return _settings.applyTo(action); }
    ZRViewManager& stepOn() override;
    void volumesInstalled() override;

  private:
    std::unique_ptr<Ui::VolComparisonSettingsView> _form;
    ComparisonSettings _settings;
    std::unique_ptr<ActionSummary> _actionSummaryController;
};

}  // namespace setup
