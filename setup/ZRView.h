#pragma once

#include <QWidget>

namespace setup {

// A dark backdrop: a vertical gradient from a brightened 0.2 grey at the top to the plain
// 0.2 grey at the bottom.
class ZRView : public QWidget {
    Q_OBJECT
  public:
    explicit ZRView(QWidget* parent = nullptr);

    // The plain grey level the gradient ends on (0 black, 1 white).
    virtual double baseGrey() const { return 0.2; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace setup
