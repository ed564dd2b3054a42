/*
 * Builds the runner window as two pages in one stacked layout: the action page, shown first, and
 * the comparison page. Each control is stored in a public field for the controller and named by
 * giveName. User input reaches the controller only through the std::function callbacks, each of
 * which is skipped when unset. A single-shot timer turns each burst of resize events into one
 * start and one end notice.
 */
#include "runner/RunnerWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "runner/OSLGraphics.h"
#include "runner/ViewWithHeader.h"

namespace runner {

namespace {

// The action page's size, used as the window's minimum and as its first size (560 by 330).
constexpr int kActionPageWidth = 560;
constexpr int kActionPageHeight = 330;
// Sent by the comparison page's button, while the action page's button sends 0, so cancelPressed
// can tell which page was used.
constexpr int kComparisonTag = 5;
constexpr int kDifferencesColumnWidth = 131;

// Names for tests and for assistive tools: each control is found by its outlet's name. A
// label or button is named by the text it shows, as a screen reader must read that text (the
// copy's end, the Quit button); the outlet's name then goes into its description.
void giveName(QWidget* widget, const char* outlet) {
    widget->setObjectName(QString::fromLatin1(outlet));
    if (qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QPushButton*>(widget) != nullptr) {
        widget->setAccessibleDescription(QString::fromLatin1(outlet));
    } else {
        widget->setAccessibleName(QString::fromLatin1(outlet));
    }
}

// Nine tenths of the default point size, so a 13 pt font becomes 11.7 pt; used for the lines of
// volume statistics.
QLabel* smallLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

}  // namespace

RunnerWindow::RunnerWindow(QWidget* parent) : QWidget(parent) {
    _pages = new QStackedLayout(this);
    _pages->setContentsMargins(0, 0, 0, 0);
    buildActionPage();
    buildComparisonPage();
    // Both pages must already be built: setCurrentWidget needs actionView to be in _pages.
    _pages->setCurrentWidget(actionView);
    setMinimumSize(actionPageMinimumSize());
    resize(actionPageMinimumSize());
    // Single-shot, so that restarting it on every resize event gives exactly one timeout, 250 ms
    // after the last event of a burst.
    _resizeSettle.setSingleShot(true);
    _resizeSettle.setInterval(kLiveResizeSettleMs);
    connect(&_resizeSettle, &QTimer::timeout, this, [this] { liveResizeEnded(); });
}

QSize RunnerWindow::actionPageMinimumSize() const {
    return {kActionPageWidth, kActionPageHeight};
}

// Needs _statsContainerView to exist as the parent, so buildActionPage creates it before calling
// this for the source (true) and the destination (false).
QWidget* RunnerWindow::buildVolumeColumn(bool source) {
    auto* column = new QWidget(_statsContainerView);
    auto* layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* graphic = new OSLGraphics(column);
    graphic->setFixedSize(64, 64);
    layout->addWidget(graphic);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* name = new QLabel(column);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* freeSpace = smallLabel(column);
    auto* usedSpace = smallLabel(column);
    // Starts hidden; the other labels show from the start.
    usedSpace->hide();
    auto* files = smallLabel(column);
    auto* folders = smallLabel(column);
    for (QLabel* l : {name, freeSpace, usedSpace, files, folders}) {
        texts->addWidget(l);
    }
    texts->addStretch();
    // Stretch 1 gives the spare width to the text stack, while the graphic keeps its fixed 64 by
    // 64.
    layout->addLayout(texts, 1);
    (source ? srcGraphic : dstGraphic) = graphic;
    (source ? srcVolumeTF : dstVolumeTF) = name;
    (source ? srcFreeSpaceTF : dstFreeSpaceTF) = freeSpace;
    (source ? srcUsedSpaceTF : dstUsedSpaceTF) = usedSpace;
    (source ? srcFilesTF : dstFilesTF) = files;
    (source ? srcFoldersTF : dstFoldersTF) = folders;
    giveName(graphic, source ? "srcGraphic" : "dstGraphic");
    giveName(name, source ? "srcVolumeTF" : "dstVolumeTF");
    giveName(freeSpace, source ? "srcFreeSpaceTF" : "dstFreeSpaceTF");
    giveName(usedSpace, source ? "srcUsedSpaceTF" : "dstUsedSpaceTF");
    giveName(files, source ? "srcFilesTF" : "dstFilesTF");
    giveName(folders, source ? "srcFoldersTF" : "dstFoldersTF");
    return column;
}

void RunnerWindow::buildActionPage() {
    actionView = new ViewWithHeader(this);
    auto* layout = new QVBoxLayout(actionView);
    layout->setContentsMargins(20, 0, 20, 16);
    actionLabel = new QLabel(actionView);
    QFont title = actionLabel->font();
    title.setPointSizeF(title.pointSizeF() * 1.3);
    title.setBold(true);
    actionLabel->setFont(title);
    actionLabel->setWordWrap(true);
    // The fixed 72 px height (the same as comparisonLabel's) keeps the rows below in place when
    // the title wraps onto a second line.
    actionLabel->setFixedHeight(72);
    actionLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    layout->addWidget(actionLabel);
    layout->addSpacing(10);

    currentStatus = new QLabel(actionView);
    // Plain text, so a status that contains markup characters is shown as it is written.
    currentStatus->setTextFormat(Qt::PlainText);
    currentStatus->setMinimumWidth(100);
    // With the Ignored width policy, a long status line cannot widen the window; it is cut at the
    // label's width, with 100 px kept as the minimum.
    currentStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(currentStatus);
    actionProgressBar = new QProgressBar(actionView);
    actionProgressBar->setTextVisible(false);
    layout->addWidget(actionProgressBar);
    layout->addSpacing(8);

    _statsContainerView = new QWidget(actionView);
    auto* stats = new QVBoxLayout(_statsContainerView);
    stats->setContentsMargins(0, 0, 0, 0);
    auto* volumes = new QHBoxLayout();
    // The source and destination columns each have stretch 1, so they split the width equally on
    // either side of the arrow.
    volumes->addWidget(buildVolumeColumn(true), 1);
    auto* arrow = new QLabel(QString::fromUtf8("\u2192"), _statsContainerView);
    QFont arrowFont = arrow->font();
    arrowFont.setPointSizeF(arrowFont.pointSizeF() * 2);
    arrow->setFont(arrowFont);
    volumes->addWidget(arrow);
    volumes->addWidget(buildVolumeColumn(false), 1);
    stats->addLayout(volumes);
    etaTF = new QLabel(_statsContainerView);
    etaTF->setAlignment(Qt::AlignCenter);
    stats->addWidget(etaTF);
    layout->addWidget(_statsContainerView);
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    cancelQuitCopyButton = new QPushButton(actionView);
    buttons->addWidget(cancelQuitCopyButton);
    layout->addLayout(buttons);
    // The action page's button always reports tag 0; if cancelPressed is unset, the click does
    // nothing.
    connect(cancelQuitCopyButton, &QPushButton::clicked, this, [this] {
        if (cancelPressed) {
            cancelPressed(0);
        }
    });
    giveName(actionView, "actionView");
    giveName(actionLabel, "actionLabel");
    giveName(currentStatus, "currentStatus");
    giveName(actionProgressBar, "actionProgressBar");
    giveName(_statsContainerView, "_statsContainerView");
    giveName(etaTF, "etaTF");
    giveName(cancelQuitCopyButton, "cancelQuitCopyButton");
    _pages->addWidget(actionView);
}

void RunnerWindow::buildComparisonPage() {
    comparisonView = new ViewWithHeader(this);
    // showComparisonPage reads this minimum and makes it the window's own minimum and starting
    // size.
    comparisonView->setMinimumSize(760, 520);
    auto* layout = new QVBoxLayout(comparisonView);
    layout->setContentsMargins(20, 0, 20, 16);
    comparisonLabel = new QLabel(comparisonView);
    comparisonLabel->setFixedHeight(72);
    QFont title = comparisonLabel->font();
    title.setBold(true);
    comparisonLabel->setFont(title);
    layout->addWidget(comparisonLabel);
    comparisonOutline = new QTreeView(comparisonView);
    comparisonOutline->setIndentation(20);
    comparisonOutline->setUniformRowHeights(true);
    comparisonOutline->setSelectionMode(QAbstractItemView::SingleSelection);
    comparisonOutline->setSelectionBehavior(QAbstractItemView::SelectRows);
    comparisonOutline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    comparisonOutline->setAlternatingRowColors(true);
    // Stretch factors of 3 and 2 split the height between the outline and the details text at 3:2.
    layout->addWidget(comparisonOutline, 3);
    comparisonTF = new QTextEdit(comparisonView);
    comparisonTF->setReadOnly(true);
    layout->addWidget(comparisonTF, 2);
    auto* bottom = new QHBoxLayout();
    comparisonPB = new QProgressBar(comparisonView);
    comparisonPB->setTextVisible(false);
    bottom->addWidget(comparisonPB, 1);
    comparisonWheel = new QProgressBar(comparisonView);
    // A range of 0 to 0 turns the bar into a busy indicator that has no value.
    comparisonWheel->setRange(0, 0);
    comparisonWheel->setFixedWidth(40);
    comparisonWheel->setTextVisible(false);
    bottom->addWidget(comparisonWheel);
    comparisonCancelButton = new QPushButton(comparisonView);
    bottom->addWidget(comparisonCancelButton);
    layout->addLayout(bottom);
    connect(comparisonCancelButton, &QPushButton::clicked, this, [this] {
        if (cancelPressed) {
            cancelPressed(kComparisonTag);
        }
    });
    giveName(comparisonView, "comparisonView");
    giveName(comparisonLabel, "comparisonLabel");
    giveName(comparisonOutline, "comparisonOutline");
    giveName(comparisonTF, "comparisonTF");
    giveName(comparisonPB, "comparisonPB");
    giveName(comparisonWheel, "comparisonWheel");
    giveName(comparisonCancelButton, "comparisonCancelButton");
    _pages->addWidget(comparisonView);
}

void RunnerWindow::setUpComparisonColumns() {
    QHeaderView* header = comparisonOutline->header();
    header->setStretchLastSection(false);
    // Columns 0 and 1 share whatever width column 2 leaves: in a 900 px header they get about 384
    // px each.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    // The difference strip and the cell's margins.
    header->resizeSection(2, kDifferencesColumnWidth);
}

void RunnerWindow::showComparisonPage() {
    // The size is read before the switch, and the minimum is set before the resize, so the window
    // never drops below the comparison page's minimum; the action page's 560 by 330 limit is
    // replaced.
    QSize size = comparisonView->minimumSize();
    _pages->setCurrentWidget(comparisonView);
    setMinimumSize(size);
    // The window may grow by at most 1000 px in each direction, so 760 by 520 allows up to 1760 by
    // 1520.
    setMaximumSize(size.width() + 1000, size.height() + 1000);
    resize(size);
}

bool RunnerWindow::showsComparisonPage() const {
    return _pages->currentWidget() == comparisonView;
}

void RunnerWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the first event of a burst calls windowWillResize. Every event, including those caused
    // by resize() calls in this class, restarts the timer. Events at 0, 100 and 200 ms therefore
    // give one start at 0 ms and one end at 450 ms.
    if (!_inLiveResize) {
        _inLiveResize = true;
        if (windowWillResize) {
            windowWillResize();
        }
    }
    _resizeSettle.start();
}

void RunnerWindow::liveResizeEnded() {
    _inLiveResize = false;
    if (windowWillEndResize) {
        windowWillEndResize();
    }
}

void RunnerWindow::closeEvent(QCloseEvent* event) {
    // If shouldClose is unset, the close is accepted; if it returns false, the event is ignored
    // and the window stays open.
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace runner
