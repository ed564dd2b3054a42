/*
 * Paints the wizard's page backdrop. A body gradient fills the area from the band's lower edge
 * down. When the header height rounds above zero, a darker gradient band is drawn across the top.
 * grey turns a level from 0 to 1 into an RGB grey.
 */
#include "setup/ViewWithHeader.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace setup {

ViewWithHeader::ViewWithHeader(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
}

void ViewWithHeader::setHeaderHeight(double height) {
    // Negative heights become 0.
    _headerHeight = height < 0 ? 0 : height;
    update();
}

QColor ViewWithHeader::grey(double level) {
    // The level is clamped, scaled to 255 and rounded: 0.9 gives lround(229.5) = 230.
    const int value = static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 255));
    return QColor(value, value, value);
}

void ViewWithHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int band = static_cast<int>(std::lround(_headerHeight));
    const QRect body(0, band, width(), height() - band);
    QLinearGradient bodyGradient(body.topLeft(), body.bottomLeft());
    // shaded(1.0, 0.1) is 0.9, or grey 230, held down to mid-height. shaded(1.0, 0.2) is 0.8, or
    // grey 204, at the bottom.
    bodyGradient.setColorAt(0, grey(shaded(1.0, 0.1)));
    bodyGradient.setColorAt(0.5, grey(shaded(1.0, 0.1)));
    bodyGradient.setColorAt(1, grey(shaded(1.0, 0.2)));
    painter.fillRect(body, bodyGradient);
    // A height that rounds to 0, such as 0.4, gives no band, and the body covers the whole widget.
    if (band <= 0) {
        return;
    }
    const QRect header(0, 0, width(), band);
    QLinearGradient headerGradient(header.topLeft(), header.bottomLeft());
    // highlighted(0.3, 0.35) = 0.3 + 0.7 × 0.35 = 0.545, or grey 139, fading to grey 77 at the
    // band's foot.
    headerGradient.setColorAt(0, grey(highlighted(0.3, 0.35)));
    headerGradient.setColorAt(1, grey(0.3));
    painter.fillRect(header, headerGradient);
}

}  // namespace setup
