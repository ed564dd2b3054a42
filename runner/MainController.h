#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "runner/ActionController.h"
#include "runner/RunnerDisplay.h"
#include "runner/TimeEstimate.h"

namespace runner {

class ComparisonOutlineModel;
class Ostrel_ActionAppDelegate;
class RunnerWindow;

// The runner window's controller: shows what the step machine asks for, refreshes the
// statistics every 5 seconds and asks the user before cancelling. Calls may come from any
// thread; the display work always runs on the main thread, in call order.
class MainController : public QObject, public RunnerDisplay {
    Q_OBJECT
  public:
    // What carries the action out, made for this controller's display.
    using ActionControllerFactory =
        std::function<std::unique_ptr<ActionController>(RunnerDisplay& display)>;

    MainController(Ostrel_ActionAppDelegate& delegate, RunnerWindow& window,
                   const ActionControllerFactory& makeController);
    ~MainController() override;

    // The window's initial state: loading label, indeterminate bar, statistics hidden.
    void awakeFromNib();
    void launchActionFromFile(const std::string& path);
    void refreshStats();

    // Decimal units, two decimals in the current locale: "1.00 KB".
    static QString binaryStringFromBytes(std::uint64_t bytes);

    ActionController& actionController() { return *_machine; }

    // RunnerDisplay.
    void showActionError(const std::string& key) override;
    void showActionDescription(const std::string& typeKey, const std::string& sourceName,
                               const std::string& destinationName) override;
    void setStatusKey(const std::string& key) override;
    void setStatusText(const std::string& text) override;
    void setProgressBar(bool determinate, bool visible, std::optional<double> value) override;
    void setStatisticsVisible(bool visible) override;
    void setCancelButtonToQuit() override;
    void disableCancelButton() override;
    void bringToFront() override;
    void startStatisticsTimer() override;
    void showCancelAlert(bool comparison) override;
    void showComparisonView(const std::string& sourceName,
                            const std::string& destinationName) override;
    void comparisonProgress(double maximum, double current) override;
    void comparisonStarts() override;
    void comparisonTree(const compare::ZRTreeItemsComparable::Node& root) override;
    void comparisonEnds() override;
    void showComparisonDetails(const ComparisonDetails& details) override;
    void setCanQuit(bool allowed) override;
    void terminate() override;
    void terminateAfter(double seconds, bool allowQuitting) override;
    void log(const std::string& message) override;

    // A live resize of the window: the outline shows no row until it ends, then reloads.
    void windowWillResize();
    void windowWillEndResize();

  private:
    // What the person had open and chosen in the outline, carried over a reload by relative
    // path (a reload brings new nodes).
    struct OutlineState {
        std::set<std::string> expanded;
        std::optional<std::string> selected;
    };

    void reloadComparisonOutline();
    OutlineState outlineState() const;
    // Expands and selects the rows of `state` that the outline still has; true when the
    // selected row was found again.
    bool restoreOutlineState(const OutlineState& state);
    std::optional<std::string> selectedRelativePath() const;
    void outlineViewSelectionDidChange();

    void onMainThread(std::function<void()> work);
    void refreshVolume(const std::string& path, bool source,
                       const std::optional<EngineCounts>& engine);

    Ostrel_ActionAppDelegate& _delegate;
    RunnerWindow& _window;
    std::unique_ptr<ActionController> _machine;
    QTimer _statsTimer;
    TimeEstimate _estimate;
    double _prevComparisonProgress = 0;

    ComparisonOutlineModel* _outlineModel = nullptr;
    compare::ZRTreeItemsComparable::Node _comparisonRoot;
    bool _canDisplayOutline = true;
    // Kept while a live resize empties the outline.
    OutlineState _outlineState;
    bool _reloadingOutline = false;
};

}  // namespace runner
