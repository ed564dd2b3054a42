/*
 * Builds lookup tables from ISO 639 and ISO 3166 text and turns .lproj folder names into
 * language-list row titles. fromText fills the two maps from '|'-separated lines, keyed by
 * lowercased code, and languageFromCode and countryFromCode look codes up the same way, so case
 * does not matter. rowTitle tries the locale's display name, then the language table for
 * two-letter codes, then language and country for codes with one underscore, and last the
 * localizer.
 */
#include "setup/core/LanguageCodeTables.h"

#include <cctype>
#include <vector>

#include "platform/Console.h"
#include "services/VEK_StringUtils.h"

namespace setup {

namespace {

// Keeps empty fields: "a||b" gives {"a", "", "b"}, a trailing separator adds an empty last part,
// and empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    for (std::string& line : lines) {
        // Handles CRLF text by dropping one trailing carriage return per line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return lines;
}

std::string lowercase(const std::string& text) {
    return services::VEK_StringUtils::lowercaseString(text);
}

// The folder name without its extension ("fr.lproj" → "fr").
std::string codeOf(const std::string& lprojFolderName) {
    std::size_t dot = lprojFolderName.rfind('.');
    // A leading dot is not taken as an extension: ".lproj" stays whole, while "zh_TW.lproj" gives
    // "zh_TW".
    return dot == std::string::npos || dot == 0 ? lprojFolderName : lprojFolderName.substr(0, dot);
}

std::string pair(const std::string& name, const std::string& code) {
    return name + " (" + code + ")";
}

}  // namespace

LanguageCodeTables LanguageCodeTables::fromText(const std::string& iso639Text,
                                                const std::string& iso3166Text) {
    LanguageCodeTables tables;
    for (const std::string& line : linesOf(iso639Text)) {
        std::vector<std::string> fields = split(line, '|');
        // Lines with fewer than four fields are skipped; fields are counted from the end, so with
        // a|b|c|d|e the key is c, lowercased, and the name d.
        if (fields.size() < 4) {
            continue;
        }
        // emplace leaves an existing key alone, so the first line for a code wins.
        tables._languages.emplace(lowercase(fields[fields.size() - 3]), fields[fields.size() - 2]);
    }
    for (const std::string& line : linesOf(iso3166Text)) {
        std::vector<std::string> fields = split(line, '|');
        if (fields.size() < 2) {
            continue;
        }
        // The lowercased second field maps to the first; extra fields and later duplicates are
        // ignored.
        tables._countries.emplace(lowercase(fields[1]), fields[0]);
    }
    return tables;
}

std::optional<std::string> LanguageCodeTables::languageFromCode(const std::string& code) const {
    // An empty code answers an empty name, not nullopt, so it counts as found.
    if (code.empty()) {
        return std::string();
    }
    auto found = _languages.find(lowercase(code));
    if (found == _languages.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> LanguageCodeTables::countryFromCode(const std::string& code) const {
    auto found = _countries.find(lowercase(code));
    if (found == _countries.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string LanguageCodeTables::capitalized(const std::string& text) {
    std::string result = text;
    bool wordStart = true;
    for (char& c : result) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            // "jean-luc DUPONT" becomes "Jean-luc Dupont", since the hyphen does not start a word.
            c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
            wordStart = false;
        } else {
            // Only spacing starts a new word; letters after other bytes (accents in UTF-8)
            // belong to the word.
            wordStart = std::isspace(u) != 0;
        }
    }
    return result;
}

std::string LanguageCodeTables::rowTitle(const std::string& lprojFolderName,
                                         const LocaleDisplayName& localeName,
                                         const Localizer& localize) const {
    const std::string code = codeOf(lprojFolderName);
    if (localeName) {
        // A non-empty display name from the locale wins: "de" named "german" gives "German (de)".
        if (auto name = localeName(code); name && !name->empty()) {
            return pair(capitalized(*name), lowercase(code));
        }
    }
    if (code.size() == 2) {
        std::optional<std::string> name = languageFromCode(code);
        // A two-letter code missing from the table is logged and still shown, with an empty name
        // before the lowercased code.
        if (!name) {
            platform::Console::log("Can't find " + code);
        }
        return pair(capitalized(name.value_or(std::string())), lowercase(code));
    }
    std::vector<std::string> parts = split(code, '_');
    // Exactly one underscore: "pt_BR" gives "<Language> (<Country>, pt_br)", either name empty
    // when its table lacks it.
    if (parts.size() == 2) {
        return capitalized(languageFromCode(parts[0]).value_or(std::string())) + " (" +
               capitalized(countryFromCode(parts[1]).value_or(std::string())) + ", " +
               lowercase(code) + ")";
    }
    // An empty code splits into one empty part, so only it reaches this log.
    if (code.empty()) {
        platform::Console::log("Can't find(2) " + code);
    }
    // Without a localizer, or when it answers empty, the code is its own name, and the bracketed
    // code is capitalized: unlocalized "haw" shows as "Haw (Haw)".
    std::string text = localize ? localize(code) : code;
    if (text.empty()) {
        text = code;
    }
    return pair(capitalized(text), capitalized(code));
}

}  // namespace setup
