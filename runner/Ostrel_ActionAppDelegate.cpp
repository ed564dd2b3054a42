#include "runner/Ostrel_ActionAppDelegate.h"

#include <QCoreApplication>

#include "runner/MainController.h"
#include "runner/RunnerWindow.h"
#include "runner/ViewWithHeader.h"

namespace runner {

QString Ostrel_ActionAppDelegate::localized(const char* key) {
    return QCoreApplication::translate("Localizable", key);
}

void Ostrel_ActionAppDelegate::initialize() {
    RunnerPreferences preferences(RunnerPreferences::defaultFile());
    preferences.fixOwnership();
    preferences.registerDefaults();
}

Ostrel_ActionAppDelegate::Ostrel_ActionAppDelegate(
    const MainController::ActionControllerFactory& makeController)
    : _window(std::make_unique<RunnerWindow>()) {
    _window->setWindowTitle(QStringLiteral("Ostrel Action"));
    _window->shouldClose = [this] { return applicationShouldTerminate(); };
    _mainController = std::make_unique<MainController>(*this, *_window, makeController);
    _mainController->awakeFromNib();
}

Ostrel_ActionAppDelegate::~Ostrel_ActionAppDelegate() {
    // The controller's step machine waits for its threads; the window goes after it.
    _mainController.reset();
}

void Ostrel_ActionAppDelegate::applicationDidFinishLaunching(const std::string& actionFilePath) {
    _actionFilePath = actionFilePath;
    _window->actionView->setHeaderHeight(72);
    _window->show();
    _mainController->launchActionFromFile(_actionFilePath);
}

bool Ostrel_ActionAppDelegate::applicationShouldTerminate() {
    RunnerPreferences(RunnerPreferences::defaultFile()).fixOwnership();
    return _allowedToQuit;
}

void Ostrel_ActionAppDelegate::terminate() {
    if (!applicationShouldTerminate()) {
        return;
    }
    // The step machine knows why the run ended; a caller waiting on the program (a second run
    // refused a destination another run holds) learns it from the status.
    QCoreApplication::exit(_mainController->actionController().exitStatus());
}

}  // namespace runner

namespace runner {

void Ostrel_ActionAppDelegate::stopAsCancel() {
    ActionController& controller = _mainController->actionController();
    const model::OstrelAction* action = controller.action();
    if (action != nullptr && action->type() == model::OstrelAction::kTypeComparison) {
        controller.alertCancelComparisonDidEnd(false);
    } else {
        controller.alertCancelCopyDidEnd(false);
    }
}

}  // namespace runner
