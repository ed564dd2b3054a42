#include "runner/RunnerWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "runner/OSLGraphics.h"
#include "runner/ViewWithHeader.h"

namespace runner {

namespace {

constexpr int kActionPageWidth = 560;
constexpr int kActionPageHeight = 330;
constexpr int kComparisonTag = 5;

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
    _pages->setCurrentWidget(actionView);
    setMinimumSize(actionPageMinimumSize());
    resize(actionPageMinimumSize());
}

QSize RunnerWindow::actionPageMinimumSize() const {
    return {kActionPageWidth, kActionPageHeight};
}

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
    usedSpace->hide();
    auto* files = smallLabel(column);
    auto* folders = smallLabel(column);
    for (QLabel* l : {name, freeSpace, usedSpace, files, folders}) {
        texts->addWidget(l);
    }
    texts->addStretch();
    layout->addLayout(texts, 1);
    (source ? srcGraphic : dstGraphic) = graphic;
    (source ? srcVolumeTF : dstVolumeTF) = name;
    (source ? srcFreeSpaceTF : dstFreeSpaceTF) = freeSpace;
    (source ? srcUsedSpaceTF : dstUsedSpaceTF) = usedSpace;
    (source ? srcFilesTF : dstFilesTF) = files;
    (source ? srcFoldersTF : dstFoldersTF) = folders;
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
    actionLabel->setFixedHeight(72);
    actionLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    layout->addWidget(actionLabel);
    layout->addSpacing(10);

    currentStatus = new QLabel(actionView);
    currentStatus->setTextFormat(Qt::PlainText);
    currentStatus->setMinimumWidth(100);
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
    connect(cancelQuitCopyButton, &QPushButton::clicked, this, [this] {
        if (cancelPressed) {
            cancelPressed(0);
        }
    });
    _pages->addWidget(actionView);
}

void RunnerWindow::buildComparisonPage() {
    comparisonView = new ViewWithHeader(this);
    comparisonView->setMinimumSize(760, 520);
    auto* layout = new QVBoxLayout(comparisonView);
    layout->setContentsMargins(20, 0, 20, 16);
    comparisonLabel = new QLabel(comparisonView);
    comparisonLabel->setFixedHeight(72);
    QFont title = comparisonLabel->font();
    title.setBold(true);
    comparisonLabel->setFont(title);
    layout->addWidget(comparisonLabel);
    comparisonOutline = new QTreeWidget(comparisonView);
    comparisonOutline->setColumnCount(3);
    comparisonOutline->setHeaderLabels({QString(), QString(), QString()});
    comparisonOutline->header()->setStretchLastSection(true);
    layout->addWidget(comparisonOutline, 3);
    comparisonTF = new QTextEdit(comparisonView);
    comparisonTF->setReadOnly(true);
    layout->addWidget(comparisonTF, 1);
    auto* bottom = new QHBoxLayout();
    comparisonPB = new QProgressBar(comparisonView);
    comparisonPB->setTextVisible(false);
    bottom->addWidget(comparisonPB, 1);
    comparisonWheel = new QProgressBar(comparisonView);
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
    _pages->addWidget(comparisonView);
}

void RunnerWindow::showComparisonPage() {
    QSize size = comparisonView->minimumSize();
    _pages->setCurrentWidget(comparisonView);
    setMinimumSize(size);
    setMaximumSize(size.width() + 1000, size.height() + 1000);
    resize(size);
}

bool RunnerWindow::showsComparisonPage() const {
    return _pages->currentWidget() == comparisonView;
}

void RunnerWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace runner
