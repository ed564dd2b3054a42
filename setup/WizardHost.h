#pragma once

#include <optional>
#include <string>

class QWidget;

namespace setup {

// What a wizard page asks of the window it lives in. The application delegate is the host of
// the program; tests give pages a host of their own.
class WizardHost {
  public:
    virtual ~WizardHost() = default;

    // Replaces the from-view by the to-view in the window, keeping the window's top edge.
    virtual void switchFromViewToView(QWidget* from, QWidget* to) = 0;
    // Replaces the page view by the tool chooser.
    virtual void backToMainView(QWidget* from) = 0;
    // The tool chooser.
    virtual QWidget* firstwindow() = 0;
    // The short warning sound of a refused step.
    virtual void beep() = 0;
    // The main window, parent of sheets and alerts.
    virtual QWidget* mainWindow() = 0;
    // The home folder whose "Library/Application Support/Ostrel 4" holds the actions and
    // filters; nothing for the running user's own (the program), a scratch folder in tests.
    virtual std::optional<std::string> userHome() const { return std::nullopt; }
};

}  // namespace setup
