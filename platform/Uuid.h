#pragma once

#include <string>

namespace platform {

class Uuid {
  public:
    Uuid() = delete;
    // A fresh random UUID in upper-case 8-4-4-4-12 form.
    static std::string makeString();
};

}  // namespace platform
