#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "setup/WizardHost.h"
#include "setup/core/LocalizedFormat.h"

namespace setup {

class ErrorReportWindow;
class MainController;
class ViewWithHeader;
class VolumeWatcher;
class WizardWindow;

// The wizard application: its one window with the splash and the tool chooser, the quit rule,
// the error-report viewer and the software-update hook. The pages reach the window through
// it (WizardHost).
class Ostrel_4AppDelegate : public QObject, public WizardHost {
    Q_OBJECT
  public:
    // The wizard's texts, looked up by localisation key (the key itself when there is none).
    static QString localized(const char* key);
    static QString localized(const std::string& key) { return localized(key.c_str()); }
    // The same for the core.
    static Localizer localizer();
    // The language of the texts shown ("fr", "en"); nothing before a translation is loaded.
    static std::optional<std::string> firstLocalization();
    static void setFirstLocalization(std::optional<std::string> language);

    Ostrel_4AppDelegate();
    ~Ostrel_4AppDelegate() override;

    // Window frame, splash, and the first software-update check 5 seconds later.
    void awakeFromNib();
    // Refuses to run from the distribution image, shows the window, and starts the splash
    // animation 1 second later.
    void applicationDidFinishLaunching();
    // The splash fades out and the tool chooser in; once per launch.
    void animationFct();
    // The quit rule: refused (with a beep and a queued alert) while a runner exists.
    bool applicationShouldTerminate();
    // Files given by the desktop or the command line: an error report in the viewer, a clone
    // action on the clone settings page (once the splash is gone); other files only bring the
    // wizard up.
    void openFiles(const QStringList& files);
    // The software-update check; updates come through the system's packages, so it does
    // nothing here.
    void checkForUpdates() {}

    // WizardHost
    void switchFromViewToView(QWidget* from, QWidget* to) override;
    void backToMainView(QWidget* from) override;
    QWidget* firstwindow() override;
    void beep() override;
    QWidget* mainWindow() override;

    WizardWindow* window() const { return _window.get(); }
    MainController* mainController() const { return _mainController.get(); }
    ErrorReportWindow* errorWin() const { return _errorWin.get(); }
    ViewWithHeader* launchView() const { return _launchView; }
    bool alreadyAnimated() const { return _alreadyAnimated; }

  private:
    void buildMenus();
    void warnActionRuningOnMainThread();
    void saveWindowPosition() const;

    std::unique_ptr<WizardWindow> _window;
    std::unique_ptr<VolumeWatcher> _watcher;
    std::unique_ptr<MainController> _mainController;
    std::unique_ptr<ErrorReportWindow> _errorWin;
    ViewWithHeader* _launchView = nullptr;
    bool _alreadyAnimated = false;
    // An action file given before the tool chooser was shown.
    std::optional<std::string> _pendingActionFile;
};

}  // namespace setup
