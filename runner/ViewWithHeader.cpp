/*
 * Paints the widget's window background, then a vertical gradient band of the header's height with
 * a darker line along its bottom edge.
 */
#include "runner/ViewWithHeader.h"

#include <QLinearGradient>
#include <QPainter>

namespace runner {

ViewWithHeader::ViewWithHeader(QWidget* parent) : QWidget(parent) {}

void ViewWithHeader::setHeaderHeight(int height) {
    _headerHeight = height;
    update();
}

void ViewWithHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole widget first, so everything below the band shows the palette's window
    // colour.
    painter.fillRect(rect(), palette().window());
    // A height of zero or less draws no band at all.
    if (_headerHeight <= 0) {
        return;
    }
    QRect band(0, 0, width(), _headerHeight);
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0, QColor(250, 250, 252));
    gradient.setColorAt(1, QColor(222, 226, 233));
    painter.fillRect(band, gradient);
    painter.setPen(QColor(170, 175, 185));
    painter.drawLine(band.bottomLeft(), band.bottomRight());
}

}  // namespace runner
