/*
 * Carries out the step machine's display calls on the runner window. Each display call copies its
 * arguments into a lambda queued onto this object's thread, so calls from any thread reach the
 * widgets there in the order they were made. The controller owns the action controller built by
 * the factory, passes the window's cancel button and live-resize callbacks to it or to itself, and
 * runs a 5-second timer that refreshes volume figures and the ETA until the machine asks it to
 * stop. For a comparison it keeps the latest tree root and reloads the outline model, carrying
 * expanded rows and the selection across reloads by relative path. It asks the machine for the
 * chosen row's details and drops answers that arrive after the selection moved.
 */
#include "runner/MainController.h"

#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <functional>
#include <iostream>

#include "runner/ByteCount.h"
#include "runner/ComparisonDetailsText.h"
#include "runner/ComparisonOutlineModel.h"
#include "runner/OSLGraphics.h"
#include "runner/Ostrel_ActionAppDelegate.h"
#include "runner/RunnerWindow.h"
#include "runner/ViewWithHeader.h"
#include "runner/VolumeStatistics.h"
#include "services/VEK_StringUtils.h"

namespace runner {

namespace {

// Both progress bars take a 0 to 1 fraction scaled by this: 0.4567 becomes 4567 of 10000.
constexpr int kBarSteps = 10000;  // the bar's 0 to 1 range in integer steps

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Every user-visible string goes through the delegate's localized lookup by key.
QString L(const char* key) {
    return Ostrel_ActionAppDelegate::localized(key);
}

// The last path component of the localized display path: "/a/b/" loses its trailing slash and
// yields "b", a lone "/" is kept whole, and a path with no display form yields an empty label.
QString lastComponentOfDisplayPath(const std::string& path) {
    std::string display = services::VEK_StringUtils::localizedPath(path).value_or(std::string());
    // Stops at one character so the root "/" is never emptied.
    while (display.size() > 1 && display.back() == '/') {
        display.pop_back();
    }
    auto slash = display.rfind('/');
    return text(slash == std::string::npos || display.size() == 1 ? display
                                                                  : display.substr(slash + 1));
}

}  // namespace

// The machine is made before the callbacks that call it are wired.
MainController::MainController(Ostrel_ActionAppDelegate& delegate, RunnerWindow& window,
                               const ActionControllerFactory& makeController)
    : _delegate(delegate), _window(window) {
    _machine = makeController(*this);
    _window.cancelPressed = [this](int tag) { _machine->cancelButtonAction(tag); };
    _window.windowWillResize = [this] { windowWillResize(); };
    _window.windowWillEndResize = [this] { windowWillEndResize(); };
    _outlineModel = new ComparisonOutlineModel(this);
    // The selection model is connected only after setModel, since setting a model gives the view a
    // new selection model and a connection made earlier would go to the old one.
    _window.comparisonOutline->setModel(_outlineModel);
    _window.setUpComparisonColumns();
    connect(_window.comparisonOutline->selectionModel(), &QItemSelectionModel::selectionChanged,
            this, [this] { outlineViewSelectionDidChange(); });
    // The timer is only configured here; startStatisticsTimer starts it.
    _statsTimer.setInterval(5000);
    connect(&_statsTimer, &QTimer::timeout, this, [this] { refreshStats(); });
}

// The window outlives this controller, so its resize callbacks and the outline's model are
// detached before the model (a child of this object) and the machine go away.
MainController::~MainController() {
    _statsTimer.stop();
    _window.windowWillResize = nullptr;
    _window.windowWillEndResize = nullptr;
    _window.comparisonOutline->setModel(nullptr);
    _machine.reset();
}

// Queued, so the work runs later on this object's thread even when called from there; captured
// values must therefore be copies, never references to the caller's locals.
void MainController::onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void MainController::awakeFromNib() {
    _window.resize(_window.actionPageMinimumSize());
    _window.srcUsedSpaceTF->hide();
    _window.dstUsedSpaceTF->hide();
    _window._statsContainerView->hide();
    _window.comparisonTF->setFont(QFont(QStringLiteral("Courier"), 12));
    _window.actionLabel->setText(L("Loading State Label"));
    _window.currentStatus->clear();
    // A 0 to 0 range makes the bar indeterminate until the machine sets a value.
    _window.actionProgressBar->setRange(0, 0);
    _window.cancelQuitCopyButton->setText(L("Cancel button"));
    _window.comparisonCancelButton->setText(L("Cancel button"));
}

void MainController::launchActionFromFile(const std::string& path) {
    _machine->launchActionFromFile(path);
}

// ByteCount picks the number and the unit key; the localized format receives the number with two
// decimals and the localized unit name.
QString MainController::binaryStringFromBytes(std::uint64_t bytes) {
    ByteCount count = ByteCount::fromBytes(bytes);
    QString number = QLocale().toString(static_cast<double>(count.number), 'f', 2);
    return L("Generic size information").arg(number, L(count.unitKey.c_str()));
}

void MainController::refreshVolume(const std::string& path, bool source,
                                   const std::optional<EngineCounts>& engine) {
    auto stats = VolumeStatistics::ofVolume(path);
    QLabel* name = source ? _window.srcVolumeTF : _window.dstVolumeTF;
    // The volume name is set before the statistics check, so it shows even when the volume's
    // figures can't be read.
    name->setText(lastComponentOfDisplayPath(path));
    if (!stats) {
        return;
    }
    (source ? _window.srcGraphic : _window.dstGraphic)->setPercentOccupied(stats->occupiedPercent);
    (source ? _window.srcFreeSpaceTF : _window.dstFreeSpaceTF)
        ->setText(L("Free Space").arg(binaryStringFromBytes(stats->freeBytes)));
    QLabel* used = source ? _window.srcUsedSpaceTF : _window.dstUsedSpaceTF;
    used->setText(L("Used Space").arg(binaryStringFromBytes(stats->usedBytes)));
    // The used-space text stays current although the label stays hidden.
    used->hide();
    QLocale locale;
    auto number = [&locale](std::uint64_t n) {
        return locale.toString(static_cast<qulonglong>(n));
    };
    // Without a split the file field counts files and folders together.
    auto items = stats->itemsShown(source, engine);
    QLabel* files = source ? _window.srcFilesTF : _window.dstFilesTF;
    QLabel* folders = source ? _window.srcFoldersTF : _window.dstFoldersTF;
    // The file label shows whenever there are counts; the folder label only when a separate folder
    // count exists.
    files->setVisible(items.has_value());
    folders->setVisible(items && items->folders);
    if (!items) {
        return;
    }
    if (items->files && items->folders) {
        files->setText(L("Files format").arg(number(*items->files)));
        folders->setText(L("Folders format").arg(number(*items->folders)));
    } else {
        files->setText(L("Items format").arg(number(items->count)));
    }
}

// Runs on each timer tick and once at timer start. A stop request from the machine stops the timer
// for good; before the copy starts, without an action, or once the user cancels, the tick does
// nothing and the timer keeps running.
void MainController::refreshStats() {
    if (_machine->takeStopTimer()) {
        _statsTimer.stop();
        return;
    }
    auto start = _machine->copyStart();
    const model::OstrelAction* action = _machine->action();
    if (!start || !action || _machine->userCancels()) {
        return;
    }
    const std::optional<EngineCounts> engine = _machine->engineCounts();
    refreshVolume(action->sourceVolumePath().value_or(""), true, engine);
    refreshVolume(action->destinationVolumePath().value_or(""), false, engine);

    // Wall-clock seconds since the copy started, the input to the estimate with the machine's
    // progress.
    double elapsed =
        std::chrono::duration<double>(std::chrono::system_clock::now() - *start).count();
    bool clone = action->type() == model::OstrelAction::kTypeClone;
    // Zero means no estimate. Then the ETA field is cleared, except for a clone past its warm-up,
    // which keeps the last ETA shown. With an ETA of 90 seconds, the end time is now plus 90000
    // ms, shown as a short time, with about 90 seconds to go passed to minutesShown.
    double eta = _estimate.refresh(clone, elapsed, _machine->curProgress());
    if (eta != 0) {
        QDateTime end = QDateTime::currentDateTime().addMSecs(static_cast<qint64>(eta * 1000));
        // The time is formatted in the locale named by the app's own localization, not the
        // system's.
        QLocale locale(L("NSLocale Language code"));
        QString endText = locale.toString(end.time(), QLocale::ShortFormat);
        double toEnd = QDateTime::currentDateTime().msecsTo(end) / 1000.0;
        _window.etaTF->setText(L("ETA format").arg(endText).arg(TimeEstimate::minutesShown(toEnd)));
    } else if (!clone || elapsed <= TimeEstimate::kWarmUpSeconds) {
        _window.etaTF->clear();
    }
    _window._statsContainerView->show();
}

void MainController::showActionError(const std::string& key) {
    // The key goes to stderr at once on the calling thread; the label changes only when the queued
    // work runs.
    std::cerr << "Ostrel Action: " << key << std::endl;
    onMainThread([this, key] {
        _window.actionLabel->setStyleSheet(QStringLiteral("color: red;"));
        _window.actionLabel->setText(L(key.c_str()));
    });
}

void MainController::showActionDescription(const std::string& typeKey,
                                           const std::string& sourceName,
                                           const std::string& destinationName) {
    onMainThread([this, typeKey, sourceName, destinationName] {
        // Clearing the style sheet undoes the red of an earlier error.
        _window.actionLabel->setStyleSheet(QString());
        if (typeKey.empty()) {
            _window.actionLabel->clear();
            return;
        }
        _window.actionLabel->setText(
            L("Label format").arg(L(typeKey.c_str()), text(sourceName), text(destinationName)));
    });
}

void MainController::setStatusKey(const std::string& key) {
    onMainThread([this, key] { _window.currentStatus->setText(L(key.c_str())); });
}

void MainController::setStatusText(const std::string& statusText) {
    onMainThread([this, statusText] { _window.currentStatus->setText(text(statusText)); });
}

// A determinate bar with no value keeps its previous position; an indeterminate bar ignores the
// value.
void MainController::setProgressBar(bool determinate, bool visible, std::optional<double> value) {
    onMainThread([this, determinate, visible, value] {
        QProgressBar* bar = _window.actionProgressBar;
        if (determinate) {
            bar->setRange(0, kBarSteps);
            if (value) {
                bar->setValue(static_cast<int>(*value * kBarSteps));
            }
        } else {
            bar->setRange(0, 0);
        }
        bar->setVisible(visible);
    });
}

void MainController::setStatisticsVisible(bool visible) {
    onMainThread([this, visible] { _window._statsContainerView->setVisible(visible); });
}

void MainController::setCancelButtonToQuit() {
    onMainThread([this] {
        _window.cancelQuitCopyButton->setEnabled(true);
        _window.cancelQuitCopyButton->setText(L("Quit button"));
    });
}

void MainController::disableCancelButton() {
    onMainThread([this] { _window.cancelQuitCopyButton->setEnabled(false); });
}

void MainController::bringToFront() {
    onMainThread([this] {
        _window.show();
        _window.raise();
        _window.activateWindow();
    });
}

void MainController::startStatisticsTimer() {
    onMainThread([this] {
        refreshStats();
        _statsTimer.start();
    });
}

// The alert's texts come from keys made of the prefix and a part, as "CancelCopy Message". open()
// returns at once and the window stays usable; the answer goes back to the machine from the
// finished signal. defaultButton is true only when the keep-going button was the one clicked, and
// the box deletes itself on close.
void MainController::showCancelAlert(bool comparison) {
    onMainThread([this, comparison] {
        const char* prefix = comparison ? "CancelComparison" : "CancelCopy";
        auto key = [prefix](const char* part) { return QString("%1 %2").arg(prefix, part); };
        auto* alert = new QMessageBox(&_window);
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowModality(Qt::WindowModal);
        alert->setText(L(key("Message").toUtf8().constData()));
        alert->setInformativeText(L(key("Infos").toUtf8().constData()));
        QPushButton* keepGoing = alert->addButton(L(key("Default Button").toUtf8().constData()),
                                                  QMessageBox::AcceptRole);
        alert->addButton(L(key("Alternate Button").toUtf8().constData()), QMessageBox::RejectRole);
        alert->setDefaultButton(keepGoing);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert, &QMessageBox::finished, this, [this, alert, keepGoing, comparison] {
            bool defaultButton = alert->clickedButton() == keepGoing;
            if (comparison) {
                _machine->alertCancelComparisonDidEnd(defaultButton);
            } else {
                _machine->alertCancelCopyDidEnd(defaultButton);
            }
        });
        alert->open();
    });
}

void MainController::showComparisonView(const std::string& sourceName,
                                        const std::string& destinationName) {
    onMainThread([this, sourceName, destinationName] {
        // Clearing the root and the saved state first keeps the expansions and selection of a
        // previous tree from being restored into this one.
        _comparisonRoot.reset();
        _outlineState = {};
        reloadComparisonOutline();
        _outlineModel->setColumnTitles(text(sourceName), text(destinationName),
                                       L("Differences column"));
        _window.comparisonLabel->setText(_window.actionLabel->text());
        _window.showComparisonPage();
        _window.comparisonView->setHeaderHeight(72);
        _window.comparisonTF->setFont(ComparisonDetailsText::font());
        ComparisonDetailsText::userSelectInfo(*_window.comparisonTF->document());
        _window.comparisonPB->setRange(0, 0);
    });
}

void MainController::comparisonProgress(double maximum, double current) {
    onMainThread([this, maximum, current] {
        QProgressBar* bar = _window.comparisonPB;
        // The range follows the latest maximum on each call, so a growing total rescales the bar.
        bar->setRange(0, static_cast<int>(maximum));
        bar->setValue(static_cast<int>(current));
        double percent = maximum > 0 ? current / maximum * 100 : 0;
        // The stored percentage rises only by jumps of more than one point: at 10 stored, 10.8
        // keeps 10 and 11.5 replaces it.
        if (percent > _prevComparisonProgress + 1) {
            _prevComparisonProgress = percent;
        }
    });
}

void MainController::comparisonStarts() {
    // Starts from zero against the fixed 10000-step range until comparisonProgress sets the real
    // maximum.
    onMainThread([this] {
        _prevComparisonProgress = 0;
        _window.comparisonPB->setRange(0, kBarSteps);
        _window.comparisonPB->setValue(0);
        _window.comparisonPB->show();
        // An indeterminate bar is the wheel: it turns while shown.
        _window.comparisonWheel->setRange(0, 0);
        _window.comparisonWheel->show();
    });
}

void MainController::comparisonTree(const compare::ZRTreeItemsComparable::Node& root) {
    onMainThread([this, root] {
        // A null root keeps the tree already shown; the outline still reloads.
        if (root) {
            _comparisonRoot = root;
        }
        reloadComparisonOutline();
    });
}

void MainController::comparisonEnds() {
    onMainThread([this] {
        _window.comparisonPB->hide();
        _window.comparisonWheel->hide();
        _window.comparisonCancelButton->setText(L("Quit button"));
        // A final reload shows the tree as the comparison left it.
        reloadComparisonOutline();
    });
}

void MainController::showComparisonDetails(const ComparisonDetails& details) {
    onMainThread([this, details] {
        // An answer that comes after the person chose another row is for nobody.
        if (selectedRelativePath() != details.relativePath) {
            return;
        }
        ComparisonDetailsText::compareItem(details, *_window.comparisonTF->document());
    });
}

// Repeated resize notifications reload only once. The emptying reload leaves _outlineState as it
// was, because that state is saved only while the model can display rows.
void MainController::windowWillResize() {
    if (!_canDisplayOutline) {
        return;
    }
    _canDisplayOutline = false;
    reloadComparisonOutline();
}

void MainController::windowWillEndResize() {
    if (_canDisplayOutline) {
        return;
    }
    _canDisplayOutline = true;
    reloadComparisonOutline();
}

// The path comes from the first selected row's relative-path role; nothing when no row is
// selected.
std::optional<std::string> MainController::selectedRelativePath() const {
    QModelIndexList rows = _window.comparisonOutline->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return rows.front().data(ComparisonOutlineModel::RelativePathRole).toByteArray().toStdString();
}

// Walks depth first through expanded rows only, so rows expanded inside a collapsed parent are not
// recorded and come back collapsed.
MainController::OutlineState MainController::outlineState() const {
    OutlineState state;
    state.selected = selectedRelativePath();
    const QTreeView& outline = *_window.comparisonOutline;
    std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        int rows = _outlineModel->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            QModelIndex index = _outlineModel->index(row, 0, parent);
            if (outline.isExpanded(index)) {
                state.expanded.insert(index.data(ComparisonOutlineModel::RelativePathRole)
                                          .toByteArray()
                                          .toStdString());
                visit(index);
            }
        }
    };
    visit(QModelIndex());
    return state;
}

// Descends only into rows the state lists as expanded, so the selection is searched for among
// top-level rows and rows under those expansions; a match both selects the row and makes it
// current without changing the selection again.
bool MainController::restoreOutlineState(const OutlineState& state) {
    QTreeView& outline = *_window.comparisonOutline;
    bool selectedFound = false;
    std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        int rows = _outlineModel->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            QModelIndex index = _outlineModel->index(row, 0, parent);
            std::string path =
                index.data(ComparisonOutlineModel::RelativePathRole).toByteArray().toStdString();
            if (state.selected == path) {
                outline.selectionModel()->select(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                outline.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                selectedFound = true;
            }
            if (state.expanded.count(path)) {
                outline.expand(index);
                visit(index);
            }
        }
    };
    visit(QModelIndex());
    return selectedFound;
}

void MainController::reloadComparisonOutline() {
    // The rows shown now are what the person sees; an empty outline (during a live resize)
    // keeps the state it had before.
    if (_outlineModel->canDisplay() && _outlineModel->root()) {
        _outlineState = outlineState();
    }
    // The flag makes selection changes during the reload and restore ignored, so restoring a
    // selection sends no new details request.
    _reloadingOutline = true;
    _outlineModel->reload(_comparisonRoot, _canDisplayOutline);
    // Restoring is skipped while a resize empties the outline; the saved state waits for the
    // resize to end.
    bool selectedFound = _canDisplayOutline && restoreOutlineState(_outlineState);
    _reloadingOutline = false;
    // The chosen row went away with the new tree: nothing is chosen any more.
    if (_canDisplayOutline && _outlineState.selected && !selectedFound) {
        _outlineState.selected.reset();
        // Called by hand because the guarded signals were ignored; with nothing selected it puts
        // the prompt back in the details pane.
        outlineViewSelectionDidChange();
    }
}

// Each user change of row clears the details pane and requests the new row's details; an empty
// selection shows the prompt instead.
void MainController::outlineViewSelectionDidChange() {
    if (_reloadingOutline) {
        return;
    }
    std::optional<std::string> path = selectedRelativePath();
    if (!path) {
        ComparisonDetailsText::userSelectInfo(*_window.comparisonTF->document());
        return;
    }
    // Until the answer comes, the account of the row chosen before would be taken for this one.
    _window.comparisonTF->clear();
    _machine->requestComparisonDetails(*path);
}

// Passed straight to the delegate on the calling thread, unlike terminate, which is queued.
void MainController::setCanQuit(bool allowed) {
    _delegate.setCanQuit(allowed);
}

void MainController::terminate() {
    onMainThread([this] { _delegate.terminate(); });
}

// The timer is started on this object's thread: 2.5 seconds become 2500 ms. Quitting is allowed,
// when asked, just before the delegate terminates.
void MainController::terminateAfter(double seconds, bool allowQuitting) {
    onMainThread([this, seconds, allowQuitting] {
        QTimer::singleShot(static_cast<int>(seconds * 1000), this, [this, allowQuitting] {
            if (allowQuitting) {
                _delegate.setCanQuit(true);
            }
            _delegate.terminate();
        });
    });
}

// Written directly on the calling thread, not queued with the display work.
void MainController::log(const std::string& message) {
    std::cerr << message << std::endl;
}

}  // namespace runner
