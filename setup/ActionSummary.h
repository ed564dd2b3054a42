#pragma once

#include <QPointer>
#include <QProgressDialog>
#include <memory>

#include "setup/ZRViewManager.h"
#include "setup/core/NetworkDiskImage.h"

namespace Ui {
class SummaryView;
}

namespace setup {

// The last page of every tool: what the action will do, the save panel, and the run, which
// writes the action file, starts `Ostrel Action` on it and returns to the tool chooser once
// that runner has ended. A clone onto a network volume first prepares its disk image there
// (NetworkDiskImage) under a window-modal progress sheet, asking before it makes one.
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
    // Whether the disk image of a network copy is being prepared (the progress sheet is up).
    bool isPreparingDiskImage() const { return _preparingImage; }
    // The disk-image procedure's settings (the tool's path); tests give their own.
    void setDiskImageSettings(NetworkDiskImage::Settings settings);

  signals:
    // The runner started here has ended (or could not be started) and the window is back on
    // the tool chooser.
    void actionEnded();

  private:
    void launchActionInFile(const std::string& path);
    void showSaveFailure(int error);
    // Network copy: shows the progress sheet and runs the disk-image procedure in the
    // background; its outcome comes back here.
    void dmgOnNetworkManagement(const model::OstrelAction& action);
    // The question whether to make the missing image; true for the create button.
    bool askDMGCreationNetworkMainThread();
    void endProgressDMGOnMainThread();
    void showDiskImageFailure(const NetworkDiskImage::Failure& failure);

    std::unique_ptr<Ui::SummaryView> _form;
    bool _waiting = false;
    bool _preparingImage = false;
    // A sheet on the main window, made at the first network run and deleted with the page.
    QPointer<QProgressDialog> _dmgProgressWindow;
    NetworkDiskImage::Settings _diskImageSettings;
};

}  // namespace setup
