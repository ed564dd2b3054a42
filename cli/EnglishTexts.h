#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/core/LocalizedFormat.h"

namespace cli {

// The wizard's English texts for the localisation keys that `ostrel` prints (the error
// viewer's lines, the volume menus' label suffixes), so that the command line says what the
// wizard's windows say without the GUI's translation tables. They are the texts of the
// English table of `Ostrel 4`; a test holds the two together.
class EnglishTexts {
  public:
    using Entry = std::pair<std::string_view, std::string_view>;  // key, text

    static const std::vector<Entry>& entries();
    // The text of a key; the key itself when the table has none (as a translator answers).
    static std::string text(std::string_view key);
    static setup::Localizer localizer();
};

}  // namespace cli
