#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <string>

#include "runner/MainController.h"
#include "runner/RunnerPreferences.h"

namespace runner {

class RunnerWindow;

// The runner application: preferences, the quit rule and the start of the action.
class Ostrel_ActionAppDelegate : public QObject {
    Q_OBJECT
  public:
    // The runner's texts, looked up by localisation key.
    static QString localized(const char* key);
    static QString localized(const std::string& key) { return localized(key.c_str()); }

    // Class initialisation: preferences registered and their file handed to the user.
    static void initialize();

    explicit Ostrel_ActionAppDelegate(
        const MainController::ActionControllerFactory& makeController);
    ~Ostrel_ActionAppDelegate() override;

    void applicationDidFinishLaunching(const std::string& actionFilePath);
    // The quit rule: quitting only once it was allowed.
    bool applicationShouldTerminate();
    void setCanQuit(bool allowed) { _allowedToQuit = allowed; }
    bool allowedToQuit() const { return _allowedToQuit; }
    // A quit request of the program itself; refused while quitting is not allowed. The event
    // loop ends with the exit status of whatever carried the action out.
    void terminate();
    // A stop asked from outside the window (SIGTERM, SIGINT): whatever runs stops as a
    // confirmed cancel does (the copy's flags put back, its log ended), then the program quits.
    void stopAsCancel();

    RunnerWindow* window() const { return _window.get(); }
    const std::string& actionFilePath() const { return _actionFilePath; }
    MainController* mainController() const { return _mainController.get(); }

  private:
    std::atomic<bool> _allowedToQuit{false};
    std::string _actionFilePath;
    std::unique_ptr<RunnerWindow> _window;
    std::unique_ptr<MainController> _mainController;
};

}  // namespace runner
