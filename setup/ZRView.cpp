/*
 * Paints the backdrop as a top-to-bottom gradient, from ViewWithHeader::highlighted(baseGrey,
 * 0.35) at the top to plain baseGrey at the bottom, so subclasses change the tone only through
 * baseGrey.
 */
#include "setup/ZRView.h"

#include <QLinearGradient>
#include <QPainter>

#include "setup/ViewWithHeader.h"

namespace setup {

ZRView::ZRView(QWidget* parent) : QWidget(parent) {}

void ZRView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double grey = baseGrey();
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0, ViewWithHeader::grey(ViewWithHeader::highlighted(grey, 0.35)));
    gradient.setColorAt(1, ViewWithHeader::grey(grey));
    painter.fillRect(rect(), gradient);
}

}  // namespace setup
