#pragma once

#include <QWidget>

namespace runner {

// A content view that paints a band across its top, behind the title line.
class ViewWithHeader : public QWidget {
    Q_OBJECT
  public:
    explicit ViewWithHeader(QWidget* parent = nullptr);

    int headerHeight() const { return _headerHeight; }
    // Redraws with the new height.
    void setHeaderHeight(int height);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int _headerHeight = 0;
};

}  // namespace runner
