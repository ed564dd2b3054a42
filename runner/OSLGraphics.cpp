#include "runner/OSLGraphics.h"

#include <QPainter>

namespace runner {

OSLGraphics::OSLGraphics(QWidget* parent) : QWidget(parent) {
    setMinimumSize(40, 40);
}

void OSLGraphics::setPercentOccupied(double percent) {
    if (!(percent >= 0 && percent <= 100)) {
        return;
    }
    _percentOccupied = percent;
    update();
}

QColor OSLGraphics::discColor(double percent) {
    if (percent >= 85) {
        return QColor(Qt::red);
    }
    if (percent >= 75) {
        return QColor(255, 128, 0);
    }
    return QColor(Qt::lightGray);
}

QColor OSLGraphics::sectorColor() {
    // Blue highlighted to level 0.25: a quarter of the way towards white.
    return QColor(64, 64, 255);
}

void OSLGraphics::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF disc = QRectF(rect()).adjusted(6, 6, -6, -6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(discColor(_percentOccupied));
    painter.drawEllipse(disc);
    if (_percentOccupied == 0) {
        return;
    }
    painter.setBrush(sectorColor());
    // Qt counts angles counter-clockwise in sixteenths of a degree; a negative span runs
    // clockwise from the top.
    int span = -static_cast<int>(_percentOccupied * 3.6 * 16);
    if (_percentOccupied >= 100) {
        painter.drawEllipse(disc);
    } else {
        painter.drawPie(disc, 90 * 16, span);
    }
}

}  // namespace runner
