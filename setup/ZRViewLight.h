#pragma once

#include "setup/ZRView.h"

namespace setup {

// The light variant of the backdrop, on a 0.5 grey.
class ZRViewLight : public ZRView {
    Q_OBJECT
  public:
    explicit ZRViewLight(QWidget* parent = nullptr);

    double baseGrey() const override { return 0.5; }
};

}  // namespace setup
