#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTranslator>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/WizardHost.h"

namespace setupgui_test {

// One offscreen application with the given texts ("en" or "fr") for the whole program.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "setupgui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* a = new QApplication(argc, argv);
        a->setOrganizationName(QStringLiteral("OstrelTests"));
        auto* translator = new QTranslator(a);
        if (translator->load(QStringLiteral(":/translations/Ostrel4_en"))) {
            a->installTranslator(translator);
        }
        return a;
    }();
    return *app;
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A window host that records what the pages ask of it instead of animating.
class RecordingHost : public setup::WizardHost {
  public:
    explicit RecordingHost(std::optional<std::string> home = std::nullopt)
        : _home(std::move(home)) {}

    void switchFromViewToView(QWidget* from, QWidget* to) override {
        switches.push_back({from, to});
        shown = to;
    }
    void backToMainView(QWidget* from) override {
        switches.push_back({from, &toolChooser});
        shown = &toolChooser;
    }
    QWidget* firstwindow() override { return &toolChooser; }
    void beep() override { ++beeps; }
    QWidget* mainWindow() override { return &toolChooser; }
    std::optional<std::string> userHome() const override { return _home; }

    QWidget toolChooser;
    QWidget* shown = nullptr;
    int beeps = 0;
    std::vector<std::pair<QWidget*, QWidget*>> switches;

  private:
    std::optional<std::string> _home;
};

}  // namespace setupgui_test
