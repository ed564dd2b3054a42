/*
 * Runs the wizard application, starting at construction. The window, watcher, main controller,
 * error viewer and splash are built; then the menus are built and the window is placed. After
 * launch, the window is shown and, one second later, the splash gives way to the tool chooser.
 * From then on the delegate serves the pages as their WizardHost. Quitting goes through
 * RunningActionCheck. Files handed in are routed either to the error viewer or to the main
 * controller, and an action file that arrives before the splash is gone waits in
 * _pendingActionFile.
 */
#include "setup/Ostrel_4AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "setup/ErrorReportWindow.h"
#include "setup/MainController.h"
#include "setup/ViewWithHeader.h"
#include "setup/VolumeWatcher.h"
#include "setup/WizardWindow.h"
#include "setup/core/RunningActionCheck.h"

namespace setup {

namespace {

// The lock guards gFirstLocalization, so the language can be read and set from any thread.
std::mutex gLanguageLock;
std::optional<std::string> gFirstLocalization;

// An application path containing this text counts as launched from the distribution image.
constexpr const char* kDistributionImagePath = "/Volumes/Ostrel 4";
constexpr const char* kWindowPositionKey = "MainWindow/position";

QString localizedText(const char* key) {
    return Ostrel_4AppDelegate::localized(key);
}

ViewWithHeader* makeSplash() {
    auto* splash = new ViewWithHeader();
    splash->setObjectName(QStringLiteral("launchView"));
    splash->setHeaderHeight(0);
    auto* layout = new QVBoxLayout(splash);
    layout->addStretch();
    auto* logo = new QLabel(splash);
    logo->setPixmap(QIcon(QStringLiteral(":/icons/ostrel.svg")).pixmap(128, 128));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("Ostrel 4"), splash);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-size: 22pt; font-weight: bold; color: #2a3440;"));
    layout->addWidget(name);
    layout->addStretch();
    return splash;
}

}  // namespace

QString Ostrel_4AppDelegate::localized(const char* key) {
    return QCoreApplication::translate("Localizable", key);
}

Localizer Ostrel_4AppDelegate::localizer() {
    // The key is copied into a std::string so that it reaches the const char* lookup through the
    // string overload.
    return [](std::string_view key) { return localized(std::string(key)).toStdString(); };
}

std::optional<std::string> Ostrel_4AppDelegate::firstLocalization() {
    std::lock_guard guard(gLanguageLock);
    return gFirstLocalization;
}

void Ostrel_4AppDelegate::setFirstLocalization(std::optional<std::string> language) {
    std::lock_guard guard(gLanguageLock);
    gFirstLocalization = std::move(language);
}

Ostrel_4AppDelegate::Ostrel_4AppDelegate()
    : _window(std::make_unique<WizardWindow>()), _watcher(std::make_unique<VolumeWatcher>()) {
    _window->setWindowTitle(QStringLiteral("Ostrel 4"));
    _window->setWindowIcon(QIcon(QStringLiteral(":/icons/ostrel.svg")));
    // The window's close check is the quit rule, and the Quit menu item closes the window.
    _window->shouldClose = [this] { return applicationShouldTerminate(); };
    // The order matters: the controller needs the watcher, buildMenus connects to the controller,
    // and awakeFromNib needs both the splash and the controller's tool view.
    _mainController = std::make_unique<MainController>(*this, *_watcher);
    _errorWin = std::make_unique<ErrorReportWindow>();
    _launchView = makeSplash();
    buildMenus();
    _mainController->awakeFromNib();
    awakeFromNib();
}

Ostrel_4AppDelegate::~Ostrel_4AppDelegate() {
    saveWindowPosition();
    // The pages go before the window that shows their views.
    _mainController.reset();
    // Once the splash has been deleted, the pointer is null. A splash that still has a parent is
    // left for that parent to delete.
    if (_launchView != nullptr && _launchView->parent() == nullptr) {
        delete _launchView;
    }
}

void Ostrel_4AppDelegate::buildMenus() {
    QMenuBar* bar = _window->menuBar();
    QMenu* file = bar->addMenu(localizedText("File"));
    file->addAction(localizedText("Show Latest Errors"), _mainController.get(),
                    &MainController::showLatestErrors);
    file->addAction(localizedText("Show Running Action"), _mainController.get(),
                    &MainController::showRunningAction);
    file->addSeparator();
    QAction* quit = file->addAction(localizedText("Quit Ostrel 4"), _window.get(), &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    QMenu* help = bar->addMenu(localizedText("Help"));
    help->addAction(localizedText("Ostrel 4 User Guide"), _mainController.get(),
                    &MainController::showManual);
    help->addAction(localizedText("Release Notes"), _mainController.get(),
                    &MainController::openReleaseNotes);
    // The update check is reached through a lambda because checkForUpdates is not a slot.
    help->addAction(localizedText("Check for Updates"), this, [this] { checkForUpdates(); });
    help->addSeparator();
    help->addAction(localizedText("About Ostrel 4"), _mainController.get(),
                    &MainController::openAboutBox);
}

void Ostrel_4AppDelegate::awakeFromNib() {
    // The splash takes the tool view's size, so the window opens at the size the tool chooser will
    // use.
    _launchView->resize(_mainController->toolView()->size());
    _window->setContentView(_launchView);
    const QSettings settings;
    const QPoint stored = settings.value(kWindowPositionKey).toPoint();
    QScreen* screen = QGuiApplication::primaryScreen();
    // A stored position is used only if it lies on the current screens. For example, (-500, 100)
    // with a single screen spanning x 0–1920 is rejected and the window is centred instead. With
    // no primary screen at all, the window is not moved.
    if (settings.contains(kWindowPositionKey) && screen != nullptr &&
        screen->availableVirtualGeometry().contains(stored)) {
        _window->move(stored);
    } else if (screen != nullptr) {
        QRect frame(QPoint(), _window->size());
        frame.moveCenter(screen->availableGeometry().center());
        _window->move(frame.topLeft());
    }
    // The first update check comes 5000 ms after the window is placed.
    QTimer::singleShot(5000, this, [this] { checkForUpdates(); });
}

void Ostrel_4AppDelegate::saveWindowPosition() const {
    QSettings settings;
    settings.setValue(kWindowPositionKey, _window->pos());
}

void Ostrel_4AppDelegate::applicationDidFinishLaunching() {
    if (QCoreApplication::applicationFilePath().contains(QLatin1String(kDistributionImagePath))) {
        // Run from the distribution image, the program would vanish with it.
        QMessageBox box(QMessageBox::Critical, localizedText("401_Launched from disk image Title"),
                        localizedText("401_Launched from disk image message"));
        QPushButton* quit = box.addButton(localizedText("401_Launched from disk image Quit button"),
                                          QMessageBox::AcceptRole);
        // Any way of closing the box other than the quit button reopens it.
        do {
            box.exec();
        } while (box.clickedButton() != static_cast<QAbstractButton*>(quit));
        // The window is never shown in this case, and the function returns at once.
        QCoreApplication::exit(0);
        return;
    }
    _window->show();
    // The splash stays up for 1000 ms before the animation starts.
    QTimer::singleShot(1000, this, [this] { animationFct(); });
}

void Ostrel_4AppDelegate::animationFct() {
    // The flag is set before the content check, so a later call does nothing. openFiles also
    // relies on this flag to open action files directly.
    if (_alreadyAnimated) {
        return;
    }
    _alreadyAnimated = true;
    // If a page has already replaced the splash, there is nothing to fade out.
    if (_window->contentView() != _launchView) {
        return;
    }
    WizardWindow::fade(_launchView, 1.0, 0.0, WizardWindow::kDefaultFadeMilliseconds, true);
    QWidget* tools = _mainController->toolView();
    _window->switchFromViewToView(_launchView, tools, WizardWindow::kDefaultFadeMilliseconds, true);
    // The splash is deleted after the switch, and the pointer is cleared so the destructor does
    // not delete it a second time.
    delete _launchView;
    _launchView = nullptr;
    // Only one pending file exists. When several action files arrive before the splash is gone,
    // the last one given is the one opened here.
    if (_pendingActionFile) {
        _mainController->openActionFile(*_pendingActionFile);
        _pendingActionFile.reset();
    }
}

bool Ostrel_4AppDelegate::applicationShouldTerminate() {
    // Only a TerminateNow reply lets the window close; any other reply refuses.
    if (RunningActionCheck::applicationShouldTerminate() ==
        RunningActionCheck::TerminateReply::TerminateNow) {
        return true;
    }
    beep();
    // The zero-delay timer shows the alert after the close request has returned to the event loop,
    // not from inside it.
    QTimer::singleShot(0, this, [this] { warnActionRuningOnMainThread(); });
    return false;
}

void Ostrel_4AppDelegate::warnActionRuningOnMainThread() {
    QMessageBox box(QMessageBox::Information, localizedText(RunningActionCheck::kQuitTitleKey),
                    localizedText(RunningActionCheck::kQuitMessageKey), QMessageBox::NoButton,
                    _window.get());
    box.addButton(localizedText(RunningActionCheck::kQuitButtonKey), QMessageBox::AcceptRole);
    box.exec();
}

void Ostrel_4AppDelegate::openFiles(const QStringList& files) {
    for (const QString& file : files) {
        // The extension is matched case-sensitively. A file with any other extension is skipped
        // here.
        if (file.endsWith(QLatin1String(".osl4errors"))) {
            _errorWin->showReport(file.toStdString());
        } else if (file.endsWith(QLatin1String(".osl4actions"))) {
            if (_alreadyAnimated) {
                _mainController->openActionFile(file.toStdString());
            } else {
                _pendingActionFile = file.toStdString();
            }
        }
    }
}

void Ostrel_4AppDelegate::switchFromViewToView(QWidget* from, QWidget* to) {
    // Page-to-page switches use the page fade length, while the return to the tool chooser in
    // backToMainView uses the default length.
    _window->switchFromViewToView(from, to, WizardWindow::kPageFadeMilliseconds, false);
}

void Ostrel_4AppDelegate::backToMainView(QWidget* from) {
    _window->switchFromViewToView(from, _mainController->toolView(),
                                  WizardWindow::kDefaultFadeMilliseconds, true);
}

QWidget* Ostrel_4AppDelegate::firstwindow() {
    return _mainController->toolView();
}

void Ostrel_4AppDelegate::beep() {
    QApplication::beep();
}

QWidget* Ostrel_4AppDelegate::mainWindow() {
    return _window.get();
}

}  // namespace setup
