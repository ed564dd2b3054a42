#pragma once

#include <QColor>
#include <QWidget>

namespace runner {

// A disc showing how full a volume is: light grey, orange from 75 percent, red from 85, with
// a blue sector for the occupied part drawn clockwise from the top.
class OSLGraphics : public QWidget {
    Q_OBJECT
  public:
    explicit OSLGraphics(QWidget* parent = nullptr);

    double percentOccupied() const { return _percentOccupied; }
    // Values outside 0 to 100 are ignored.
    void setPercentOccupied(double percent);

    static QColor discColor(double percent);
    static QColor sectorColor();

    QSize sizeHint() const override { return {64, 64}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double _percentOccupied = 0;
};

}  // namespace runner
