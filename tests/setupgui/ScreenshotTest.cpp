/*
 * Takes PNG pictures of the setup wizard window on each page, and is skipped unless
 * OSTREL_SCREENSHOT_DIR is set. The tool pages are reached through the app delegate's main
 * controller, and each is captured once its rebuilding has ended and events have run a little
 * longer. The later pages are built by hand around one shared clone action and a RecordingHost, so
 * their own page switches are only recorded. For that reason, each view is placed in the real
 * window with switchFromViewToView before it is grabbed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "WizardTestSupport.h"
#include "setup/ActionSummary.h"
#include "setup/CloneOptionsController.h"
#include "setup/CloneSettingsController.h"
#include "setup/FiltersViewController.h"
#include "setup/LanguageViewController.h"
#include "setup/MainController.h"
#include "setup/MiniOSSettingsViewController.h"
#include "setup/Ostrel_4AppDelegate.h"
#include "setup/ViewWithHeader.h"
#include "setup/VolumeComparisonController.h"
#include "setup/WizardWindow.h"
#include "support/ScratchFolder.h"
#include "ui_CloneOptionsView.h"
#include "ui_FiltersView.h"

using setupgui_test::application;
using setupgui_test::RecordingHost;
using setupgui_test::waitFor;

// Pictures of the window on each page, for a person to look at: only when
// OSTREL_SCREENSHOT_DIR names a folder.
TEST(Screenshots, WindowOnEachPage) {
    // Unset skips the test. Set to a folder, every picture is written as
    // "<folder>/ostrel4-<page>.png", for example "/tmp/shots/ostrel4-splash.png".
    const char* folder = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "set OSTREL_SCREENSHOT_DIR to take the pictures";
    }
    // The QApplication must exist before the delegate builds any widget.
    application();
    const QString out = QString::fromLocal8Bit(folder) + QStringLiteral("/ostrel4-");
    setup::Ostrel_4AppDelegate delegate;
    setup::WizardWindow* window = delegate.window();
    window->show();
    // Grabbed before animationFct runs, so the picture shows the window before the animation step
    // that leads to the tool chooser.
    delegate.window()->grab().save(out + QStringLiteral("splash.png"));
    delegate.animationFct();
    window->grab().save(out + QStringLiteral("tool-chooser.png"));

    setup::MainController* tools = delegate.mainController();
    tools->toolChosen(setup::MainController::kComparisonTag);
    // Uses the default ten-second limit, and the result is not checked: if the page is still
    // rebuilding when time runs out, it is photographed anyway.
    waitFor([&] { return !tools->volumeComparisonController()->isRebuilding(); });
    // The condition never holds, so this only runs the event loop for 400 ms to let painting and
    // layout settle before the grab.
    waitFor([] { return false; }, 400);
    window->grab().save(out + QStringLiteral("comparison.png"));
    // Leaves the comparison page before the next tool is chosen from the controller.
    tools->volumeComparisonController()->previousButtonAction();

    tools->toolChosen(setup::MainController::kMiniSystemTag);
    waitFor([&] { return !tools->miniOSController()->isRebuilding(); });
    waitFor([] { return false; }, 400);
    window->grab().save(out + QStringLiteral("mini-system.png"));
    tools->miniOSController()->previousButtonAction();

    tools->toolChosen(setup::MainController::kCloneTag);
    waitFor([&] { return !tools->cloneManager()->isRebuilding(); });
    waitFor([] { return false; }, 400);
    window->grab().save(out + QStringLiteral("clone-settings.png"));

    // The later pages, each in the window as the chain would show it.
    testsupport::ScratchFolder home;
    // Pages built on this host report their switches to it instead of to the window, and the
    // user's home is the scratch folder.
    RecordingHost host(home.path());
    auto action = std::make_shared<model::OstrelAction>();
    action->setType(model::OstrelAction::kTypeClone);
    action->setSourceVolumePath("/");
    action->setDestinationVolumePath("/Volumes/Backup");
    action->setCopyUsers(false);
    setup::CloneOptionsController options(host);
    options.setOptions(action);
    options.willBeDisplayed();
    // The controller's own switch went to the RecordingHost, so the test puts the page into the
    // window itself.
    window->switchFromViewToView(window->contentView(), options.view(), 10, true);
    window->grab().save(out + QStringLiteral("clone-options.png"));

    setup::LanguageViewController languages(host);
    languages.setOptions(action);
    languages.willBeDisplayed();
    // Each pair is a language folder name and the flag the language list shows for it.
    languages.setLanguages({{"Dutch.lproj", true},
                            {"English.lproj", true},
                            {"de.lproj", false},
                            {"en.lproj", true},
                            {"fr.lproj", true},
                            {"pt_BR.lproj", false}});
    window->switchFromViewToView(window->contentView(), languages.view(), 10, true);
    window->grab().save(out + QStringLiteral("languages.png"));

    setup::ActionSummary summary(host);
    summary.setOptions(action);
    summary.willBeDisplayed();
    window->switchFromViewToView(window->contentView(), summary.view(), 10, true);
    window->grab().save(out + QStringLiteral("summary.png"));
    // Grabbed again after saving, for the state the summary page shows once its options have been
    // saved.
    summary.saveOptions();
    window->grab().save(out + QStringLiteral("summary-save.png"));

    // An empty scratch folder serves as the mini system's source volume, so the filters page has
    // something to point at.
    testsupport::ScratchFolder volume;
    auto mini = std::make_shared<model::OstrelAction>();
    mini->setType(model::OstrelAction::kTypeMiniSystem);
    mini->setSourceVolumePath(volume.path());
    setup::FiltersViewController filters(host);
    filters.setOptions(mini);
    filters.willBeDisplayed();
    // Adds two filters through the editor: nullopt opens it empty, the path is typed, and the save
    // button is enabled by hand before the click.
    for (const char* path : {"/Projects", "/Library/Caches/big"}) {
        filters.loadEditFilterView(std::nullopt);
        filters.form().templateItemPathTF->setText(QString::fromLatin1(path));
        filters.form().saveButton->setEnabled(true);
        filters.form().saveButton->click();
    }
    window->switchFromViewToView(window->contentView(), filters.view(), 10, true);
    window->grab().save(out + QStringLiteral("filters.png"));
    // Index 0 opens the editor on the first filter added, "/Projects".
    filters.loadEditFilterView(0);
    window->grab().save(out + QStringLiteral("filters-edit.png"));
    // Putting the tool view back detaches the filters view, which belongs to a local controller
    // that goes away at the end of the test, from the window.
    window->switchFromViewToView(window->contentView(), tools->toolView(), 10, true);
}
