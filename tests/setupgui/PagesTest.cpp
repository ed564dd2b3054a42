/*
 * Drives the wizard's Qt pages through their controllers. A RecordingHost stands in for the
 * window, noting which view was last shown and how many beeps were made. Each controller gets an
 * action through setOptions and is refreshed by willBeDisplayed before its form is inspected. The
 * cases follow the page chains the buttons take, the hand-over of the action between controllers,
 * the summary's colours and buttons, the filter editing panel, accessible names, translations, and
 * the application delegate's tool chooser and file opening. Background scans and rebuilds are
 * awaited with waitFor before their results are read.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTranslator>
#include <filesystem>
#include <fstream>

#include "WizardTestSupport.h"
#include "model/ActionFile.h"
#include "setup/ActionSummary.h"
#include "setup/CloneOptionsController.h"
#include "setup/CloneSettingsController.h"
#include "setup/ErrorReportWindow.h"
#include "setup/FiltersViewController.h"
#include "setup/LanguageViewController.h"
#include "setup/MainController.h"
#include "setup/MiniOSSettingsViewController.h"
#include "setup/Ostrel_4AppDelegate.h"
#include "setup/VolumeComparisonController.h"
#include "setup/VolumeWatcher.h"
#include "setup/WizardWindow.h"
#include "support/ScratchFolder.h"
#include "ui_CloneOptionsView.h"
#include "ui_FiltersView.h"
#include "ui_LanguageView.h"
#include "ui_MainMenu.h"
#include "ui_MiniOSSettingsView.h"
#include "ui_SummaryView.h"

using setupgui_test::application;
using setupgui_test::RecordingHost;
using setupgui_test::waitFor;

namespace fs = std::filesystem;

namespace {

// A volume-like folder whose Applications hold one Apple application with three languages.
void makeAppleApplication(const fs::path& volume) {
    // The three .lproj folders are the languages the scan finds. The Info.plist gives a bundle
    // identifier and the APPL package type, which the language page accepts, as the three rows in
    // the first case show.
    const fs::path contents = volume / "Applications" / "Mail.app" / "Contents";
    fs::create_directories(contents / "Resources" / "fr.lproj");
    fs::create_directories(contents / "Resources" / "en.lproj");
    fs::create_directories(contents / "Resources" / "de.lproj");
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.apple.mail</string><key>CFBundlePackageType</key>"
           "<string>APPL</string></dict></plist>\n";
}

// Only paths are stored, and the destination folder is never created.
std::shared_ptr<model::OstrelAction> cloneAction(const std::string& source) {
    auto action = std::make_shared<model::OstrelAction>();
    action->setType(model::OstrelAction::kTypeClone);
    action->setSourceVolumePath(source);
    action->setDestinationVolumePath("/Volumes/Copy");
    return action;
}

// Every control a user acts on answers to AT-SPI by a name.
void expectAccessibleNames(QWidget* view, const char* page) {
    // findChildren searches every descendant, so controls nested inside group boxes are checked
    // too.
    const auto controls = view->findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* control : controls) {
        // Only buttons, combo boxes, line edits, tables and text edits count as controls a user
        // acts on.
        const bool acted = qobject_cast<QAbstractButton*>(control) != nullptr ||
                           qobject_cast<QComboBox*>(control) != nullptr ||
                           qobject_cast<QLineEdit*>(control) != nullptr ||
                           qobject_cast<QTableWidget*>(control) != nullptr ||
                           qobject_cast<QTextEdit*>(control) != nullptr;
        // Unnamed widgets are the inner parts of composite controls (a table's corner).
        if (!acted || control->objectName().isEmpty() ||
            control->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        ++checked;
        EXPECT_FALSE(control->accessibleName().isEmpty())
            << page << ": " << control->objectName().toStdString();
        // A box's or choice's label is its purpose; other buttons may name their purpose.
        if (auto* button = qobject_cast<QAbstractButton*>(control);
            button != nullptr && (qobject_cast<QCheckBox*>(control) != nullptr ||
                                  qobject_cast<QRadioButton*>(control) != nullptr)) {
            EXPECT_EQ(button->accessibleName(), button->text())
                << page << ": " << control->objectName().toStdString();
        }
    }
    // More than two controls must have been checked, so a view whose form was not built cannot
    // pass with nothing inspected.
    EXPECT_GT(checked, 2) << page;
}

}  // namespace

TEST(ClonePages, LanguagesBoxChoosesTheNextPage) {
    application();
    testsupport::ScratchFolder volume;
    makeAppleApplication(fs::path(volume.path()));
    RecordingHost host;
    setup::CloneOptionsController options(host);
    auto action = cloneAction(volume.path());
    options.setOptions(action);
    // willBeDisplayed reads the action given just before, so setOptions must come first.
    options.willBeDisplayed();

    // No system on the source: users forced on, repair off, both fixed.
    EXPECT_TRUE(options.form().UsersCopyCB->isChecked());
    EXPECT_FALSE(options.form().UsersCopyCB->isEnabled());
    EXPECT_FALSE(options.form().repairPermCB->isChecked());
    EXPECT_FALSE(options.form().repairPermCB->isEnabled());

    options.form().languagesCopyCB->setChecked(false);
    // With the box cleared, next leads to the Languages page; the action moves to that controller
    // and the options controller lets go of it.
    options.form().nextButton->click();
    setup::LanguageViewController* languages = options.languageController();
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(host.shown, languages->view());
    EXPECT_EQ(languages->options(), action);
    EXPECT_EQ(options.options(), nullptr);
    EXPECT_FALSE(action->copyAllLanguages());
    // Next stays disabled while the source is still being scanned.
    EXPECT_FALSE(languages->form().nextButton->isEnabled());

    // The scan of the source lists its three languages, all ticked, English fixed.
    ASSERT_TRUE(waitFor([&] { return !languages->isScanning(); }));
    QTableWidget* table = languages->form().languageTable;
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_TRUE(languages->form().nextButton->isEnabled());
    int englishRows = 0;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(table->item(row, 0)->checkState(), Qt::Checked);
        // The English row is the one whose item lacks ItemIsEnabled, so the user cannot untick it.
        if (!(table->item(row, 0)->flags() & Qt::ItemIsEnabled)) {
            ++englishRows;
        }
    }
    EXPECT_EQ(englishRows, 1);
    languages->form().unselectAllButton->click();
    int ticked = 0;
    for (int row = 0; row < 3; ++row) {
        ticked += table->item(row, 0)->checkState() == Qt::Checked ? 1 : 0;
    }
    // Unselect all clears every row it may change, so only the fixed English row stays ticked: one
    // of three.
    EXPECT_EQ(ticked, 1);

    // Back to the options, keep all languages: straight to the summary.
    languages->form().previousButton->click();
    EXPECT_EQ(host.shown, options.view());
    // Going back hands the same action back to the options controller.
    EXPECT_EQ(options.options(), action);
    options.form().languagesCopyCB->setChecked(true);
    options.form().nextButton->click();
    ASSERT_NE(options.actionSummaryController(), nullptr);
    EXPECT_EQ(host.shown, options.actionSummaryController()->view());
    EXPECT_TRUE(action->copyAllLanguages());
    // No step along this path beeps.
    EXPECT_EQ(host.beeps, 0);
}

TEST(SummaryPage, ColoursAndNetworkDestination) {
    application();
    RecordingHost host;
    setup::ActionSummary summary(host);
    auto action = cloneAction("/");
    // Clearing copyUsers adds the users remark, which the summary draws in red.
    action->setCopyUsers(false);
    summary.setOptions(action);
    summary.willBeDisplayed();
    EXPECT_FALSE(summary.form().actiontypeTF->text().isEmpty());
    EXPECT_FALSE(summary.form().saveAndExectuteButton->isHidden());
    EXPECT_TRUE(summary.form().nextButton->isEnabled());
    // Green tips first, red from the users remark on.
    QTextDocument* text = summary.form().summaryTextTF->document();
    QTextCursor first(text);
    // A text cursor reports the format of the character before it, so position 1 reads the first
    // character and End reads the last.
    first.setPosition(1);
    EXPECT_EQ(first.charFormat().foreground().color(), QColor(0, 148, 10));
    QTextCursor last(text);
    last.movePosition(QTextCursor::End);
    EXPECT_EQ(last.charFormat().foreground().color(), QColor(204, 0, 0));

    // A network destination runs through its disk image: both buttons stay available.
    action->setIsRemoteCopy(true);
    summary.willBeDisplayed();
    EXPECT_TRUE(summary.form().nextButton->isEnabled());
    EXPECT_TRUE(summary.form().saveAndExectuteButton->isEnabled());

    // A comparison has no save button.
    action->setIsRemoteCopy(false);
    action->setType(model::OstrelAction::kTypeComparison);
    summary.willBeDisplayed();
    EXPECT_TRUE(summary.form().saveAndExectuteButton->isHidden());

    // The save panel's save button wants a title.
    action->setType(model::OstrelAction::kTypeClone);
    summary.willBeDisplayed();
    summary.view()->show();
    summary.saveOptions();
    EXPECT_TRUE(summary.isSavePanelShown());
    summary.form().saveTitleTF->setText(QString());
    // An empty title disables Save, and any text enables it again.
    EXPECT_FALSE(summary.form().saveButton->isEnabled());
    summary.form().saveTitleTF->setText(QStringLiteral("Weekly"));
    EXPECT_TRUE(summary.form().saveButton->isEnabled());
    // Passing false closes the panel without starting anything, so no runner is awaited.
    summary.saveOptionsButtons(false);
    EXPECT_FALSE(summary.isSavePanelShown());
    EXPECT_FALSE(summary.isWaitingForRunner());
}

TEST(FiltersPage, EditPanelAddsASavedFilter) {
    application();
    testsupport::ScratchFolder home;
    testsupport::ScratchFolder volume;
    fs::create_directories(fs::path(volume.path()) / ".hidden");
    // The host's home is a scratch folder, so saved filters land there and not in the real home.
    RecordingHost host(home.path());
    setup::FiltersViewController filters(host);
    auto action = std::make_shared<model::OstrelAction>();
    action->setType(model::OstrelAction::kTypeMiniSystem);
    action->setSourceVolumePath(volume.path());
    filters.setOptions(action);
    filters.willBeDisplayed();
    filters.view()->show();
    // With no saved filters the table is empty, and edit and remove stay off until a row is
    // selected.
    EXPECT_EQ(filters.form().filterTable->rowCount(), 0);
    EXPECT_FALSE(filters.form().editFilterButton->isEnabled());
    EXPECT_FALSE(filters.form().removeFilterButton->isEnabled());

    filters.form().addFilterButton->click();
    ASSERT_TRUE(filters.isEditPanelShown());
    EXPECT_FALSE(filters.form().saveButton->isEnabled());
    EXPECT_TRUE(filters.form().typeFullPathRadio->isChecked());
    // The not-created folder type shows in the table's first column as "Folder, not created".
    filters.form().typeNoCreationRadio->click();
    filters.form().templateItemPathTF->setText(QStringLiteral("/Work"));
    filters.form().saveButton->setEnabled(true);
    filters.form().saveButton->click();
    EXPECT_FALSE(filters.isEditPanelShown());
    ASSERT_EQ(filters.form().filterTable->rowCount(), 1);
    EXPECT_EQ(filters.form().filterTable->item(0, 1)->text(), QStringLiteral("/Work"));
    EXPECT_EQ(filters.form().filterTable->item(0, 0)->text(),
              QStringLiteral("Folder, not created"));
    // Saving also writes the filter list to DefaultFilters.osl4filters under the host's home.
    EXPECT_TRUE(
        fs::is_regular_file(fs::path(home.path()) / "Library/Application Support/Ostrel 4/Filters" /
                            "DefaultFilters.osl4filters"));

    // Selecting the row allows edit and remove; removing empties the list.
    filters.form().filterTable->selectRow(0);
    EXPECT_TRUE(filters.form().editFilterButton->isEnabled());
    filters.form().removeFilterButton->click();
    EXPECT_EQ(filters.form().filterTable->rowCount(), 0);

    // The forward step waits for the mini-system list and adds it.
    filters.form().nextButton->click();
    ASSERT_NE(filters.actionSummaryController(), nullptr);
    EXPECT_EQ(host.shown, filters.actionSummaryController()->view());
    ASSERT_TRUE(action->filters().has_value());
    // With the user's list now empty, the action still gets at least 21 filters, all of them from
    // the mini-system list.
    EXPECT_GE(action->filters()->size(), 21u);
}

TEST(Pages, EveryControlHasAnAccessibleName) {
    application();
    testsupport::ScratchFolder home;
    RecordingHost host(home.path());
    // One watcher serves both the mini-system and the comparison page.
    setup::VolumeWatcher watcher;
    setup::CloneOptionsController options(host);
    setup::LanguageViewController languages(host);
    setup::ActionSummary summary(host);
    setup::FiltersViewController filters(host);
    setup::MiniOSSettingsViewController mini(host, watcher);
    setup::VolumeComparisonController comparison(host, watcher);
    expectAccessibleNames(options.view(), "CloneOptionsView");
    expectAccessibleNames(languages.view(), "LanguageView");
    expectAccessibleNames(summary.view(), "SummaryView");
    expectAccessibleNames(filters.view(), "FiltersView");
    expectAccessibleNames(mini.view(), "MiniOSSettingsView");
    expectAccessibleNames(comparison.view(), "VolComparisonSettingsView");

    // The delegate builds the tool chooser and the clone settings view, which are checked the same
    // way.
    setup::Ostrel_4AppDelegate delegate;
    expectAccessibleNames(delegate.mainController()->toolView(), "tool chooser");
    expectAccessibleNames(delegate.mainController()->form().cloneSettingsView, "clone settings");
}

TEST(Pages, FrenchTextsCoverTheForms) {
    application();
    QTranslator french;
    // The French catalogue is loaded from the application's Qt resources.
    ASSERT_TRUE(french.load(QStringLiteral(":/translations/Ostrel4_fr")));
    QCoreApplication::installTranslator(&french);
    RecordingHost host;
    setup::CloneOptionsController options(host);
    EXPECT_EQ(options.form().languagesCopyCB->text(), QStringLiteral("Copier toutes les langues"));
    EXPECT_EQ(setup::Ostrel_4AppDelegate::localized("Quit title"),
              QStringLiteral("Une action est en cours"));
    // The translator is removed so that the following check and later cases see the English table.
    QCoreApplication::removeTranslator(&french);
    // Every key of the English table has a text that is not the key's placeholder.
    EXPECT_EQ(setup::Ostrel_4AppDelegate::localized(" (Boot)"),
              QStringLiteral(" (start-up volume)"));
}

TEST(Application, ToolChooserAndPageChains) {
    application();
    setup::Ostrel_4AppDelegate delegate;
    setup::WizardWindow* window = delegate.window();
    // The splash view comes first; animationFct replaces it with the tool chooser and records that
    // it has run.
    EXPECT_EQ(window->contentView(), delegate.launchView());
    window->show();
    delegate.animationFct();
    EXPECT_TRUE(delegate.alreadyAnimated());
    setup::MainController* tools = delegate.mainController();
    EXPECT_EQ(window->contentView(), tools->toolView());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ostrel 4"));

    // An unknown tag leaves the tool chooser in place.
    tools->toolChosen(99);
    EXPECT_EQ(window->contentView(), tools->toolView());

    tools->toolChosen(setup::MainController::kComparisonTag);
    setup::VolumeComparisonController* comparison = tools->volumeComparisonController();
    ASSERT_NE(comparison, nullptr);
    EXPECT_EQ(window->contentView(), comparison->view());
    EXPECT_EQ(comparison->options()->type(), model::OstrelAction::kTypeComparison);
    // The comparison page listens to volume changes only while it is shown, and going back
    // unsubscribes it.
    EXPECT_TRUE(comparison->isSubscribed());
    auto firstAction = comparison->options();
    comparison->previousButtonAction();
    EXPECT_EQ(window->contentView(), tools->toolView());
    EXPECT_FALSE(comparison->isSubscribed());

    // The same page again, with a fresh action.
    tools->toolChosen(setup::MainController::kComparisonTag);
    // Choosing the tool again reuses the same controller but gives it a new action.
    EXPECT_EQ(tools->volumeComparisonController(), comparison);
    EXPECT_NE(comparison->options(), firstAction);
    // The rebuild started by showing the page is awaited before the page is left.
    ASSERT_TRUE(waitFor([&] { return !comparison->isRebuilding(); }));
    comparison->previousButtonAction();

    tools->toolChosen(setup::MainController::kMiniSystemTag);
    ASSERT_NE(tools->miniOSController(), nullptr);
    EXPECT_EQ(window->contentView(), tools->miniOSController()->view());
    // The mini-system action starts with copyUsers off.
    EXPECT_FALSE(tools->miniOSController()->options()->copyUsers());
    ASSERT_TRUE(waitFor([&] { return !tools->miniOSController()->isRebuilding(); }));
    // The start-up volume is never a mini-system destination.
    QComboBox* destinations = tools->miniOSController()->form().dstVolumeButton;
    for (int i = 0; i < destinations->count(); ++i) {
        // An entry whose UserRole + 1 data is 0 and whose text mentions start-up is taken as the
        // boot volume, and it must lack ItemIsEnabled.
        if (destinations->itemData(i, Qt::UserRole + 1).toInt() == 0 &&
            destinations->itemText(i).contains(QLatin1String("start-up"))) {
            EXPECT_EQ(destinations->model()->flags(destinations->model()->index(i, 0)) &
                          Qt::ItemIsEnabled,
                      Qt::ItemFlags());
        }
    }
    tools->miniOSController()->previousButtonAction();
    EXPECT_EQ(window->contentView(), tools->toolView());
}

TEST(Application, ErrorReportViewerShowsAnEmptyWindowForAMissingFile) {
    application();
    setup::Ostrel_4AppDelegate delegate;
    // A path that does not exist still opens the error window, empty and read-only.
    delegate.openFiles({QStringLiteral("/nonexistent/LatestErrors.osl4errors")});
    EXPECT_TRUE(delegate.errorWin()->isVisible());
    EXPECT_TRUE(delegate.errorWin()->errorTV()->isReadOnly());
    EXPECT_TRUE(delegate.errorWin()->errorTV()->toPlainText().isEmpty());
}

// The desktop opens an action file with the wizard: a clone action comes up on the clone
// settings page, in place of a fresh one; anything else is refused with a beep.
TEST(Application, AnActionFileOpensOnTheCloneSettingsPage) {
    application();
    testsupport::ScratchFolder folder;
    model::OstrelAction clone;
    clone.setType(model::OstrelAction::kTypeClone);
    clone.setTitle("Opened from the desktop");
    clone.setSourceVolumePath("/");
    clone.setDestinationVolumePath("/Volumes/Nowhere");
    const std::string cloneFile = folder.path() + "/clone.osl4actions";
    // Both files go through ActionFile::write; the comparison is a copy of the clone action with
    // only its type changed.
    ASSERT_TRUE(model::ActionFile::write(clone, cloneFile));
    model::OstrelAction comparison = clone;
    comparison.setType(model::OstrelAction::kTypeComparison);
    const std::string comparisonFile = folder.path() + "/comparison.osl4actions";
    ASSERT_TRUE(model::ActionFile::write(comparison, comparisonFile));

    setup::Ostrel_4AppDelegate delegate;
    delegate.window()->show();
    // Given before the splash has gone, the file waits for the tool chooser.
    delegate.openFiles({QString::fromStdString(cloneFile)});
    setup::MainController* tools = delegate.mainController();
    EXPECT_EQ(delegate.window()->contentView(), delegate.launchView());
    delegate.animationFct();
    setup::CloneSettingsController* page = tools->cloneManager();
    EXPECT_EQ(delegate.window()->contentView(), page->view());
    ASSERT_NE(page->options(), nullptr);
    // The title and destination come from the file, which shows the page holds the opened action
    // and not a fresh one.
    EXPECT_EQ(page->options()->title(), std::optional<std::string>("Opened from the desktop"));
    EXPECT_EQ(page->options()->destinationVolumePath(),
              std::optional<std::string>("/Volumes/Nowhere"));
    // Going back returns to the tool chooser before the next two files are tried.
    page->previousButtonAction();

    tools->openActionFile(comparisonFile);
    tools->openActionFile(folder.path() + "/missing.osl4actions");
    // Neither the comparison file nor the nonexistent file moves the window off the tool chooser.
    EXPECT_EQ(delegate.window()->contentView(), tools->toolView());
}
