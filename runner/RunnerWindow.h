#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QTextEdit;
class QTreeView;

namespace runner {

class OSLGraphics;
class ViewWithHeader;

// The runner's window: the action page (title, status line, progress bar, statistics and
// the cancel/quit button) and the comparison page. The controller reaches the elements
// through these fields as through interface outlets.
class RunnerWindow : public QWidget {
    Q_OBJECT
  public:
    explicit RunnerWindow(QWidget* parent = nullptr);

    // Asked when the window is closed; the window stays when the answer is false.
    std::function<bool()> shouldClose;
    // The cancel/quit button of either page was pressed, with the page's tag.
    std::function<void(int tag)> cancelPressed;
    // A live resize of the window starts, and ends. Qt tells no such thing: a burst of resize
    // events is taken for one, started by its first event and ended once no other came for
    // kLiveResizeSettleMs.
    std::function<void()> windowWillResize;
    std::function<void()> windowWillEndResize;
    static constexpr int kLiveResizeSettleMs = 250;
    bool inLiveResize() const { return _inLiveResize; }

    // Makes the comparison page the content, sized to it, with the given size limits.
    void showComparisonPage();
    bool showsComparisonPage() const;
    // Column sizes of the comparison outline; called once its model is set (the header has
    // no sections before).
    void setUpComparisonColumns();
    QSize actionPageMinimumSize() const;

    ViewWithHeader* actionView = nullptr;
    QLabel* actionLabel = nullptr;
    QLabel* currentStatus = nullptr;
    QProgressBar* actionProgressBar = nullptr;
    QPushButton* cancelQuitCopyButton = nullptr;
    QWidget* _statsContainerView = nullptr;
    QLabel* srcVolumeTF = nullptr;
    QLabel* dstVolumeTF = nullptr;
    QLabel* srcFreeSpaceTF = nullptr;
    QLabel* dstFreeSpaceTF = nullptr;
    QLabel* srcUsedSpaceTF = nullptr;
    QLabel* dstUsedSpaceTF = nullptr;
    QLabel* srcFilesTF = nullptr;
    QLabel* dstFilesTF = nullptr;
    QLabel* srcFoldersTF = nullptr;
    QLabel* dstFoldersTF = nullptr;
    OSLGraphics* srcGraphic = nullptr;
    OSLGraphics* dstGraphic = nullptr;
    QLabel* etaTF = nullptr;

    ViewWithHeader* comparisonView = nullptr;
    QLabel* comparisonLabel = nullptr;
    QTreeView* comparisonOutline = nullptr;
    QProgressBar* comparisonPB = nullptr;
    QProgressBar* comparisonWheel = nullptr;
    QTextEdit* comparisonTF = nullptr;
    QPushButton* comparisonCancelButton = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* buildVolumeColumn(bool source);
    void buildActionPage();
    void buildComparisonPage();

    void liveResizeEnded();

    QStackedLayout* _pages = nullptr;
    QTimer _resizeSettle;
    bool _inLiveResize = false;
};

}  // namespace runner
