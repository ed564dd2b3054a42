/*
 * Runs the tool chooser and the menu commands. The constructor builds the main form, detaches its
 * tool view and clone settings view so each can be shown alone, and wires the three tool buttons
 * to toolChosen. toolChosen builds a fresh action for the tool, hands it to that tool's first page
 * and switches the window to it. The clone page is made at once, the other two pages on first use.
 * awakeFromNib must be called to subscribe to the runner's error notification; the destructor ends
 * that subscription and the pages before deleting the detached views.
 */
#include "setup/MainController.h"

#include <unistd.h>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "model/ActionFile.h"
#include "platform/Console.h"
#include "platform/DistributedNotificationCenter.h"
#include "setup/CloneSettingsController.h"
#include "setup/MiniOSSettingsViewController.h"
#include "setup/Ostrel_4AppDelegate.h"
#include "setup/ViewWithHeader.h"
#include "setup/VolumeComparisonController.h"
#include "setup/core/ErrorReportText.h"
#include "setup/core/RunningActionCheck.h"
#include "setup/core/ToolChains.h"
#include "ui_MainMenu.h"

namespace setup {

namespace {

// The name the observer in awakeFromNib listens for.
constexpr const char* kErrorNotificationName = "kOslErrorNotificationOpenFile";

QString localizedText(const char* key) {
    return Ostrel_4AppDelegate::localized(key);
}

// The installed guide, else the one of the source tree the program was built from.
QString guideFile() {
    // The installed copy is tried first. An empty result means neither file exists, and showManual
    // then beeps.
    for (const QString& candidate : {QStringLiteral(OSTREL_INSTALLED_DATA "/guide/index.html"),
                                     QStringLiteral(OSTREL_SOURCE_RESOURCES "/guide/index.html")}) {
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

MainController::MainController(Ostrel_4AppDelegate& delegate, VolumeWatcher& watcher,
                               QObject* parent)
    : QObject(parent),
      _delegate(delegate),
      _watcher(watcher),
      _form(std::make_unique<Ui::MainMenu>()),
      _formHolder(std::make_unique<QWidget>()) {
    _form->setupUi(_formHolder.get());
    // The form holds two views; each is shown on its own in the window.
    _form->toolView->setParent(nullptr);
    _form->cloneSettingsView->setParent(nullptr);
    QStyle* style = QApplication::style();
    _form->cloneToolButton->setIcon(QIcon(QStringLiteral(":/icons/ostrel.svg")));
    _form->miniSystemToolButton->setIcon(
        QIcon::fromTheme(QStringLiteral("computer"), style->standardIcon(QStyle::SP_ComputerIcon)));
    _form->comparisonToolButton->setIcon(QIcon::fromTheme(
        QStringLiteral("edit-find"), style->standardIcon(QStyle::SP_FileDialogContentsView)));
    connect(_form->cloneToolButton, &QToolButton::clicked, this, [this] { toolChosen(kCloneTag); });
    connect(_form->miniSystemToolButton, &QToolButton::clicked, this,
            [this] { toolChosen(kMiniSystemTag); });
    connect(_form->comparisonToolButton, &QToolButton::clicked, this,
            [this] { toolChosen(kComparisonTag); });
    // The clone page gets the main form, whose clone settings view it shows.
    _cloneManager = std::make_unique<CloneSettingsController>(delegate, watcher, *_form);
}

MainController::~MainController() {
    // Dropping the listener first keeps its handler from queuing calls on an object that is being
    // destroyed.
    _errorNotifications.reset();
    // The pages go before the views of the main form they show.
    _volumeComparisonController.reset();
    _miniOSController.reset();
    _cloneManager.reset();
    // Deleted by hand because the constructor detached them from _formHolder.
    delete _form->cloneSettingsView;
    delete _form->toolView;
}

ViewWithHeader* MainController::toolView() const {
    return _form->toolView;
}

void MainController::awakeFromNib() {
    // The runner announces a new error report; its path is ours to compute, not taken from
    // the notification.
    const platform::DistributedNotificationCenter center(::getuid());
    _errorNotifications =
        center.addObserver(kErrorNotificationName, [this](const std::string&, const std::string&) {
            // Queued, so showLatestErrors runs later from this object's event loop rather than
            // inside the notification callback; both arguments are ignored.
            QMetaObject::invokeMethod(
                this, [this] { showLatestErrors(); }, Qt::QueuedConnection);
        });
    _form->toolView->setHeaderHeight(38);
}

void MainController::openActionFile(const std::string& path) {
    std::optional<model::OstrelAction> action = model::ActionFile::read(path);
    // Only readable clone actions are opened; any other file is logged and gets a beep.
    if (!action || action->type() != model::OstrelAction::kTypeClone) {
        platform::Console::log("Ostrel 4: " + path + " is no clone action that can be read");
        _delegate.beep();
        return;
    }
    // Shows the clone page with a fresh action first; openAction then replaces it with the action
    // read from the file.
    toolChosen(kCloneTag);
    _cloneManager->openAction(std::move(*action));
}

void MainController::toolChosen(int tag) {
    const std::optional<ToolChains::Tool> tool = ToolChains::toolForTag(tag);
    // A tag that matches no tool does nothing.
    if (!tool) {
        return;
    }
    auto action = std::make_shared<model::OstrelAction>(ToolChains::newActionForTool(*tool));
    ZRViewManager* page = nullptr;
    switch (*tool) {
        case ToolChains::Tool::Clone:
            page = _cloneManager.get();
            // Only the clone tool records _curView, so backToMain acts only after the clone tool
            // has been chosen.
            _curView = page->view();
            break;
        case ToolChains::Tool::MiniSystem:
            if (!_miniOSController) {
                _miniOSController =
                    std::make_unique<MiniOSSettingsViewController>(_delegate, _watcher);
            }
            page = _miniOSController.get();
            break;
        case ToolChains::Tool::Comparison:
            if (!_volumeComparisonController) {
                _volumeComparisonController =
                    std::make_unique<VolumeComparisonController>(_delegate, _watcher);
            }
            page = _volumeComparisonController.get();
            break;
    }
    // The page must hold the new action before willBeDisplayed, which reads it through options().
    page->setOptions(std::move(action));
    page->willBeDisplayed();
    _delegate.switchFromViewToView(_form->toolView, page->view());
}

void MainController::backToMain() {
    // The pointer is cleared afterwards, so a second call does nothing.
    if (_curView != nullptr) {
        _delegate.backToMainView(_curView);
        _curView = nullptr;
    }
}

void MainController::showRunningAction() {
    const auto runners = RunningActionCheck::processInfoForDaemonNamed(
        std::string(RunningActionCheck::kRunnerProcessName));
    // No process information, or no runner process, gets a beep.
    if (!runners || runners->empty()) {
        _delegate.beep();
        return;
    }
    // A window of another program can't be raised from here on every desktop: say where it
    // is instead.
    QMessageBox::information(_delegate.mainWindow(), localizedText("Running action title"),
                             localizedText("Running action message"));
}

void MainController::showLatestErrors() {
    // With no report, a beep and an alert with a single accept button.
    if (!ErrorReportText::latestErrorsExist()) {
        _delegate.beep();
        QMessageBox box(QMessageBox::Information, localizedText(ErrorReportText::kNoReportTitleKey),
                        localizedText(ErrorReportText::kNoReportMessageKey), QMessageBox::NoButton,
                        _delegate.mainWindow());
        box.addButton(localizedText(ErrorReportText::kNoReportButtonKey), QMessageBox::AcceptRole);
        box.exec();
        return;
    }
    // The wizard is the program that opens error reports.
    _delegate.openFiles({QString::fromStdString(ErrorReportText::latestErrorsPath().string())});
}

void MainController::showManual() {
    const QString guide = guideFile();
    // Beeps when no guide was found or the desktop could not open it.
    if (guide.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) {
        _delegate.beep();
    }
}

void MainController::openReleaseNotes() {
    QFile notes(QStringLiteral(":/guide/release-notes.html"));
    auto* panel = new QDialog(_delegate.mainWindow());
    // The dialog is not modal and frees itself when closed. If the resource cannot be opened, the
    // text stays empty.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(localizedText("Release Notes"));
    auto* layout = new QVBoxLayout(panel);
    auto* text = new QTextBrowser(panel);
    text->setObjectName(QStringLiteral("releaseNotesText"));
    text->setAccessibleName(localizedText("Release Notes"));
    text->setReadOnly(true);
    if (notes.open(QIODevice::ReadOnly)) {
        text->setHtml(QString::fromUtf8(notes.readAll()));
    }
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, panel);
    // The Close button of a button box emits rejected.
    connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::close);
    layout->addWidget(buttons);
    panel->resize(560, 420);
    panel->show();
    panel->raise();
}

void MainController::openAboutBox() {
    QMessageBox box(_delegate.mainWindow());
    box.setWindowTitle(localizedText("About Ostrel 4"));
    box.setIconPixmap(QIcon(QStringLiteral(":/icons/ostrel.svg")).pixmap(64, 64));
    // The version fixed at build time fills the placeholder of the localised "AboutVersion" text.
    box.setText(QStringLiteral("<b>Ostrel 4</b><br>") +
                localizedText("AboutVersion").arg(QStringLiteral(OSTREL_VERSION)));
    box.setInformativeText(localizedText("NSHumanReadableCopyright") + QStringLiteral("\n\n") +
                           localizedText("Credits"));
    box.exec();
}

}  // namespace setup
