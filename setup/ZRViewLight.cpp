/*
 * Only the constructor lives here; the lighter tone comes from the baseGrey override.
 */
#include "setup/ZRViewLight.h"

namespace setup {

ZRViewLight::ZRViewLight(QWidget* parent) : ZRView(parent) {}

}  // namespace setup
