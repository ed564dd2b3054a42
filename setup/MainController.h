#pragma once

#include <QObject>
#include <memory>

#include "platform/DistributedNotificationListener.h"

class QWidget;

namespace Ui {
class MainMenu;
}

namespace setup {

class CloneSettingsController;
class MiniOSSettingsViewController;
class Ostrel_4AppDelegate;
class ViewWithHeader;
class VolumeComparisonController;
class VolumeWatcher;

// The tool chooser: its three tool buttons start a fresh action on the first page of their
// tool. Also the items of the menus: latest errors, the running action, guide, release notes
// and about box.
class MainController : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCloneTag = 10;
    static constexpr int kMiniSystemTag = 20;
    static constexpr int kComparisonTag = 30;

    MainController(Ostrel_4AppDelegate& delegate, VolumeWatcher& watcher,
                   QObject* parent = nullptr);
    ~MainController() override;

    // Subscribes to the runner's notification about a new error report.
    void awakeFromNib();

    // Starts the tool of the tag with a new action (other tags do nothing).
    void toolChosen(int tag);
    // A clone action file opened from the desktop or the command line, on the clone settings
    // page; a file that is no clone action, or can't be read, gets a beep and a console line.
    void openActionFile(const std::string& path);
    // From the clone page back to the tool chooser.
    void backToMain();

    void showRunningAction();
    void showLatestErrors();
    void showManual();
    void openReleaseNotes();
    void openAboutBox();

    ViewWithHeader* toolView() const;
    Ui::MainMenu& form() const { return *_form; }
    CloneSettingsController* cloneManager() const { return _cloneManager.get(); }
    MiniOSSettingsViewController* miniOSController() const { return _miniOSController.get(); }
    VolumeComparisonController* volumeComparisonController() const {
        return _volumeComparisonController.get();
    }

  private:
    Ostrel_4AppDelegate& _delegate;
    VolumeWatcher& _watcher;
    std::unique_ptr<Ui::MainMenu> _form;
    std::unique_ptr<QWidget> _formHolder;
    std::unique_ptr<CloneSettingsController> _cloneManager;
    std::unique_ptr<MiniOSSettingsViewController> _miniOSController;
    std::unique_ptr<VolumeComparisonController> _volumeComparisonController;
    QWidget* _curView = nullptr;
    std::unique_ptr<platform::DistributedNotificationListener> _errorNotifications;
};

}  // namespace setup
