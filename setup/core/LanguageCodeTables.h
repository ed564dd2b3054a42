#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "setup/core/LocalizedFormat.h"

namespace setup {

// The language and country names behind the languages page's rows, from the two code tables
// shipped with the wizard (ISO 639-2 and ISO 3166-1 as "|"-separated text lines), and the
// title of a row.
class LanguageCodeTables {
  public:
    // A name the platform's locale gives for a code ("fr" → "français"); nothing when it
    // knows none. The GUI supplies it (QLocale); the core works without one.
    using LocaleDisplayName = std::function<std::optional<std::string>(const std::string& code)>;

    LanguageCodeTables() = default;
    // Language table: lines with at least 4 fields; key = the third field from the end, in
    // lower case; value = the second field from the end. Country table: lines with at least 2
    // fields; key = the second field in lower case, value = the first (shorter lines, such
    // as an empty last line, are skipped). Lines end at "\n"; a "\r" before it is dropped.
    static LanguageCodeTables fromText(const std::string& iso639Text,
                                       const std::string& iso3166Text);

    // The empty text for an empty code; nothing when the table has no such code.
    std::optional<std::string> languageFromCode(const std::string& code) const;
    std::optional<std::string> countryFromCode(const std::string& code) const;

    // A row's title for a folder name ("fr.lproj" → "French (fr)", "pt_BR.lproj" →
    // "Portuguese (Brazil, pt_br)", "French.lproj" → "French (French)"), by the rules of the
    // page: the locale's display name, else the tables, else the localised key.
    std::string rowTitle(const std::string& lprojFolderName, const LocaleDisplayName& localeName,
                         const Localizer& localize) const;

    // Upper case for the first letter of each word and lower case for the others (ASCII
    // letters only; other bytes kept).
    static std::string capitalized(const std::string& text);

  private:
    std::map<std::string, std::string> _languages;
    std::map<std::string, std::string> _countries;
};

}  // namespace setup
