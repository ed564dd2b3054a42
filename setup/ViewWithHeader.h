#pragma once

#include <QColor>
#include <QWidget>

namespace setup {

// The page backdrop of the wizard: a dark band of headerHeight along the top (where a page
// puts its title, in white) over a near-white body.
class ViewWithHeader : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double headerHeight READ headerHeight WRITE setHeaderHeight)
  public:
    static constexpr double kDefaultHeaderHeight = 56;

    explicit ViewWithHeader(QWidget* parent = nullptr);

    double headerHeight() const { return _headerHeight; }
    // Redraws with the new height; 0 draws no band at all.
    void setHeaderHeight(double height);

    // A grey of the given level (0 black, 1 white), and that level moved toward white or
    // toward black by a fraction, the way highlight and shadow levels work.
    static QColor grey(double level);
    static double highlighted(double level, double by) { return level + (1 - level) * by; }
    static double shaded(double level, double by) { return level * (1 - by); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double _headerHeight = kDefaultHeaderHeight;
};

}  // namespace setup
