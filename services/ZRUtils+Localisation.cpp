/*
 * Decides which localisation folders get copied. canCopyLprojAtPath lists the folder's parent and
 * hands the name and its siblings to canCopyLprojNamed. That function acts only when some sibling
 * ends in "lproj". It then reduces the folder's stem to a language part through
 * canonicalLanguageIdentifier and compares it with English and with the language preferredLanguage
 * takes from the locale environment variables.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/Console.h"
#include "platform/Directory.h"
#include "services/VEK_StringUtils.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The language part of an identifier: "fr-CA" and "fr_CA" both give "fr".
std::string languagePart(const std::string& identifier) {
    // With no "-" or "_", find_first_of gives npos and the whole identifier is kept, so "EN" gives
    // "en".
    return VEK_StringUtils::lowercaseString(identifier.substr(0, identifier.find_first_of("-_")));
}

// Trailing slashes are dropped first, but a lone "/" is kept: "/a/b/" gives "/a", "/x" gives "/",
// and "name" gives ".".
std::string parentFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "/a/b.lproj/" gives "b.lproj"; "/" gives an empty name.
std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ZRUtils::canonicalLanguageIdentifier(const std::string& name) {
    // Folder names from before language codes were used for localisations.
    static constexpr std::pair<std::string_view, std::string_view> kHistorical[] = {
        {"english", "en"}, {"french", "fr"},  {"german", "de"},  {"japanese", "ja"},
        {"spanish", "es"}, {"italian", "it"}, {"dutch", "nl"},   {"portuguese", "pt"},
        {"swedish", "sv"}, {"danish", "da"},  {"finnish", "fi"}, {"norwegian", "nb"},
        {"korean", "ko"},  {"russian", "ru"}, {"polish", "pl"},
    };
    // Historical names match in any case, so "English" and "ENGLISH" both give "en".
    const std::string lower = VEK_StringUtils::lowercaseString(name);
    for (const auto& [historical, code] : kHistorical) {
        if (lower == historical) {
            return std::string(code);
        }
    }
    std::string identifier = name;
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    auto dash = identifier.find('-');
    std::string language = VEK_StringUtils::lowercaseString(identifier.substr(0, dash));
    // Only the part before the first dash is lowered and the rest keeps its case: "FR_CA" gives
    // "fr-CA".
    return dash == std::string::npos ? language : language + identifier.substr(dash);
}

std::string ZRUtils::preferredLanguage() {
    std::string setting;
    // Only the first entry of the colon-separated list counts: "fr_CA:en" gives "fr_CA". An empty
    // LANGUAGE leaves the setting empty, so the next variables are tried.
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        std::string_view all(list);
        setting = std::string(all.substr(0, all.find(':')));
    }
    // The first non-empty variable wins. One that is set but empty leaves the setting empty, so
    // the search goes on.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!setting.empty()) {
            break;
        }
        if (const char* value = std::getenv(variable); value != nullptr) {
            setting = value;
        }
    }
    // Codeset and modifier are cut off: "pt_BR.UTF-8@euro" gives "pt_BR".
    setting = setting.substr(0, setting.find_first_of(".@"));
    if (setting == "C" || setting == "POSIX") {
        return {};
    }
    return setting.empty() ? std::string{} : canonicalLanguageIdentifier(setting);
}

bool ZRUtils::canCopyLprojAtPath(const std::string& path) {
    auto siblings = platform::Directory::list(parentFolder(path));
    if (!siblings) {
        platform::Console::log("+[ZRUtils canCopyLprojAtPath:]: " + path);
        // A parent that cannot be listed lets the folder be copied, after a log line.
        return true;
    }
    return canCopyLprojNamed(lastComponent(path), *siblings);
}

bool ZRUtils::canCopyLprojNamed(const std::string& name, const std::vector<std::string>& siblings) {
    if (std::none_of(siblings.begin(), siblings.end(),
                     [](const std::string& name) { return endsWith(name, "lproj"); })) {
        // When no sibling ends in "lproj", the folder is copied whatever its language.
        return true;
    }
    const std::string english = languagePart(canonicalLanguageIdentifier("English"));
    // Cut at "-" as well as "_": canonical identifiers use "-" ("fr-CA"), and a French
    // Canadian user must keep the French localisations.
    const std::string preferred = languagePart(preferredLanguage());

    // The extension is cut at the last dot and the stem is canonicalised: "fr_CA.lproj" gives
    // "fr_CA", then "fr-CA", then "fr".
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string item = languagePart(canonicalLanguageIdentifier(stem));
    // Base.lproj holds the interface every language is built on, not a language.
    if (item == "base") {
        return true;
    }
    // With no preferred language, only English and Base pass.
    return item == english || (!preferred.empty() && item == preferred);
}

}  // namespace services
