/*
 * Drives the last page of a tool. willBeDisplayed fills the form from the page's action through
 * ActionSummaryText. The run and save buttons write that action to a file with ActionStore, and
 * launchActionInFile hands that file to RunnerLauncher on a BackgroundTask. A remote copy goes
 * through dmgOnNetworkManagement instead: NetworkDiskImage runs in the background under a progress
 * dialog and puts its question to the user on the main thread by a blocking queued call. The flags
 * _waiting and _preparingImage are checked by every entry point, so a second run cannot start
 * while one is pending.
 */
#include "setup/ActionSummary.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextCharFormat>
#include <QTextCursor>

#include "setup/BackgroundTask.h"
#include "setup/Ostrel_4AppDelegate.h"
#include "setup/ViewWithHeader.h"
#include "setup/WizardHost.h"
#include "setup/core/ActionStore.h"
#include "setup/core/ActionSummaryText.h"
#include "setup/core/RunnerLauncher.h"
#include "ui_SummaryView.h"

namespace setup {

namespace {

// Foreground colours for summary spans: kRed for spans marked Red, kGreen for any other colour
// value.
const QColor kGreen(0, 148, 10);
const QColor kRed(204, 0, 0);
// The text of the progress sheet shown while a network copy's disk image is prepared.
constexpr const char* kDiskImageProgressKey = "Disk Image preparation";

// Shorthand for the delegate's key lookup, so that the C-string keys used on this page come back
// as QString.
QString localizedText(const char* key) {
    return Ostrel_4AppDelegate::localized(key);
}

}  // namespace

// Builds the generated form into a new ViewWithHeader and makes it the page's view, then wires the
// buttons to the page's actions.
ActionSummary::ActionSummary(WizardHost& host, QObject* parent)
    : ZRViewManager(host, parent), _form(std::make_unique<Ui::SummaryView>()) {
    auto* view = new ViewWithHeader();
    _form->setupUi(view);
    setView(view);
    // The save panel leaves the layout so that saveOptions can place it freely with setGeometry
    // over the rest of the page.
    view->layout()->removeWidget(_form->saveView);
    _form->saveView->hide();
    connect(_form->nextButton, &QPushButton::clicked, this, [this] { nextButtonAction(); });
    connect(_form->previousButton, &QPushButton::clicked, this, [this] { previousButtonAction(); });
    connect(_form->saveAndExectuteButton, &QPushButton::clicked, this, [this] { saveOptions(); });
    connect(_form->saveButton, &QPushButton::clicked, this, [this] { saveOptionsButtons(true); });
    connect(_form->saveCancelButton, &QPushButton::clicked, this,
            [this] { saveOptionsButtons(false); });
    // Keeps the save button off while the title is blank or only whitespace, the same test
    // saveOptionsButtons makes on the trimmed title.
    connect(_form->saveTitleTF, &QLineEdit::textChanged, this, [this](const QString& text) {
        _form->saveButton->setEnabled(!text.trimmed().isEmpty());
    });
}

// The view was created here with no parent, so the page deletes it. Deleting a null QPointer does
// nothing, which covers a page that never made the progress dialog.
ActionSummary::~ActionSummary() {
    delete _dmgProgressWindow;
    delete view();
}

// Runs on each display. With no action, the form keeps what it showed before; otherwise every
// label and the coloured text are rebuilt from one ActionSummaryText.
void ActionSummary::willBeDisplayed() {
    Action action = options();
    if (!action) {
        return;
    }
    const ActionSummaryText summary =
        ActionSummaryText::build(*action, Ostrel_4AppDelegate::localizer());
    // toolKey is optional; without it the type label keeps its earlier text.
    if (summary.toolKey) {
        _form->actiontypeTF->setText(localizedText(summary.toolKey->c_str()));
    }
    _form->saveAndExectuteButton->setVisible(summary.showSaveAndExecute);
    _form->sourceTF->setText(QString::fromStdString(summary.sourceLine));
    _form->destinationTF->setText(QString::fromStdString(summary.destinationLine));

    QTextEdit* text = _form->summaryTextTF;
    // Cleared first so that a second display does not append spans after the old ones; the cursor
    // then writes each span in order with its own colour.
    text->clear();
    QTextCursor cursor(text->document());
    for (const ActionSummaryText::Span& span : summary.spans) {
        QTextCharFormat format;
        format.setForeground(span.colour == ActionSummaryText::Colour::Red ? kRed : kGreen);
        cursor.insertText(QString::fromStdString(span.text), format);
    }
    // A page shown again while a runner or a disk image is still pending keeps both run buttons
    // off.
    _form->nextButton->setEnabled(!_waiting && !_preparingImage);
    _form->saveAndExectuteButton->setEnabled(!_waiting && !_preparingImage);
    // Any save panel left open from an earlier visit is closed.
    _form->saveView->hide();
}

void ActionSummary::setDiskImageSettings(NetworkDiskImage::Settings settings) {
    _diskImageSettings = std::move(settings);
}

void ActionSummary::nextButtonAction() {
    executeButton();
}

// Runs without asking for a title: the action is stored through saveForRun under the title from
// runTitle, then launched from that file.
void ActionSummary::executeButton() {
    Action action = options();
    // Beeps instead of acting when there is no action or when a run or disk image is already
    // pending.
    if (!action || _waiting || _preparingImage) {
        host().beep();
        return;
    }
    // Turned off before any work so that a second click cannot start another run. Here it comes
    // back on only after a save failure; the disk-image completion also re-enables it.
    _form->nextButton->setEnabled(false);
    // A remote copy is not saved here: the disk-image procedure returns the file to launch.
    if (action->isRemoteCopy()) {
        dmgOnNetworkManagement(*action);
        return;
    }
    const std::optional<std::string> home = host().userHome();
    // Without a home directory the store is default-constructed.
    const ActionStore store = home ? ActionStore(*home) : ActionStore();
    const ActionStore::SaveResult result = store.saveForRun(
        *action, ActionSummaryText::runTitle(*action, Ostrel_4AppDelegate::localizer()));
    if (!result.saved()) {
        // The error travels as an int; showSaveFailure casts it back to ActionStore::SaveError.
        showSaveFailure(static_cast<int>(result.error));
        _form->nextButton->setEnabled(true);
        return;
    }
    launchActionInFile(result.file->string());
}

// Opens the save panel over the page with a proposed title selected, so typing replaces it at
// once.
void ActionSummary::saveOptions() {
    Action action = options();
    if (!action) {
        return;
    }
    QWidget* panel = _form->saveView;
    panel->setParent(view());
    // The panel sits 60 pixels in from each side and is centred vertically. For example, an 800 by
    // 600 view and a panel 200 high give width 680 at x 60, y (600 - 200) / 2 = 200.
    const int width = view()->width() - 120;
    const int height = panel->sizeHint().height();
    panel->setGeometry(60, (view()->height() - height) / 2, width, height);
    _form->saveTitleTF->setText(QString::fromStdString(
        ActionSummaryText::runTitle(*action, Ostrel_4AppDelegate::localizer())));
    // Set explicitly because setText emits no textChanged when the proposed title equals the
    // field's current text.
    _form->saveButton->setEnabled(!_form->saveTitleTF->text().trimmed().isEmpty());
    // Raised so that it draws above the sibling widgets of the view.
    panel->raise();
    panel->show();
    _form->saveTitleTF->setFocus();
    _form->saveTitleTF->selectAll();
}

bool ActionSummary::isSavePanelShown() const {
    return _form->saveView->isVisible();
}

// The trimmed title is read before the field is cleared; the panel closes on either button.
void ActionSummary::saveOptionsButtons(bool save) {
    const QString title = _form->saveTitleTF->text().trimmed();
    _form->saveView->hide();
    _form->saveTitleTF->clear();
    // The other button cancels the save: nothing is run that the user did not ask for.
    if (!save || title.isEmpty()) {
        return;
    }
    Action action = options();
    // The same guard as executeButton, applied only once the user has asked to save.
    if (!action || _waiting || _preparingImage) {
        host().beep();
        return;
    }
    const std::optional<std::string> home = host().userHome();
    const ActionStore store = home ? ActionStore(*home) : ActionStore();
    // For a local copy, the file saved under the user's title is the one that is launched.
    const ActionStore::SaveResult result = store.saveByUser(*action, title.toStdString());
    if (!result.saved()) {
        showSaveFailure(static_cast<int>(result.error));
        return;
    }
    // Turned off only after a successful save, so a failed save leaves the run button usable.
    _form->nextButton->setEnabled(false);
    if (action->isRemoteCopy()) {
        // The saved action keeps the network volume, so that it finds its image again; the
        // run itself gets a second file whose destination is the image's volume.
        dmgOnNetworkManagement(*action);
        return;
    }
    launchActionInFile(result.file->string());
}

// Sets _preparingImage, which the run and save paths check, then shows a window-modal progress
// dialog with no cancel button. The dialog is made on the first network run and reused after that.
void ActionSummary::dmgOnNetworkManagement(const model::OstrelAction& action) {
    _preparingImage = true;
    _form->saveAndExectuteButton->setEnabled(false);
    if (_dmgProgressWindow == nullptr) {
        _dmgProgressWindow = new QProgressDialog(host().mainWindow());
        _dmgProgressWindow->setObjectName(QStringLiteral("dmgProgressWindow"));
        _dmgProgressWindow->setAccessibleName(localizedText(kDiskImageProgressKey));
        _dmgProgressWindow->setWindowModality(Qt::WindowModal);
        _dmgProgressWindow->setCancelButton(nullptr);
        // With auto close and auto reset off and a zero minimum duration, the dialog appears at
        // once and stays until endProgressDMGOnMainThread hides it.
        _dmgProgressWindow->setAutoClose(false);
        _dmgProgressWindow->setAutoReset(false);
        _dmgProgressWindow->setMinimumDuration(0);
    }
    _dmgProgressWindow->setLabelText(localizedText(kDiskImageProgressKey));
    // No range: the bar only shows that work goes on.
    _dmgProgressWindow->setRange(0, 0);
    _dmgProgressWindow->show();

    // The stored settings are copied, and the copy gets the current home directory and localizer.
    // Any values given for these through setDiskImageSettings are replaced.
    NetworkDiskImage::Settings settings = _diskImageSettings;
    settings.home = host().userHome();
    settings.localize = Ostrel_4AppDelegate::localizer();
    // Reads as null if the page is deleted while the worker waits on the question.
    QPointer<ActionSummary> page(this);
    // The question is asked on the main thread while the procedure's thread waits; the
    // application outlives both, the page perhaps not.
    auto ask = [page] {
        // Stays false when the page is gone, so the question then counts as answered no.
        bool create = false;
        // BlockingQueuedConnection holds the worker thread until the lambda has run on the main
        // thread, so capturing create by reference is valid. The call is queued on qApp, which
        // outlives the page.
        QMetaObject::invokeMethod(
            qApp,
            [page, &create] {
                if (page) {
                    create = page->askDMGCreationNetworkMainThread();
                }
            },
            Qt::BlockingQueuedConnection);
        return create;
    };
    BackgroundTask::run(
        this,
        [action, settings, ask] {
            NetworkDiskImage procedure(action, settings);
            return procedure.dmgOnNetworkManagement(ask);
        },
        [this](NetworkDiskImage::Result result) {
            endProgressDMGOnMainThread();
            _preparingImage = false;
            switch (result.outcome) {
                case NetworkDiskImage::Outcome::Launch:
                    // Returns before the buttons are re-enabled, so they stay off while the runner
                    // works.
                    launchActionInFile(result.actionFile->string());
                    return;
                case NetworkDiskImage::Outcome::ImageFailed:
                    showDiskImageFailure(result.failure);
                    break;
                case NetworkDiskImage::Outcome::SaveFailed:
                    showSaveFailure(static_cast<int>(result.saveError));
                    break;
                // A refusal shows nothing and only re-enables the buttons.
                case NetworkDiskImage::Outcome::Declined:
                    break;
            }
            // The page stays with its action: it may be run again.
            _form->nextButton->setEnabled(true);
            // The action was not handed to a runner, so both run buttons are usable again.
            _form->saveAndExectuteButton->setEnabled(true);
        });
}

// Cancel is both the default and the escape button, so Return or Escape declines. Only a click on
// the create button returns true.
bool ActionSummary::askDMGCreationNetworkMainThread() {
    QMessageBox box(QMessageBox::Critical, localizedText(NetworkDiskImage::kNotFoundTitleKey),
                    localizedText(NetworkDiskImage::kNotFoundMessageKey), QMessageBox::NoButton,
                    host().mainWindow());
    QPushButton* cancel =
        box.addButton(localizedText(NetworkDiskImage::kCancelButtonKey), QMessageBox::RejectRole);
    QPushButton* create =
        box.addButton(localizedText(NetworkDiskImage::kCreateButtonKey), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == create;
}

// Hidden rather than deleted, so the next network run reuses it.
void ActionSummary::endProgressDMGOnMainThread() {
    if (_dmgProgressWindow != nullptr) {
        _dmgProgressWindow->hide();
    }
}

// The localized text for messageKey gets failure.argument filled into its placeholder through
// LocalizedFormat.
void ActionSummary::showDiskImageFailure(const NetworkDiskImage::Failure& failure) {
    const std::string message = LocalizedFormat::format(
        Ostrel_4AppDelegate::localizer()(failure.messageKey), {failure.argument});
    QMessageBox box(QMessageBox::Critical, localizedText(failure.titleKey),
                    QString::fromStdString(message), QMessageBox::NoButton, host().mainWindow());
    box.addButton(localizedText(failure.buttonKey), QMessageBox::AcceptRole);
    box.exec();
}

// An error with no reason key gives an alert that shows only its title.
void ActionSummary::showSaveFailure(int error) {
    const char* reason = ActionStore::reasonKey(static_cast<ActionStore::SaveError>(error));
    QMessageBox::critical(host().mainWindow(), localizedText(ActionStore::kSaveFailedTitleKey),
                          reason != nullptr ? localizedText(reason) : QString());
}

// Sets _waiting, which keeps the run buttons off and makes further runs beep. It also drops the
// page's action before the runner is started and awaited on the thread pool.
void ActionSummary::launchActionInFile(const std::string& path) {
    _waiting = true;
    // The runner gets the action through its file; the page lets go of it.
    setOptions(nullptr);
    // The app's first localization is passed on to the runner.
    const std::optional<std::string> language = Ostrel_4AppDelegate::firstLocalization();
    BackgroundTask::run(
        this,
        [path, language] {
            return RunnerLauncher::launchActionFile(path, RunnerLauncher::runnerExecutablePath(),
                                                    language);
        },
        [this](RunnerLauncher::Result result) {
            _waiting = false;
            // RunnerMissing and ActionFileMissing get their own title and message; any other
            // failure gets the generic runner-failed texts. result.why follows after a blank line.
            if (result.outcome != RunnerLauncher::Outcome::RunnerEnded) {
                host().beep();
                const char* title = RunnerLauncher::kRunnerFailedTitleKey;
                const char* message = RunnerLauncher::kRunnerFailedMessageKey;
                if (result.outcome == RunnerLauncher::Outcome::RunnerMissing) {
                    title = RunnerLauncher::kRunnerMissingTitleKey;
                    message = RunnerLauncher::kRunnerMissingMessageKey;
                } else if (result.outcome == RunnerLauncher::Outcome::ActionFileMissing) {
                    title = RunnerLauncher::kActionFileMissingTitleKey;
                    message = RunnerLauncher::kActionFileMissingMessageKey;
                }
                QMessageBox box(QMessageBox::Warning, localizedText(title),
                                localizedText(message) + QStringLiteral("\n\n") +
                                    QString::fromStdString(result.why),
                                QMessageBox::NoButton, host().mainWindow());
                box.addButton(localizedText(RunnerLauncher::kAlertButtonKey),
                              QMessageBox::AcceptRole);
                box.exec();
            }
            // Whatever the outcome, the window returns to the main view after any alert closes,
            // and only then is actionEnded emitted.
            host().backToMainView(view());
            emit actionEnded();
        });
}

}  // namespace setup
