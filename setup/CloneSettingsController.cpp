/*
 * First clone page, built on VolumePairPage with its view and controls taken from the shared main
 * form. Each display shows a loading wheel, sets _afterRead to Select, lets the base class read
 * the volumes and loads saved previous actions into a menu in the background. Choosing a menu
 * entry or opening a file replaces the page's action and sets _afterRead to Load. The next
 * volumesInstalled then loads that action's volumes and reports a coloured status instead of just
 * selecting. stepOn makes the options page on first use and clears the status.
 */
#include "setup/CloneSettingsController.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include "setup/BackgroundTask.h"
#include "setup/CloneOptionsController.h"
#include "setup/Ostrel_4AppDelegate.h"
#include "setup/core/LocalizedFormat.h"
#include "ui_MainMenu.h"

namespace setup {

namespace {

// Fills the localized entry format with the title, or an empty string if there is none, and the
// last execution in the locale's short date format, left empty for an action never run.
QString entryLabel(const model::OstrelAction& action) {
    QString date;
    if (action.lastExecution()) {
        // Fractions of a second are dropped by the integer cast.
        const auto seconds = static_cast<qint64>(action.lastExecution()->timeIntervalSince1970());
        date = QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
    }
    return QString::fromStdString(LocalizedFormat::format(
        Ostrel_4AppDelegate::localized(PreviousActions::kEntryFormatKey).toStdString(),
        {action.title().value_or(""), date.toStdString()}));
}

}  // namespace

// activated fires only on user choices, so programmatic index changes do not reload an action. The
// menu and the wheel stay hidden until there is something to show.
CloneSettingsController::CloneSettingsController(WizardHost& host, VolumeWatcher& watcher,
                                                 Ui::MainMenu& form, QObject* parent)
    : VolumePairPage(host, watcher, parent), _form(form) {
    setView(form.cloneSettingsView);
    setControls(form.srcVolumeButton, form.dstVolumeButton, form.srcIcon, form.dstIcon,
                form.nextButton, form.previousButton);
    form.previousActionsPopUp->setAccessibleDescription(
        form.previousActionsPopUp->accessibleName());
    connect(form.previousActionsPopUp, &QComboBox::activated, this,
            &CloneSettingsController::previousActionMenuChanged);
    form.previousActionsPopUp->hide();
    form.loadVolumeWheel->hide();
}

CloneSettingsController::~CloneSettingsController() = default;

void CloneSettingsController::willBeDisplayed() {
    _form.loadVolumeWheel->show();
    // Reset before the base read so that a read started by display only selects.
    _afterRead = AfterRead::Select;
    VolumePairPage::willBeDisplayed();
    loadPreviousActions();
}

void CloneSettingsController::volumesInstalled() {
    _form.loadVolumeWheel->hide();
    Action action = options();
    if (!action) {
        return;
    }
    // Load applies once: it returns to Select before loading, so later volume reads only select.
    if (_afterRead == AfterRead::Load) {
        _afterRead = AfterRead::Select;
        const CloneSettings::LoadResult result = _settings.loadAction(*action);
        QString text;
        // Status keys are localized and joined with no separator between them.
        for (const std::string& key : result.statusKeys) {
            text += Ostrel_4AppDelegate::localized(key);
        }
        setStatus(text, result.colour);
        // The menu returns to its heading with its signals blocked.
        if (result.selectHeading) {
            const QSignalBlocker quiet(_form.previousActionsPopUp);
            _form.previousActionsPopUp->setCurrentIndex(0);
        }
        return;
    }
    _settings.selectAction(*action);
}

void CloneSettingsController::destinationChosen(int tag) {
    // The shared choice records the destination even without an action; the settings see it only
    // when there is one.
    choice().selectDestination(tag);
    if (Action action = options()) {
        _settings.chooseDestination(tag, *action);
    }
}

// The list is read on the thread pool. When it arrives, the files it marks for removal are deleted
// in a second background task whose result is ignored, and the menu is filled without waiting for
// that.
void CloneSettingsController::loadPreviousActions() {
    const std::optional<std::string> home = host().userHome();
    BackgroundTask::run(
        this, [home] { return PreviousActions::load(home ? ActionStore(*home) : ActionStore()); },
        [this, home](PreviousActions previous) {
            _previous = std::move(previous);
            if (!_previous.filesToRemove().empty()) {
                BackgroundTask::run(
                    this,
                    [home, files = _previous.filesToRemove()] {
                        (home ? ActionStore(*home) : ActionStore()).removeFiles(files);
                        return true;
                    },
                    [](bool) {});
            }
            showPreviousActions();
        });
}

// Order in the menu: the heading with kHeadingTag at index 0, then user-saved entries, a
// separator, and entries saved by Ostrel. With no previous actions the menu is hidden.
void CloneSettingsController::showPreviousActions() {
    QComboBox* menu = _form.previousActionsPopUp;
    const QSignalBlocker quiet(menu);
    menu->clear();
    if (_previous.isEmpty()) {
        menu->hide();
        return;
    }
    menu->addItem(Ostrel_4AppDelegate::localized(PreviousActions::kHeadingKey),
                  PreviousActions::kHeadingTag);
    for (const PreviousActions::Entry& entry : _previous.savedByUser()) {
        menu->addItem(entryLabel(entry.action), entry.tag);
    }
    menu->insertSeparator(menu->count());
    for (const PreviousActions::Entry& entry : _previous.savedByOstrel()) {
        menu->addItem(entryLabel(entry.action), entry.tag);
    }
    menu->setCurrentIndex(0);
    menu->show();
}

// Each item's data holds its tag; the heading's tag finds no action.
void CloneSettingsController::previousActionMenuChanged(int index) {
    const int tag = _form.previousActionsPopUp->itemData(index).toInt();
    std::optional<model::OstrelAction> chosen = _previous.actionForTag(tag);
    if (!chosen) {
        // The heading: back to the first volumes, the action unchanged.
        choice().selectSource(
            choice().menus().source().empty() ? -1 : choice().menus().source().front().tag);
        // -1 is passed when a menu holds no volumes.
        choice().selectDestination(choice().menus().destination().empty()
                                       ? -1
                                       : choice().menus().destination().front().tag);
        showMenus();
        return;
    }
    // The chosen action travels on through the chain in place of the page's own.
    setOptions(std::make_shared<model::OstrelAction>(std::move(*chosen)));
    // Rebuilding the volumes leads to volumesInstalled with _afterRead at Load.
    loadAction();
}

void CloneSettingsController::openAction(model::OstrelAction action) {
    setOptions(std::make_shared<model::OstrelAction>(std::move(action)));
    loadAction();
}

void CloneSettingsController::loadAction() {
    _afterRead = AfterRead::Load;
    rebuildVolumes();
}

// None leaves an empty stylesheet, so the label falls back to its default colour.
void CloneSettingsController::setStatus(const QString& text, CloneSettings::StatusColour colour) {
    QString style;
    if (colour == CloneSettings::StatusColour::Green) {
        style = QStringLiteral("color: rgb(0, 159, 23);");
    } else if (colour == CloneSettings::StatusColour::Red) {
        style = QStringLiteral("color: rgb(204, 0, 0);");
    }
    _form.previousActionsStatusTF->setStyleSheet(style);
    _form.previousActionsStatusTF->setText(text);
}

// The status is cleared so that it is not still showing when the user comes back to this page.
ZRViewManager& CloneSettingsController::stepOn() {
    if (!_cloneOptions) {
        _cloneOptions = std::make_unique<CloneOptionsController>(host());
    }
    setStatus(QString(), CloneSettings::StatusColour::None);
    return *_cloneOptions;
}

}  // namespace setup
